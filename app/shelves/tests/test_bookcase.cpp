// The bookcase scanner: which files are shelves, the shelf named by the
// caller, criteria per shelf and per book, the name matcher, edits of the
// list, and the scan on a worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>


#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "qdx_lockwait.h"
#include "qdx_hostile_shapes.h"
#include "shelf_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"

using namespace shelftest;

namespace {

// The catalog library's lock waits, in its own copy of the file helpers.
const llfstest::WaitSeams kCatalogWaits{&com_kwd_tessel_quillan_qdx::QDX_setLockWaitBoundForTesting,
                                        &com_kwd_tessel_quillan_qdx::QDX_setLockWaitsEndedForTesting};

QByteArray bks(const char* name, const QList<std::array<const char*, 3>>& books) {
  QByteArray out = QByteArray("BKSHELF=") + name + "\nBKSTITLE=Title of " + name +
                   "\nBKSDATETIME=01/02/26 03:04:05\nBKSINDEX=\nBKIDATETIME=\nBKSLEXIS=\nBKIBOOKS=0\n";
  for (const auto& b : books)
    out += QByteArray("SH") + b[0] + "\nST  " + b[1] + "\nBKNAME=" + b[2] + "\nBKDATETIME=01/01/26 00:00:00\n"
           "DOSNAME=" + b[2] + ".boo\nBKFLAG=I\n";
  return out;
}

class Bookcase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(path("d1"));
    QDir().mkpath(path("d2"));
    writeAll(path("d1/a.bks"), bks("ALPHA", {{{"X1-ONE", "First book", "ABCBOOK"}}, {{"Y2", "Second", "OTHER"}}}));
    writeAll(path("d1/c.bkshelf"), bks("LONGFORM", {}));
    writeAll(path("d1/notes.txt"), "no shelf");
    writeAll(path("d2/b.BKS"), bks("BETA", {{{"x1-two", "Third", "ZED"}}, {{"X1", "Fourth", "abcother"}}}));
  }
  QString path(const QString& name) const { return dir.path() + u'/' + name; }
  QTemporaryDir dir;
  llui::ScriptedUi ui;
};

