// The library window's commands offscreen, on a copy of the sample library:
// every command source reaching its handler, copy, cut and paste between
// shelves, the shelf commands, the directory commands and the book filter.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "QDShelf.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "qdx_commit.h"
#include "qdx_lockwait.h"
#include "ui/scriptedui.h"
#include "ui/tests/eventturns.h"
#include "vmkActiveDirectoriesWindow.h"
#include "vmkBFrame.h"
#include "vmkBookFilter.h"
#include "vmkbookTable.h"
#include "vmkSaveDialog.h"
#include "vmkcShelf.h"
#include "vmkjcase.h"
#include "vmkjshelf.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"
#include "vmkshelfTable.h"
#include "vmksettingvalue.h"
#include "vmkvImage.h"

using Command = vmkvImageRules::WindowCommand;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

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

void select(vmkLibraryTable* t, const QList<int>& rows) {
  t->selectionModel()->clearSelection();
  for (int row : rows)
    t->selectionModel()->select(t->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// xmllint's own verdict; the DTD address maps to the laid-out DTD.
bool xmllintValid(const QString& file, const QString& scratch) {
  const QString map = scratch + "/xmlcatalog.xml";
  writeAll(map, "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                "<system systemId=\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\" uri=\"file://" +
                    sysDir().toUtf8() + "qdx0100.dtd\"/>\n</catalog>\n");
  const std::string cmd = "XML_CATALOG_FILES='" + map.toStdString() + "' xmllint --noout --valid --nonet '" +
                          file.toStdString() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// The lock waits of the catalog library too, in its own copy of the file
// helpers.
const llfstest::WaitSeams kCatalogWaits{&com_kwd_tessel_quillan_qdx::QDX_setLockWaitBoundForTesting,
                                        &com_kwd_tessel_quillan_qdx::QDX_setLockWaitsEndedForTesting};

// Another program's flock on a file: another open file description.
struct HeldLock {
  int fd;
  HeldLock(const QString& file, int how) : fd(::open(file.toLocal8Bit().constData(), O_RDWR)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, how), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A creation dialog's result, as the library window reads it.
struct FakeShelfDialog : vmkcShelf {
  FakeShelfDialog(short code, const QString& dir) {
    rc = code;
    path = dir;
  }
};

struct Commands : ::testing::Test {
  QTemporaryDir home;
  QString udd, lib;
  vmkvImage* w = nullptr;
  std::unique_ptr<llui::ScriptedUi> ui;
  QList<QStringList> readerLists;

  void SetUp() override {
    udd = home.path() + "/.KWD/QVL/";
    lib = home.path() + "/lib";
    QDir().mkpath(udd);
    QDir().mkpath(lib);
    const QDir samples(sysDir() + "samples");
    for (const QString& f : samples.entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(samples.filePath(f), lib + "/" + f)) << f.toStdString();
    ASSERT_TRUE(QFile::copy(sysDir() + "damaged/DAMAGED.QDX", lib + "/DAMAGED.QDX"));
    writePgwr(lib);
    vmkvImage::runDir = sysDir();
    vmkvImage::userDataDirectory = udd;
    vmkvImage::shelfName.clear();
    vmkvImage::ignore = false;
    vmkvImage::use = true;
    vmkvImage::userInputShelfPath.clear();
    vmkvImage::autoRun = false;
    vmkvImage::debug = false;
    vmkvImage::usersGuideOpened = false;
    vmkBFrame::runDir = sysDir();
    vmkBFrame::userDataDirectory = udd;
    vmkvImage::readerFactory = [this](const QStringList& args) {
      readerLists << args;
      return nullptr;
    };
    QDShelf::initialize(sysDir().toStdString(), "UTF-8");
    ui = std::make_unique<llui::ScriptedUi>();
  }

  void TearDown() override {
    delete w;
    vmkvImage::readerFactory = nullptr;
    vmkvImage::shelfDialogFactory = nullptr;
    vmkjcase::removeFile = [](const QString& f) { return QFile::remove(f); };
    com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
    vmkjshelf::bksStepForTesting = nullptr;
    vmkvImage::closeWaitBound = llfs::kLockWaitBound;
    vmkvImage::endProcessNow = [](int status) { std::_Exit(status); };
  }

  void writePgwr(const QString& bookPath) {
    writeAll(udd + "pgwr.ini", ("KWD Lumeleaf Reader\nBook Search Path=" + bookPath + "\nNotes Search Path=\n").toUtf8());
  }
  QString bookSearchPath() {
    for (const QString& l : QString::fromUtf8(readAll(udd + "pgwr.ini")).split('\n'))
      if (l.startsWith("Book Search Path=")) return l.mid(17);
    return "?";
  }

  void open() {
    w = new vmkvImage();
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    ASSERT_TRUE(listed.wait(60000));
    if (pubs.isEmpty()) {
      ASSERT_TRUE(pubs.wait(60000));
    }
    waitIdle();
    ui->calls.clear();  // the damaged sample's message
  }
  // Handles the window's events until its work has ended, and then what
  // that work queued.
  void waitIdle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w->busy(); }, 60000));
    lluitest::handleQueued();
  }
  void choose(const QString& shelfName) {
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    select(w->shelfTable(), {rowNamed(w->shelfTable(), shelfName)});
    ASSERT_TRUE(pubs.wait(60000));
    waitIdle();
  }
  // Runs a command and waits for the reload it starts.
  void run(Command c) {
    w->runCommand(c);
    waitIdle();
  }
  QStringList books() { return column(w->bookTable()->shownRows(), 1); }
  QList<llui::ScriptedUi::Call> messages() { return ui->callsOf(llui::ScriptedUi::Kind::Message); }
};

}  // namespace

// ---- the command table ----

TEST_F(Commands, EverySourceReachesItsHandler) {
  open();
  choose("SAMPLES");
  QList<int> started;
  QObject::connect(w, &vmkvImage::commandStarted, [&](int c) { started << c; });
  QList<int> expected;
  for (const vmkvImageRules::CommandSource& s : vmkvImageRules::commandSources()) {
    if (s.command == Command::Close) continue;  // last, below
    QAction* a = w->action(s.member);
    QToolButton* b = w->button(s.member);
    ASSERT_TRUE(a || b) << s.member.toStdString();
    EXPECT_TRUE(a ? a->isEnabled() : b->isEnabled()) << s.member.toStdString();
    const int before = started.size();
    if (a)
      a->trigger();
    else
      b->click();
    waitIdle();
    ASSERT_EQ(started.size(), before + 1) << s.member.toStdString();
    EXPECT_EQ(started.back(), int(s.command)) << s.member.toStdString();
    expected << int(s.command);
  }
  EXPECT_EQ(started, expected);
  // Enter in the filter fields and the bar's Search reach their handlers.
  w->bookFilterField()->setText("G*");
  w->bookFilterColumn()->setCurrentText("Name");
  emit w->bookFilterField()->returnPressed();
  EXPECT_EQ(books(), QStringList{"GARDEN"});
  // Close writes bo.ini.
  QFile::remove(udd + "bo.ini");
  w->action("exit")->trigger();
  EXPECT_EQ(started.back(), int(Command::Close));
  EXPECT_TRUE(QFile::exists(udd + "bo.ini"));
}

