// A search's occurrence lists asked for the records of a term: limited to
// a few topics, a term kept for the book sets those topics' records and no
// others, and counts its units as a search of every topic does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "book/book.h"
#include "book_fixture.h"
#include "search/search.h"
#include "search/search_sets.h"
#include "search/terms.h"

using namespace vmkwam;
using namespace enginetest;

namespace {

constexpr int kTopics = 40;

// A format-3 book in which every topic holds "kale" and a word of its own.
std::string writeBook() {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Term lists"));
  for (int t = 0; t < kTopics; ++t)
    d.topics.push_back(topic({"SHT" + std::to_string(t), "ST Topic " + std::to_string(t),
                              " the w" + std::to_string(t) + " and kale"}));
  const std::string path = testing::TempDir() + "/term_lists_" + std::to_string(::getpid()) + ".boo";
  bw::writeBookFile(d, path);
  return path;
}

// A book of wildcard words: "k" and a syllable on titles, index and text
// lines, several of them in a record, in records of a few lines; a word of
// a later group on a record's text lines before those of earlier ones.
std::string writeWildcardBook() {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Wildcards"));
  for (int t = 0; t < kTopics; ++t) {
    const std::string a = "ka" + std::to_string(t % 5), b = "kb" + std::to_string(t % 3), c = "kc" + std::to_string(t % 7);
    d.topics.push_back(topic({"SHW" + std::to_string(t), "ST " + a + " title", "SI " + b + " index",
                              " text " + c + ". and " + c, " more " + a + " then " + b + " " + a, "SR " + c}));
  }
  const std::string path = testing::TempDir() + "/wildcards_" + std::to_string(::getpid()) + ".boo";
  bw::WriterLimits small;
  small.maxRecordBytes = 40;
  bw::writeBookFile(d, path, small);
  return path;
}

// A session over the book `Write()` writes.
template <std::string (*Write)()>
struct BookTest : testing::Test {
  std::string path = Write();
  std::unique_ptr<Session> session;
  std::unique_ptr<Book> book;
  Search search;
  void SetUp() override {
    session = std::make_unique<Session>(256, 0);
    session->codePage = 850;
    session->substitution = 0xFFFF;
    session->openTableFile(sysDir() + "/QOVW850.TAB");
    book = std::make_unique<Book>(*session, path, nullptr);
    book->open();
  }
  void TearDown() override {
    book.reset();
    session.reset();
    std::filesystem::remove(path);
  }
  // The codes of a one-word request's term.
  const TermCodes& codes(const std::u16string& word) {
    search.query.request = word;
    EXPECT_EQ(parseQuery(search.query, session->symbols, session->table(), false, book->format()), 0);
    resolveTerms(*book, search);
    return search.plans[size_t(search.query.root)].terms.at(0);
  }
  std::vector<uint8_t> noRecords() const { return std::vector<uint8_t>((book->recordCount() + 8) / 8, 0); }
};
using TermListsTest = BookTest<writeBook>;
using WildcardListTest = BookTest<writeWildcardBook>;

TEST_F(TermListsTest, RecordsWithinTopicsAreThoseOfEveryTopicInThem) {
  const TermCodes& kale = codes(u"kale");
  TermLists lists(*book);
  std::vector<uint8_t> every = noRecords();
  const GroupRuns* kept = nullptr;
  const uint32_t units = lists.unitRecords(kale, every, false, &kept, nullptr);
  ASSERT_NE(kept, nullptr);  // one group, asked for whole: kept for the book
  ASSERT_GT(units, 0u);
  std::set<int> everyTopic;
  for (uint32_t r = 1; r <= book->recordCount(); ++r)
    if (bit(every, r)) everyTopic.insert(book->topicOfRecord(r));
  ASSERT_EQ(everyTopic.size(), size_t(kTopics));

  const std::vector<std::set<int>> cases = {{3}, {1, kTopics}, {2, 5, 6, 30}};
  for (const std::set<int>& topics : cases) {
    std::vector<uint8_t> within(size_t(book->lastTopic()) / 8 + 1, 0);
    for (int t : topics) setBit(within, uint32_t(t));
    std::vector<uint8_t> limited = noRecords();
    EXPECT_EQ(lists.unitRecords(kale, limited, false, &kept, &within), units);
    std::set<int> limitedTopics;
    for (uint32_t r = 1; r <= book->recordCount(); ++r) {
      const bool inside = topics.count(book->topicOfRecord(r)) > 0;
      EXPECT_EQ(bit(limited, r), bit(every, r) && inside) << "record " << r;
      if (bit(limited, r)) limitedTopics.insert(book->topicOfRecord(r));
    }
    EXPECT_EQ(limitedTopics, topics);
  }
}

// A book's first unranked sequence search reads its terms' lists for
// their records alone and keeps none of them, noting the records it read;
// the next search keeps the lists and finds where the first word's runs
// start on the lines of the records the first read, counting no line
// units, and a third finds the starts kept. Every search finds the same.
TEST_F(TermListsTest, AFirstSequenceSearchReadsRecordsAloneAndTheNextKeepsTheLists) {
  auto sequence = [&](uint8_t rank) {
    Search s;
    s.query.request = u"and kale";
    s.option = 3, s.rank = rank;
    EXPECT_EQ(runSearch(*book, s, 0), 0);
    std::vector<uint32_t> topics;
    for (const Hit& h : s.hits) topics.push_back(h.topic);
    std::sort(topics.begin(), topics.end());
    return std::make_pair(topics, s.plans[size_t(s.query.root)].terms);
  };
  const SearchCache& kept = SearchCache::of(*book);
  auto keptLists = [&](const std::vector<TermCodes>& terms) {
    size_t n = 0;
    for (const TermCodes& tc : terms)
      for (uint32_t first : tc.firsts) n += kept.group(first) != nullptr;
    return n;
  };
  auto recordsWithUnits = [&] {
    size_t n = 0;
    for (uint32_t r = 1; r <= book->recordCount(); ++r) n += kept.lineUnits(r) != nullptr;
    return n;
  };
  auto startsKnown = [&] {
    size_t n = 0;
    kept.eachRunStarts([&](uint32_t, const GroupRuns*, const RunStarts& starts) {
      for (const RunStart& s : starts.starts) n += s.state == RunStart::kLine;
    });
    return n;
  };
  const auto [first, terms] = sequence(0);
  ASSERT_EQ(first.size(), size_t(kTopics));
  EXPECT_EQ(keptLists(terms), 0u);
  for (const TermCodes& tc : terms)
    for (uint32_t g : tc.firsts) EXPECT_TRUE(kept.groupAsked(g));
  size_t noted = 0;
  for (uint32_t r = 1; r <= book->recordCount(); ++r) noted += r / 8 < kept.recordsRead().size() && bit(kept.recordsRead(), r);
  EXPECT_GE(noted, size_t(kTopics));
  EXPECT_EQ(recordsWithUnits(), 0u);
  EXPECT_EQ(startsKnown(), 0u);

  const auto [second, again] = sequence(0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(keptLists(again), again.size());
  EXPECT_EQ(recordsWithUnits(), 0u);
  const size_t starts = startsKnown();
  EXPECT_GE(starts, size_t(kTopics));
  EXPECT_EQ(sequence(0).first, first);
  EXPECT_EQ(startsKnown(), starts);
  EXPECT_EQ(sequence(1).first, first);
}

// A later search finds where a sequence's first word starts in a record
// at the record's second reading, as its line units would be counted: a
// record that no search read before is read from its first line and noted,
// and the next search finds its start.
TEST_F(TermListsTest, ASequenceFindsItsStartsAtARecordsSecondReading) {
  auto sequence = [&](const std::u16string& request) {
    Search s;
    s.query.request = request;
    s.option = 3, s.rank = 0;
    EXPECT_EQ(runSearch(*book, s, 0), 0);
    return s.hits.size();
  };
  const SearchCache& kept = SearchCache::of(*book);
  auto startsKnown = [&] {
    size_t n = 0;
    kept.eachRunStarts([&](uint32_t, const GroupRuns*, const RunStarts& starts) {
      for (const RunStart& s : starts.starts) n += s.state != RunStart::kUnknown;
    });
    return n;
  };
  // The book's first search reads the one record of "w1".
  EXPECT_EQ(sequence(u"the w1"), 1u);
  EXPECT_EQ(sequence(u"and kale"), size_t(kTopics));
  EXPECT_EQ(startsKnown(), 1u);
  EXPECT_EQ(sequence(u"and kale"), size_t(kTopics));
  EXPECT_EQ(startsKnown(), size_t(kTopics));
}

// A term of several groups is one list: one run for each kind and record
// holding its units, with the least of them and their weights summed, a
// record's least unit and the weights by topic as its groups' lists give
// them; made from decoded groups at its first asking (and not kept), from
// the groups kept meanwhile at the next, and kept then, counted to the byte.
TEST_F(WildcardListTest, ATermOfSeveralGroupsIsOneListOfItsGroupsRunsMerged) {
  const TermCodes& k = codes(u"k*");
  ASSERT_EQ(k.firsts.size(), 15u);
  const Book::UnitRanges& ur = book->unitRanges();
  SearchCache& kept = SearchCache::of(*book);
  std::shared_ptr<const GroupRuns> firstAsking;
  {
    TermLists lists(*book);
    firstAsking = lists.termUnits(k).kept;
  }
  ASSERT_NE(firstAsking, nullptr);
  EXPECT_EQ(kept.termList(k.firsts), nullptr);
  // What the groups' own lists give, merged here.
  uint32_t count = 0;
  std::map<std::pair<int, uint32_t>, std::pair<uint32_t, uint32_t>> runs;  // (kind, record): least unit, weights
  std::map<uint32_t, uint32_t> leastOfRecord, weightOfTopic;
  {
    TermLists lists(*book);
    for (uint32_t first : k.firsts) {
      const auto g = lists.keptGroup(first);
      ASSERT_NE(g, nullptr);
      count += g->count;
      for (const RecordRun& run : g->runs) {
        auto& [least, weight] = runs[{run.firstUnit <= ur.u2 ? 0 : run.firstUnit <= ur.u3 ? 1 : 2, run.record}];
        least = least ? std::min(least, run.firstUnit) : run.firstUnit, weight += run.weight;
      }
      for (const auto& [record, unit] : g->firstUnits)
        leastOfRecord[record] = leastOfRecord.count(record) ? std::min(leastOfRecord[record], unit) : unit;
      for (const auto& [topic, weight] : g->topicWeights) weightOfTopic[topic] += weight;
    }
  }
  std::shared_ptr<const GroupRuns> secondAsking;
  {
    TermLists lists(*book);
    secondAsking = lists.termUnits(k).kept;
  }
  EXPECT_EQ(kept.termList(k.firsts), secondAsking);
  EXPECT_EQ(kept.bytes(), kept.measuredBytes());
  for (const auto& list : {firstAsking, secondAsking}) {
    EXPECT_EQ(list->count, count);
    std::map<std::pair<int, uint32_t>, std::pair<uint32_t, uint32_t>> listRuns;
    int kind = 0;
    for (size_t i = 0; i < list->runs.size(); ++i) {
      const RecordRun& run = list->runs[i];
      const int runKind = run.firstUnit <= ur.u2 ? 0 : run.firstUnit <= ur.u3 ? 1 : 2;
      // In the order of the units: by kind, then record.
      EXPECT_TRUE(runKind > kind || (runKind == kind && (i == 0 || run.record > list->runs[i - 1].record))) << i;
      kind = runKind;
      listRuns[{runKind, run.record}] = {run.firstUnit, run.weight};
    }
    EXPECT_EQ(listRuns, runs);
    using Pairs = std::map<uint32_t, uint32_t>;
    EXPECT_EQ(Pairs(list->firstUnits.begin(), list->firstUnits.end()), leastOfRecord);
    EXPECT_EQ(Pairs(list->topicWeights.begin(), list->topicWeights.end()), weightOfTopic);
  }
}

}  // namespace
