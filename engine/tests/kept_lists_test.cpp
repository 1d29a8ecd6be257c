// The occurrence lists that searches of format-3 books keep stay within one
// budget for all books together: books open at once never pass it, lists
// kept only for later opens give way to an open book's, and lists an open
// book still holds are never let go. What a book keeps is counted to the
// byte its containers hold, and where sequences start is kept only with
// the list it was worked out on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "api/frame.h"
#include "book/book.h"
#include "book/book_directory.h"
#include "book_fixture.h"
#include "search/search_cache.h"
#include "search/term_lists.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

constexpr int kTopics = 60;

// A format-3 book in which every text topic has a word of its own,
// "w<book>x<topic>", and all of them the word "kale".
std::string writeBook(int n) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Lists " + std::to_string(n)));
  for (int t = 0; t < kTopics; ++t)
    d.topics.push_back(topic({"SHT" + std::to_string(t), "ST Topic " + std::to_string(t),
                              " the w" + std::to_string(n) + "x" + std::to_string(t) + " and kale"}));
  const std::string path =
      testing::TempDir() + "/kept_lists_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".boo";
  bw::writeBookFile(d, path);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  return path;
}

std::u16string word(int book, int t) {
  const std::string w = "w" + std::to_string(book) + "x" + std::to_string(t);
  return std::u16string(w.begin(), w.end());
}

// What the searches of open book `book` keep: the bytes counted as kept
// against what its containers hold now.
void expectTallied(int book) {
  const vmkwam::SearchCache& kept = vmkwam::SearchCache::of(*vmkwam::books().get(book)->book);
  EXPECT_EQ(kept.bytes(), kept.measuredBytes());
  EXPECT_EQ(kept.lineUnitBytes(), kept.measuredLineUnitBytes());
}

// The topics a search finds, walked in topic order.
std::vector<int> found(const OpenedBook& b, const std::u16string& request) {
  short rc = 0;
  const int h = b.search(request, rc);
  EXPECT_EQ(rc, 0);
  std::vector<int> topics;
  if (!h) return topics;
  for (short first = 1; Vrk_Nxtht(b.book, h, first, 0) == 0; first = 0) topics.push_back(Vrk_Qrytopic(b.book));
  Vrk_Srchclose(b.book, h);
  return topics;
}

struct KeptLists : testing::Test {
  static constexpr size_t kBudget = 16 << 10;
  size_t before = 0;
  std::vector<std::string> paths;
  void SetUp() override {
    before = vmkwam::keptListBudget();
    vmkwam::keptListBudget() = kBudget;
    for (int n = 0; n < 4; ++n) paths.push_back(writeBook(n));
    // Settled, so that the books' directories and lists are kept.
    waitForChangeToSettle(paths.back());
  }
  void TearDown() override {
    vmkwam::keptListBudget() = before;
    for (const std::string& p : paths) fs::remove(p);
  }
  // What book 0 keeps after each of three searches of `request` (every
  // topic found each time) under `budget`, the open starting from nothing
  // kept; `lineUnits` receives what of it is the records' lines, the
  // starts and the start lines.
  std::vector<size_t> keptAfterThreeSearches(const std::u16string& request, size_t budget, size_t* lineUnits = nullptr) {
    std::vector<int> topics(kTopics);
    for (int t = 0; t < kTopics; ++t) topics[size_t(t)] = t + 1;
    vmkwam::keptListBudget() = budget;
    {
      vmkwam::SearchKept probe;
      EXPECT_TRUE(probe.roomFor(budget));
    }
    OpenedBook b(paths[0]);
    EXPECT_EQ(b.rc, 0);
    std::vector<size_t> bytes;
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(found(b, request), topics) << budget << " " << s;
      bytes.push_back(vmkwam::keptListBytes());
      EXPECT_LE(bytes.back(), budget) << s;
      expectTallied(b.book);
    }
    if (lineUnits) *lineUnits = vmkwam::SearchCache::of(*vmkwam::books().get(b.book)->book).lineUnitBytes();
    return bytes;
  }
  // Searches every word of book n; the lists kept never pass the budget.
  void searchAll(const OpenedBook& b, int n) {
    for (int t = 0; t < kTopics; ++t) {
      EXPECT_EQ(found(b, word(n, t)), std::vector<int>{t + 1}) << n << " " << t;
      EXPECT_LE(vmkwam::keptListBytes(), kBudget) << n << " " << t;
    }
  }
};

}  // namespace

