// Shelf objects listing and searching their shelves through the engine on
// two threads at once give what each gives alone. CI also runs this under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shelf_test_support.h"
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

}  // namespace
