// The library window's workers on two threads at once: shelf reads, shelf
// edits, bookcase scans and the drive poller. CI also runs this under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include "QDShelf.h"
#include "vmkBookFinder.h"
#include "vmkLibraryWorkers.h"
#include "vmkSearchGather.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"
#include "vmkjshelf.h"
#include "vmkshelfTable.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

// Qt's thread pool hands a task over under Qt Core's own locks, which
// ThreadSanitizer cannot see in an uninstrumented Qt: the tests of the
// hand-over itself run in the normal build only.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "Qt's thread pool hand-over is invisible to ThreadSanitizer"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif
QString samples() { return sysDir() + "samples"; }

}  // namespace

TEST(Workers, ShelvesReadOnTwoThreadsAtOnceGiveTheSameLists) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QString a = samples() + "/SAMPLES.QDX", b = samples() + "/INDEXED.BKS";
  const vmkShelfContent ra = vmkShelfContent::read(a, sysDir(), QDir::tempPath() + "/", samples());
  const vmkShelfContent rb = vmkShelfContent::read(b, sysDir(), QDir::tempPath() + "/", samples());
  ASSERT_EQ(ra.names.size(), 3);
  ASSERT_EQ(rb.names.size(), 4);
  std::atomic<int> mismatches{0};
  auto work = [&](const QString& file, const vmkShelfContent& expected) {
    for (int i = 0; i < 10; ++i) {
      const vmkShelfContent c = vmkShelfContent::read(file, sysDir(), QDir::tempPath() + "/", samples());
      if (c.names != expected.names || c.indexValues != expected.indexValues || c.fileNames != expected.fileNames)
        ++mismatches;
    }
  };
  std::thread t1(work, a, ra), t2(work, b, rb);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
  const vmkShelfContent damaged = vmkShelfContent::read(sysDir() + "damaged/DAMAGED.QDX", sysDir(), "/tmp/", samples());
  EXPECT_NE(int(damaged.failure), int(vmkShelfContent::Failure::None));
  EXPECT_TRUE(damaged.names.isEmpty());
}

// A search's gathering reads shelves and lists the book folders; two at
// once, Search Shelves and Quick Search, gather what each gathers alone.
TEST(Workers, SearchGatheringsOnTwoThreadsAtOnceGatherWhatEachGathersAlone) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  using vmksearchgather::Mode;
  const QList<QStringList> rows{{samples() + "/SAMPLES.QDX"}, {samples() + "/INDEXED.BKS", "", "", "", "INDEXED.BKI"}};
  const std::atomic<bool> go{false};
  const auto alone = [&](Mode m) { return vmksearchgather::gather(m, rows, sysDir(), "/tmp/", {samples()}, go); };
  const vmksearchgather::Gathered shelves = alone(Mode::Shelves), quick = alone(Mode::Quick);
  ASSERT_EQ(shelves.read, 7);
  ASSERT_TRUE(quick.qualifies);
  std::atomic<int> mismatches{0};
  auto work = [&](Mode m, const vmksearchgather::Gathered& expected) {
    for (int i = 0; i < 10; ++i) {
      const vmksearchgather::Gathered g = alone(m);
      if (g.books.files != expected.books.files || g.notFound != expected.notFound || g.read != expected.read)
        ++mismatches;
    }
  };
  std::thread t1(work, Mode::Shelves, shelves), t2(work, Mode::Quick, quick);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// A link to another book scans the book folders on a worker: two scans at
// once, for two document numbers, find what each finds alone.
TEST(Workers, BookFinderScansOnTwoThreadsAtOnceFindWhatEachFindsAlone) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QStringList dirs{samples()};
  const auto alone = [&](const char* pattern) { return vmkBookFinder::scan(dirs, pattern, "*", "*"); };
  const vmkBookFinder::Candidates all = alone("*"), one = alone("DOC-0002*");
  ASSERT_GE(all.addresses.size(), 5);
  ASSERT_EQ(one.addresses.size(), 1);
  std::atomic<int> mismatches{0};
  auto work = [&](const char* pattern, const vmkBookFinder::Candidates& expected) {
    for (int i = 0; i < 10; ++i) {
      const vmkBookFinder::Candidates c = alone(pattern);
      if (c.addresses != expected.addresses || c.titles != expected.titles || c.shelves != expected.shelves)
        ++mismatches;
    }
  };
  std::thread t1(work, "*", all), t2(work, "DOC-0002*", one);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
  // A scan no longer wanted reads no shelf.
  EXPECT_TRUE(vmkBookFinder::scan(dirs, "*", "*", "*", [] { return false; }).addresses.isEmpty());
}