TEST_F(KeptLists, BooksTogetherStayWithinTheBudget) {
  {
    std::vector<std::unique_ptr<OpenedBook>> open;
    for (const std::string& p : paths) {
      open.push_back(std::make_unique<OpenedBook>(p));
      ASSERT_EQ(open.back()->rc, 0);
    }
    // In turns, so that every book keeps lists while the others hold theirs.
    for (int t = 0; t < kTopics; ++t)
      for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(found(*open[size_t(n)], word(n, t)), std::vector<int>{t + 1}) << n << " " << t;
        EXPECT_LE(vmkwam::keptListBytes(), kBudget) << n << " " << t;
        expectTallied(open[size_t(n)]->book);
      }
    // What wildcard terms and word sequences learn is counted alike.
    for (int n = 0; n < 4; ++n) {
      const OpenedBook& b = *open[size_t(n)];
      EXPECT_EQ(found(b, u"kale").size(), size_t(kTopics)) << n;
      EXPECT_EQ(found(b, u"w*").size(), size_t(kTopics)) << n;
      for (int again = 0; again < 2; ++again) EXPECT_EQ(found(b, u"and kale").size(), size_t(kTopics)) << n;
      EXPECT_LE(vmkwam::keptListBytes(), kBudget) << n;
      expectTallied(b.book);
    }
    // A record's lines are kept only when all of them fit, not just the
    // cost of its entry (64 bytes).
    const size_t tight = vmkwam::keptListBytes() + 65;
    vmkwam::keptListBudget() = tight;
    for (int again = 0; again < 2; ++again) EXPECT_EQ(found(*open[0], u"and kale").size(), size_t(kTopics));
    EXPECT_LE(vmkwam::keptListBytes(), tight);
    // The books kept lists up to the budget, not nothing (and up to the
    // tight one, which may lie beyond it: they close within it).
    EXPECT_GT(vmkwam::keptListBytes(), kBudget / 2);
    vmkwam::keptListBudget() = std::max(kBudget, tight);
  }
  // Closed, the books leave their lists to later opens; lists that only
  // wait for a later open give way to a book's new ones.
  const size_t idle = vmkwam::keptListBytes();
  ASSERT_GT(idle, kBudget / 2);
  vmkwam::keptListBudget() = kBudget;
  {
    vmkwam::SearchKept probe;
    EXPECT_TRUE(probe.roomFor(kBudget));
    EXPECT_EQ(vmkwam::keptListBytes(), 0u);
  }
  // A book open again keeps its lists again, and those are never let go
  // while it is open, nor after (they wait for its next open).
  size_t held = 0;
  {
    OpenedBook b(paths[3]);
    ASSERT_EQ(b.rc, 0);
    searchAll(b, 3);
    held = vmkwam::keptListBytes();
    ASSERT_GT(held, 0u);
    vmkwam::SearchKept probe;
    EXPECT_FALSE(probe.roomFor(kBudget - held + 1));
    EXPECT_TRUE(probe.roomFor(kBudget - held));
    EXPECT_EQ(vmkwam::keptListBytes(), held);
  }
  EXPECT_EQ(vmkwam::keptListBytes(), held);
  {
    OpenedBook again(paths[3]);
    ASSERT_EQ(again.rc, 0);
    searchAll(again, 3);
  }
}

// A sequence's later searches keep where its first word's runs start and
// the lines they start at, counted like the rest: at budgets that refuse
// each of these additions in turn, no search passes the budget.
TEST_F(KeptLists, SequenceStartsStayWithinTheBudget) {
  const std::u16string sequence = u"and kale";
  // With room, the second search keeps the lists, then the starts and the
  // start lines; the third reads them.
  size_t lineUnits = 0;
  const std::vector<size_t> all = keptAfterThreeSearches(sequence, kBudget, &lineUnits);
  ASSERT_GT(lineUnits, 0u);
  ASSERT_GT(all[1], all[0] + lineUnits);
  EXPECT_EQ(all[2], all[1]);
  // A budget at which an addition is the one refused lies within as many
  // bytes as it adds: steps of 8 land on the start lines' larger growths.
  for (size_t budget = all[1] - lineUnits; budget < all[1]; budget += 8) keptAfterThreeSearches(sequence, budget);
}

// A wildcard's list, kept as one for its term at its second search,
// counted like the rest: at budgets that refuse it, it serves its search
// alone, and no search passes the budget or finds other topics.
TEST_F(KeptLists, AWildcardsListStaysWithinTheBudget) {
  const std::u16string wildcard = u"w0x*";
  // With room, the second search keeps the term's list; the third reads it.
  const std::vector<size_t> all = keptAfterThreeSearches(wildcard, kBudget);
  ASSERT_GT(all[1], all[0]);
  EXPECT_EQ(all[2], all[1]);
  for (size_t budget = all[0]; budget < all[1]; budget += 8) {
    const std::vector<size_t> refused = keptAfterThreeSearches(wildcard, budget);
    EXPECT_EQ(refused[2], refused[1]);
  }
}