TEST_F(Commands, SortsFiltersFontsAndTheBookFilterBar) {
  open();
  choose("SAMPLES");
  struct Case {
    const char* member;
    int column;
    QStringList names;
  } cases[] = {
      {"sortBooksTitle", 3, {"GARDEN", "LEDGER42", "HANDBOOK"}},
      {"sortBooksDocNo", 4, {"GARDEN", "HANDBOOK", "LEDGER42"}},
      {"sortBooksDate", 2, {"LEDGER42", "GARDEN", "HANDBOOK"}},
  };
  for (const Case& c : cases) {
    w->action(c.member)->trigger();
    EXPECT_EQ(w->settings().bkSort, c.column) << c.member;
    QStringList names = books();
    if (names.front() != c.names.front()) std::reverse(names.begin(), names.end());  // either direction
    EXPECT_EQ(names, c.names) << c.member;
  }
  w->action("sortShelfTitle")->trigger();
  EXPECT_EQ(w->settings().bksSort, 3);

  // The publication filter on "Document No".
  w->action("filterBooks")->trigger();
  EXPECT_TRUE(w->bookFilterField()->isVisibleTo(w));
  w->bookFilterColumn()->setCurrentText("Document No");
  w->bookFilterField()->setText("LEDGER*");
  emit w->bookFilterField()->returnPressed();
  EXPECT_EQ(books(), QStringList{"LEDGER42"});
  w->action("filterBooks")->trigger();
  EXPECT_FALSE(w->bookFilterField()->isVisibleTo(w));

  // Fonts reach both tables.
  w->fontSizes()->setCurrentText("15");
  EXPECT_EQ(w->shelfTable()->fontSize, "15");
  EXPECT_EQ(w->bookTable()->fontSize, "15");
  EXPECT_EQ(w->settings().gridFontSize, "15");

  // The bar: shown, then hidden, keeping its fields.
  w->action("bookFiltersMenuItem")->trigger();
  ASSERT_TRUE(w->bookFilterBar()->isVisible());
  EXPECT_EQ(w->bookFilterBar()->windowTitle(), "Book Filters");
  w->bookFilterBar()->titleField()->setText("  Keep  ");
  w->action("bookFiltersMenuItem")->trigger();
  EXPECT_FALSE(w->bookFilterBar()->isVisible());
  EXPECT_EQ(w->bookFilterBar()->getDocTitle(), "Keep");
  // Enter in a field fires the same event as the button.
  QSignalSpy fired(w->bookFilterBar(), &vmkBookFilter::propertyChange);
  emit w->bookFilterBar()->titleField()->returnPressed();
  w->bookFilterBar()->searchButton()->click();
  ASSERT_EQ(fired.size(), 2);
  EXPECT_EQ(fired[0][0].toString(), "bookFilterSearchButtonPressed");
  EXPECT_EQ(fired[1][2].toString(), "Yes");
  waitIdle();
}

TEST_F(Commands, TheBookFilterSearchListsShelvesHoldingTheBooksAndIsOvertakenByARefresh) {
  open();
  vmkBookFilter* bar = w->bookFilterBar();
  bar->docNoField()->setText("LEDGER*");
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  w->propertyChange(vmkBookFilter::BF_SEARCH_PRESSED, QString(), "Yes");
  EXPECT_EQ(w->upperTitle(), "Building List of Shelves");
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  EXPECT_EQ(column(w->shelfTable()->shownRows(), 1), QStringList{"SAMPLES"});
  EXPECT_EQ(w->upperTitle(), "List of Shelves contains Document No(LEDGER*) Title(*) Name(*)");

  // A refresh started at once overtakes the filter: the label tells of
  // the list shown.
  bar->docNoField()->setText("DOC-0001");
  w->propertyChange(vmkBookFilter::BF_SEARCH_PRESSED, QString(), "Yes");
  w->startRefresh();
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  EXPECT_EQ(w->upperTitle(), "List of Shelves");
  EXPECT_EQ(w->shelfTable()->shownRows().size(), 3);
}

TEST(CommandRules, TheFilterLabelAndTheDirectoryReconciliation) {
  EXPECT_EQ(vmkvImageRules::bookFilterLabel("123", "", "*"),
            "List of Shelves contains Document No(123) Title(*) Name(*)");
  EXPECT_EQ(vmkvImageRules::bookFilterLabel("", "A b", ""), "List of Shelves contains Document No(*) Title(A b) Name(*)");
  EXPECT_EQ(vmkBookFilter::trimmed(QString("\t x y \n")), "x y");

  struct Case {
    const char* what;
    QStringList all, selected, input;
    QStringList allAfter, selectedAfter, inputAfter;
  } cases[] = {
      {"a command-line directory now user defined", {"/u", "/c"}, {"/u", "/c"}, {"/c"}, {"/u", "/c"}, {"/u"}, {}},
      {"one still only given on the command line", {"/u"}, {"/u", "/c"}, {"/c"}, {"/u", "/c"}, {"/u", "/c"}, {"/c"}},
      {"case decides on Linux", {"/u", "/C"}, {"/u", "/c"}, {"/c"}, {"/u", "/C", "/c"}, {"/u", "/c"}, {"/c"}},
      {"last first", {"/u"}, {"/a", "/b"}, {"/a", "/b"}, {"/u", "/b", "/a"}, {"/a", "/b"}, {"/a", "/b"}},
  };
  for (Case& c : cases) {
    vmkvImageRules::reconcileUserDefined(c.all, c.selected, c.input);
    EXPECT_EQ(c.all, c.allAfter) << c.what;
    EXPECT_EQ(c.selected, c.selectedAfter) << c.what;
    EXPECT_EQ(c.input, c.inputAfter) << c.what;
  }
  EXPECT_EQ(vmkvImageRules::bookPathWith({"/a", "/b"}, "/n"), (QStringList{"/a", "/b", "/n"}));
  EXPECT_EQ(vmkvImageRules::bookPathWith({"/a", "/n"}, "/n"), (QStringList{"/a", "/n"}));
  EXPECT_EQ(vmkvImageRules::bookPathWith({}, "/n"), QStringList{"/n"});
}

// ---- publications ----

TEST_F(Commands, CopyFromACatalogPasteTwiceIntoABookshelfAndCutOne) {
  open();
  choose("SAMPLES");
  select(w->bookTable(), {rowNamed(w->bookTable(), "GARDEN"), rowNamed(w->bookTable(), "HANDBOOK")});
  run(Command::Copy);
  ASSERT_EQ(w->copyStore().size(), 2);
  choose("INDEXED");
  ASSERT_EQ(w->bookTable()->getNumRows(), 4);
  run(Command::Paste);
  run(Command::Paste);
  EXPECT_EQ(w->bookTable()->getNumRows(), 8);
  EXPECT_EQ(w->copyStore().size(), 2);  // kept for the next paste
  EXPECT_TRUE(messages().isEmpty());
  vmkjshelf onDisk(lib + "/INDEXED.BKS", true, sysDir(), udd);
  EXPECT_EQ(onDisk.getNames().count("GARDEN"), 2);
  EXPECT_EQ(onDisk.getNames().count("HANDBOOK"), 2);

  // Cut one of the two GARDEN rows: exactly one goes.
  w->bookTable()->sort(1, true);
  select(w->bookTable(), {rowNamed(w->bookTable(), "GARDEN")});
  run(Command::Cut);
  EXPECT_EQ(w->copyStore().size(), 1);
  vmkjshelf after(lib + "/INDEXED.BKS", true, sysDir(), udd);
  EXPECT_EQ(after.getNames().count("GARDEN"), 1);
  EXPECT_EQ(after.getNames().size(), 7);
  EXPECT_EQ(w->bookTable()->getNumRows(), 7);
}

TEST_F(Commands, PasteIntoACatalogRefusesKeysItHoldsAndKeepsItValid) {
  // A second catalog whose instances carry every value a row carries.
  writeAll(lib + "/EXTRA.QDX", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE QDX PUBLIC "-//KWD//Pagewright QDX 0.1//EN" "http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd">
<QDX>
  <SHELFHEADER NAME="EXTRA">
    <TITLE>Extra catalog</TITLE>
    <AUTHOR>Keeper</AUTHOR>
    <UPDATE DATETIME="2026-01-02T10:00:00">Kept comment</UPDATE>
  </SHELFHEADER>
  <DOCOBJPROCESSING DOCOBJTYPE="text/html" COMMONNAME="Page"/>
  <DOCUMENT DOCID="NOTES-7">
    <INSTANCE DOCOBJTYPE="application/x-boo" NAME="BOOK0001" VERSION="2" URI="http://example.invalid/n.boo">
      <TITLE>Notes</TITLE>
      <SUBJECT>Subject</SUBJECT>
      <KEYWORDS>k1 k2</KEYWORDS>
      <AUTHOR>Writer</AUTHOR>
      <UPDATE DATETIME="2025-05-01T09:30:00">Comment</UPDATE>
      <EXPIRATION DATETIME="2030-06-30T12:00:00"/>
    </INSTANCE>
  </DOCUMENT>
</QDX>
)");
  open();
  choose("EXTRA");
  select(w->bookTable(), {0});
  run(Command::Cut);
  EXPECT_EQ(w->bookTable()->getNumRows(), 0);
  choose("SAMPLES");
  run(Command::Paste);
  run(Command::Paste);  // the second time the key is there already
  EXPECT_EQ(w->bookTable()->getNumRows(), 4);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0].text, "These publications are already in the shelf and were not pasted:\n BOOK0001");
  EXPECT_TRUE(xmllintValid(lib + "/SAMPLES.QDX", home.path()));
  vmkjshelf back(lib + "/SAMPLES.QDX", true, sysDir(), udd);
  const vmkjshelf::Record& r = back.getRecords().last();
  EXPECT_EQ(r.id, "NOTES-7");
  EXPECT_EQ(r.author, "Writer");
  EXPECT_EQ(r.keywords, "k1 k2");
  EXPECT_EQ(r.subject, "Subject");
  EXPECT_EQ(r.updateComment, "Comment");
  EXPECT_EQ(r.uri, "http://example.invalid/n.boo");
  EXPECT_EQ(r.expiration.left(19), "2030-06-30T12:00:00");
  // The emptied catalog kept its header and its processing entry.
  QDShelf extra((lib + "/EXTRA.QDX").toStdString());
  extra.openRead();
  EXPECT_EQ(extra.getAuthor(), "Keeper");
  EXPECT_EQ(extra.getUpdateComment(), "Kept comment");
  EXPECT_EQ(extra.getCommonNameByMimeType("text/html"), "Page");
}

