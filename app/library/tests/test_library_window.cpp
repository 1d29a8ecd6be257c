// The library window offscreen on the sample library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>

#include <mutex>
#include <QToolButton>

#include <atomic>
#include <thread>

#include "QDShelf.h"
#include "vmkvImageRules.h"
#include "ui/scriptedui.h"
#include "ui/tests/eventturns.h"
#include "vmkBFrame.h"
#include "vmkjbook.h"
#include "vmkbookTable.h"
#include "vmkshelfTable.h"
#include "vmkjshelf.h"
#include "vmkvImage.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }
QString samples() { return sysDir() + "samples"; }
// The sample library and, beside it, the folder of the damaged catalog.
QString samplesAndDamaged() { return samples() + ";" + sysDir() + "damaged"; }

QStringList column(const QList<vmkTableRows::Row>& rows, int c) {
  QStringList out;
  for (const auto& r : rows) out << r.value(c);
  return out;
}

int rowNamed(const vmkLibraryTable* t, const QString& name) {
  for (int r = 0; r < t->shownRows().size(); ++r)
    if (t->shownRows()[r].value(1) == name) return r;
  return -1;
}

void selectOnly(vmkLibraryTable* t, int row) {
  t->selectionModel()->select(t->model()->index(row, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

struct Window : ::testing::Test {
  QTemporaryDir home;
  QString udd;
  vmkvImage* w = nullptr;
  std::unique_ptr<llui::ScriptedUi> ui;
  QList<QStringList> readerLists;

  void SetUp() override {
    ASSERT_TRUE(QFileInfo(samples() + "/SAMPLES.QDX").isFile());
    udd = home.path() + "/.KWD/QVL/";
    QDir().mkpath(udd);
    QFile p(udd + "pgwr.ini");
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(("KWD Lumeleaf Reader\nBook Search Path=" + samplesAndDamaged() + "\nNotes Search Path=\n").toUtf8());
    p.close();
    vmkvImage::runDir = sysDir();
    vmkvImage::userDataDirectory = udd;
    vmkvImage::shelfName.clear();
    vmkvImage::ignore = false;
    vmkvImage::use = true;
    vmkvImage::userInputShelfPath.clear();
    vmkvImage::autoRun = false;
    vmkvImage::debug = false;
    vmkBFrame::runDir = sysDir();
    vmkBFrame::userDataDirectory = udd;
    vmkvImage::readerFactory = [this](const QStringList& args) {
      // bo.ini is written before the reader window is made.
      EXPECT_TRUE(QFile::exists(udd + "bo.ini"));
      readerLists << args;
      return nullptr;
    };
    QDShelf::initialize(sysDir().toStdString(), "UTF-8");
    ui = std::make_unique<llui::ScriptedUi>();
  }

  void TearDown() override {
    delete w;
    vmkvImage::readerFactory = nullptr;
    vmkvImage::writableProbe = [](const QString& f) { return QFileInfo(f).isWritable(); };
  }

  void open() {
    w = new vmkvImage();
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    ASSERT_TRUE(listed.wait(60000));
    if (pubs.isEmpty()) ASSERT_TRUE(pubs.wait(60000));
    waitIdle();
  }

  // Handles the window's events until its work has ended, and then what
  // that work queued.
  void waitIdle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w->busy(); }, 60000));
    lluitest::handleQueued();
  }

  void choose(const QString& shelfName) {
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    selectOnly(w->shelfTable(), rowNamed(w->shelfTable(), shelfName));
    ASSERT_TRUE(pubs.wait(60000));
    waitIdle();
  }
};

// The visible pieces of a tool bar in its own coordinates: its direct
// children, and the children of a panel among them.
QList<QRect> toolPieces(QWidget* bar) {
  QList<QRect> out;
  for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible()) continue;
    const QList<QWidget*> inner = child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    bool panel = false;
    for (QWidget* piece : inner) {
      // A combo box's own popup parts are not pieces of the bar.
      if (!piece->isVisible() || qobject_cast<QComboBox*>(child)) continue;
      out << QRect(piece->mapTo(bar, QPoint(0, 0)), piece->size());
      panel = true;
    }
    if (!panel) out << child->geometry();
  }
  return out;
}

}  // namespace