// The start's scan keeps what a shelf's listing needs from the read that
// read its header (a catalog's documents, a bookshelf's bytes): the listing
// then reads the file no more, neither the shelf object nor the engine, and
// gives what a listing of its own gives.
TEST(Workers, AScanKeepsAShelfsListingSoThatTheFileIsReadOnce) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  for (const char* name : {"SAMPLES.QDX", "INDEXED.BKS"}) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    const QString shelf = dir.path() + "/" + name;
    const QString other = dir.path() + "/" + (QString(name) == "SAMPLES.QDX" ? "INDEXED.BKS" : "SAMPLES.QDX");
    ASSERT_TRUE(QFile::copy(samples() + "/" + name, shelf));
    ASSERT_TRUE(QFile::copy(samples() + "/" + QFileInfo(other).fileName(), other));
    const vmkShelfContent own = vmkShelfContent::read(shelf, sysDir(), "/tmp/", samples());
    ASSERT_GE(own.names.size(), 3);
    vmkjcase scan({dir.path()}, sysDir(), "/tmp/", QString(), false, {}, true);
    EXPECT_EQ(scan.getNames(), (QStringList{"INDEXED", "SAMPLES"}));
    std::shared_ptr<vmkjshelf> kept = scan.takeKeptListing(shelf);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(scan.takeKeptListing(shelf), nullptr);  // taken once
    // Whatever the file holds now, the listing is the one the scan read.
    QFile f(shelf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a shelf");
    f.close();
    int reads = 0;
    vmkjshelf::bksStepForTesting = [&](vmkjshelf::BksStep step) { reads += step == vmkjshelf::BksStep::Read; };
    const vmkShelfContent listed = vmkShelfContent::listKept(*kept, shelf, samples());
    vmkjshelf::bksStepForTesting = nullptr;
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(int(listed.failure), int(vmkShelfContent::Failure::None)) << listed.failureText.toStdString();
    EXPECT_EQ(listed.names, own.names);
    EXPECT_EQ(listed.fileNames, own.fileNames);
    EXPECT_EQ(listed.docNumbers, own.docNumbers);
    EXPECT_EQ(listed.details, own.details);
    EXPECT_EQ(listed.indexedNames, own.indexedNames);
    EXPECT_EQ(listed.indexValues, own.indexValues);
    EXPECT_EQ(listed.verifyShelfResult, own.verifyShelfResult);
    EXPECT_EQ(listed.verifyIndexResult, own.verifyIndexResult);
    EXPECT_EQ(listed.shelfFileName, own.shelfFileName);
    // A scan that keeps nothing reads the file as it is now: a spoilt
    // catalog is listed no more (a bookshelf's reader takes any text).
    EXPECT_EQ(vmkjcase({dir.path()}, sysDir(), "/tmp/", QString(), false).getNames().size(),
              shelf.endsWith(".QDX") ? 1 : 2);
  }
}

TEST(Workers, AnOvertakenShelfReadIsDropped) {
  SKIP_UNDER_TSAN();
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  vmkShelfReader reader;
  QSignalSpy spy(&reader, &vmkShelfReader::finished);
  reader.start(samples() + "/INDEXED.BKS", sysDir(), "/tmp/", samples());
  reader.start(samples() + "/SAMPLES.QDX", sysDir(), "/tmp/", samples());
  // Busy until both reads have ended and been handed back.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !reader.busy(); }, 60000));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<vmkShelfContent>().file, samples() + "/SAMPLES.QDX");
}

TEST(Workers, ThePollerAsksOnceForADirectoryThatCameOrWent) {
  QTemporaryDir tmp;
  const QString cd = tmp.path() + "/cdrom", other = tmp.path() + "/other";
  QDir().mkpath(other);
  // The poller's looks, counted as it makes them: the test waits for looks,
  // not for a span of time that a busy machine may outrun.
  std::atomic<int> looks{0};
  vmkDrivePoller poller(20);
  poller.exists = [&](const QString& d) {
    if (d == cd) ++looks;
    return QFileInfo::exists(d);
  };
  // Queued, as the window connects it: the count lives on the GUI thread.
  QObject gui;
  int asked = 0;
  QObject::connect(&poller, &vmkDrivePoller::refreshNeeded, &gui, [&] { ++asked; }, Qt::QueuedConnection);
  // Waits for `more` looks, then handles what the looks before the last
  // asked for: each look's refresh is queued before the next look begins.
  auto afterLooks = [&](int more) {
    const int until = looks + more;
    EXPECT_TRUE(QTest::qWaitFor([&] { return looks >= until; }, 60000));
    QCoreApplication::sendPostedEvents();
  };
  poller.setDirectories({cd, other});
  poller.start();
  afterLooks(3);
  EXPECT_EQ(asked, 0);  // the first look never refreshes, and nothing came since
  // The GUI thread changes the directories while the poller reads its copy.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) poller.setDirectories({cd, other});
  });
  QDir().mkpath(cd);
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 60000));
  done = true;
  churn.join();
  afterLooks(3);
  EXPECT_EQ(asked, 1);  // nothing changed since
  poller.stop();
  EXPECT_FALSE(poller.running());
}