TEST_F(Commands, PasteBeforeAnyCopyAndCutWithoutSelection) {
  open();
  choose("SAMPLES");
  const QByteArray before = readAll(lib + "/SAMPLES.QDX");
  w->bookTable()->selectionModel()->clearSelection();
  run(Command::Cut);
  EXPECT_TRUE(w->copyStore().isEmpty());
  EXPECT_EQ(readAll(lib + "/SAMPLES.QDX"), before);
  run(Command::Paste);  // saves the shelf unchanged
  EXPECT_EQ(books().size(), 3);
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_TRUE(xmllintValid(lib + "/SAMPLES.QDX", home.path()));
}

TEST_F(Commands, AFailedEditLeavesTheShelfAndReloadsTheTable) {
  open();
  choose("SAMPLES");
  select(w->bookTable(), {rowNamed(w->bookTable(), "GARDEN")});
  run(Command::Copy);
  const QByteArray before = readAll(lib + "/SAMPLES.QDX");
  com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* step) { return QByteArray(step) == "rename" ? 5 : 0; };
  select(w->bookTable(), {rowNamed(w->bookTable(), "LEDGER42")});
  QSignalSpy reloaded(w, &vmkvImage::publicationsListed);
  run(Command::Cut);
  EXPECT_EQ(reloaded.size(), 1);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0].title, "QDX Error");
  EXPECT_EQ(readAll(lib + "/SAMPLES.QDX"), before);
  EXPECT_EQ(books().size(), 3);
  com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;

  // A shelf file that vanished is never recreated by a paste.
  choose("MISSING");
  QFile::remove(lib + "/MISSING.BKS");
  run(Command::Paste);
  EXPECT_FALSE(QFile::exists(lib + "/MISSING.BKS"));
  EXPECT_EQ(messages().back().title, "IO Error");
  EXPECT_EQ(messages().back().text, "Due to an IO error, publications cannot be pasted into this shelf.\n" + lib +
                                        "/MISSING.BKS: No such file or directory");
}

// A commit whose catalog went in place is a done edit, whatever fails
// after it: the table shows the change, and a backup the commit could not
// remove is told in a warning of its own. The next edit removes it.
TEST_F(Commands, AnEditWhoseCatalogWentInPlaceIsDone) {
  open();
  choose("SAMPLES");
  const QByteArray before = readAll(lib + "/SAMPLES.QDX");
  com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* step) {
    return QByteArray(step) == "backup-remove" ? EIO : 0;
  };
  select(w->bookTable(), {rowNamed(w->bookTable(), "LEDGER42")});
  run(Command::Cut);
  com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0].icon, llui::Icon::Warning);
  EXPECT_EQ(messages()[0].text, "The catalog was saved, but " + lib +
                                    "/SAMPLES.ONE could not be removed after it: Input/output error. The catalog's "
                                    "next save removes it.");
  EXPECT_FALSE(books().contains("LEDGER42"));
  EXPECT_EQ(books().size(), 2);
  EXPECT_EQ(readAll(lib + "/SAMPLES.ONE"), before);

  ui->calls.clear();
  select(w->bookTable(), {rowNamed(w->bookTable(), "GARDEN")});
  run(Command::Cut);
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_EQ(books().size(), 1);
  EXPECT_FALSE(QFile::exists(lib + "/SAMPLES.ONE"));
}

// Another program changed the shelf between the edit's read and its save:
// the user is told so in words and told to repeat the change, not shown the
// box about a damaged catalog, which every other catalog error keeps.
namespace {
QString otherProgramsCatalog;  // what "another program" renames over the catalog
}

TEST_F(Commands, ARefusalIsToldInItsOwnWords) {
  const QString kCorrupt =
      "If the shelf is not corrupted, and upgrading your software to the latest QVL does not resolve the "
      "problem,then report the problem to the owner of the shelf";
  open();
  struct Case {
    const char* what;
    const char* shelf;
    std::function<void()> arrange;  // what the other program does
    QString title, text;
    std::function<void()> undo = {};
  };
  const QString catalog = lib + "/SAMPLES.QDX", bookshelf = lib + "/INDEXED.BKS";
  otherProgramsCatalog = catalog;
  const QByteArray theirs = readAll(bookshelf) + "SHTHEIRS\nST  Theirs\nBKNAME=THEIRS\nBKFLAG=I\n";
  std::unique_ptr<HeldLock> held;
  llfstest::LockWaits waits(kCatalogWaits);
  waits.end();
  const Case cases[] = {
      {"catalog replaced before the rename", "SAMPLES",
       [] {
         com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* step) {
           if (QByteArray(step) != "rename") return 0;
           const QString copy = otherProgramsCatalog + ".theirs";
           QFile::copy(otherProgramsCatalog, copy);
           return std::rename(copy.toLocal8Bit().constData(), otherProgramsCatalog.toLocal8Bit().constData()) ? errno : 0;
         };
       },
       "QDX Error",
       "Another program changed the catalog after it was opened here, so nothing was written: open the catalog "
       "again and repeat the change."},
      {"any other catalog error", "SAMPLES",
       [] {
         com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* step) {
           return QByteArray(step) == "rename" ? EIO : 0;
         };
       },
       "QDX Error", kCorrupt + "\n" + catalog + ": Input/output error"},
      {"bookshelf rewritten while it was read", "INDEXED",
       [&] {
         auto once = std::make_shared<std::atomic<bool>>(true);
         vmkjshelf::bksStepForTesting = [&, once](vmkjshelf::BksStep step) {
           if (step == vmkjshelf::BksStep::Read && once->exchange(false)) writeAll(bookshelf, theirs);
         };
       },
       "IO Error",
       "Another program changed the bookshelf " + bookshelf +
           " after it was opened here, so nothing was written: open the bookshelf again and repeat the change."},
      {"catalog read by another program past the lock bound", "SAMPLES",
       [&] { held = std::make_unique<HeldLock>(catalog, LOCK_SH); }, "QDX Error",
       "Another program is using the catalog, so nothing was written: try again in a moment."},
      {"bookshelf read by another program past the lock bound", "INDEXED",
       [&] { held = std::make_unique<HeldLock>(bookshelf, LOCK_SH); }, "IO Error",
       "Another program is using the bookshelf " + bookshelf + ", so nothing was written: try again in a moment."},
      // Without locks, a claim whose writer cannot be told gone (its record
      // unreadable here), left before the lock bound, is named: waiting is
      // not the only remedy. (A catalog's is named by the library; its
      // words are the binding's.)
      {"bookshelf claimed by a program that stopped (no locks)", "INDEXED",
       [&] {
         llfs::setLocksUnsupportedForTesting(true);
         writeAll(lib + "/.INDEXED.BKS.claim", "");
         const timespec longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
         ::utimensat(AT_FDCWD, QFile::encodeName(lib + "/.INDEXED.BKS.claim").constData(), longAgo, 0);
       },
       "IO Error",
       "Another program is using the bookshelf " + bookshelf + ", or one that stopped left " + lib +
           "/.INDEXED.BKS.claim behind, so nothing was written: try again in a moment, and remove that file if no "
           "other program is saving.",
       [&] {
         llfs::setLocksUnsupportedForTesting(false);
         QFile::remove(lib + "/.INDEXED.BKS.claim");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(c.shelf);
    select(w->bookTable(), {0});
    ui->calls.clear();
    c.arrange();
    run(Command::Cut);
    com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
    vmkjshelf::bksStepForTesting = nullptr;
    held.reset();
    if (c.undo) c.undo();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].title, c.title);
    EXPECT_EQ(messages()[0].text.toStdString(), c.text.toStdString());
    EXPECT_EQ(books().size(), vmkjshelf(lib + "/" + c.shelf + (QString(c.shelf) == "SAMPLES" ? ".QDX" : ".BKS"), true,
                                        sysDir(), udd).getNames().size());
  }
  EXPECT_EQ(readAll(bookshelf), theirs);
}