TEST_F(Window, ListsTheSampleShelvesTellsOfTheDamagedOneAndShowsPublications) {
  open();
  vmkshelfTable* s = w->shelfTable();
  EXPECT_EQ(w->windowTitle(), "KWD Lumeleaf Reader: Shelf Organizer ");
  EXPECT_EQ(column(s->shownRows(), 1), (QStringList{"INDEXED", "MISSING", "SAMPLES"}));
  EXPECT_EQ(w->upperTitle(), "List of Shelves");
  const auto messages = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].text, "The shelf DAMAGED.QDX is invalid and cannot be opened.");
  // The first shelf is selected and listed.
  EXPECT_EQ(s->getSelectedName(), "INDEXED");
  EXPECT_EQ(w->bottomTitle(), "Shelf   INDEXED : Generated shelf INDEXED");
  EXPECT_EQ(w->bookTable()->getNumRows(), 4);
  // The shelf index covers the first three books.
  EXPECT_EQ(column(w->bookTable()->shownRows(), 10), (QStringList{"1", "1", "1", "0"}));

  choose("SAMPLES");
  EXPECT_EQ(column(w->bookTable()->shownRows(), 1), (QStringList{"GARDEN", "HANDBOOK", "LEDGER42"}));
  EXPECT_EQ(column(w->bookTable()->shownRows(), 11),
            (QStringList{"APPLICATION/X-BOO", "APPLICATION/PDF", "APPLICATION/X-BOO"}));

  // A header sort keeps the chosen shelf selected.
  s->sort(1, false);
  waitIdle();
  EXPECT_EQ(s->getSelectedName(), "SAMPLES");
  EXPECT_EQ(s->getSelRow(), 0);
  EXPECT_EQ(w->shownShelf(), s->getSelectedFile());

  // A refresh, too.
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  w->startRefresh();
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  EXPECT_EQ(s->getSelectedName(), "SAMPLES");

  // The shelf filter: the shelf listed below is the one selected above.
  QSignalSpy pubs(w, &vmkvImage::publicationsListed);
  w->shelfFilterField()->setText("M*");
  emit w->shelfFilterField()->returnPressed();
  EXPECT_EQ(column(s->shownRows(), 1), QStringList{"MISSING"});
  EXPECT_EQ(s->getSelectedName(), "MISSING");
  ASSERT_TRUE(pubs.wait(60000));
  waitIdle();
  EXPECT_EQ(w->shownShelf(), s->getSelectedFile());
  w->shelfFilterField()->setText(" * ");
  emit w->shelfFilterField()->returnPressed();
  EXPECT_EQ(s->shownRows().size(), 3);
  EXPECT_EQ(s->getSelectedName(), "MISSING");
}

TEST_F(Window, TheSampleLibraryANewUserOpensShowsNoBoxAtItsFirstStart) {
  // The library of scripts/run.sh: the sample folder alone.
  QFile p(udd + "pgwr.ini");
  ASSERT_TRUE(p.open(QIODevice::WriteOnly | QIODevice::Truncate));
  p.write(("KWD Lumeleaf Reader\nBook Search Path=" + samples() + "\nNotes Search Path=\n").toUtf8());
  p.close();
  open();
  EXPECT_EQ(column(w->shelfTable()->shownRows(), 1), (QStringList{"INDEXED", "MISSING", "SAMPLES"}));
  EXPECT_EQ(w->bookTable()->getNumRows(), 4);
  for (const auto& m : ui->callsOf(llui::ScriptedUi::Kind::Message)) ADD_FAILURE() << m.text.toStdString();
}

// At start the shelf chosen first is listed once: the selection, the sort
// and the start-up's choice ask in one turn and share one read. Each
// bookshelf's bytes are read once by the scan, and the first shelf's
// listing takes what the scan read.
TEST_F(Window, AtStartTheFirstShelfIsListedByOneRead) {
  std::mutex mutex;
  int reads = 0;
  vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) {
    if (step != vmkjshelf::BksStep::Read) return;
    std::lock_guard<std::mutex> guard(mutex);
    ++reads;
  };
  open();
  // What the start-up's work queued, and any work that started: nothing
  // more is read once the window is idle.
  waitIdle();
  vmkjshelf::bksStepForTesting = nullptr;
  EXPECT_EQ(w->shelfTable()->getSelectedName(), "INDEXED");
  // INDEXED.BKS and MISSING.BKS by the scan, and no more.
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(w->bookTable()->getNumRows(), 4);
}