TEST(Workers, BookcasesScannedOnTwoThreadsAtOnceListTheSameShelves) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QString udd = QDir::tempPath() + "/";
  const vmkjcase once({samples()}, sysDir(), udd, QString(), false);
  ASSERT_GE(once.getFileNames().size(), 3);
  std::atomic<int> mismatches{0};
  auto work = [&] {
    for (int i = 0; i < 5; ++i) {
      const vmkjcase c({samples()}, sysDir(), udd, QString(), false);
      if (c.getFileNames() != once.getFileNames() || c.getDescriptions() != once.getDescriptions() ||
          c.getIndexNumberOfBooks() != once.getIndexNumberOfBooks())
        ++mismatches;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Workers, AnOvertakenScanIsDroppedAndTheLastArrivesOnTheGuiThread) {
  SKIP_UNDER_TSAN();
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  vmkjcaseScan scan;
  QList<QStringList> arrived;
  QList<bool> onGui;
  QObject::connect(&scan, &vmkjcaseScan::finished, [&](std::shared_ptr<vmkjcase> c) {
    arrived << c->getFileNames();
    onGui << (QThread::currentThread() == qApp->thread());
  });
  QTemporaryDir empty;
  const QString sys = sysDir(), udd = QDir::tempPath() + "/", lib = samples(), none = empty.path();
  scan.start([=](const vmkjcase::Wanted&) {
    return std::make_unique<vmkjcase>(QStringList{lib}, sys, udd, QString(), false);
  });
  scan.start([=](const vmkjcase::Wanted&) {
    return std::make_unique<vmkjcase>(QStringList{none}, sys, udd, QString(), false);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !arrived.isEmpty(); }, 60000));
  // Both scans have ended, and whatever they handed back has arrived.
  scan.waitForDone();
  QCoreApplication::processEvents();
  ASSERT_EQ(arrived.size(), 1);
  EXPECT_TRUE(arrived[0].isEmpty());  // the scan of the empty folder, started last
  EXPECT_TRUE(onGui[0]);
}

TEST(Workers, ListingsSortedOnWorkersShowAsTheGuiThreadsOwnSortWould) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QString udd = QDir::tempPath() + "/";
  QStringList e;
  // Narrow columns, so that fitting them to their texts widens each.
  auto table = [&] {
    return std::make_unique<vmkshelfTable>(e, e, e, e, e, e, e, e, sysDir(), QStringList{"Name", "Date", "Title"},
                                           "20%20%20%");
  };
  // The GUI thread's own way: update, then a new sort.
  const vmkjcase c({samples()}, sysDir(), udd, QString(), false);
  auto expected = table();
  expected->sort(2, false);
  expected->update(c.getFileNames(), c.getNames(), c.getDates(), c.getDescriptions(), c.getIndexFileNames(),
                   c.getIndexDates(), c.getIndexNumberOfBooks(), c.getIndexDictionaryNames());
  expected->setNewSort();
  expected->sort();
  ASSERT_GE(expected->shownRows().size(), 3);

  auto shown = table();
  shown->sort(2, false);
  const vmkTableRows state = shown->sortState();
  const vmkshelfTable::TextMeasure measure = shown->textMeasure();
  std::unique_ptr<vmkListedBookcase> a, b;
  std::thread t1([&] { a = std::make_unique<vmkListedBookcase>(QStringList{samples()}, sysDir(), udd, QString(), false, state, measure); });
  std::thread t2([&] { b = std::make_unique<vmkListedBookcase>(QStringList{samples()}, sysDir(), udd, QString(), false, state, measure); });
  t1.join();
  t2.join();
  EXPECT_EQ(a->listing.rows.shelves, b->listing.rows.shelves);
  EXPECT_EQ(a->listing.textWidths, b->listing.textWidths);
  shown->updateSorted(a->listing);
  EXPECT_EQ(shown->shownRows(), expected->shownRows());
  EXPECT_EQ(shown->getSelectedFile(), expected->getSelectedFile());
  EXPECT_FALSE(shown->getSelectedFile().isEmpty());
  // Texts measured on the worker fit the columns as the table's own measure.
  for (const char* column : {"Name", "Date", "Title"}) {
    EXPECT_GT(expected->columnWidthByName(column), 20) << column;
    EXPECT_EQ(shown->columnWidthByName(column), expected->columnWidthByName(column)) << column;
  }
  // Measured with another font, the widths are measured again here.
  auto bigger = table();
  const vmkshelfTable::Listing other = vmkshelfTable::prepareListing(bigger->sortState(), a->listing.loaded, measure);
  bigger->resetFontSize(QStringLiteral("30"));
  const int before = bigger->columnWidthByName("Title");
  bigger->updateSorted(other);
  EXPECT_GT(bigger->columnWidthByName("Title"), before);
  EXPECT_GT(bigger->columnWidthByName("Title"), shown->columnWidthByName("Title"));

  // Sorted otherwise while the worker ran: the table sorts the rows itself.
  auto resorted = table();
  resorted->sort(2, false);
  const vmkshelfTable::Listing stale = vmkshelfTable::prepareListing(resorted->sortState(), a->listing.loaded);
  resorted->sort(1, true);
  expected->sort(1, true);
  resorted->updateSorted(stale);
  EXPECT_EQ(resorted->shownRows(), expected->shownRows());
}