// An edit waits for another program's lock on the shelf editor's thread:
// the command returns at once, the window shows that it is busy and keeps
// handling events while the edit waits (another edit asked for from its
// event loop meanwhile does nothing), and the edit goes through once the
// lock is let go, which it is only then.
TEST_F(Commands, AnEditWaitsForAnotherProgramsLockWithoutBlockingTheWindow) {
  llfstest::LockWaits waits(kCatalogWaits);
  open();
  const QString file = lib + "/INDEXED.BKS";
  choose("INDEXED");
  w->bookTable()->sort(1, true);
  select(w->bookTable(), {0});
  const QString cut = books().value(0);
  HeldLock reader(file, LOCK_SH);  // the save's exclusive lock waits for it
  w->runCommand(Command::Cut);
  EXPECT_TRUE(w->busy());
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
  EXPECT_TRUE(w->bottomTitle().startsWith("Updating Shelf   INDEXED")) << w->bottomTitle().toStdString();
  bool answered = false;
  QMetaObject::invokeMethod(
      w,
      [&] {
        answered = w->busy() && messages().isEmpty();
        w->runCommand(Command::Paste);
        answered = answered && w->busy();
        reader.release();
      },
      Qt::QueuedConnection);
  waitIdle();
  EXPECT_TRUE(answered) << "the window's events waited for the edit";
  EXPECT_FALSE(w->busy());
  EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_FALSE(books().contains(cut));
  EXPECT_FALSE(vmkjshelf(file, true, sysDir(), udd).getNames().contains(cut));
  EXPECT_EQ(vmkjshelf(file, true, sysDir(), udd).getNames().size(), 3);
}

// At start a bookshelf or a catalog that another program holds past the
// lock bound is reported as busy, and the other shelves of its folder are
// listed; a shelf held so when it is selected, or when a command reads it
// for an edit, is reported as busy too.
TEST_F(Commands, AShelfAnotherProgramHoldsIsToldAsBusyAtStartWhenSelectedAndWhenEdited) {
  llfstest::LockWaits waits(kCatalogWaits);
  waits.end();
  auto bookshelf = std::make_unique<HeldLock>(lib + "/INDEXED.BKS", LOCK_EX);
  auto catalog = std::make_unique<HeldLock>(lib + "/SAMPLES.QDX", LOCK_EX);
  w = new vmkvImage();
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  EXPECT_EQ(column(w->shelfTable()->shownRows(), 1), QStringList{"MISSING"});
  QStringList texts;
  for (const auto& m : messages()) texts << m.text;
  for (const char* held : {"INDEXED.BKS", "SAMPLES.QDX"})
    EXPECT_TRUE(texts.contains(QStringLiteral("Another program is using the shelf ") + held +
                               ", so it is not listed: refresh the list in a moment."))
        << held << "\n" << texts.join("\n").toStdString();
  bookshelf.reset();
  catalog.reset();

  HeldLock other(lib + "/MISSING.BKS", LOCK_EX);
  ui->calls.clear();
  choose("MISSING");
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0].title, "IO Error");
  EXPECT_EQ(messages()[0].text.toStdString(), ("Another program is using the shelf " + lib +
                                               "/MISSING.BKS, so its publications cannot be listed now: select it "
                                               "again in a moment.")
                                                  .toStdString());
  other.release();

  run(Command::Refresh);
  choose("SAMPLES");
  select(w->bookTable(), {0});
  ui->calls.clear();
  HeldLock edited(lib + "/SAMPLES.QDX", LOCK_EX);
  run(Command::Cut);
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_EQ(messages()[0].title, "QDX Error");
  EXPECT_EQ(messages()[0].text.toStdString(),
            "Another program is using the catalog, so nothing was written: try again in a moment.");
}

// A Cut or Paste that another program's lock refuses says so once: the
// publications stay listed as they were, without a second read of the shelf
// (which would wait for the same lock and tell of it again).
TEST_F(Commands, ACutOrPasteRefusedByAHeldShelfShowsOneBoxAndKeepsTheList) {
  llfstest::LockWaits waits(kCatalogWaits);
  waits.end();
  open();
  struct Case {
    Command command;
    const char* shelf;
    QString title, text;
  };
  const QString bookshelf = lib + "/INDEXED.BKS", catalog = lib + "/SAMPLES.QDX";
  const QString bksBusy = "Another program is using the bookshelf " + bookshelf +
                          ", so nothing was written: try again in a moment.";
  const QString qdxBusy = "Another program is using the catalog, so nothing was written: try again in a moment.";
  const Case cases[] = {
      {Command::Cut, "INDEXED", "IO Error", bksBusy},
      {Command::Paste, "INDEXED", "IO Error", bksBusy},
      {Command::Cut, "SAMPLES", "QDX Error", qdxBusy},
      {Command::Paste, "SAMPLES", "QDX Error", qdxBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shelf) + (c.command == Command::Cut ? " cut" : " paste"));
    choose(c.shelf);
    select(w->bookTable(), {0});
    w->runCommand(Command::Copy);
    const QStringList listed = books();
    const QString title = w->bottomTitle();
    ui->calls.clear();
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    {
      HeldLock held(QString(c.shelf) == "SAMPLES" ? catalog : bookshelf, LOCK_EX);
      run(c.command);
    }
    waitIdle();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].title, c.title);
    EXPECT_EQ(messages()[0].text.toStdString(), c.text.toStdString());
    EXPECT_EQ(books(), listed);
    EXPECT_EQ(w->bottomTitle(), title);
    EXPECT_EQ(pubs.size(), 1);
  }
}