TEST_F(Window, ABookOpensAReaderAndAMissingBookIsTold) {
  open();
  choose("SAMPLES");
  vmkbookTable* b = w->bookTable();
  // A double click with no selection does nothing.
  b->selectionModel()->clearSelection();
  const int boxes = ui->calls.size();
  w->openSelectedPublication(true);
  EXPECT_EQ(ui->calls.size(), boxes);
  EXPECT_TRUE(readerLists.isEmpty());

  selectOnly(b, rowNamed(b, "GARDEN"));
  w->openSelectedPublication(true);
  ASSERT_EQ(readerLists.size(), 1);
  EXPECT_EQ(readerLists[0], (QStringList{QFileInfo(samples() + "/GARDEN.BOO").absoluteFilePath(), "-b",
                                         w->shelfTable()->getSelectedFile(), "-d", sysDir().chopped(1)}));
  vmkvImage::debug = true;
  w->openSelectedPublication(true);
  vmkvImage::debug = false;
  ASSERT_EQ(readerLists.size(), 2);
  EXPECT_EQ(readerLists[1].value(1), "-debug");

  choose("MISSING");
  selectOnly(b, rowNamed(b, "NOSUCH"));
  w->openSelectedPublication(true);
  EXPECT_EQ(ui->calls.back().text, "Publication file NOSUCH.boo could not be opened.");
  EXPECT_EQ(readerLists.size(), 2);
  b->selectionModel()->clearSelection();
  w->openSelectedPublication(false);
  EXPECT_EQ(ui->calls.back().text, "Please select a publication to be opened.");

  // A search hit opens its own list.
  const QStringList hit = {"B", "-s", "O", "R", "-h", "H", "-d", "D"};
  w->propertyChange("OPENBOOK_PROPERTY_INDEX", QVariant(), hit);
  ASSERT_EQ(readerLists.size(), 3);
  EXPECT_EQ(readerLists[2], hit);
  w->propertyChange("EXIT_SIZE_PROPERTY_INDEX", QVariant(), QSize(400, 300));
  EXPECT_EQ(w->settings().indexedSearchWIDTH, "400");
  EXPECT_EQ(w->settings().searchWIDTH, "507");
}

// The tool bars at the default width and narrower, with both filters shown:
// no piece lies over another, and a row that wraps makes the bar taller
// instead of being cut off below.
TEST_F(Window, ToolBarPiecesNeverOverlapAndWrapWhenNarrow) {
  open();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
  w->runCommand(vmkvImageRules::WindowCommand::FilterShelves);
  w->runCommand(vmkvImageRules::WindowCommand::FilterBooks);
  ASSERT_TRUE(w->shelfFilterField()->isVisible());
  QWidget* shelfBar = w->findChild<QToolButton*>("jcre")->parentWidget();
  QWidget* bookBar = w->findChild<QToolButton*>("jiopen")->parentWidget();
  for (const int width : {570, 420, 300}) {
    SCOPED_TRACE(width);
    w->resize(width, 570);
    lluitest::handleQueued();
    for (QWidget* bar : {shelfBar, bookBar}) {
      const QList<QRect> pieces = toolPieces(bar);
      ASSERT_GE(pieces.size(), 8);
      for (int a = 0; a < pieces.size(); ++a) {
        EXPECT_LE(pieces[a].bottom(), bar->height() - 1) << a;
        // Only a piece wider than the whole window is cut at its edge.
        if (bar->width() >= bar->minimumSizeHint().width()) EXPECT_LE(pieces[a].right(), bar->width() - 1) << a;
        for (int b = a + 1; b < pieces.size(); ++b) EXPECT_FALSE(pieces[a].intersects(pieces[b])) << a << " " << b;
      }
    }
  }
  // The shelf bar wraps at the narrowest width and is one row at the widest.
  EXPECT_GT(shelfBar->height(), 2 * 22);
  w->resize(1200, 570);
  lluitest::handleQueued();
  EXPECT_LT(shelfBar->height(), 2 * 22);
}

TEST_F(Window, ShelfChangingCommandsNeedAWritableShelf) {
  std::atomic<int> asked{0};
  vmkvImage::writableProbe = [&](const QString&) {
    ++asked;
    return false;
  };
  open();
  EXPECT_GT(asked.load(), 0);
  EXPECT_FALSE(w->isShelfWritable());
  vmkvImage::writableProbe = [](const QString& f) { return f.endsWith("SAMPLES.QDX"); };
  choose("SAMPLES");
  EXPECT_TRUE(w->isShelfWritable());
  for (const char* m : {"cutBook", "pasteBook", "importBook", "deleteShelves"})
    EXPECT_TRUE(w->action(m)->isEnabled()) << m;
  vmkvImage::writableProbe = [](const QString&) { return false; };
  choose("INDEXED");
  for (const char* m : {"cutBook", "pasteBook", "importBook", "deleteShelves"})
    EXPECT_FALSE(w->action(m)->isEnabled()) << m;
  EXPECT_TRUE(w->action("openBook")->isEnabled());
  EXPECT_TRUE(w->action("copyBook")->isEnabled());
}