// What the shelf editor runs (a read for the edit, then the save) on one
// thread while the listing reads the same bookshelf on another: every
// listing sees a whole file, and no edit is lost.
TEST(Workers, EditsSavedWhileTheShelfIsListedOnAnotherThread) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  QTemporaryDir tmp;
  const QString file = tmp.path() + "/INDEXED.BKS";
  ASSERT_TRUE(QFile::copy(samples() + "/INDEXED.BKS", file));
  const int before = vmkShelfContent::read(file, sysDir(), tmp.path() + "/", samples()).names.size();
  ASSERT_EQ(before, 4);
  constexpr int kEdits = 8;
  std::atomic<bool> editing{true};
  std::atomic<int> torn{0}, failed{0};
  std::thread lister([&] {
    while (editing) {
      const vmkShelfContent c = vmkShelfContent::read(file, sysDir(), tmp.path() + "/", samples());
      if (c.failure != vmkShelfContent::Failure::None) ++failed;
      if (c.names.size() < before || c.names.size() > before + kEdits) ++torn;
    }
  });
  std::thread editor([&] {
    for (int i = 0; i < kEdits; ++i) {
      QStringList row(vmkjshelf::DOCUMENT_ROW_CELLS);
      row[vmkjshelf::DOCUMENT_INSTANCE_NAME_COLUMN] = QString("ADDED%1").arg(i);
      row[vmkjshelf::DOCUMENT_INSTANCE_FILENAME_COLUMN] = QString("ADDED%1.boo").arg(i);
      row[vmkjshelf::DOCUMENT_ID_COLUMN] = QString("ID%1").arg(i);
      row[vmkjshelf::DOCUMENT_INSTANCE_MIME_TYPES_COLUMN] = "APPLICATION/X-BOO";
      vmkjshelf shelf(sysDir(), tmp.path() + "/");
      shelf.readForUpdate(file);
      shelf.pasteBooks({row});
    }
    editing = false;
  });
  editor.join();
  lister.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(vmkShelfContent::read(file, sysDir(), tmp.path() + "/", samples()).names.size(), before + kEdits);
}

// The editor runs its steps in order off the GUI thread and hands each
// outcome back on the GUI thread; it is busy until the last is handed back.
TEST(Workers, TheShelfEditorHandsEachOutcomeBackOnTheGuiThread) {
  SKIP_UNDER_TSAN();
  vmkShelfEditor editor;
  QSignalSpy busy(&editor, &vmkShelfEditor::busyChanged);
  QList<int> order;
  QList<bool> stepOnGui, doneOnGui;
  std::exception_ptr second;
  auto onGui = [] { return QThread::currentThread() == qApp->thread(); };
  editor.run([&] { stepOnGui << onGui(); },
             [&](std::exception_ptr e) {
               order << 1;
               doneOnGui << onGui();
               EXPECT_FALSE(e);
               // Busy while an outcome is handled, between an edit's steps too.
               EXPECT_TRUE(editor.busy());
               // The next step of an edit starts from the outcome of the first.
               editor.run(
                   [&] {
                     stepOnGui << onGui();
                     throw std::runtime_error("refused");
                   },
                   [&](std::exception_ptr e2) {
                     order << 2;
                     doneOnGui << onGui();
                     second = e2;
                   });
             });
  EXPECT_TRUE(editor.busy());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.busy(); }, 60000));
  EXPECT_EQ(order, (QList<int>{1, 2}));
  EXPECT_EQ(stepOnGui, (QList<bool>{false, false}));
  EXPECT_EQ(doneOnGui, (QList<bool>{true, true}));
  ASSERT_TRUE(second);
  EXPECT_THROW(std::rethrow_exception(second), std::runtime_error);
  ASSERT_GE(busy.size(), 2);
  EXPECT_TRUE(busy.first()[0].toBool());
  EXPECT_FALSE(busy.last()[0].toBool());
  EXPECT_EQ(busy.size(), 2);  // one busy stretch for the whole edit
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
