// Shelf objects listing and searching their shelves through the engine on
// two threads at once give what each gives alone; a catalog's wait for
// another program's lock keeps no other thread out of the catalog library.
// CI also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fs/tests/lockwaits.h"
#include "qdx_lockwait.h"
#include "shelf_test_support.h"
#include "vmkKeptThread.h"
#include "vmkjshelf.h"

using namespace shelftest;

namespace {

QString samples() { return sysDir() + "/samples"; }

struct Listing {
  int rc = -100;
  QStringList titles, names, dates, docNumbers, indexed, fullNames;
  bool operator==(const Listing&) const = default;
};

Listing list(const QString& shelfFile, int search = 0, const QString& query = QString()) {
  vmkjshelf shelf(sysDir() + "/", QDir::tempPath() + "/");
  Listing l;
  l.rc = shelf.shelfSearch(shelfFile, 2, samples(), search, query);
  l.titles = shelf.resultTitles;
  l.names = shelf.resultBookNames;
  l.dates = shelf.resultBookDates;
  l.docNumbers = shelf.resultDocNumbers;
  l.indexed = shelf.resultIndexedFlags;
  l.fullNames = shelf.resultFullNames;
  return l;
}

TEST(ShelfThreads, TwoShelvesListedAtOnceKeepTheirOwnValues) {
  startCatalogs();
  struct Case {
    QString file;
    int search;
    QString query;
  };
  const Case cases[] = {
      {samples() + "/SAMPLES.QDX", 0, {}},
      {samples() + "/INDEXED.BKS", 0, {}},
      {samples() + "/INDEXED.BKS", 1, QStringLiteral("shelfgroup1 | shelfgroup3")},
  };
  // Each shelf alone first: these are the lists the threads must give.
  std::vector<Listing> alone;
  for (const Case& c : cases) {
    alone.push_back(list(c.file, c.search, c.query));
    ASSERT_EQ(alone.back().rc, 0) << c.file.toStdString();
  }
  ASSERT_EQ(alone[0].names.size(), 3);
  ASSERT_EQ(alone[1].names.size(), 4);
  ASSERT_EQ(alone[2].names.size(), 2);  // the search finds books 1 and 3
  // The two listings differ in every list, so a value handed to the wrong
  // shelf object shows.
  ASSERT_NE(alone[0].names, alone[1].names);

  std::atomic<int> mismatches{0};
  auto work = [&](int first) {
    for (int i = 0; i < 12; ++i) {
      const int k = (first + i) % 3;
      if (!(list(cases[k].file, cases[k].search, cases[k].query) == alone[size_t(k)])) ++mismatches;
    }
  };
  std::thread one(work, 0), two(work, 1);
  one.join();
  two.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Waits until the watched file is opened: true, or false after the bound.
bool openedWithin(int watch, int ms) {
  pollfd p{watch, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char events[4096];
  return ::read(watch, events, sizeof events) > 0;
}

// A read or a commit that waits for another program's lock on its catalog
// leaves the library to the other threads meanwhile: while it waits,
// another thread checks a value and reads another catalog (the shared
// parser's whole use); the waiting one goes through once the lock is let
// go.
TEST(ShelfThreads, AWaitForAnotherProgramsLockLeavesTheLibraryToOtherThreads) {
  startCatalogs();
  QTemporaryDir dir;
  const QString waited = dir.path() + "/WAITED.QDX", other = dir.path() + "/OTHER.QDX";
  ASSERT_TRUE(QFile::copy(samples() + "/SAMPLES.QDX", waited));
  ASSERT_TRUE(QFile::copy(samples() + "/SAMPLES.QDX", other));
  // The waits end when the lock is let go: a library still held through a
  // wait would keep this thread out until the held bound, and the wait
  // would then be refused.
  llfstest::LockWaits waits({&com_kwd_tessel_quillan_qdx::QDX_setLockWaitBoundForTesting,
                             &com_kwd_tessel_quillan_qdx::QDX_setLockWaitsEndedForTesting});
  const struct Case {
    const char* what;
    int held;  // the other program's lock
    std::function<void(QDShelf&)> before, waits;
    QString title;  // the catalog's afterwards
  } cases[] = {
      {"read", LOCK_EX, [](QDShelf&) {}, [](QDShelf& s) { s.openRead(); }, "Sample books and a PDF handbook"},
      {"commit", LOCK_SH,
       [](QDShelf& s) {
         s.openUpdate();
         s.setTitle("Changed while another program read it");
       },
       [](QDShelf& s) { s.commitChanges(); }, "Changed while another program read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDShelf shelf(waited.toStdString());
    c.before(shelf);
    const int held = ::open(waited.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, c.held), 0);
    // The waiting thread's open of the catalog, to lock it, starts its wait.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, waited.toLocal8Bit().constData(), IN_OPEN), 0);
    // Refused (code 48) only when the calls below waited for the wait's
    // end: the lock is let go right after them.
    std::string refused;
    std::thread waiter([&] {
      try {
        c.waits(shelf);
      } catch (const std::exception& e) {
        refused = e.what();
      }
    });
    EXPECT_TRUE(openedWithin(watch, 60000));
    // The waiting shelf is half way through its call: busy to this thread.
    try {
      (void)shelf.getName();
      ADD_FAILURE() << "the waiting shelf was used meanwhile";
    } catch (const QDOopsException& e) {
      EXPECT_EQ(e.code, 48);
    }
    EXPECT_NE(QDShelf::validateDocumentID("1abc", "DOCID"), nullptr);
    QDShelf second(other.toStdString());
    EXPECT_TRUE(second.openRead());
    EXPECT_EQ(second.getName(), "SAMPLES");
    ::close(held);
    waiter.join();
    ::close(watch);
    EXPECT_EQ(refused, "");
    QDShelf after(waited.toStdString());
    after.openRead();
    EXPECT_EQ(after.getTitle(), c.title.toStdString());
  }
}

// Records where it was freed.
struct FreedProbe {
  std::atomic<int>* freed;
  std::atomic<std::thread::id>* where;
  ~FreedProbe() {
    if (!freed) return;  // moved from
    where->store(std::this_thread::get_id());
    ++*freed;
  }
  FreedProbe(std::atomic<int>* f, std::atomic<std::thread::id>* w) : freed(f), where(w) {}
  FreedProbe(FreedProbe&& o) noexcept : freed(std::exchange(o.freed, nullptr)), where(o.where) {}
};

bool waitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 6000 && value.load() != wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return value.load() == wanted;
}

TEST(KeptThread, RunsItsJobsInTurnOnOneThreadOfItsOwn) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    vmkKeptThread kept;
    for (int i = 0; i < 5; ++i)
      kept.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    kept.waitForDone();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // A job still queued when the thread goes runs first.
    std::atomic<bool> go{false};
    kept.post([&] {
      while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    kept.post([&] { order.push_back(5); });
    go = true;
  }
  EXPECT_EQ(order.size(), 6u);
  ASSERT_EQ(threads.size(), 5u);
  for (const std::thread::id& t : threads) {
    EXPECT_EQ(t, threads.front());
    EXPECT_NE(t, std::this_thread::get_id());
  }
}

TEST(KeptThread, WhatIsLetGoOfIsFreedBeforeTheNextJobOrWhenMoreWait) {
  vmkFreeWaiting();  // nothing left over from elsewhere
  std::atomic<int> freed{0};
  std::atomic<std::thread::id> where{};
  vmkKeptThread kept;
  const int wakes = vmkFreeWakesForTesting();
  vmkFreeElsewhere(FreedProbe(&freed, &where));
  EXPECT_EQ(vmkFreeWakesForTesting(), wakes);  // nobody was woken for it
  EXPECT_EQ(freed.load(), 0);
  std::thread::id keptId;
  kept.post([&] { keptId = std::this_thread::get_id(); });
  kept.waitForDone();
  EXPECT_EQ(freed.load(), 1);
  EXPECT_EQ(where.load(), keptId);

  // More than a few waiting: a thread is woken for them.
  for (int i = 0; i < 5; ++i) vmkFreeElsewhere(FreedProbe(&freed, &where));
  EXPECT_GT(vmkFreeWakesForTesting(), wakes);
  ASSERT_TRUE(waitFor(freed, 6));
  EXPECT_NE(where.load(), std::this_thread::get_id());
  EXPECT_NE(where.load(), keptId);
}

}  // namespace