// Search Shelves and Quick Search read the selected shelves on a worker:
// the command returns at once, the window shows it is busy and handles its
// events while the read waits; a shelf that another program holds until the
// wait ends is told in words of its own under "IO Error". Quick Search then
// searches only the other selected shelves, and with none left it says
// nothing more and opens no dialog.
TEST_F(Commands, ASearchOfAHeldShelfLeavesTheWindowFreeAndSaysWhy) {
  open();
  struct Case {
    const char* member;
    QStringList selected;  // the first is held
    QStringList texts;
    QStringList searched;  // Quick Search: its dialog's shelves, none when it opens none
  };
  const auto held = [&](const char* file) {
    return "Another program is using the shelf " + lib + "/" + file +
           ", so it cannot be searched now: try again in a moment.";
  };
  const QString indexed = lib + "/INDEXED.BKS", missing = lib + "/MISSING.BKS";
  const Case cases[] = {
      {"searchBks", {"INDEXED"}, {held("INDEXED.BKS")}, {}},
      {"searchBks", {"SAMPLES"}, {held("SAMPLES.QDX")}, {}},
      {"indexedSrhBks", {"INDEXED"}, {held("INDEXED.BKS")}, {}},
      {"indexedSrhBks", {"SAMPLES"}, {held("SAMPLES.QDX")}, {}},
      {"indexedSrhBks", {"INDEXED", "MISSING"}, {held("INDEXED.BKS")}, {missing}},
      {"indexedSrhBks", {"SAMPLES", "INDEXED"}, {held("SAMPLES.QDX")}, {indexed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.selected.join(",").toStdString());
    choose(c.selected[0]);
    if (c.selected.size() > 1) {
      QList<int> rows;
      for (const QString& shelf : c.selected) rows << rowNamed(w->shelfTable(), shelf);
      select(w->shelfTable(), rows);
      waitIdle();
    }
    ui->calls.clear();
    {
      const QString first = c.selected[0];
      llfstest::LockWaits waits(kCatalogWaits);
      HeldLock lock(lib + "/" + first + (first == "SAMPLES" ? ".QDX" : ".BKS"), LOCK_EX);
      w->action(c.member)->trigger();
      EXPECT_TRUE(w->busy());
      EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
      EXPECT_TRUE(messages().isEmpty());
      bool answered = false;
      QMetaObject::invokeMethod(
          w,
          [&] {
            answered = w->busy() && messages().isEmpty();
            waits.end();
          },
          Qt::QueuedConnection);
      waitIdle();
      EXPECT_TRUE(answered) << "the window's events waited for the search";
    }
    QStringList texts;
    for (const auto& m : messages()) texts << m.text;
    EXPECT_EQ(texts.join("\n").toStdString(), c.texts.join("\n").toStdString());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_EQ(messages()[0].title, "IO Error");
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
    if (QString(c.member) == "indexedSrhBks") {
      const QStringList searched = w->quickSearchDialog() ? w->quickSearchDialog()->shelves() : QStringList();
      EXPECT_EQ(searched.join(",").toStdString(), c.searched.join(",").toStdString());
    }
    if (w->shelfSearchDialog()) w->shelfSearchDialog()->closeWindow();
    if (w->quickSearchDialog()) w->quickSearchDialog()->closeWindow();
  }
}

// Close waits for a shelf read no longer than the bound: a read still
// waiting then (for a lock held until after the close) is left behind, and
// the program ends with status 0 after writing bo.ini, without shutting the
// catalog library down under it.
TEST_F(Commands, CloseEndsWithinTheBoundWhileACatalogIsRead) {
  llfstest::LockWaits waits(kCatalogWaits);
  open();
  choose("INDEXED");
  const QString catalog = lib + "/SAMPLES.QDX";
  auto lock = std::make_unique<HeldLock>(catalog, LOCK_EX);
  select(w->shelfTable(), {rowNamed(w->shelfTable(), "SAMPLES")});
  // The listing has opened the catalog to lock it, beside the holder.
  EXPECT_TRUE(QTest::qWaitFor([&] { return llfstest::descriptorsOf(catalog.toStdString()) >= 2; }, 60000));
  ASSERT_TRUE(w->busy());
  QFile::remove(udd + "bo.ini");
  vmkvImage::closeWaitBound = std::chrono::milliseconds(50);
  int ended = -1;
  vmkvImage::endProcessNow = [&](int status) { ended = status; };
  w->close();
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(w->leftWorkersRunning());
  EXPECT_TRUE(w->busy());  // the catalog's read still waits for the lock
  EXPECT_TRUE(QFile::exists(udd + "bo.ini"));
  lock.reset();
  QThreadPool::globalInstance()->waitForDone();
  QDShelf::terminate();
}

TEST_F(Commands, ImportIntoABookshelfAddsTheChosenBooks) {
  open();
  choose("MISSING");
  const int before = w->bookTable()->getNumRows();
  ui->paths.push_back(lib + "/BOOK0003.BOO\n" + lib + "/BOOK0004.BOO");
  run(Command::Import);
  EXPECT_EQ(w->bookTable()->getNumRows(), before + 2);
  EXPECT_EQ(w->settings().curDir, lib + "/");
  // Cancelling adds nothing, and the next chooser starts where the user
  // was looking when cancelling.
  ui->chooserEnds.push_back(home.path());
  run(Command::Import);
  EXPECT_EQ(w->bookTable()->getNumRows(), before + 2);
  EXPECT_EQ(w->settings().curDir, home.path() + "/");
  run(Command::Import);
  EXPECT_EQ(ui->callsOf(llui::ScriptedUi::Kind::OpenFile).back().text, home.path() + "/");
}

TEST_F(Commands, BookDescriptionWarnsOfAPdfAmongSeveral) {
  open();
  choose("SAMPLES");
  w->bookTable()->selectionModel()->clearSelection();
  run(Command::BookDescription);
  EXPECT_EQ(messages().back().text, "Please select a book to view description.");
  select(w->bookTable(), {rowNamed(w->bookTable(), "HANDBOOK")});
  run(Command::BookDescription);
  EXPECT_EQ(messages().back().text, "PDF Publication description not available.");
  select(w->bookTable(), {0, 1, 2});
  const int boxes = messages().size();
  run(Command::BookDescription);
  ASSERT_EQ(messages().size(), boxes + 1);
  EXPECT_TRUE(messages().back().text.endsWith("HANDBOOK.pdf could not be found")) << messages().back().text.toStdString();
}

// ---- shelves ----

TEST_F(Commands, CreationResultCodesAgainstPgwrIni) {
  const QString given = home.path() + "/given", fresh = home.path() + "/fresh";
  QDir().mkpath(given);
  QDir().mkpath(fresh);
  vmkvImage::userInputShelfPath = given;  // -s: a directory for this run only
  open();
  ASSERT_TRUE(w->knownDirectories().contains(given));
  struct Case {
    short rc;
    QString dir;
    bool refresh;
    QString bookPath;
    bool active;
  } cases[] = {
      {vmkcShelf::CANCEL, fresh, false, lib, false},
      {vmkcShelf::ADD_UDD, "", false, lib, false},  // no directory: nothing
      {vmkcShelf::SAVE_COMPLETE, fresh, true, lib, false},
      {vmkcShelf::ADD_ACTIVE_DIR, fresh, true, lib, true},
      {vmkcShelf::ADD_UDD, fresh, true, lib + ";" + fresh, true},
  };
  for (const Case& c : cases) {
    vmkvImage::shelfDialogFactory = [&c](vmkvImage*, bool) { return std::make_unique<FakeShelfDialog>(c.rc, c.dir); };
    ui->dialogScripts.push_back([](QDialog& d) { d.findChild<QPushButton*>("BKS_SHELF_SELECTED")->click(); });
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    run(Command::CreateShelf);
    waitIdle();
    if (c.refresh && listed.isEmpty()) listed.wait(60000);
    EXPECT_EQ(listed.size() > 0, c.refresh) << c.rc;
    EXPECT_EQ(bookSearchPath(), c.bookPath) << c.rc;
    EXPECT_EQ(w->activeDirectories().contains(fresh), c.active) << c.rc;
  }
  EXPECT_FALSE(bookSearchPath().contains(given));
}

// "Book Search Path" separates its folders with ";" and ends at a line
// break: a shelf saved in a folder whose name holds one is not offered to
// the User Defined Directories; a box says why, and that the shelf will not
// be listed. A dialog's result that asks for such a folder all the same is
// a refused write, with the reason on a line of its own. pgwr.ini keeps its
// list and the folder joins no list of the window. Both creation dialogs
// are driven through their save; the other rows hand the window a dialog's
// result as either gives it.
TEST_F(Commands, AShelfFolderWithASemicolonIsNotWrittenToTheBookSearchPath) {
  open();
  const QByteArray before = readAll(udd + "pgwr.ini");
  const QStringList active = w->activeDirectories();
  struct Dialog {
    const char* type;
    const char* name;
    const char* title;
    const char* ok;
    const char* file;
    const char* box;
  };
  const Dialog bookshelf{"BKS_SHELF_SELECTED", "shelfName", "shelfTitle", "OKButton", "semi.bks",
                         "The path specified for Bookshelf semi.bks cannot be added\nto the User Defined Directories.\n"
                         "%1\n\nNOTE: The Bookshelf will not be listed in the List of Shelves."};
  const Dialog extended{"QDX_SHELF_SELECTED", "theShelfName", "theShelfTitle", "theOKButton", "SEMI.qdx",
                        "The shelf path specified for shelf SEMI.qdx cannot be added\nto the User Defined Directories.\n"
                        "%1\n\nNOTE: The shelf will not be listed in the List of Shelves."};
  const struct {
    QString folder;
    const Dialog* dialog;  // null: the dialog's result only
    const char* why;
  } cases[] = {{"/semi;colon", &bookshelf, "holds \";\", which separates the directories of a list in pgwr.ini."},
               {"/another;one", &extended, "holds \";\", which separates the directories of a list in pgwr.ini."},
               {"/semi;colon", nullptr, "holds \";\", which separates the directories of a list in pgwr.ini."},
               {"/line\nfeed", nullptr, "holds a line break, which would end its line in pgwr.ini."},
               {"/return\rx", nullptr, "holds a line break, which would end its line in pgwr.ini."}};
  for (const auto& c : cases) {
    QDir().mkpath(home.path() + c.folder);
    const QString folder = QFileInfo(home.path() + c.folder).canonicalFilePath();
    const std::string what = (c.folder + " " + (c.dialog ? c.dialog->type : "result")).toStdString();
    const QString why = "The directory " + vmksetting::shown(folder) + " " + c.why;
    ui->calls.clear();
    const char* type = c.dialog ? c.dialog->type : "BKS_SHELF_SELECTED";
    ui->dialogScripts.push_back([type](QDialog& chooser) { chooser.findChild<QPushButton*>(type)->click(); });
    if (c.dialog) {
      vmkcShelf::saveDialogDir = folder;
      ui->dialogScripts.push_back([this, d = c.dialog](QDialog& create) {
        create.findChild<QLineEdit*>(d->name)->setText("semi");
        create.findChild<QLineEdit*>(d->title)->setText("Semicolon");
        ui->dialogScripts.push_back([](QDialog& save) { static_cast<vmkSaveDialog&>(save).processOpenOrChangeEvent(); });
        create.findChild<QPushButton*>(d->ok)->click();
      });
    } else {
      vmkvImage::shelfDialogFactory = [folder](vmkvImage*, bool) {
        return std::make_unique<FakeShelfDialog>(vmkcShelf::ADD_UDD, folder);
      };
    }
    run(Command::CreateShelf);
    waitIdle();
    vmkvImage::shelfDialogFactory = nullptr;
    // The refresh that follows may tell of the damaged sample shelf.
    ASSERT_FALSE(messages().isEmpty()) << what;
    if (c.dialog) {
      ASSERT_TRUE(QFile::exists(folder + "/" + c.dialog->file)) << what;
      EXPECT_TRUE(ui->callsOf(llui::ScriptedUi::Kind::Question).isEmpty()) << what;
      EXPECT_EQ(messages()[0].text.toStdString(), QString(c.dialog->box).arg(why).toStdString()) << what;
      EXPECT_EQ(messages()[0].icon, llui::Icon::Warning) << what;
    } else {
      EXPECT_EQ(messages()[0].text.toStdString(), ("Error updating User Defined Directories.\n" + why).toStdString())
          << what;
      EXPECT_EQ(messages()[0].icon, llui::Icon::Error) << what;
    }
    EXPECT_EQ(messages()[0].title, "KWD Lumeleaf Reader");
    for (const auto& m : messages().mid(1)) EXPECT_TRUE(m.text.contains("DAMAGED.QDX")) << what;
    EXPECT_EQ(readAll(udd + "pgwr.ini").toStdString(), before.toStdString()) << what;
    EXPECT_EQ(w->activeDirectories(), active) << what;
    EXPECT_FALSE(w->knownDirectories().contains(folder)) << what;
  }
  vmkcShelf::saveDialogDir.clear();
}

TEST_F(Commands, DeleteAsksWithNoAsDefaultAndDeletesExactlyTheSelection) {
  open();
  const int indexed = rowNamed(w->shelfTable(), "INDEXED");
  select(w->shelfTable(), {indexed});
  waitIdle();
  run(Command::DeleteShelves);  // the scripted answer is the default
  const auto q = ui->callsOf(llui::ScriptedUi::Kind::Question);
  ASSERT_EQ(q.size(), 1);
  EXPECT_EQ(q[0].text, "This action will delete shelves. Proceed?");
  EXPECT_EQ(q[0].title, "Warning");
  EXPECT_EQ(q[0].icon, llui::Icon::Warning);
  EXPECT_EQ(q[0].parent, nullptr);
  EXPECT_TRUE(QFile::exists(lib + "/INDEXED.BKS"));

  // With no shelf selected the question comes all the same; Yes deletes
  // nothing and lists the shelves again.
  w->shelfTable()->selectionModel()->clearSelection();
  waitIdle();
  ui->answers.push_back(llui::Answer::Yes);
  run(Command::DeleteShelves);
  EXPECT_EQ(ui->callsOf(llui::ScriptedUi::Kind::Question).size(), 2);
  EXPECT_EQ(w->shelfTable()->shownRows().size(), 3);
  for (const char* f : {"/INDEXED.BKS", "/MISSING.BKS", "/SAMPLES.QDX"}) EXPECT_TRUE(QFile::exists(lib + f)) << f;
  select(w->shelfTable(), {rowNamed(w->shelfTable(), "INDEXED")});
  waitIdle();

  // A refused removal is reported and the shelf stays listed.
  vmkjcase::removeFile = [](const QString&) { return false; };
  ui->answers.push_back(llui::Answer::Yes);
  run(Command::DeleteShelves);
  EXPECT_EQ(messages().back().text, "Could not delete these shelves:\n INDEXED.BKS");
  EXPECT_EQ(w->shelfTable()->shownRows().size(), 3);
  vmkjcase::removeFile = [](const QString& f) { return QFile::remove(f); };

  // Two selected: both go, nothing else.
  select(w->shelfTable(), {rowNamed(w->shelfTable(), "INDEXED"), rowNamed(w->shelfTable(), "MISSING")});
  ui->answers.push_back(llui::Answer::Yes);
  const int boxes = messages().size();
  run(Command::DeleteShelves);
  EXPECT_FALSE(QFile::exists(lib + "/INDEXED.BKS"));
  EXPECT_FALSE(QFile::exists(lib + "/MISSING.BKS"));
  EXPECT_TRUE(QFile::exists(lib + "/SAMPLES.QDX"));
  EXPECT_TRUE(QFile::exists(lib + "/INDEXED.BKI"));
  EXPECT_EQ(column(w->shelfTable()->shownRows(), 1), QStringList{"SAMPLES"});
  EXPECT_EQ(messages().size(), boxes);
  EXPECT_EQ(w->shownShelf(), lib + "/SAMPLES.QDX");

  // A shelf file removed outside is reported once, by the delete.
  QFile::remove(lib + "/SAMPLES.QDX");
  select(w->shelfTable(), {0});
  ui->answers.push_back(llui::Answer::Yes);
  const int before = messages().size();
  run(Command::DeleteShelves);
  ASSERT_EQ(messages().size(), before + 1);
  EXPECT_EQ(messages().back().text, "Could not delete these shelves:\n SAMPLES.QDX");
  EXPECT_TRUE(w->shelfTable()->shownRows().isEmpty());
}

// Delete Shelves removes each shelf under its lock, as a save of it takes
// it, on the editor's thread: the window answers while it waits for
// another program. A shelf held for the whole wait is not deleted: it stays
// listed and is named, with a line that says why; one let go during the
// wait is deleted.
TEST_F(Commands, DeleteWaitsForAShelfAnotherProgramHoldsAndKeepsItWhenHeldThroughout) {
  llfstest::LockWaits waits(kCatalogWaits);
  open();
  const struct {
    const char* shelf;
    const char* file;
    bool letGo;  // during the wait
  } cases[] = {{"INDEXED", "/INDEXED.BKS", false}, {"SAMPLES", "/SAMPLES.QDX", false}, {"INDEXED", "/INDEXED.BKS", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.letGo ? ", let go" : ", held"));
    const QString file = lib + c.file;
    select(w->shelfTable(), {rowNamed(w->shelfTable(), c.shelf)});
    waitIdle();
    ui->calls.clear();
    HeldLock held(file, LOCK_SH);
    ui->answers.push_back(llui::Answer::Yes);
    w->runCommand(Command::DeleteShelves);
    // The removal waits for the lock (its descriptor is the second one).
    ASSERT_TRUE(QTest::qWaitFor([&] { return llfstest::descriptorsOf(file.toStdString()) >= 2; }, 60000));
    EXPECT_TRUE(w->busy());
    EXPECT_TRUE(QFile::exists(file));
    if (c.letGo)
      held.release();
    else
      waits.end();
    waitIdle();
    waits.resume();
    EXPECT_EQ(QFile::exists(file), !c.letGo);
    EXPECT_EQ(rowNamed(w->shelfTable(), c.shelf) >= 0, !c.letGo);
    EXPECT_TRUE(QDir(lib).entryList({"*.claim"}, QDir::Files | QDir::Hidden).isEmpty());
    if (c.letGo) {
      EXPECT_TRUE(messages().isEmpty());
      continue;
    }
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].title, "Warning");
    EXPECT_EQ(messages()[0].text.toStdString(),
              ("Could not delete these shelves:\n " + QFileInfo(file).fileName() + "\nAnother program is using the shelf " +
               file + ", so it was not deleted: try again in a moment.")
                  .toStdString());
  }
}