namespace {

// A book of kTopics topics in which "beta" follows "alpha" in every third
// topic and "gamma" in every topic, with "beta" common enough that its
// list is never kept at the budgets below.
std::string writeSequenceBook(const std::string& name) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Sequence starts"));
  for (int t = 0; t < kTopics; ++t)
    d.topics.push_back(topic({"SHS" + std::to_string(t), t % 3 == 0 ? " alpha beta" : " beta", " gamma beta",
                              " beta beta. beta beta. beta beta"}));
  const std::string path = testing::TempDir() + "/" + name + "_" + std::to_string(::getpid()) + ".boo";
  bw::writeBookFile(d, path);
  return path;
}

}  // namespace

// Where a sequence starts in its first word's runs is kept with that
// word's list as the book keeps it, and only then: a list decoded for one
// search alone, as it found no room, keeps none, and no later list is
// handed starts worked out on another. Two sequences whose first words
// have 20 and 60 runs, each searched twice, at budgets that refuse their
// first words' lists while room is left for the starts of 20 runs: the
// book alone, and with other open books holding most of the budget. Every
// answer is the answer at the full budget; every start kept belongs to a
// list kept, one for each of its runs, and a start that knows its record's
// place knows the place of its own run's record.
TEST_F(KeptLists, SequenceStartsLiveWithTheirList) {
  const std::string book = writeSequenceBook("sequence_starts");
  const std::u16string fewer = u"alpha beta", more = u"gamma beta";
  std::vector<int> fewerTopics, moreTopics;
  for (int t = 0; t < kTopics; ++t) {
    if (t % 3 == 0) fewerTopics.push_back(t + 1);
    moreTopics.push_back(t + 1);
  }
  // The starts' room: each entry's size, for the 20 runs of "alpha".
  const size_t fewerStarts = fewerTopics.size() * sizeof(vmkwam::RunStart);
  auto codeOf = [](const OpenedBook& b, const std::u16string& word) {
    return vmkwam::books().get(b.book)->book->groupOf(word)->first;
  };
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others ? "other books open" : "the book alone");
    std::vector<std::unique_ptr<OpenedBook>> open;
    if (others) {
      vmkwam::keptListBudget() = kBudget;
      for (int n = 1; n < 4; ++n) {
        open.push_back(std::make_unique<OpenedBook>(paths[size_t(n)]));
        ASSERT_EQ(open.back()->rc, 0);
        for (int again = 0; again < 2; ++again) searchAll(*open.back(), n);
      }
      ASSERT_GT(vmkwam::keptListBytes(), kBudget / 2);
    }
    size_t refused = 0;
    for (size_t room = 0; room < 3000; room += 16) {
      SCOPED_TRACE(room);
      // A copy of its own: nothing of it is kept yet.
      const std::string copy = book + std::to_string(room);
      fs::copy_file(book, copy, fs::copy_options::overwrite_existing);
      {
        vmkwam::keptListBudget() = before;
        OpenedBook b(copy);
        ASSERT_EQ(b.rc, 0);
        // The first search keeps no list; the next ones find `room` bytes
        // left of the budget.
        EXPECT_EQ(found(b, fewer), fewerTopics);
        vmkwam::keptListBudget() = vmkwam::keptListBytes() + room;
        for (const std::u16string& request : {fewer, fewer, more, more}) {
          EXPECT_EQ(found(b, request), request == fewer ? fewerTopics : moreTopics);
          expectTallied(b.book);
          vmkwam::Book& kept = *vmkwam::books().get(b.book)->book;
          vmkwam::SearchCache::of(kept).eachRunStarts(
              [&](uint32_t first, const vmkwam::GroupRuns* runs, const vmkwam::RunStarts& starts) {
                ASSERT_NE(runs, nullptr);
                EXPECT_EQ(vmkwam::SearchCache::of(kept).group(first).get(), runs);
                ASSERT_EQ(starts.starts.size(), runs->runs.size());
                for (size_t k = 0; k < runs->runs.size(); ++k) {
                  const vmkwam::RunStart& s = starts.starts[k];
                  const vmkwam::Book::RecordPlace* place = kept.recordPlace(runs->runs[k].record);
                  if (s.state == vmkwam::RunStart::kLine && s.at && place)
                    EXPECT_TRUE(s.page == place->page && s.at == place->at) << k;
                }
              });
        }
        const vmkwam::SearchCache& kept = vmkwam::SearchCache::of(*vmkwam::books().get(b.book)->book);
        refused += !kept.group(codeOf(b, u"alpha")) && !kept.group(codeOf(b, u"gamma")) && room >= fewerStarts;
      }
      fs::remove(copy);
      for (const auto& o : open) expectTallied(o->book);
    }
    // Some budgets refused both first words' lists with room for the starts.
    EXPECT_GT(refused, 0u);
  }
}