TEST_F(Window, ClosingWritesBoIniAndEndsTheReadersUnsaved) {
  vmkvImage::readerFactory = nullptr;  // real reader windows
  open();
  choose("SAMPLES");
  vmkbookTable* b = w->bookTable();
  selectOnly(b, rowNamed(b, "GARDEN"));
  w->openSelectedPublication(true);
  QFile::remove(udd + "br.ini");
  QFile::remove(udd + "bo.ini");
  w->shutDown();
  EXPECT_FALSE(QFile::exists(udd + "br.ini"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* t : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<vmkBFrame*>(t));
  QFile f(udd + "bo.ini");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 22);
  EXPECT_EQ(lines[0], "BKSSORT=10");
  EXPECT_EQ(lines[15], "shelfTableOrder=Name%Date%Description%");  // the form of a file without a version
}

TEST_F(Window, APdfReachesTheConfiguredProgramAsOneArgument) {
  ui.reset();  // the real process start
  QTemporaryDir tmp;
  const QString record = tmp.path() + "/args.txt";
  const QString script = tmp.path() + "/record.sh";
  QFile s(script);
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  s.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" + record +
           ".tmp' '" + record + "'\n").toUtf8());
  s.close();
  llui::ScriptedUi boxes;  // boxes recorded, processes started for real below
  boxes.startSucceeds = true;
  open();
  choose("SAMPLES");
  // The scripted interface records; this one start goes to the real program.
  w->settings().pdfProgram = "/bin/sh " + script + " --flag";
  vmkbookTable* b = w->bookTable();
  selectOnly(b, rowNamed(b, "HANDBOOK"));
  w->openSelectedPublication(true);
  const auto starts = boxes.callsOf(llui::ScriptedUi::Kind::Start);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0].text, "/bin/sh");
  const QString pdf = QFileInfo(samples() + "/HANDBOOK.pdf").absoluteFilePath();
  EXPECT_EQ(starts[0].args, (QStringList{script, "--flag", pdf}));
  // Run what was asked, as the desktop would, and read what the program saw.
  ASSERT_EQ(QProcess::execute(starts[0].text, starts[0].args), 0);
  QFile r(record);
  ASSERT_TRUE(r.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(r.readAll()), "--flag\n" + pdf + "\n");

  boxes.startSucceeds = false;
  w->openSelectedPublication(true);
  EXPECT_EQ(boxes.calls.back().text, "Error launching publication: /bin/sh " + script + " --flag " + pdf);
}

namespace {

QByteArray contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every reader window shown, by the title it had when it showed.
struct ShownReaders : QObject {
  QStringList titles;
  ShownReaders() { qApp->installEventFilter(this); }
  ~ShownReaders() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* r = qobject_cast<vmkBFrame*>(o)) titles << r->windowTitle();
    return false;
  }
};

QList<vmkBFrame*> liveReaders() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QList<vmkBFrame*> out;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* r = qobject_cast<vmkBFrame*>(t)) out << r;
  return out;
}

bool loadingWindowShown() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowTitle() == "Loading KWD Lumeleaf Reader ...") return true;
  return false;
}

}  // namespace

TEST_F(Window, AFailedOpenLeavesNoWindowBehindToOverwriteTheSettingsOfTheNextReader) {
  vmkvImage::readerFactory = nullptr;  // real reader windows
  QTemporaryDir tmp;
  const QString notABook = tmp.path() + "/NOTES.BOO";
  QFile t(notABook);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("This is a text file, not a book.\n");
  t.close();
  const QString garden = QFileInfo(samples() + "/GARDEN.BOO").absoluteFilePath();
  open();
  for (const QString& bad : {notABook, tmp.path() + "/GONE.BOO"}) {
    SCOPED_TRACE(bad.toStdString());
    ShownReaders shown;
    ui->paths.push_back(bad);
    w->runCommand(vmkvImageRules::WindowCommand::OpenChooser);
    EXPECT_EQ(ui->calls.back().text, "Error reading book information.");
    EXPECT_TRUE(shown.titles.isEmpty()) << shown.titles.join(", ").toStdString();
    EXPECT_FALSE(loadingWindowShown());
    EXPECT_TRUE(liveReaders().isEmpty());
  }

  // The next reader: a bookmark, a new place, then its own close.
  ShownReaders shown;
  ui->paths.push_back(garden);
  w->runCommand(vmkvImageRules::WindowCommand::OpenChooser);
  ASSERT_EQ(liveReaders().size(), 1);
  vmkBFrame* reader = liveReaders().front();
  EXPECT_EQ(shown.titles.size(), 1);
  EXPECT_TRUE(shown.titles.value(0).startsWith(garden + ": ")) << shown.titles.value(0).toStdString();
  EXPECT_FALSE(loadingWindowShown());
  ASSERT_GT(reader->book()->getCurrTopic(), 0);
  reader->action("placeBookMarkItem")->trigger();
  reader->move(77, 66);
  reader->closeReader();
  const QByteArray saved = contentOf(udd + "br.ini");
  EXPECT_TRUE(saved.contains("\nXPOS=77\n"));
  EXPECT_TRUE(saved.contains("\nBOOKMARKS=1\n" + garden.toUtf8() + ","));

  // Closing the library leaves br.ini as the reader wrote it.
  w->runCommand(vmkvImageRules::WindowCommand::Close);
  lluitest::handleQueued();
  EXPECT_EQ(contentOf(udd + "br.ini"), saved);
}