TEST(RegExMatch, BehavesAsTheNonBacktrackingWalk) {
  struct Case {
    const char* text;
    const char* pattern;
    bool caseSensitive;
    bool match;
  } cases[] = {
      {"ABC", "A*", false, true},   {"abc", "A*", false, true},    {"abc", "A*", true, false},
      {"AB", "*B", false, true},    {"ABA", "*B", false, false},   {"ABC", "A?C", false, true},
      {"ABXC", "A*C", false, true}, {"XYZ", "!A*", false, true},   {"ABC", "!A*", false, false},
      {"", "*", false, true},       {"AAAB", "*AAB", false, false}, {"A?C", "A*?C", false, true},
      {"ABC", "A*?C", false, false}, {"ABCD", "ABC", false, false}, {"AB", "ABC", false, false},
      {"", "A", false, false},      {"ABC", "ABC", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vmkjcase::regExMatch(c.text, c.pattern, c.caseSensitive), c.match) << c.text << " ~ " << c.pattern;
}

TEST_F(Bookcase, ListsBksAndQdxFilesOfEachDirectory) {
  vmkjcase bookcase({path("d1"), path("d2")}, sysDir(), dir.path(), QString(), false);
  EXPECT_EQ(bookcase.getFileNames(), QStringList({path("d1/a.bks"), path("d2/b.BKS")}));
  EXPECT_EQ(bookcase.getNames(), QStringList({"ALPHA", "BETA"}));
  EXPECT_EQ(bookcase.getDescriptions(), QStringList({"Title of ALPHA", "Title of BETA"}));
  EXPECT_EQ(bookcase.getDates(), QStringList({"01/02/26 03:04:05", "01/02/26 03:04:05"}));
  EXPECT_EQ(bookcase.getIndexNumberOfBooks(), QStringList({"0", "0"}));
  EXPECT_TRUE(bookcase.messages().isEmpty());
}

// A scan nobody waits for any more (overtaken, or the window closing) stops
// before its next shelf instead of waiting for the locks still to come.
TEST_F(Bookcase, AScanNoLongerWantedStopsBeforeItsNextShelf) {
  int asked = 0;
  vmkjcase bookcase({path("d1"), path("d2")}, sysDir(), dir.path(), QString(), false, [&] { return asked++ == 0; });
  EXPECT_EQ(bookcase.getNames(), QStringList({"ALPHA"}));
  EXPECT_EQ(asked, 2);
}

// A bookshelf or a catalog that another program holds until the wait ends
// is not damaged: it is reported in words that say so, and the rest is
// listed.
TEST_F(Bookcase, AShelfAnotherProgramHoldsIsReportedAsBusy) {
  startCatalogs();
  ASSERT_TRUE(QFile::copy(sysDir() + "/samples/SAMPLES.QDX", path("d1/s.QDX")));
  llfstest::LockWaits waits(kCatalogWaits);
  waits.end();
  const struct Case {
    const char* held;
    QStringList listed;
  } cases[] = {
      {"a.bks", {"SAMPLES", "BETA"}},
      {"s.QDX", {"ALPHA", "BETA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    const int held = ::open(path(QStringLiteral("d1/") + c.held).toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    vmkjcase bookcase({path("d1"), path("d2")}, sysDir(), dir.path(), QString(), false);
    ::close(held);
    EXPECT_EQ(bookcase.getNames(), c.listed);
    EXPECT_EQ(bookcase.messages(), QStringList({QStringLiteral("Another program is using the shelf ") + c.held +
                                                ", so it is not listed: refresh the list in a moment."}));
  }
}

TEST_F(Bookcase, AnUnreadableShelfIsReportedAndTheRestIsStillListed) {
  startCatalogs();
  writeAll(path("d1/0broken.QDX"), "<QDX><nope");
  vmkjcase bookcase({path("d1"), path("d2")}, sysDir(), dir.path(), QString(), false);
  EXPECT_EQ(bookcase.getNames(), QStringList({"ALPHA", "BETA"}));
  EXPECT_EQ(bookcase.messages(), QStringList({"The shelf 0broken.QDX is invalid and cannot be opened."}));
  EXPECT_TRUE(ui.calls.isEmpty());  // nothing shown by the scan itself
  bookcase.showMessages(nullptr);
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls[0].title, "KWD Lumeleaf Reader");
}

TEST_F(Bookcase, TheCallersShelf) {
  writeAll(path("other.BKS"), bks("EXTRA", {}));
  // Outside the directories: listed first, then the scan.
  vmkjcase extra({path("d1")}, sysDir(), dir.path(), path("other.BKS"), false);
  EXPECT_EQ(extra.getNames(), QStringList({"EXTRA", "ALPHA"}));
  vmkjcase only({path("d1")}, sysDir(), dir.path(), path("other.BKS"), true);
  EXPECT_EQ(only.getNames(), QStringList({"EXTRA"}));
  // Inside one of them: listed once by the scan; asked for alone, it is
  // still listed (once) although the scan does not run.
  vmkjcase inside({path("d1")}, sysDir(), dir.path(), path("d1/a.bks"), false);
  EXPECT_EQ(inside.getNames(), QStringList({"ALPHA"}));
  vmkjcase alone({path("d1")}, sysDir(), dir.path(), path("d1/a.bks"), true);
  EXPECT_EQ(alone.getNames(), QStringList({"ALPHA"}));
  EXPECT_EQ(alone.getFileNames(), QStringList({path("d1/a.bks")}));
  // An invalid one is reported, not listed.
  vmkjcase bad({}, sysDir(), dir.path(), path("missing.QDX"), true);
  EXPECT_TRUE(bad.getNames().isEmpty());
  EXPECT_EQ(bad.messages(), QStringList({"The shelf " + path("missing.QDX") + " is invalid and cannot be opened."}));
}

TEST_F(Bookcase, CriteriaPerShelfAndPerBook) {
  writeAll(path("d1/ABCBOOK.BOO"), "x");
  struct Case {
    const char* doc;
    const char* title;
    const char* name;
    QStringList shelves;
    QStringList titles;
  } cases[] = {
      {"*", "", "ABC*", {"ALPHA", "BETA"}, {"First book", "Second", "Third", "Fourth"}},
      {"X1*", "*", "*", {"ALPHA", "BETA"}, {"First book", "Third", "Fourth"}},
      {"X1", "*", "*", {"BETA"}, {"Fourth"}},
      // The shelf passes on two different books; no single book meets all.
      {"*", "Third", "ABCOTHER", {"BETA"}, {}},
      {"NOPE*", "*", "*", {}, {}},
  };
  for (const Case& c : cases) {
    QStringList titles, paths, shelfNames;
    vmkjcase bookcase({path("d1"), path("d2")}, QString(), QString(), c.doc, c.title, c.name, &titles, &paths,
                      &shelfNames);
    EXPECT_EQ(bookcase.getNames(), c.shelves) << c.doc << c.title << c.name;
    if (QLatin1String(c.name) == QLatin1String("ABC*")) continue;  // per book, names must be equal or "*"
    EXPECT_EQ(titles, c.titles) << c.doc << c.title << c.name;
    EXPECT_EQ(paths.size(), titles.size());
    EXPECT_EQ(shelfNames.size(), titles.size());
  }
  QStringList titles, paths, shelfNames;
  vmkjcase bookcase({path("d1"), path("d2")}, QString(), QString(), "X1*", "*", "*", &titles, &paths, &shelfNames);
  // The book beside its shelf: the existing upper-case file, else the
  // upper-cased presumption.
  EXPECT_EQ(paths, QStringList({path("d1/ABCBOOK.BOO"), path("d2/ZED.BOO"), path("d2/ABCOTHER.BOO")}));
  EXPECT_EQ(shelfNames, QStringList({"ALPHA", "BETA", "BETA"}));
}

TEST_F(Bookcase, AddAndDeleteRows) {
  vmkjcase bookcase({path("d1"), path("d2")}, sysDir(), dir.path(), QString(), false);
  bookcase.addNewBookShelf({path("d9/new.BKS"), "NEW", "", "New", "", "", "0", ""});
  EXPECT_EQ(bookcase.getNames(), QStringList({"NEW", "ALPHA", "BETA"}));
  bookcase.addNewBookShelf({path("d1/a.bks"), "RENAMED", "", "R", "", "", "0", ""});
  EXPECT_EQ(bookcase.getNames(), QStringList({"NEW", "RENAMED", "BETA"}));
  const QStringList failed = bookcase.deleteShelves({{path("d1/a.bks")}, {path("d9/new.BKS")}, {path("nothere")}});
  EXPECT_EQ(failed, QStringList({"new.BKS"}));  // its file never existed
  // A shelf whose file is gone is named once and leaves the list.
  EXPECT_EQ(bookcase.getNames(), QStringList({"BETA"}));
  // A refused removal keeps the shelf listed.
  vmkjcase::removeFile = [](const QString&) { return false; };
  EXPECT_EQ(bookcase.deleteShelves({{path("d2/b.BKS")}}), QStringList({"b.BKS"}));
  vmkjcase::removeFile = [](const QString& f) { return QFile::remove(f); };
  EXPECT_EQ(bookcase.getNames(), QStringList({"BETA"}));
  EXPECT_FALSE(QFileInfo::exists(path("d1/a.bks")));
}

TEST_F(Bookcase, ScanOnAWorkerThreadComesBackOnTheGuiThread) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  vmkjcaseScan scan;
  QSignalSpy spy(&scan, &vmkjcaseScan::finished);
  Qt::HANDLE worker = nullptr;
  const QStringList dirs{path("d1"), path("d2")};
  auto build = [&, dirs](const vmkjcase::Wanted&) {
    worker = QThread::currentThreadId();
    return std::make_unique<vmkjcase>(dirs, sysDir(), dir.path(), QString(), false);
  };
  scan.start(build);
  scan.start(build);  // overtakes the first
  ASSERT_TRUE(spy.wait(60000));
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
  EXPECT_NE(worker, QThread::currentThreadId());
  const auto bookcase = spy.at(0).at(0).value<std::shared_ptr<vmkjcase>>();
  ASSERT_TRUE(bookcase);
  EXPECT_EQ(bookcase->getNames(), QStringList({"ALPHA", "BETA"}));
}

// Catalogs nested 100,000 deep, with 100,000 validation errors or a NAME of
// a megabyte, scanned on the scanner's own thread: each is reported as a
// damaged shelf and the rest is listed.
TEST_F(Bookcase, HostileCatalogsAreReportedByAScanOnAWorkerThread) {
  startCatalogs();
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  const std::pair<const char*, std::string> hostile[] = {
      {"DEEP.QDX", qdxhostile::deepTitles(100000)},
      {"ERRORS.QDX", qdxhostile::undeclaredElements(100000)},
      {"LONGNAME.QDX", qdxhostile::shelfNamed(std::string(1 << 20, 'A'))},
  };
  for (const auto& [name, text] : hostile) writeAll(path(QString("d2/") + name), QByteArray::fromStdString(text));
  vmkjcaseScan scan;
  QSignalSpy spy(&scan, &vmkjcaseScan::finished);
  const QStringList dirs{path("d1"), path("d2")};
  scan.start([&, dirs](const vmkjcase::Wanted&) {
    return std::make_unique<vmkjcase>(dirs, sysDir(), dir.path(), QString(), false);
  });
  ASSERT_TRUE(spy.wait(60000));
  const auto bookcase = spy.at(0).at(0).value<std::shared_ptr<vmkjcase>>();
  ASSERT_TRUE(bookcase);
  EXPECT_EQ(bookcase->getNames(), QStringList({"ALPHA", "BETA"}));
  EXPECT_EQ(bookcase->messages(), QStringList({"The shelf DEEP.QDX is invalid and cannot be opened.",
                                               "The shelf ERRORS.QDX is invalid and cannot be opened.",
                                               "The shelf LONGNAME.QDX is invalid and cannot be opened."}));
}

// A catalog of more instances than the engine takes records, whose tail a
// parse that went on would refuse: the scan lists it from its header, read
// no further than the engine's records, and its listing, kept by the scan
// or read anew, is the engine's refusal (101, the shelf verification result
// that the window shows as "Warning -- Shelf may be corrupt") over no
// publication.
TEST_F(Bookcase, ACatalogPastTheEnginesRecordsIsListedAndItsListingRefused) {
  startCatalogs();
  std::string text = std::string(qdxhostile::kHead) + "<QDX><SHELFHEADER NAME=\"MANY\"><TITLE>Many</TITLE>" +
                     qdxhostile::kUpdate + "</SHELFHEADER>";
  const std::string instance = qdxhostile::instanceOf("application/pdf", "P1");
  for (uint64_t i = 0; i <= vmkjshelf::kListedInstances; ++i)
    text += "<DOCUMENT DOCID=\"D" + std::to_string(i) + "\">" + instance + "</DOCUMENT>";
  text += "<DOCUMENT DOCID=\"TAIL\"><X/></DOCUMENT><<";
  QDir().mkpath(path("d3"));
  const QString file = path("d3/MANY.QDX");
  writeAll(file, QByteArray::fromStdString(text));
  {
    QDShelf whole(file.toStdString());
    EXPECT_THROW(whole.openRead(), QDOopsException);
  }
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept by the scan" : "read by the listing");
    vmkjcase scan({path("d3")}, sysDir(), dir.path(), QString(), false, {}, keep);
    EXPECT_EQ(scan.getNames(), QStringList{"MANY"});
    EXPECT_EQ(scan.getDescriptions(), QStringList{"Many"});
    EXPECT_TRUE(scan.messages().isEmpty()) << scan.messages().join(u'\n').toStdString();
    std::shared_ptr<vmkjshelf> shelf = scan.takeKeptListing(file);
    ASSERT_EQ(shelf != nullptr, keep);
    if (!keep) shelf = std::make_shared<vmkjshelf>(sysDir(), dir.path());
    const int rc = keep ? shelf->listKept(2, QString()) : shelf->readBookInfoAndList(file, 2, QString());
    EXPECT_EQ(rc, 101);
    EXPECT_NE(shelf->verifyShelfResult, 0);
    EXPECT_TRUE(shelf->resultBookNames.isEmpty());
  }
}