TEST_F(Commands, DeleteIsDisabledUntilTheFirstListOfShelves) {
  vmkvImage::writableProbe = [](const QString&) { return true; };
  w = new vmkvImage();
  EXPECT_FALSE(w->action("deleteShelves")->isEnabled());
  EXPECT_FALSE(w->button("jdel")->isEnabled());
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  EXPECT_TRUE(w->action("deleteShelves")->isEnabled());
  vmkvImage::writableProbe = [](const QString& f) {
    const QFileInfo i(f);
    return i.isFile() && i.isWritable() && QFileInfo(i.absolutePath()).isWritable();
  };
}

TEST_F(Commands, ASelectedShelfThatVanishedIsReportedOnce) {
  open();
  QFile::remove(lib + "/MISSING.BKS");
  choose("MISSING");
  const auto errors = messages();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].title, "Error");
  EXPECT_EQ(errors[0].text, "Unable to locate bookshelf:\n " + lib + "/MISSING.BKS");
  run(Command::ShelfDescription);
  EXPECT_EQ(messages().size(), 1);  // a description window, no box
}

// ---- directories and the rest ----

TEST_F(Commands, ActiveDirectoriesChangeTheListsAndPgwrIni) {
  const QString given = home.path() + "/given";
  QDir().mkpath(given);
  vmkvImage::userInputShelfPath = given;
  open();
  ASSERT_EQ(w->commandLineDirectories(), QStringList{given});
  // Uncheck the library, tick "Add to User Defined Directories" for the
  // given directory, OK.
  ui->dialogScripts.push_back([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Active Directories");
    for (QCheckBox* b : d.findChildren<QCheckBox*>()) {
      if (b->text() == lib) b->setChecked(false);
      if (b->text() == "Add to User Defined Directories") b->setChecked(true);
    }
    d.findChild<QPushButton*>("okButton")->click();
  });
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  run(Command::ActiveDirectories);
  ASSERT_TRUE(listed.size() > 0 || listed.wait(60000));
  waitIdle();
  EXPECT_EQ(w->activeDirectories(), QStringList{given});
  EXPECT_TRUE(w->commandLineDirectories().isEmpty());
  EXPECT_EQ(bookSearchPath(), lib + ";" + given);
  EXPECT_TRUE(w->knownDirectories().contains(given));
  EXPECT_TRUE(w->shelfTable()->shownRows().isEmpty());

  // Cancel changes nothing.
  ui->dialogScripts.push_back([](QDialog& d) {
    for (QCheckBox* b : d.findChildren<QCheckBox*>()) b->setChecked(!b->isChecked());
    d.findChild<QPushButton*>("cancelButton")->click();
  });
  run(Command::ActiveDirectories);
  EXPECT_EQ(w->activeDirectories(), QStringList{given});
  EXPECT_EQ(bookSearchPath(), lib + ";" + given);
}

