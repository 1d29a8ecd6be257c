// Shelf objects listing and searching their shelves through the engine on
// two threads at once give what each gives alone. CI also runs this under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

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
  for (int i = 0; i < 500 && value.load() != wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  vmkFreeElsewhere(FreedProbe(&freed, &where));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(freed.load(), 0);  // nobody was woken for it
  std::thread::id keptId;
  kept.post([&] { keptId = std::this_thread::get_id(); });
  kept.waitForDone();
  EXPECT_EQ(freed.load(), 1);
  EXPECT_EQ(where.load(), keptId);

  // More than a few waiting: a thread is woken for them.
  for (int i = 0; i < 5; ++i) vmkFreeElsewhere(FreedProbe(&freed, &where));
  ASSERT_TRUE(waitFor(freed, 6));
  EXPECT_NE(where.load(), std::this_thread::get_id());
  EXPECT_NE(where.load(), keptId);
}

}  // namespace