// A scan asked for while another runs does not wait for it: it arrives while
// the first is still busy, and the overtaken first never arrives. The
// bookcase is freed on a scanner's thread, not on the GUI thread that lets
// it go.
TEST_F(Bookcase, AScanDoesNotWaitForTheOneItOvertakesAndItsBookcaseIsFreedElsewhere) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  struct Probe : vmkjcase {
    using vmkjcase::vmkjcase;
    std::atomic<Qt::HANDLE>* freedOn = nullptr;
    ~Probe() override {
      if (freedOn) freedOn->store(QThread::currentThreadId());
    }
  };
  std::atomic<Qt::HANDLE> freedOn{nullptr};
  std::atomic<bool> running{false}, release{false}, firstDone{false};
  std::atomic<int> built{0};
  auto build = [&](const QString& d, bool hold) {
    return [&, d, hold](const vmkjcase::Wanted&) -> std::unique_ptr<vmkjcase> {
      ++built;
      if (hold) running = true;
      while (hold && !release) QThread::msleep(1);
      auto c = std::make_unique<Probe>(QStringList{path(d)}, sysDir(), dir.path(), QString(), false);
      c->freedOn = &freedOn;
      if (hold) firstDone = true;
      return c;
    };
  };
  vmkjcaseScan scan;
  QSignalSpy spy(&scan, &vmkjcaseScan::finished);
  scan.start(build("d1", true));
  for (int i = 0; i < 6000 && !running; ++i) QThread::msleep(10);
  ASSERT_TRUE(running);
  scan.start(build("d2", false));
  const bool arrived = spy.wait(60000);
  EXPECT_FALSE(firstDone.load());  // still held when the second arrived
  release = true;
  ASSERT_TRUE(arrived);
  scan.waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(built.load(), 2);
  ASSERT_EQ(spy.count(), 1);
  {
    const auto bookcase = spy.takeFirst().at(0).value<std::shared_ptr<vmkjcase>>();
    ASSERT_TRUE(bookcase);
    EXPECT_EQ(bookcase->getNames(), QStringList({"BETA"}));
  }
  // The scanner's next job frees what the GUI thread let go of first.
  Qt::HANDLE scannerThread = nullptr;
  scan.start([&](const vmkjcase::Wanted&) -> std::unique_ptr<vmkjcase> {
    scannerThread = QThread::currentThreadId();
    return std::make_unique<vmkjcase>(QStringList{}, sysDir(), dir.path(), QString(), false);
  });
  scan.waitForDone();
  ASSERT_NE(scannerThread, nullptr);
  EXPECT_NE(scannerThread, QThread::currentThreadId());
  // The first scan's bookcase, dropped as overtaken, may have gone before.
  EXPECT_NE(freedOn.load(), nullptr);
  EXPECT_NE(freedOn.load(), QThread::currentThreadId());
}

}  // namespace