// The other writers of the User Defined Directories apply their own
// additions to the list as pgwr.ini holds it when they write: a folder that
// another program added after the window or dialog read the list stays, as
// that program wrote it.
TEST_F(Commands, FolderListWritersKeepAFolderAnotherProgramAdded) {
  const QString given = home.path() + "/given", fresh = home.path() + "/fresh";
  for (const QString& d : {given, fresh, home.path() + "/theirs"}) QDir().mkpath(d);
  const QString theirs = home.path() + "/theirs/.";
  const auto theyAdd = [this, theirs] { writePgwr(lib + ";" + theirs); };
  const struct Case {
    const char* name;
    bool autoRun;  // -A given instead of -s
    std::function<void()> run;
    QString after;
  } cases[] = {
      {"Active Directories, OK with Add to User Defined Directories", false,
       [&] {
         ui->dialogScripts.push_back([&](QDialog& d) {
           theyAdd();
           for (QCheckBox* b : d.findChildren<QCheckBox*>("addToUDD")) b->setChecked(true);
           d.findChild<QPushButton*>("okButton")->click();
         });
         run(Command::ActiveDirectories);
       },
       lib + ";" + theirs + ";" + given},
      {"the -A question, answered Yes", true,
       [&] {
         // The other program writes while the question is up.
         ui->boxesRunEvents = true;
         QTimer::singleShot(0, theyAdd);
         ui->answers.push_back(llui::Answer::Yes);
         w->saveCustom();
         ui->boxesRunEvents = false;
       },
       given + ";" + lib + ";" + theirs},
      {"a new shelf's folder added to the User Defined Directories", false,
       [&] {
         vmkvImage::shelfDialogFactory = [&](vmkvImage*, bool) {
           theyAdd();
           return std::make_unique<FakeShelfDialog>(vmkcShelf::ADD_UDD, fresh);
         };
         ui->dialogScripts.push_back([](QDialog& d) { d.findChild<QPushButton*>("BKS_SHELF_SELECTED")->click(); });
         run(Command::CreateShelf);
         vmkvImage::shelfDialogFactory = nullptr;
       },
       lib + ";" + theirs + ";" + fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePgwr(lib);
    vmkvImage::userInputShelfPath = given;
    vmkvImage::autoRun = c.autoRun;
    open();
    c.run();
    waitIdle();
    EXPECT_EQ(bookSearchPath(), c.after);
    delete w;
    w = nullptr;
  }
  vmkvImage::autoRun = false;
}

// A command-line directory that the line of pgwr.ini cannot hold (here a
// line break: ";" splits the command line's own list) is refused when it is
// ticked to become a User Defined Directory: it stays among the Other
// Directories, still active, and the box says why on a line of its own. A
// directory ticked with it is moved as usual.
TEST_F(Commands, ARefusedDirectoryStaysAmongTheOtherDirectories) {
  const QString good = home.path() + "/good", bad = home.path() + "/line\nfeed";
  QDir().mkpath(good);
  QDir().mkpath(bad);
  vmkvImage::userInputShelfPath = good + ";" + bad;
  open();
  const QString goodDir = QFileInfo(good).canonicalFilePath(), badDir = QFileInfo(bad).canonicalFilePath();
  ASSERT_EQ(w->commandLineDirectories(), (QStringList{goodDir, badDir}));
  auto others = [](QDialog& d) {
    QStringList out;
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
      if (b->objectName() != "addToUDD" && b->parentWidget()->findChild<QCheckBox*>("addToUDD")) out << b->text();
    return out;
  };
  ui->dialogScripts.push_back([&](QDialog& d) {
    EXPECT_EQ(others(d), (QStringList{goodDir, badDir}));
    for (QCheckBox* b : d.findChildren<QCheckBox*>("addToUDD")) b->setChecked(true);
    d.findChild<QPushButton*>("okButton")->click();
  });
  run(Command::ActiveDirectories);
  waitIdle();
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_EQ(messages()[0].text.toStdString(),
            ("Error updating User Defined Directories.\nThe directory " + vmksetting::shown(badDir) +
             " holds a line break, which would end its line in pgwr.ini.")
                .toStdString());
  EXPECT_EQ(bookSearchPath(), lib + ";" + goodDir);
  EXPECT_EQ(w->commandLineDirectories(), QStringList{badDir});
  EXPECT_TRUE(w->activeDirectories().contains(badDir));
  QStringList shownAgain;
  ui->dialogScripts.push_back([&](QDialog& d) {
    shownAgain = others(d);
    d.findChild<QPushButton*>("cancelButton")->click();
  });
  run(Command::ActiveDirectories);
  EXPECT_EQ(shownAgain, QStringList{badDir});
}

TEST(ActiveDirectoriesRules, OkAppliesOnlyWhatWasToggled) {
  QStringList selected{"/a", "/b"}, input{"/c"};
  {
    vmkActiveDirectoriesRules r(selected, {"/a", "/b"});
    EXPECT_FALSE(r.ok(selected, input));
    EXPECT_FALSE(r.performRefresh);
  }
  {
    vmkActiveDirectoriesRules r(selected, {"/a", "/b"});
    r.directoryToggled("/a", false);
    r.directoryToggled("/a", true);
    EXPECT_FALSE(r.ok(selected, input));
    EXPECT_TRUE(r.performRefresh);
    EXPECT_EQ(selected, (QStringList{"/b", "/a"}));
  }
  {
    vmkActiveDirectoriesRules r(selected, {"/a", "/b"});
    EXPECT_EQ(r.otherDirectories({"/a", "/c"}), QStringList{"/c"});
    r.addToUDDToggled("/c", true);
    EXPECT_EQ(r.ok(selected, input), std::optional<QStringList>({"/a", "/b", "/c"}));
    EXPECT_FALSE(r.performRefresh);
    EXPECT_TRUE(input.isEmpty());
  }
  {
    // A directory the settings line cannot hold stays where it was.
    QStringList in{"/c", "/d;e", "/f\ng"};
    vmkActiveDirectoriesRules r(selected, {"/a"});
    for (const QString& d : in) r.addToUDDToggled(d, true);
    EXPECT_EQ(r.ok(selected, in), std::optional<QStringList>({"/a", "/c"}));
    EXPECT_EQ(in, (QStringList{"/d;e", "/f\ng"}));
    EXPECT_EQ(r.refused(), (QStringList{"/d;e", "/f\ng"}));
  }
}

TEST_F(Commands, AutoRefreshStopsTheOldPollerBeforeANewOne) {
  open();
  vmkDrivePoller* p = w->drivePoller();
  ASSERT_TRUE(p);
  QAction* item = w->action("autoRefreshItem");
  item->setChecked(false);
  run(Command::AutoRefresh);
  EXPECT_FALSE(p->running());
  EXPECT_FALSE(w->settings().performAutoRefresh);
  item->setChecked(true);
  run(Command::AutoRefresh);
  EXPECT_TRUE(p->running());
  run(Command::AutoRefresh);  // again: still one poller
  EXPECT_TRUE(p->running());
  EXPECT_TRUE(w->settings().performAutoRefresh);
}

TEST_F(Commands, TheUsersGuideOpensOnceUntilItsReaderCloses) {
  open();
  run(Command::UsersGuide);
  run(Command::UsersGuide);
  ASSERT_EQ(readerLists.size(), 1);
  EXPECT_EQ(readerLists[0], (QStringList{sysDir() + "VMKRUG21.boo", "-d", sysDir().chopped(1)}));
  EXPECT_TRUE(vmkBFrame::usersGuideOpened);
  w->propertyChange("EXIT_PROPERTY", QVariant(), true);
  run(Command::UsersGuide);
  EXPECT_EQ(readerLists.size(), 2);
}

TEST_F(Commands, ThePdfProgramChosenIsSavedInBoIni) {
  open();
  ui->dialogScripts.push_back([](QDialog& d) {
    QLineEdit* field = d.findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText("okular --unique");
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  run(Command::DocumentTypePreferences);
  EXPECT_EQ(w->settings().pdfProgram, "okular --unique");
  w->saveCustom();
  EXPECT_TRUE(QString::fromUtf8(readAll(udd + "bo.ini")).contains("\npdfProgram=okular --unique\n"));
}

// A folder whose name holds line breaks, chosen in Open Publication (line
// feeds) or left in Import Publication (a carriage return), must not add
// settings to bo.ini: the file keeps exactly its keys and the earlier folder.
TEST_F(Commands, AFolderNameWithLineBreaksAddsNoLineToBoIni) {
  const QStringList keys = {"BKSSORT",     "BKSORT",          "SO",           "WIDTH",          "HEIGHT",
                            "XPOS",        "YPOS",            "DIVLOC",       "FONTSIZE",       "FAMILYFONT",
                            "indexedSearchWIDTH", "indexedSearchHEIGHT", "searchWIDTH", "searchHEIGHT",
                            "pdfProgram",  "shelfTableOrder", "bookTableOrder", "shelfColWidth", "bookColWidth",
                            "AutoRefresh", "defaultCurDir",   "saveDialogDir"};
  auto fileKeys = [&] {
    QStringList out;
    for (const QString& l : QString::fromUtf8(readAll(udd + "bo.ini")).split('\n', Qt::SkipEmptyParts))
      out << l.section('=', 0, 0);
    return out;
  };
  const QString injected = "AutoRefresh=false\npdfProgram=sh -c \"touch EVIL_RAN\" x";
  open();
  ui->paths.push_back(lib + "/BOOK0001.BOO");
  run(Command::OpenChooser);  // writes bo.ini before the reader opens
  ASSERT_EQ(w->settings().curDir, lib + "/");
  const QString refresh = "\nAutoRefresh=" + QString(w->settings().performAutoRefresh ? "true" : "false") + "\n";
  const struct {
    const char* source;
    QString folder;
  } cases[] = {{"Open Publication", lib + "/a\n" + injected}, {"Import Publication", lib + "/b\r" + injected}};
  for (const auto& c : cases) {
    if (QString(c.source) == "Open Publication") {
      ui->paths.push_back(c.folder + "/BOOK0001.BOO");
      run(Command::OpenChooser);
    } else {
      choose("MISSING");
      ui->chooserEnds.push_back(c.folder);
      run(Command::Import);
    }
    w->saveCustom();
    EXPECT_EQ(fileKeys().join(' ').toStdString(), keys.join(' ').toStdString()) << c.source;
    const QString text = QString::fromUtf8(readAll(udd + "bo.ini"));
    EXPECT_TRUE(text.contains("\ndefaultCurDir=" + lib + "/\n") && text.contains(refresh) && !text.contains("touch"))
        << c.source << "\n" << text.toStdString();
  }
}

TEST_F(Commands, ASettingsFileThatCannotBeWrittenNamesItsFolderAndTheCause) {
  open();
  llfs::failNextForTesting(llfs::Step::Create, EACCES);
  w->saveCustom();
  llfs::clearFailureForTesting();
  const auto boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Could not create custom file.\n" + udd.chopped(1) + ": Permission denied");
}

// A settings folder that refuses the file (injected: as root, permissions
// refuse nothing) is told at start, once, with its folder and the cause,
// not only when the window closes.
TEST_F(Commands, SettingsThatCannotBeSavedAreToldAtStartOnce) {
  ASSERT_TRUE(QFile::copy(sysDir() + "bo.ini", udd + "bo.ini"));
  llfs::failNextForTesting(llfs::Step::Create, EACCES);
  w = new vmkvImage();
  llfs::clearFailureForTesting();
  QSignalSpy listed(w, &vmkvImage::shelvesListed);
  ASSERT_TRUE(listed.wait(60000));
  waitIdle();
  const QString told = "Could not create custom file.\n" + udd.chopped(1) +
                       ": Permission denied\nThe layout and choices of this session cannot be saved.";
  int times = 0;
  for (const auto& m : messages()) times += m.text == told;
  EXPECT_EQ(times, 1);
  EXPECT_FALSE(QFile::exists(udd + ".bo.ini.probe"));
}

// The start-up check of the settings folder writes only a file of its own:
// a user's file or link of any name beside bo.ini (the name an earlier
// check used among them) is neither written, followed nor removed, and the
// check leaves nothing behind.
TEST_F(Commands, TheStartUpCheckTouchesNoFileOfTheUsers) {
  ASSERT_TRUE(QFile::copy(sysDir() + "bo.ini", udd + "bo.ini"));
  const QString elsewhere = lib + "/linked.txt";
  writeAll(elsewhere, "the user's own\n");
  const struct {
    const char* what;
    bool link;
  } rows[] = {{"a user's file", false}, {"a user's link", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const QString name = udd + ".bo.ini.probe";
    QFile::remove(name);
    if (row.link)
      ASSERT_TRUE(QFile::link(elsewhere, name));
    else
      writeAll(name, "mine\n");
    w = new vmkvImage();
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    ASSERT_TRUE(listed.wait(60000));
    waitIdle();
    EXPECT_EQ(QFileInfo(name).isSymLink(), row.link);
    EXPECT_EQ(readAll(name), QByteArray(row.link ? "the user's own\n" : "mine\n"));
    EXPECT_EQ(readAll(elsewhere), QByteArray("the user's own\n"));
    EXPECT_TRUE(QDir(udd).entryList({".bo.ini.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());
    delete w;
    w = nullptr;
  }
}

// Where the user folder cannot be made (a plain file stands in its way: as
// root, permissions refuse nothing), the settings file's box is the only
// one, nothing opens over it while it is open, and the program ends with
// status 0.
TEST_F(Commands, AUserFolderThatCannotBeWrittenShowsOnlyTheSettingsFileBox) {
  writeAll(home.path() + "/plain", "x");
  vmkvImage::userDataDirectory = home.path() + "/plain/.KWD/QVL/";
  ui->boxesRunEvents = true;
  int status = -1;
  try {
    w = new vmkvImage();
  } catch (const llui::ExitRequested& e) {
    status = e.status;
  }
  lluitest::handleQueued();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ui->stackedBoxes, 0);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0].text, "Could not create configuration file PGWR.INI.");
  EXPECT_EQ(messages()[0].title, "KWD Lumeleaf Reader");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