TEST_F(Window, TenRestartsFindBoIniAndBrIniAsTheFirstCloseLeftThem) {
  vmkvImage::readerFactory = nullptr;
  // A shelf whose title is far wider than the window.
  QTemporaryDir shelves;
  QFile bks(shelves.path() + "/LONG.BKS");
  ASSERT_TRUE(bks.open(QIODevice::WriteOnly));
  bks.write("BKSHELF=LONG\nBKSTITLE=" + QByteArray(300, 'W') +
            "\nBKSDATETIME=01/01/26 00:00:00\nSHDOC-0001\nST  Garden\nBKNAME=GARDEN\n"
            "BKDATETIME=02/02/07 12:00:00\nDOSNAME=" + samples().toUtf8() + "/GARDEN.BOO\n");
  bks.close();
  QFile p(udd + "pgwr.ini");
  ASSERT_TRUE(p.open(QIODevice::WriteOnly));
  p.write(("KWD Lumeleaf Reader\nBook Search Path=" + samplesAndDamaged() + ";" + shelves.path() + "\nNotes Search Path=\n")
              .toUtf8());
  p.close();
  const QString garden = QFileInfo(samples() + "/GARDEN.BOO").absoluteFilePath();

  QByteArray firstBo, firstBr;
  for (int run = 0; run <= 10; ++run) {
    SCOPED_TRACE(run);
    // The library: the user's size and divider on the first run only; then
    // the long shelf title and the filter fields, which must not widen it.
    open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
    if (run == 0) {
      w->setGeometry(120, 80, 590, 540);
      auto* split = w->findChild<QSplitter*>();
      split->setSizes({237, split->height() - split->handleWidth() - 237});
    }
    const QRect before = w->geometry();
    choose("LONG");
    w->runCommand(vmkvImageRules::WindowCommand::FilterShelves);
    w->runCommand(vmkvImageRules::WindowCommand::FilterBooks);
    lluitest::handleQueued();
    EXPECT_EQ(w->geometry(), before);
    w->close();
    delete w;
    w = nullptr;
    const QByteArray bo = contentOf(udd + "bo.ini");
    ASSERT_TRUE(bo.contains("\nWIDTH=590\nHEIGHT=540\n")) << bo.toStdString();
    if (run == 0) {
      ASSERT_TRUE(bo.contains("\nDIVLOC=237\n")) << bo.toStdString();
      firstBo = bo;
    }
    if (run > 0) EXPECT_EQ(bo.toStdString(), firstBo.toStdString());

    // The reader program: its size, place and a bookmark on the first run.
    auto* reader = new vmkBFrame(llui::kBoxTitle);
    reader->parseArgs({garden, "-d", sysDir().chopped(1)});
    reader->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reader, 60000));
    if (run == 0) {
      reader->resize(700, 480);
      reader->move(60, 40);
      reader->action("placeBookMarkItem")->trigger();
    }
    try {
      reader->closeReader();
    } catch (const llui::ExitRequested&) {
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QByteArray br = contentOf(udd + "br.ini");
    if (run == 0) {
      ASSERT_TRUE(br.contains("\nWIDTH=700\nHEIGHT=480\nXPOS=60\nYPOS=40\nDIVLOC=250\n")) << br.toStdString();
      ASSERT_TRUE(br.contains("\nBOOKMARKS=1\n" + garden.toUtf8() + ","));
      firstBr = br;
    }
    EXPECT_EQ(br.toStdString(), firstBr.toStdString());
  }
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
