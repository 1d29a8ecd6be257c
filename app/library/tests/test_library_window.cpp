// The library window offscreen on the sample library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "QDShelf.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkbookTable.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }
QString samples() { return sysDir() + "samples"; }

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
    p.write(("KWD Lumeleaf Reader\nBook Search Path=" + samples() + "\nNotes Search Path=\n").toUtf8());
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
    ASSERT_TRUE(listed.wait(10000));
    if (pubs.isEmpty()) ASSERT_TRUE(pubs.wait(10000));
    waitIdle();
  }

  void waitIdle() {
    for (int i = 0; i < 200 && w->busy(); ++i) QTest::qWait(25);
    QTest::qWait(20);
  }

  void choose(const QString& shelfName) {
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    selectOnly(w->shelfTable(), rowNamed(w->shelfTable(), shelfName));
    ASSERT_TRUE(pubs.wait(10000));
    waitIdle();
  }
};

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
  ASSERT_TRUE(listed.wait(10000));
  waitIdle();
  EXPECT_EQ(s->getSelectedName(), "SAMPLES");

  // The shelf filter: the shelf listed below is the one selected above.
  QSignalSpy pubs(w, &vmkvImage::publicationsListed);
  w->shelfFilterField()->setText("M*");
  emit w->shelfFilterField()->returnPressed();
  EXPECT_EQ(column(s->shownRows(), 1), QStringList{"MISSING"});
  EXPECT_EQ(s->getSelectedName(), "MISSING");
  ASSERT_TRUE(pubs.wait(10000));
  waitIdle();
  EXPECT_EQ(w->shownShelf(), s->getSelectedFile());
  w->shelfFilterField()->setText(" * ");
  emit w->shelfFilterField()->returnPressed();
  EXPECT_EQ(s->shownRows().size(), 3);
  EXPECT_EQ(s->getSelectedName(), "MISSING");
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

TEST_F(Window, ClosingWritesBoIniAndClosesReadersThroughTheirOwnClose) {
  vmkvImage::readerFactory = nullptr;  // real reader windows
  open();
  choose("SAMPLES");
  vmkbookTable* b = w->bookTable();
  selectOnly(b, rowNamed(b, "GARDEN"));
  w->openSelectedPublication(true);
  QFile::remove(udd + "br.ini");
  QFile::remove(udd + "bo.ini");
  w->shutDown();
  EXPECT_TRUE(QFile::exists(udd + "br.ini"));
  QFile f(udd + "bo.ini");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 22);
  EXPECT_EQ(lines[0], "BKSSORT=10");
  EXPECT_EQ(lines[15], "shelfTableOrder=Name%Date%Title%");  // the default file carries its version
  QTest::qWait(50);  // the reader goes by deleteLater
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

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
