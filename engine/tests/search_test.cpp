// Searching books written by the book writer: the query options and their
// windows, operators, ranking with hand-computed weights, topic order, the
// hit walks, hit masks, handles and hostile requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "book_fixture.h"
#include "vmkwam/bookformat.h"

using namespace enginetest;

namespace {

// A book file's unit table: pages of u16 rows, u16 next page, 16-byte rows
// of u32 "ST", "SI" and text starts (record r's units end at row r).
struct UnitColumns {
  enum Column : size_t { kST, kSI, kText };
  const std::vector<uint8_t>& bytes;
  uint32_t get16(size_t at) const { return uint32_t(bytes.at(at) << 8 | bytes.at(at + 1)); }
  uint32_t get32(size_t at) const { return get16(at) << 16 | get16(at + 2); }
  // Where row r's start of column `col` stands in the file.
  size_t entry(uint32_t r, Column col = kText) const {
    const size_t header = get16(vmkwam::boo::container::kHeaderPage) * size_t(4096);
    for (uint32_t page = get16(header + vmkwam::boo::header::kUnitTable); page;) {
      const size_t at = header + (page - 1) * size_t(4096);
      if (r < get16(at)) return at + 4 + 16 * size_t(r) + 4 * col;
      r -= get16(at), page = get16(at + 2);
    }
    ADD_FAILURE() << "no entry " << r;
    return 0;
  }
  static void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  }
};

struct Result {
  short rc = 0;
  int32_t count = 0;
  int handle = 0;
};

// Option: 1 exact, 2 ignoring case, 3 fuzzy. rank 1: order of importance.
Result doSearch(int book, int session, std::u16string_view request, uint8_t option = 2, uint8_t rank = 1,
              uint8_t focus = 0xFF, const char* const* symbols = nullptr) {
  static const char* const kAscii[3] = {"&", "|", "!"};
  if (!symbols) symbols = kAscii;
  Vrk_BooleanSym(session, symbols[0], symbols[1], symbols[2]);
  auto req = u16(request);
  VrkQuerySpec querySpec{};
  querySpec.request = req.data();
  querySpec.option = option, querySpec.focus = focus, querySpec.rank = rank, querySpec.setAlgebra = 1;
  Result r;
  r.rc = Vrk_Search(book, &querySpec, nullptr, 0, &r.count, &r.handle, 0, nullptr, 0, nullptr, nullptr);
  return r;
}

// The hit topics in walk order.
std::vector<int> walk(int book, int handle) {
  std::vector<int> topics;
  for (short first = 1;; first = 0) {
    short r = Vrk_Nxtht(book, handle, first, 0);
    if (r != 0) {
      EXPECT_EQ(r, 1);
      break;
    }
    topics.push_back(Vrk_Qrytopic(book));
    if (topics.size() > 100000) break;
  }
  return topics;
}

// One topic per entry; each topic's lines are text lines.
std::string writeBook(const std::string& name, const std::vector<std::vector<std::string>>& topics, int format = 2) {
  bw::BookDescription d;
  d.format = format;
  d.header.push_back(line("CTITLE=Search test"));
  int n = 0;
  for (const auto& lines : topics) {
    bw::BookTopic t;
    t.lines.push_back(line("SHT" + std::to_string(++n)));
    for (const auto& l : lines) t.lines.push_back(line(l));
    d.topics.push_back(std::move(t));
  }
  std::string path = testing::TempDir() + "/" + name;
  bw::writeBookFile(d, path);
  return path;
}

struct SearchBook : OpenedBook {
  using OpenedBook::OpenedBook;
  std::vector<int> hits(std::u16string_view request, uint8_t option = 2, uint8_t rank = 1, uint8_t focus = 0xFF) {
    Result r = doSearch(book, session, request, option, rank, focus);
    EXPECT_EQ(r.rc, 0) << std::string(request.begin(), request.end());
    if (!r.handle) {
      EXPECT_EQ(r.count, 0);
      return {};
    }
    auto t = walk(book, r.handle);
    EXPECT_EQ(int(t.size()), r.count);
    EXPECT_EQ(Vrk_Srchclose(book, r.handle), 0);
    return t;
  }
};

const std::vector<std::vector<std::string>> kSmall = {
    {" The garden gate is green."},                       // 1
    {" A green garden, and a gate.", " Gate again."},     // 2
    {" Garden tools: spade, rake."},                      // 3
    {" Nothing here at all."},                            // 4
    {" green one two three four garden"},                 // 5: five words apart
    {" GREEN Garden in capitals"},                        // 6
    {" the line ends with green", " garden starts the next line"},  // 7: across lines
};

TEST(Search, OptionsDecideCaseAndDistance) {
  SearchBook b(writeBook("small.boo", kSmall));
  ASSERT_EQ(b.rc, 0);
  struct Case {
    std::u16string request;
    uint8_t option;
    std::vector<int> topics;  // topic order
  } cases[] = {
      {u"garden", 2, {1, 2, 3, 5, 6, 7}},
      {u"Garden", 1, {3, 6}},  // exact case
      {u"garden", 1, {1, 2, 5, 7}},
      {u"green garden", 2, {2, 6, 7}},           // adjacent, across a line end
      {u"green garden", 3, {2, 5, 6, 7}},        // up to 5 words apart
      {u"garden green", 3, {1}},                 // order counts
      {u"gar*", 2, {1, 2, 3, 5, 6, 7}},
      {u"g?te", 2, {1, 2}},
      {u"spade , rake", 2, {3}},
      {u"absent", 2, {}},
      {u"green garden , nothing", 2, {2, 4, 6, 7}},  // groups are alternatives
  };
  for (const auto& c : cases) EXPECT_EQ(b.hits(c.request, c.option, 0), c.topics) << int(c.option);
}

// The dictionary walk of a pattern goes on past a word that fails after a
// one-unit wildcard: "abd" fails "a?c*" at 'd', and "acc" still follows.
TEST(Search, WildcardWalksFindEveryMatch) {
  SearchBook b(writeBook("wild.boo", {{" abd"}, {" acc"}, {" ab"}, {" aab"}, {" b"}, {" abcab"}, {" xyz"}}));
  struct Case {
    std::u16string request;
    std::vector<int> topics;
  } cases[] = {
      {u"a?c*", {2, 6}},
      {u"*?b", {3, 4, 6}},
      {u"*b", {3, 4, 5, 6}},
      {u"a*b", {3, 4, 6}},
      {u"x?z", {7}},
      {u"*c?b", {6}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(b.hits(c.request, 2, 0), c.topics) << std::string(c.request.begin(), c.request.end());
}

// Format-3 books: units from the occurrence lists, records through the
// unit table; the same hits as format 2.
TEST(Search, FormatThreeFindsTheSameTopics) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Three"));
  int n = 0;
  for (const auto& lines : kSmall) {
    bw::BookTopic t;
    t.lines.push_back(line("SHT" + std::to_string(++n)));
    for (const auto& l : lines) t.lines.push_back(line(l));
    d.topics.push_back(std::move(t));
  }
  std::string path = testing::TempDir() + "/three.boo";
  bw::writeBookFile(d, path);
  SearchBook b(path);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.topicLines(1), (std::vector<std::u16string>{u"SHT1", u" The garden gate is green."}));
  struct Case {
    std::u16string request;
    uint8_t option;
    std::vector<int> topics;
  } cases[] = {
      {u"garden", 2, {1, 2, 3, 5, 6, 7}},  {u"Garden", 1, {3, 6}},
      {u"green garden", 2, {2, 6, 7}},     {u"green garden", 3, {2, 5, 6, 7}},
      {u"green garden", 4, {2, 5, 6, 7}},  // any distance, in order
      {u"gar*", 2, {1, 2, 3, 5, 6, 7}},    {u"garden ! green", 2, {3}},
      {u"spade , rake", 2, {3}},           {u"absent", 2, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(b.hits(c.request, c.option, 0), c.topics) << std::string(c.request.begin(), c.request.end());
}

// Format-3 ranking, one line per record: a term counts 8 per indexed-word
// unit, 5 per title unit, 1 per text unit; idf = L(topics) - L(topics with
// the term) + 1; weight = (4000 / e) * 16 / s / terms found.
// A book of one line to a record: a title line in the header topic, then
// each topic's "SHR<n>" line and its lines.
std::string oneLinePerRecordBook(const std::string& name, int format,
                                 const std::vector<std::vector<std::string>>& topics,
                                 const std::vector<std::string>& header = {"CTITLE=Rank"}) {
  bw::BookDescription d;
  d.format = format;
  for (const auto& l : header) d.header.push_back(line(l));
  int n = 0;
  for (const auto& lines : topics) {
    bw::BookTopic t;
    t.lines.push_back(line("SHR" + std::to_string(++n)));
    for (const auto& l : lines) t.lines.push_back(line(l));
    d.topics.push_back(t);
  }
  bw::WriterLimits oneLinePerRecord;
  oneLinePerRecord.maxRecordBytes = 1;
  std::string path = testing::TempDir() + "/" + name;
  bw::writeBookFile(d, path, oneLinePerRecord);
  return path;
}

// A record's lines are looked at up to the line after a line holding a
// word of the request, judged, and looked at on from there: decoy lines
// before the hit, a sequence across a line end after a decoy, long lines,
// and records of one line each, in formats 2 and 3, walked in both orders.
// A leaf's words are lowered before the next one is made from them. Here
// "paris" is cut back to "par" after the longer "parades", and its "is" is
// patched to "Is" in the file: "parish", made from it next, still reads in
// lower case, as do the case forms around it.
TEST(Search, WordMadeFromAnUpperCaseBaseIsLowered) {
  const std::vector<std::vector<std::string>> topics = {
      {" The parade passed."}, {" paris is far."}, {" The parish church."}, {" Parishes and parades."}};
  const std::string path = writeBook("lowered.boo", topics, 3);
  std::vector<uint8_t> bytes = readAll(path);
  // The run's item for "paris": keep 3 units of "parades", add 2: "is".
  const uint8_t item[] = {0x43, 0x02, 0x00, 'i', 0x00, 's'};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(item), std::end(item));
  ASSERT_NE(at, bytes.end());
  ASSERT_EQ(std::search(at + 1, bytes.end(), std::begin(item), std::end(item)), bytes.end());
  at[3] = 'I';
  SearchBook b(writeTemp("lowered-patched.boo", bytes));
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.topicLines(3), (std::vector<std::u16string>{u"SHT3", u" The parish church."}));
  EXPECT_EQ(b.topicLines(4), (std::vector<std::u16string>{u"SHT4", u" Parishes and parades."}));
  EXPECT_EQ(b.hits(u"parish", 1, 0), (std::vector<int>{3}));
  EXPECT_EQ(b.hits(u"parishes", 2, 0), (std::vector<int>{4}));
  EXPECT_EQ(b.hits(u"Parishes", 1, 0), (std::vector<int>{4}));
  EXPECT_EQ(b.hits(u"parade", 2, 0), (std::vector<int>{1}));
}

// A format-3 book whose occurrence code list goes on in a page of its own
// (the header page's list holds none of its entries): every word is found
// as in the book as written.
TEST(Search, OccurrenceCodeListGoesOnInItsOwnPage) {
  const std::string path = writeBook("chained.boo", kSmall, 3);
  std::vector<uint8_t> bytes = readAll(path);
  auto get16 = [&](size_t at) { return uint32_t(bytes[at] << 8 | bytes[at + 1]); };
  auto put16 = [&](size_t at, uint32_t v) { bytes[at] = uint8_t(v >> 8), bytes[at + 1] = uint8_t(v); };
  const size_t header = get16(vmkwam::boo::container::kHeaderPage) * size_t(4096);
  const uint32_t pages = get16(header + vmkwam::boo::header::kPages);
  const size_t list = header + get16(header + vmkwam::boo::header::kOccurrenceList);
  const uint32_t count = get16(list);
  ASSERT_GE(count, 1u);
  ASSERT_EQ(get16(list + 2), 0u);
  ASSERT_EQ(bytes.size(), header + pages * size_t(4096));
  // The new last page holds the list: count, no next page, the entries.
  std::vector<uint8_t> page(4096, 0);
  std::copy(bytes.begin() + long(list), bytes.begin() + long(list + 4 + 3 * count), page.begin());
  put16(list, 0);
  put16(list + 2, pages + 1);
  put16(header + vmkwam::boo::header::kPages, pages + 1);
  bytes.insert(bytes.end(), page.begin(), page.end());
  SearchBook whole(path), chained(writeTemp("chained-list.boo", bytes));
  ASSERT_EQ(whole.rc, 0);
  ASSERT_EQ(chained.rc, 0);
  for (const char16_t* request : {u"garden", u"green garden", u"spade , rake", u"gar*", u"nothing"}) {
    const auto topics = whole.hits(request, 2, 0);
    EXPECT_FALSE(topics.empty());
    EXPECT_EQ(chained.hits(request, 2, 0), topics) << std::string(request, request + std::char_traits<char16_t>::length(request));
  }
}

// A format-3 book whose unit table's text column goes back only after the
// units searched: the entry of a hit topic's last record falls to that of
// the record before the topic. A first and a later search find the topics
// of the book as written; an AND of a rare word with a common one seeks the
// common word's units in the whole column, not in spans of the rare word's
// topics, which such a column cannot give.
TEST(Search, UnitColumnGoingBackAfterTheUnitsSearched) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 40; ++t)
    topics.push_back(t == 3 || t == 20 ? std::vector<std::string>{" rare common", " closing one", " closing two",
                                                                  " closing three", " closing four"}
                                       : std::vector<std::string>{" common filler", " closing line"});
  const std::string path = oneLinePerRecordBook("column-back.boo", 3, topics);
  SearchBook whole(path);
  ASSERT_EQ(whole.rc, 0);
  // Topic 20's records, from its first (its "SHR20" line) to the one
  // before topic 21's first.
  VrkPosition at{};
  ASSERT_EQ(Vrk_Loctopic(whole.book, 20), 0);
  ASSERT_EQ(Vrk_Savpos(whole.book, &at), 0);
  const uint32_t first = uint32_t(at.record);
  ASSERT_EQ(Vrk_Loctopic(whole.book, 21), 0);
  ASSERT_EQ(Vrk_Savpos(whole.book, &at), 0);
  const uint32_t last = uint32_t(at.record) - 1;
  ASSERT_EQ(last, first + 5);
  std::vector<uint8_t> bytes = readAll(path);
  const UnitColumns column{bytes};
  const uint32_t before = column.get32(column.entry(first - 1));
  ASSERT_LT(before, column.get32(column.entry(last - 1)));
  UnitColumns::put32(bytes, column.entry(last), before);
  SearchBook damaged(writeTemp("column-back-damaged.boo", bytes));
  ASSERT_EQ(damaged.rc, 0);
  ASSERT_EQ(whole.hits(u"rare & common", 2, 0), (std::vector<int>{3, 20}));
  for (const char* search : {"first", "later"}) {
    SCOPED_TRACE(search);
    for (const char16_t* request : {u"rare & common", u"common & rare", u"rare", u"common", u"filler"})
      EXPECT_EQ(damaged.hits(request, 2, 0), whole.hits(request, 2, 0))
          << std::string(request, request + std::char_traits<char16_t>::length(request));
  }
}

TEST(Search, SequencesFoundPastEarlierLinesOfTheirWords) {
  // A line of many words, each a word of its own.
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += std::string(" q") + char('a' + i / 26) + char('a' + i % 26);
  const std::vector<std::vector<std::string>> topics = {
      {" north wind", " calm sea", " north again", " quiet", " the north star shines"},  // 1: hit on the last line
      {" north", " nothing", " star north", " the end north", " star"},               // 2: "north" / "star" across lines
      {" north", " south", " star", " north", " west"},                               // 3: never adjacent
      {longLine, " north star"},                                                      // 4: after a long line
      {longLine + " north star"},                                                     // 5: inside a long line
      {" star north", " star"},                                                       // 6: across the end
      {" north", "ST star"},                                                          // 7: a title does not go on
  };
  const std::vector<int> expected = {1, 2, 4, 5, 6};
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    SearchBook b(writeBook("lines" + std::to_string(format) + ".boo", topics, format));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.hits(u"north star", 2, 0), expected);
    std::vector<int> ranked = b.hits(u"north star", 2, 1);
    std::sort(ranked.begin(), ranked.end());
    EXPECT_EQ(ranked, expected);
    EXPECT_EQ(b.hits(u"north star , south", 2, 0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.hits(u"star north", 2, 0), (std::vector<int>{2, 3, 6}));
    SearchBook one(oneLinePerRecordBook("lines1_" + std::to_string(format) + ".boo", format, topics));
    ASSERT_EQ(one.rc, 0);
    EXPECT_EQ(one.hits(u"north star", 2, 0), expected);
  }
}

TEST(Search, FormatThreeRanksTitlesAboveText) {
  // Topic 0: two records ("LANGUS" and the title line).
  std::string path = oneLinePerRecordBook("titles3.boo", 3, {{" alpha alpha"}, {"ST alpha"}, {" alpha"}, {" beta"}});
  SearchBook b(path);
  // T = 10, s = L(10 / 2) = 3; alpha is in 3 of 4 topics: idf = 3 - 2 + 1 = 2.
  // Topic 2 (a title unit): e = 10, weight 2133; topics 1 and 3 (one text
  // unit each; both words of topic 1 share a unit): e = 2, weight 10666.
  EXPECT_EQ(b.hits(u"alpha", 2, 1), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(b.hits(u"alpha", 2, 1, 0x08), (std::vector<int>{1, 3}));  // text only
}

TEST(Search, OperatorsCombineTopicSets) {
  SearchBook b(writeBook("ops.boo", kSmall));
  struct Case {
    std::u16string request;
    std::vector<int> topics;
  } cases[] = {
      {u"garden & gate", {1, 2}},
      {u"garden | nothing", {1, 2, 3, 4, 5, 6, 7}},
      {u"garden ! green", {3}},
      {u"garden & gate | tools", {1, 2, 3}},
      {u"garden & (gate | tools)", {1, 2, 3}},
      {u"green ! garden", {}},
      {u"spade & absent", {}},
      {u"(garden ! gate) & green", {5, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(b.hits(c.request, 2, 0), c.topics) << std::string(c.request.begin(), c.request.end());
}

TEST(Search, FocusSelectsLineTypes) {
  std::vector<std::vector<std::string>> topics = {{" plain text word"}, {" nothing"}};
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Focus"));
  bw::BookTopic t1;
  t1.lines = {line("SHA"), line("ST Title word"), line(" body")};
  bw::BookTopic t2;
  t2.lines = {line("SHB"), line("ST Other"), line(" the word in text")};
  d.topics = {t1, t2};
  std::string path = testing::TempDir() + "/focus.boo";
  bw::writeBookFile(d, path);
  SearchBook b(path);
  EXPECT_EQ(b.hits(u"word", 2, 0, 0xFF), (std::vector<int>{1, 2}));
  EXPECT_EQ(b.hits(u"word", 2, 0, 4), (std::vector<int>{1}));
  EXPECT_EQ(b.hits(u"word", 2, 0, 8), (std::vector<int>{2}));
  EXPECT_EQ(b.hits(u"word", 2, 0, 0), (std::vector<int>{}));
}

// Ranking with one line per record: group weight w = L(T / records holding
// the group); size factor s = L(T / records of the topic); d = sum of w
// times the records of the topic holding the group; weight = 640000 /
// (d * s) / groups found, saturated to 16 bits.
std::string rankBook(int format);  // below

TEST(Search, RankingFollowsTheWeights) {
  std::string path = rankBook(2);
  auto bytes = readAll(path);
  const size_t header = size_t(bytes[0] << 8 | bytes[1]) * 4096;
  ASSERT_EQ(bytes[header + 0x36] << 8 | bytes[header + 0x37], 20);  // T
  SearchBook b(path);
  // alpha: 6 records of 20, w = L(3) = 2. Topic 1 (4 records, s = L(5) = 3):
  // d = 6, weight 35555. Topics 2, 4, 5 (2 records, s = L(10) = 4): d = 2,
  // 80000 saturates to 65535; ties go by topic number.
  EXPECT_EQ(b.hits(u"alpha", 2, 1), (std::vector<int>{1, 2, 4, 5}));
  // beta: 2 records, w = L(10) = 4; topics 3 and 4: d = 4, s = 4, 40000.
  // OR keeps the smaller weight of topic 4.
  EXPECT_EQ(b.hits(u"beta | alpha", 2, 1), (std::vector<int>{1, 3, 4, 2, 5}));
  // Two groups of one leaf: topic 4 finds both, d = 2 + 4 = 6, 26666 / 2.
  EXPECT_EQ(b.hits(u"alpha , beta", 2, 1), (std::vector<int>{4, 1, 3, 2, 5}));
  // AND keeps the larger weight: topic 4 only.
  EXPECT_EQ(b.hits(u"alpha & beta", 2, 1), (std::vector<int>{4}));
  // The same weights through line verification (a focus without "SI").
  EXPECT_EQ(b.hits(u"alpha , beta", 2, 1, 0x0C), (std::vector<int>{4, 1, 3, 2, 5}));
}

TEST(Search, AtMost400RankedTopics) {
  std::vector<std::vector<std::string>> topics(500, {" common word"});
  SearchBook b(writeBook("many.boo", topics));
  Result ranked = doSearch(b.book, b.session, u"common", 2, 1);
  EXPECT_EQ(ranked.count, 400);
  // Equal weights: the 400 first topics, in topic order.
  std::vector<int> first400(400);
  std::iota(first400.begin(), first400.end(), 1);
  EXPECT_EQ(walk(b.book, ranked.handle), first400);
  Result ordered = doSearch(b.book, b.session, u"common", 2, 0);
  EXPECT_EQ(ordered.count, 500);
  auto t = walk(b.book, ordered.handle);
  EXPECT_EQ(t.size(), 500u);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  Vrk_Srchclose(b.book, ranked.handle);
  Vrk_Srchclose(b.book, ordered.handle);
}

// Of more than 400 hit topics the 400 of least weight are kept, in order:
// the topics holding both groups weigh less than those holding one (a topic
// whose lines a page boundary splits into two records weighs a little more
// than the others of its kind).
TEST(Search, The400RankedTopicsAreThoseOfLeastWeight) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 600; ++t) topics.push_back({t % 3 == 0 ? " common word rare" : " common word"});
  SearchBook b(writeBook("weighed.boo", topics));
  Result ranked = doSearch(b.book, b.session, u"common , rare", 2, 1);
  ASSERT_EQ(ranked.rc, 0);
  const std::vector<int> got = walk(b.book, ranked.handle);
  ASSERT_EQ(got.size(), 400u);
  std::vector<int> both(got.begin(), got.begin() + 200), one(got.begin() + 200, got.end());
  std::sort(both.begin(), both.end());
  std::vector<int> expected;
  for (int t = 3; t <= 600; t += 3) expected.push_back(t);
  EXPECT_EQ(both, expected);
  for (int t : one) EXPECT_NE(t % 3, 0) << t;
  std::sort(one.begin(), one.end());
  EXPECT_EQ(std::adjacent_find(one.begin(), one.end()), one.end());
  Vrk_Srchclose(b.book, ranked.handle);
}

// A ranked request of one leaf keeps only its best hits as it goes; the same
// leaf as an operand (ANDed with itself, which keeps the weights) keeps them
// all and chooses at the end. Both give the same 400 topics in the same
// order, over many more hits than are kept and with many equal weights.
TEST(Search, RankedLeafKeepsTheSameTopicsAsAnOperand) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 2000; ++t) {
    const int holding = 1 + t * 37 % 5;  // lines holding the word: the best topics lie all over the book
    std::vector<std::string> lines;
    for (int l = 0; l < 5; ++l) lines.push_back(l < holding ? " common word" : " other word");
    topics.push_back(lines);
  }
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    SearchBook b(writeBook("kept" + std::to_string(format) + ".boo", topics, format));
    const std::vector<int> leaf = b.hits(u"common", 2, 1);
    ASSERT_EQ(leaf.size(), 400u);
    EXPECT_EQ(leaf, b.hits(u"common & common", 2, 1));
    // Format 3 weighs the lines holding the word: five of them come first.
    if (format == 3) {
      EXPECT_EQ(leaf.front(), 2);
    }
  }
}

// Format 3, a word of every topic and of the header's title, in a book of
// one line to a record: once the records' topics are made, a leaf's walk
// takes each hit topic's records as its units tell them, and weighs it by
// its own records (one to four here); the same leaf as an operand judges
// them one by one. Both leave the header topic out and rank alike.
TEST(Search, RecordsToldByTheirUnitsRankAsJudged) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 600; ++t) {
    std::vector<std::string> lines;
    for (int l = 0; l <= t % 4; ++l) lines.push_back(l <= t * 7 % 3 ? " rank word" : " other word");
    topics.push_back(lines);
  }
  SearchBook b(oneLinePerRecordBook("told3.boo", 3, topics, {"CTITLE=Rank", "ST rank", " rank word"}));
  std::vector<int> all(600);
  std::iota(all.begin(), all.end(), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(b.hits(u"rank", 2, 0), all);
    const std::vector<int> leaf = b.hits(u"rank", 2, 1);
    ASSERT_EQ(leaf.size(), 400u);
    EXPECT_EQ(leaf, b.hits(u"rank & rank", 2, 1));
  }
}

// A word's units in one record all count, close together or far apart: a
// gap of over 127 units takes an entry of two bytes in the occurrence list.
// Any miscount of topic 4 changes the order.
TEST(Search, RankingCountsUnitsFarApartInARecord) {
  // Seven lines of ten sentences: about 150 units.
  const std::vector<std::string> pad(7, " p. p. p. p. p. p. p. p. p. p.");
  auto topic = [&](const std::string& first, const std::string& last) {
    std::vector<std::string> lines{first};
    lines.insert(lines.end(), pad.begin(), pad.end());
    if (!last.empty()) lines.push_back(last);
    return lines;
  };
  const std::vector<std::vector<std::string>> topics = {
      topic(" common. common. common. common. common.", ""),  // 1: five units
      topic(" common. common. common.", ""),                  // 2: three
      topic(" common. common. common. common.", ""),          // 3: four
      topic(" common. common. common.", " common."),          // 4: four, the last far on
  };
  SearchBook b(writeBook("gaps.boo", topics, 3));
  EXPECT_EQ(b.hits(u"common", 2, 1), (std::vector<int>{1, 3, 4, 2}));
}

TEST(Search, DelimitersOnlyAndNoHits) {
  SearchBook b(writeBook("delim.boo", kSmall));
  for (auto req : {u"*", u" * ? ", u"( ) , | & !", u"**"}) {
    Result r = doSearch(b.book, b.session, req);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.handle, 0);
  }
  Result none = doSearch(b.book, b.session, u"zebra");
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.handle, 0);
}

TEST(Search, HostileRequestsGiveParseCodes) {
  SearchBook b(writeBook("hostile.boo", kSmall));
  std::u16string longWord(61, u'a');
  std::u16string terms;
  for (int i = 0; i < 65; ++i) terms += u"a ";
  struct Case {
    std::u16string request;
    short rc;
  } cases[] = {
      {std::u16string(256, u'g'), 12207},
      {std::u16string(5000, u'x'), 12207},
      {std::u16string(200, u'(') + u"garden" + std::u16string(200, u')'), 12207},
      {std::u16string(160, u'(') + u"g" + std::u16string(90, u')'), 12204},
      {u"& garden", 12204},
      {u"! garden", 12204},
      {u"garden &", 12204},
      {u"(garden", 12204},
      {u"garden )", 12204},
      {u"(garden) gate", 12204},
      {u"garden , , gate", 12204},
      {longWord, 12205},
      {terms, 12206},
      {u"'&x", 12208},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    Result r = doSearch(b.book, b.session, c.request);
    EXPECT_EQ(r.rc, c.rc) << std::string(c.request.begin(), c.request.begin() + std::min<size_t>(20, c.request.size()));
    EXPECT_EQ(r.handle, 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("yyerror: syntax error:"), std::string::npos);
}

TEST(Search, HandleSurvivesTheBookAndIsChecked) {
  std::string path = writeBook("reopen.boo", kSmall);
  int handle = 0;
  {
    SearchBook b(path);
    Result r = doSearch(b.book, b.session, u"gate", 2, 0);
    ASSERT_EQ(r.count, 2);
    handle = r.handle;
  }
  SearchBook again(path);
  EXPECT_EQ(walk(again.book, handle), (std::vector<int>{1, 2}));
  // Nxtht with first = 1 after the end restarts.
  EXPECT_EQ(Vrk_Nxtht(again.book, handle, 1, 0), 0);
  EXPECT_EQ(Vrk_Qrytopic(again.book), 1);
  EXPECT_EQ(Vrk_Srchclose(again.book, handle), 0);
  EXPECT_EQ(Vrk_Srchclose(again.book, handle), 1);
  EXPECT_EQ(Vrk_Nxtht(again.book, handle, 1, 0), 12226);
  unsigned char mask[VRK_MASK_BYTES];
  for (int bogus : {0, -1, 1, 12345, again.book, again.session, 3 << 27 | 1})
    EXPECT_EQ(Vrk_Nxtht(again.book, bogus, 1, 0), 12226) << bogus;
  EXPECT_EQ(Vrk_Htmsk(again.book, handle, mask, 0), 12226);
  EXPECT_EQ(Vrk_Get1spcl(again.session, handle, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 12226);
}

TEST(Search, HitLinesAndMasks) {
  SearchBook b(writeBook("mask.boo", kSmall));
  Result r = doSearch(b.book, b.session, u"gate", 2, 0);
  ASSERT_EQ(r.count, 2);
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 0), 0);
  ASSERT_EQ(Vrk_Qrytopic(b.book), 1);
  // Walk the lines of topic 1: the SH line has no hit, the text line has.
  VrkUnit line[VRK_LINE_CELLS];
  unsigned char mask[VRK_MASK_BYTES];
  ASSERT_EQ(Vrk_Getln(b.book, r.handle, line, 0), 0);
  EXPECT_EQ(Vrk_Htmsk(b.book, r.handle, mask, 0), 1);
  ASSERT_EQ(Vrk_Getln(b.book, r.handle, line, 0), 0);
  std::u16string text = fromUnits(line + 1);
  ASSERT_EQ(text, u" The garden gate is green.");
  ASSERT_EQ(Vrk_Htmsk(b.book, r.handle, mask, 0), 0);
  EXPECT_EQ(mask[0], text.size());
  std::string marks;
  for (size_t c = 0; c < text.size(); ++c) marks += mask[1 + c] ? '1' : '0';
  EXPECT_EQ(marks, "00000000000011110000000000");
  // Hit lines: from topic 1 on, the next hit line is in topic 2.
  EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 1), 1);
  EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 0), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 2);
  EXPECT_EQ(Vrk_Htmsk(b.book, r.handle, mask, 0), 0);
  EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 1), 0);  // "Gate again."
  EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 0), 1);
  Vrk_Srchclose(b.book, r.handle);
}

TEST(Search, LocateLeavesTheBookBeforeTheHitLine) {
  SearchBook b(writeBook("locate.boo", {{" one", " two", " the gate", " gate again"}, {" gate"}}));
  for (uint8_t rank : {0, 1}) {
    Result r = doSearch(b.book, b.session, u"gate", 2, rank);
    ASSERT_EQ(r.count, 2);
    ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
    EXPECT_EQ(Vrk_Qrytopic(b.book), 1);
    auto next = b.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, u" the gate");
    // Marks of a second search add to the first one's with another value.
    Result two = doSearch(b.book, b.session, u"the", 2, rank);
    unsigned char mask[VRK_MASK_BYTES];
    ASSERT_EQ(Vrk_Htmsk(b.book, r.handle, mask, 0), 0);
    ASSERT_EQ(Vrk_Htmsk(b.book, two.handle, mask, 2), 0);
    std::string marks;
    for (size_t c = 0; c < next->size(); ++c) marks += char('0' + mask[1 + c]);
    EXPECT_EQ(marks, "022201111");
    Vrk_Srchclose(b.book, r.handle);
    Vrk_Srchclose(b.book, two.handle);
  }
}

// Each reader reads with a position of its own: a search, and a hit-line
// walk that finds no hit line, leave the handle where it stood; the walks
// move it only to the hit they stop at. Two handles of one book move apart.
TEST(Search, ReadersLeaveTheHandleWhereItStoodUntilAHit) {
  const std::string path = writeBook("own-position.boo", {{" one", " the gate", " gate again"}, {" no hit here", " nor here"}, {" gate"}});
  SearchBook b(path);
  SearchBook other(path);
  ASSERT_EQ(Vrk_Loctopic(b.book, 2), 0);
  ASSERT_EQ(*b.next(), u"SHT2");
  VrkPosition before{}, now{};
  ASSERT_EQ(Vrk_Savpos(b.book, &before), 0);
  auto same = [](const VrkPosition& x, const VrkPosition& y) {
    return x.topic == y.topic && x.line == y.line && x.textLines == y.textLines && x.lineType == y.lineType &&
           x.record == y.record && x.page == y.page && x.nextLine == y.nextLine && x.recordEnd == y.recordEnd;
  };
  for (uint8_t rank : {0, 1}) {
    Result r = doSearch(b.book, b.session, u"gate", 2, rank);
    ASSERT_EQ(r.count, 2);
    ASSERT_EQ(Vrk_Savpos(b.book, &now), 0);
    EXPECT_TRUE(same(now, before)) << "after the search, rank " << int(rank);
    EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 1), 1);  // none in topic 2
    ASSERT_EQ(Vrk_Savpos(b.book, &now), 0);
    EXPECT_TRUE(same(now, before)) << "after a walk without a hit, rank " << int(rank);
    Vrk_Srchclose(b.book, r.handle);
  }
  ASSERT_EQ(Vrk_Loctopic(other.book, 1), 0);
  EXPECT_EQ(*other.next(), u"SHT1");
  EXPECT_EQ(*b.next(), u" no hit here");
  Result r = doSearch(b.book, b.session, u"gate", 2, 0);
  EXPECT_EQ(Vrk_Nxthl(b.book, r.handle, 0), 0);  // on to topic 3's hit line
  EXPECT_EQ(Vrk_Qrytopic(b.book), 3);
  EXPECT_EQ(Vrk_Qryline(b.book), 3);  // after the hit line, the topic's second
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 1);
  EXPECT_EQ(*b.next(), u" the gate");
  EXPECT_EQ(*other.next(), u" one");
  Vrk_Srchclose(b.book, r.handle);
}

TEST(Search, TermCodesReadBack) {
  SearchBook b(writeBook("codes.boo", kSmall));
  Result r = doSearch(b.book, b.session, u"garden", 2, 0);
  ASSERT_GT(r.count, 0);
  short mode = 0;
  VrkUnit word[300];
  int32_t code = 0;
  unsigned char type = 0, group = 0, flags = 0;
  std::vector<std::u16string> words;
  short i = 0;
  while (Vrk_Get1spcl(b.session, r.handle, i, &mode, word, &code, &type, &group, &flags) == 0) {
    words.push_back(fromUnits(word));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(mode, 3);
    ++i;
  }
  EXPECT_EQ(Vrk_Get1spcl(b.session, r.handle, i, &mode, word, &code, &type, &group, &flags), 12212);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::u16string>{u"Garden", u"garden"}));
  Vrk_Srchclose(b.book, r.handle);
}

}  // namespace

namespace {

// A topic table that runs backwards: searches and walks still end.
TEST(Search, BackwardTopicTableEnds) {
  std::vector<std::vector<std::string>> topics(6, {" word here", " more word"});
  std::string path = writeBook("backward.boo", topics);
  auto bytes = readAll(path);
  const size_t h = size_t(bytes[0] << 8 | bytes[1]) * 4096;
  const size_t table = h + size_t(bytes[h + 0x3C] << 8 | bytes[h + 0x3D]);
  ASSERT_EQ(bytes[table + 1], 6);  // six entries
  for (size_t k : {2, 3}) bytes[table + 4 + 2 * k] = 0, bytes[table + 5 + 2 * k] = 1;  // topics 3, 4 start at 1
  SearchBook b(writeTemp("backward2.boo", bytes));
  ASSERT_EQ(b.rc, 0);
  testing::internal::CaptureStderr();
  for (uint8_t rank : {0, 1})
    for (const char16_t* request : {u"word", u"more word", u"word ! here"}) {
      Result r = doSearch(b.book, b.session, request, 3, rank);
      EXPECT_TRUE(r.rc == 0 || r.rc < -1000) << r.rc;
      if (!r.handle) continue;
      int n = 0;
      for (short first = 1; n < 1000 && Vrk_Nxtht(b.book, r.handle, first, 0) == 0; first = 0, ++n)
        while (Vrk_Nxthl(b.book, r.handle, 1) == 0 && n < 1000) ++n;
      EXPECT_LT(n, 1000);
      Vrk_Srchclose(b.book, r.handle);
    }
  testing::internal::GetCapturedStderr();
}

// Topic tables out of record order: an unranked walk hands out the topics
// its record set gives, as one in record order would; only then are they
// the hits of its leaf, one each in topic order.
TEST(Search, UnrankedWalksFollowTheRecordsOfAnUnorderedTopicTable) {
  std::vector<std::vector<std::string>> topics(6, {" word here", " more word"});
  topics[1] = {" other lines"};
  const std::string path = writeBook("unordered.boo", topics);
  const auto bytes = readAll(path);
  const size_t h = size_t(bytes[0] << 8 | bytes[1]) * 4096;
  const size_t table = h + size_t(bytes[h + 0x3C] << 8 | bytes[h + 0x3D]);
  ASSERT_EQ(bytes[table + 1], 6);  // six entries
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, size_t>> swaps;  // entries whose first records trade places
    std::vector<int> word, other;                  // the walks of "word" and "other"
  };
  const Case cases[] = {
      {"in record order", {}, {1, 3, 4, 5, 6}, {2}},
      {"two topics traded", {{1, 4}}, {1, 5, 6}, {1}},
      {"first and last traded", {{0, 5}}, {6}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = bytes;
    for (auto [x, y] : c.swaps)
      for (size_t k : {size_t(4), size_t(5)}) std::swap(patched[table + k + 2 * x], patched[table + k + 2 * y]);
    SearchBook b(writeTemp("unordered-patched.boo", patched));
    ASSERT_EQ(b.rc, 0);
    for (auto [request, want] : {std::pair{u"word", &c.word}, std::pair{u"other", &c.other}}) {
      Result r = doSearch(b.book, b.session, request, 2, 0);
      ASSERT_EQ(r.rc, 0);
      std::vector<int> got;
      if (r.handle) got = walk(b.book, r.handle), Vrk_Srchclose(b.book, r.handle);
      EXPECT_EQ(got, *want) << std::string(request, request + std::char_traits<char16_t>::length(request));
    }
  }
}

}  // namespace

namespace {

// The rank book: T = 20 records (one line each). Weights of its leaves
// (hand-computed in RankingFollowsTheWeights): alpha topic 1 35555, topics
// 2, 4, 5 65535; beta topics 3 and 4 40000.
std::string rankBook(int format) {
  return oneLinePerRecordBook("rank" + std::to_string(format) + ".boo", format,
                              {{" alpha", " alpha", " alpha"}, {" alpha"}, {" beta"}, {" alpha beta"}, {" alpha"},
                               {" gamma"}, {" gamma"}, {" gamma"}});
}

struct FullSearch {
  uint8_t rank = 1, setAlgebra = 1;
  int16_t restrictCount = 0;
  std::vector<uint8_t> restrictTopics;
  int32_t hitLimit = 0;
};

Result fullSearch(const OpenedBook& b, std::u16string_view request, const FullSearch& f) {
  Vrk_BooleanSym(b.session, "&", "|", "!");
  auto req = u16(request);
  VrkQuerySpec querySpec{};
  querySpec.request = req.data();
  querySpec.option = 2, querySpec.focus = 0xFF, querySpec.rank = f.rank, querySpec.setAlgebra = f.setAlgebra;
  VrkRestriction restriction{f.restrictCount, f.restrictTopics.data()};
  Result r;
  r.rc = Vrk_Search(b.book, &querySpec, &restriction, f.hitLimit, &r.count, &r.handle, 0, nullptr, 0, nullptr, nullptr);
  return r;
}

std::vector<int> fullHits(const OpenedBook& b, std::u16string_view request, const FullSearch& f) {
  Result r = fullSearch(b, request, f);
  EXPECT_EQ(r.rc, 0);
  if (!r.handle) return {};
  auto t = walk(b.book, r.handle);
  EXPECT_EQ(int(t.size()), r.count);
  Vrk_Srchclose(b.book, r.handle);
  return t;
}

// The weight-merging form keeps every topic of either side; a side without
// the topic counts 0x7FFF (32767).
TEST(Search, WeightMergingForm) {
  OpenedBook b(rankBook(2));
  FullSearch merge;
  merge.setAlgebra = 0;
  // OR: mean / 4 + smallest * 3 / 4. Topic 1: (35555 + 32767) / 2 = 34161,
  // 8540.25 + 24575.25 = 33115; topic 3: 36383.5 / 4 + 24575.25 = 33671;
  // topics 2 and 5: 49151 / 4 + 24575.25 = 36863; topic 4: 52767.5 / 4 +
  // 30000 = 43191.
  EXPECT_EQ(fullHits(b, u"beta | alpha", merge), (std::vector<int>{1, 3, 2, 5, 4}));
  // AND: mean * 3 / 4 + largest / 4, and every topic stays: topic 1 34509,
  // topic 3 37287, topics 2 and 5 53247, topic 4 55959.
  EXPECT_EQ(fullHits(b, u"alpha & beta", merge), (std::vector<int>{1, 3, 2, 5, 4}));
  EXPECT_EQ(fullHits(b, u"alpha & beta", FullSearch{}), (std::vector<int>{4}));
  // NOT: the right side's weight f counts as 32767 - f (0 when f is larger
  // or missing). Topic 3: (32767 + 0) / 2 * 3 / 4 + 32767 / 4 = 20479;
  // topic 1: 17777.5 * 3 / 4 + 35555 / 4 = 22221; topics 2, 4, 5: 40959.
  EXPECT_EQ(fullHits(b, u"alpha ! beta", merge), (std::vector<int>{3, 1, 2, 4, 5}));
  // In topic order the merged list is the union of both sides.
  merge.rank = 0;
  EXPECT_EQ(fullHits(b, u"alpha & beta", merge), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Only topics below the count whose bit is set are searched.
TEST(Search, TopicRestriction) {
  for (int format : {2, 3}) {
    SCOPED_TRACE(format);
    OpenedBook b(rankBook(format));
    FullSearch f;
    f.rank = 0;
    f.restrictCount = 5;
    f.restrictTopics = {0x28};  // topics 2 and 4 (bit t: 0x80 >> t)
    EXPECT_EQ(fullHits(b, u"alpha", f), (std::vector<int>{2, 4}));
    f.restrictCount = 3;
    f.restrictTopics = {0x68};  // topics 1, 2 and 4; 4 is not below 3
    EXPECT_EQ(fullHits(b, u"alpha", f), (std::vector<int>{1, 2}));
    f.restrictTopics = {0x10};  // topic 3: no alpha there
    EXPECT_EQ(fullHits(b, u"alpha", f), (std::vector<int>{}));
    f.restrictCount = 0;  // no restriction: the bits are not read
    EXPECT_EQ(fullHits(b, u"alpha", f), (std::vector<int>{1, 2, 4, 5}));
  }
}

// A leaf with more candidates than the limit stops with 12215 and reports
// how many it had; no handle is given.
TEST(Search, HitLimit) {
  {
    // alpha: candidate topics 1, 2, 4 and 5.
    OpenedBook b(rankBook(2));
    FullSearch f;
    f.hitLimit = 4;
    Result r = fullSearch(b, u"alpha", f);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 4);
    Vrk_Srchclose(b.book, r.handle);
    f.hitLimit = 3;
    r = fullSearch(b, u"alpha", f);
    EXPECT_EQ(r.rc, 12215);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.handle, 0);
    // Each leaf on its own: beta (2 topics) and gamma (3) pass a limit of 3.
    r = fullSearch(b, u"beta | gamma", f);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 5);
    Vrk_Srchclose(b.book, r.handle);
  }
  {
    // Format 3 counts positions: alpha is in 6 text units; 6 > 9 * 5 / 8 = 5,
    // but not above 10 * 5 / 8 = 6.
    OpenedBook b(rankBook(3));
    FullSearch f;
    f.hitLimit = 9;
    Result r = fullSearch(b, u"alpha", f);
    EXPECT_EQ(r.rc, 12215);
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(r.handle, 0);
    f.hitLimit = 10;
    r = fullSearch(b, u"alpha", f);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 4);
    Vrk_Srchclose(b.book, r.handle);
  }
}


// Format 3: a term takes in the groups the book lists as related to its
// own; with the exact options only when the request has one term.
TEST(Search, FormatThreeRelatedWords) {
  bw::BookDescription d;
  d.format = 3;
  for (const char* text : {" a car here", " an Automobile there", " a truck", " car truck"}) {
    bw::BookTopic t;
    t.lines.push_back(line("SHR" + std::to_string(d.topics.size() + 1)));
    t.lines.push_back(line(text));
    d.topics.push_back(t);
  }
  d.related = {{"car", "automobile"}};
  std::string path = testing::TempDir() + "/related.boo";
  bw::writeBookFile(d, path);
  SearchBook b(path);
  EXPECT_EQ(b.hits(u"car", 2, 0), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(b.hits(u"car", 3, 0), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(b.hits(u"automobile", 2, 0), (std::vector<int>{2}));  // listed one way only
  EXPECT_EQ(b.hits(u"car , truck", 2, 0), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(b.hits(u"car , truck", 3, 0), (std::vector<int>{1, 2, 3, 4}));

  // The related word is marked on its line, in every case form of its group.
  Result r = doSearch(b.book, b.session, u"car", 2, 0);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 0), 0);
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 0, 0), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 2);
  ASSERT_EQ(Vrk_Nxthl(b.book, r.handle, 1), 0);
  unsigned char mask[VRK_MASK_BYTES];
  ASSERT_EQ(Vrk_Htmsk(b.book, r.handle, mask, 0), 0);
  std::string marks;
  for (size_t i = 1; i <= mask[0]; ++i) marks += char('0' + mask[i]);
  EXPECT_EQ(marks, "00001111111111000000");  // " an Automobile there"
  Vrk_Srchclose(b.book, r.handle);
}


// Format 3, option 4: a ranked hit is located by its word position (unit)
// and the book is left before the line that holds it.
TEST(Search, FormatThreeLocatesHitsByUnit) {
  bw::BookDescription d;
  d.format = 3;
  d.topics.push_back(topic({"SHA", "ST Title of one", " first line. Then more", "SRREF", " then a needle",
                            " needle again"}));
  d.topics.push_back(topic({"SHB", " plain text", "SI needle"}));
  std::string path = testing::TempDir() + "/units.boo";
  bw::writeBookFile(d, path);
  SearchBook b(path);
  struct Case {
    std::u16string request;
    int topic;
    std::u16string line;
  } cases[] = {
      {u"title", 1, u"ST Title of one"},
      {u"more", 1, u" first line. Then more"},  // after the sentence units of "."
      {u"then", 1, u" first line. Then more"},  // the first unit of "then" in the record
      {u"plain", 2, u" plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    Result r = doSearch(b.book, b.session, c.request, 4, 1);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
    EXPECT_EQ(Vrk_Qrytopic(b.book), c.topic);
    auto next = b.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, c.line);
    Vrk_Srchclose(b.book, r.handle);
  }
  // "needle": topic 2 holds it as an indexed word (8 a unit), topic 1 in
  // two text units; ranked first, topic 2 is located at its "SI" line.
  Result r = doSearch(b.book, b.session, u"needle", 4, 1);
  ASSERT_EQ(r.count, 2);
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 2);
  EXPECT_EQ(*b.next(), u"SI needle");
  ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 0, 1), 0);
  EXPECT_EQ(Vrk_Qrytopic(b.book), 1);
  EXPECT_EQ(*b.next(), u" then a needle");
  Vrk_Srchclose(b.book, r.handle);
}

// Located walks stand before the topic's first hit line on every path:
// ranked and in topic order, under every option, in formats 2 and 3. The
// first hit line is the first line of the topic on which the request
// holds as the search found it: a sequence may go on into the next text
// line (within 5 words under options 3 and 4), and a fuzzy search drops a
// lone wildcard's term. A word's first unit in a record (the "SI" line's,
// below the text line's) does not decide the line, nor does a record
// number where the leaf's words give none.
TEST(Search, LocatedWalksStandBeforeTheFirstHitLine) {
  const std::vector<std::vector<std::string>> topics = {
      {" target alone", " a target"},                                // 1: "* target"
      {" text needle", "SI needle"},                                 // 2: "needle"
      {" red hen", " the red fox"},                                  // 3: "red fox"
      {" the line ends with green", " garden starts the next line"},  // 4: "green garden"
  };
  struct Case {
    std::u16string request;
    int topic;
    std::u16string exact, fuzzy;  // the line under option 2, and under 3 and 4
  } cases[] = {
      {u"* target", 1, u" a target", u" target alone"},
      {u"needle", 2, u" text needle", u" text needle"},
      {u"red fox", 3, u" the red fox", u" red hen"},
      {u"green garden", 4, u" the line ends with green", u" the line ends with green"},
  };
  for (int format : {2, 3}) {
    SearchBook b(writeBook("first_hit_line" + std::to_string(format) + ".boo", topics, format));
    ASSERT_EQ(b.rc, 0);
    for (const Case& c : cases)
      for (uint8_t option : {2, 3, 4})
        for (uint8_t rank : {0, 1}) {
          SCOPED_TRACE(std::string(c.request.begin(), c.request.end()) + " format " + std::to_string(format) +
                       " option " + std::to_string(option) + " rank " + std::to_string(rank));
          Result r = doSearch(b.book, b.session, c.request, option, rank);
          ASSERT_EQ(r.count, 1);
          ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
          EXPECT_EQ(Vrk_Qrytopic(b.book), c.topic);
          EXPECT_EQ(b.next(), option == 2 ? c.exact : c.fuzzy);
          EXPECT_EQ(Vrk_Nxtht(b.book, r.handle, 0, 1), 1);
          Vrk_Srchclose(b.book, r.handle);
        }
  }
}

// A line of 120 words, each "0" or "1", and a request of 24 terms: 23 of
// the two words in turn and the title's "2". Each term's word stands at
// several places within the window of the one before; the request is
// answered without trying every way to place them (the number of steps
// is bounded in the sequence check's own test), with the hits the
// sequence gives: none with "2", the topic without it.
TEST(Search, ManyTermsOverTwoWordsAnswerAlike) {
  std::mt19937 rng(120);
  std::string text;
  for (int i = 0; i < 120; ++i) text += rng() % 2 ? " 1" : " 0";
  bw::BookDescription d;
  d.format = 3;
  d.topics.push_back(topic({"SHONE", "ST 2", text}));
  const std::string path = testing::TempDir() + "/two_words.boo";
  bw::writeBookFile(d, path);
  SearchBook b(path);
  ASSERT_EQ(b.rc, 0);
  std::u16string terms;
  for (int k = 0; k < 23; ++k) terms += k % 2 ? u"1 " : u"0 ";
  for (uint8_t option : {3, 4})
    for (uint8_t rank : {0, 1}) {
      SCOPED_TRACE("option " + std::to_string(option) + " rank " + std::to_string(rank));
      EXPECT_EQ(b.hits(terms + u"2", option, rank), std::vector<int>{});
      EXPECT_EQ(b.hits(terms, option, rank), std::vector<int>{1});
    }
}

// A located walk counts an empty line as one text unit, as the writer
// numbers it, and leaves the line number true: the hit's line number is
// the next line read, and the topic made current again starts at its first
// line. Records of a few lines each put some hits in a topic's later
// records, after an empty line of an earlier one.
TEST(Search, LocatedWalksCountEmptyLinesAndKeepTheLineNumber) {
  bw::BookDescription d;
  d.format = 3;
  d.topics.push_back(topic({"SHE1", " one", "", " two alpha"}));
  d.topics.push_back(topic({"SHE2", " a b", "", " c d", " e f", "", " g h", " beta i", " j k"}));
  d.topics.push_back(topic({"SHE3", "", "", " gamma", "SI delta"}));
  bw::WriterLimits small;
  small.maxRecordBytes = 12;  // two or three lines to a record
  const std::string path = testing::TempDir() + "/located_empty.boo";
  bw::writeBookFile(d, path, small);
  SearchBook b(path);
  ASSERT_EQ(b.rc, 0);
  struct Case {
    std::u16string request;
    int topic;
    uint32_t line;  // of the hit, counted from the topic's first
    std::u16string text, first;
  } cases[] = {
      {u"alpha", 1, 4, u" two alpha", u"SHE1"},
      {u"beta", 2, 8, u" beta i", u"SHE2"},
      {u"gamma", 3, 4, u" gamma", u"SHE3"},
      {u"delta", 3, 5, u"SI delta", u"SHE3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    Result r = doSearch(b.book, b.session, c.request, 4, 1);
    ASSERT_EQ(r.count, 1);
    ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 1), 0);
    EXPECT_EQ(Vrk_Qrytopic(b.book), c.topic);
    EXPECT_EQ(uint32_t(Vrk_Qryline(b.book)), c.line);
    EXPECT_EQ(b.next(), c.text);
    ASSERT_EQ(Vrk_Loctopic(b.book, short(c.topic)), 0);
    EXPECT_EQ(Vrk_Qryline(b.book), 1);
    EXPECT_EQ(b.next(), c.first);
    Vrk_Srchclose(b.book, r.handle);
  }
}

}  // namespace

namespace {

// A book of Japanese text whose compound-word table splits 東京大学 into
// 東京 大学 and 東京大学病院 into 東京大学 病院, searched in a session of
// code page `cp`.
struct CompoundBook {
  int session = 0, book = 0;
  explicit CompoundBook(short cp) {
    bw::BookDescription d;
    const std::vector<std::string> texts = {
        " 東京 大学 の 本",                      // 1: the components in order
        " 東京大学",                             // 2: the compound as one word
        " 大学 東京",                            // 3: reversed
        " 東京 大学 病院",                       // 4: three components
        " 東京大学病院 一 二 三 四 五 六 七 八 九 甲 乙 甲乙 全部 上下 左右 上 下",  // 5
    };
    for (const auto& text : texts) {
      bw::BookTopic t;
      t.lines.push_back(line("SHJ" + std::to_string(d.topics.size() + 1)));
      t.lines.push_back(line(text));
      d.topics.push_back(t);
    }
    d.compounds = {{"東京大学", {"東京", "大学"}},
                   {"東京大学病院", {"東京大学", "病院"}},
                   {"甲乙", {"甲", "乙"}},
                   // ten words once 甲乙 is split again
                   {"全部", {"一", "二", "三", "四", "五", "六", "七", "八", "九", "甲乙"}},
                   // a loop: each splits into the other
                   {"上下", {"左右", "上"}},
                   {"左右", {"上下", "下"}}};
    const std::string path = testing::TempDir() + "/compound" + std::to_string(cp) + ".boo";
    bw::writeBookFile(d, path);
    EXPECT_EQ(Vrk_Sopen(256, cp, tableSpec().c_str(), 0, &session), 0);
    EXPECT_EQ(Vrk_Bopen(session, path.c_str(), &book, nullptr), 0);
  }
  ~CompoundBook() {
    if (book) Vrk_Close(book);
    if (session) Vrk_Sclose(session);
  }
  Result search(std::u16string_view request) { return doSearch(book, session, request, 2, 0); }
  std::vector<int> hits(std::u16string_view request) {
    Result r = search(request);
    EXPECT_EQ(r.rc, 0);
    if (!r.handle) return {};
    auto t = walk(book, r.handle);
    Vrk_Srchclose(book, r.handle);
    return t;
  }
};

}  // namespace

TEST(Search, DbcsSessionSplitsCompoundWords) {
  CompoundBook b(932);
  // The compound becomes the sequence of its components.
  EXPECT_EQ(b.hits(u"東京大学"), (std::vector<int>{1, 4}));
  // Split again: 東京大学病院 is 東京 大学 病院.
  EXPECT_EQ(b.hits(u"東京大学病院"), (std::vector<int>{4}));
  // No blank goes in before a star: the last component takes the wildcard.
  EXPECT_EQ(b.hits(u"東京大学*"), (std::vector<int>{1, 4}));
  // 東京大 is no word, so it stays whole and matches the compounds themselves.
  EXPECT_EQ(b.hits(u"東京大*"), (std::vector<int>{2, 5}));
  // A run is looked up whole: the run 本東京大学 is no word of the book.
  EXPECT_EQ(b.hits(u"本東京大学"), (std::vector<int>{}));
  // Words the table does not split are searched as they are.
  EXPECT_EQ(b.hits(u"大学"), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(b.hits(u"甲乙"), (std::vector<int>{5}));
  // Eleven components, and a loop, are refused.
  EXPECT_EQ(b.search(u"全部").rc, -12206);
  EXPECT_EQ(b.search(u"上下").rc, -12206);
}

// A damaged compound-word table gives the engine's code, never a crash.
TEST(Search, DamagedCompoundTableIsRefused) {
  bw::BookDescription d;
  bw::BookTopic t;
  t.lines.push_back(line("SHJ1"));
  t.lines.push_back(line(" 東京 大学 東京大学"));
  d.topics.push_back(t);
  d.compounds = {{"東京大学", {"東京", "大学"}}};
  const auto good = bw::writeBook(d);
  const size_t header = 4096;  // file page N = 1
  const size_t table = (size_t(good[header + 0x58]) << 8 | good[header + 0x59]) * 4096;
  ASSERT_LT(table + 4096, good.size() + 1);
  struct Patch { size_t at; uint8_t value; short rc; };
  const Patch patches[] = {
      {table + 7, 1, -12021},     // one component
      {table + 7, 11, -12021},    // eleven
      {table + 1, 0xFF, 0},       // a count past the entries: the word is found first
      {header + 0x59, 0xF0, -12117},  // a table page beyond the book
  };
  for (const auto& p : patches) {
    auto bytes = good;
    bytes[p.at] = p.value;
    const std::string path = writeTemp("damaged-compounds.boo", bytes);
    int session = 0, book = 0;
    ASSERT_EQ(Vrk_Sopen(256, 932, tableSpec().c_str(), 0, &session), 0);
    ASSERT_EQ(Vrk_Bopen(session, path.c_str(), &book, nullptr), 0);
    EXPECT_EQ(doSearch(book, session, u"東京大学").rc, p.rc) << p.at;
    Vrk_Close(book);
    Vrk_Sclose(session);
  }
}

// Operators in double-byte sessions. The symbols are given in the session's
// code page: in 939 (EBCDIC) "&", "|" and "!" are 0x50, 0x4F and 0x5A.
TEST(Search, DbcsSessionsKeepOperatorsAndSequences) {
  static const char* const kEbcdic[3] = {"\x50", "\x4F", "\x5A"};
  for (short cp : {short(932), short(939)}) {
    SCOPED_TRACE(cp);
    CompoundBook b(cp);
    const char* const* syms = cp == 939 ? kEbcdic : nullptr;
    auto hits = [&](std::u16string_view q) {
      Result r = doSearch(b.book, b.session, q, 2, 0, 0xFF, syms);
      EXPECT_EQ(r.rc, 0);
      std::vector<int> t;
      if (r.handle) t = walk(b.book, r.handle), Vrk_Srchclose(b.book, r.handle);
      return t;
    };
    EXPECT_EQ(hits(u"(大学) & 本"), (std::vector<int>{1}));
    // Sequences and the split compound: the lines are read and matched.
    EXPECT_EQ(hits(u"東京 大学"), (std::vector<int>{1, 4}));
    EXPECT_EQ(hits(u"大学 病院"), (std::vector<int>{4}));
    EXPECT_EQ(hits(u"東京大学"), (std::vector<int>{1, 4}));
    EXPECT_EQ(hits(u"の 本"), (std::vector<int>{1}));
    EXPECT_EQ(hits(u"大学 & 本"), (std::vector<int>{1}));
    EXPECT_EQ(hits(u"本 | 病院"), (std::vector<int>{1, 4}));
    EXPECT_EQ(hits(u"大学 ! 本"), (std::vector<int>{3, 4}));
    // Full-width operators and parentheses fold to their ASCII forms.
    EXPECT_EQ(hits(u"（大学） ＆ 本"), (std::vector<int>{1}));
    // A symbol glued to the next word is no operator, and a bare word after
    // a parenthesised expression is a syntax error, as in every session.
    EXPECT_EQ(doSearch(b.book, b.session, u"(大学)&本", 2, 0, 0xFF, syms).rc, 12204);
  }
}

// A rare word of a large book, whose few runs the search keeps as pairs:
// a topic's title and text units, apart in the word's occurrence list, are
// summed into its rank (title 5, text 1 a unit); and the ranked hits of
// option 4 are located at the word's first unit in their record.
TEST(Search, RareWordOfALargeBookRanksByAllItsUnits) {
  std::vector<std::vector<std::string>> topics(400, {" plain words here", " and more of them"});
  topics[9] = {"ST Zircon", " plain words", " a zircon", " zircon"};       // topic 10: 5 + 2
  topics[14] = std::vector<std::string>(6, " zircon zircon");               // topic 15: 6 (a line is a unit)
  topics[19] = {" plain words here", "ST Zircon"};                         // topic 20: 5
  topics[29] = {" plain words here", " one zircon"};                       // topic 30: 1
  SearchBook b(writeBook("rare_large.boo", topics, 3));
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.hits(u"zircon", 2, 0), (std::vector<int>{10, 15, 20, 30}));
  EXPECT_EQ(b.hits(u"zircon", 2, 1), (std::vector<int>{10, 15, 20, 30}));
  EXPECT_EQ(b.hits(u"zircon", 4, 1), (std::vector<int>{10, 15, 20, 30}));
  Result r = doSearch(b.book, b.session, u"zircon", 4, 1);
  ASSERT_EQ(r.count, 4);
  std::vector<std::u16string> hitLines;
  for (short first = 1; Vrk_Nxtht(b.book, r.handle, first, 1) == 0; first = 0) {
    auto line = b.next();
    ASSERT_TRUE(line);
    hitLines.push_back(*line);
  }
  EXPECT_EQ(hitLines, (std::vector<std::u16string>{u"ST Zircon", u" zircon zircon", u"ST Zircon", u" one zircon"}));
  Vrk_Srchclose(b.book, r.handle);
}

namespace {

// Every observable of a search in topic order and in rank order: the hit
// count, the topics, each located hit line and its mask.
std::string searchTrace(const OpenedBook& b, std::u16string_view request, uint8_t option, uint8_t rank,
                        uint8_t focus = 0xFF) {
  Result r = doSearch(b.book, b.session, request, option, rank, focus);
  std::string out = std::to_string(r.rc);
  out += ' ';
  out += std::to_string(r.count);
  out += ':';
  if (!r.handle) return out;
  for (short first = 1; Vrk_Nxtht(b.book, r.handle, first, 1) == 0; first = 0) {
    out += ' ';
    out += std::to_string(Vrk_Qrytopic(b.book));
    VrkUnit buf[VRK_LINE_CELLS];
    if (Vrk_Getln(b.book, 0, buf, 0) == 0) out += '/', out += std::to_string(buf[0]);
    unsigned char mask[VRK_MASK_BYTES] = {};  // a mark value other than 0 leaves the other columns as they are
    if (Vrk_Htmsk(b.book, r.handle, mask, 1) == 0) {
      out.push_back('/');
      for (int i = 1; i <= mask[0]; ++i) out.push_back(mask[i] ? '1' : '0');
    }
  }
  Vrk_Srchclose(b.book, r.handle);
  return out;
}

std::vector<int> sortedTopics(SearchBook& b, std::u16string_view request) {
  std::vector<int> t = b.hits(request, 2, 0);
  std::sort(t.begin(), t.end());
  return t;
}

// A format-3 book of the given topics' lines, each topic keyed by the
// prefix and its number from 1.
bw::BookDescription formatThreeBook(const std::string& title, const std::string& keyPrefix,
                                    const std::vector<std::vector<std::string>>& topics) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=" + title));
  for (size_t t = 0; t < topics.size(); ++t) {
    bw::BookTopic bt;
    bt.lines.push_back(line(keyPrefix + std::to_string(t + 1)));
    for (const auto& l : topics[t]) bt.lines.push_back(line(l));
    d.topics.push_back(std::move(bt));
  }
  return d;
}

}  // namespace

// The lists a search decodes are kept for later searches of the book, and
// an AND verifies its left side only in the topics of its right side's
// words: a book of many small records searched in two orders (so that each
// request meets its lists decoded anew once and kept once) gives the same
// trace both times, and the operators' topics are the sets of their leaves'.
TEST(Search, KeptListsAndNarrowedOperandsKeepTheResults) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 240; ++t) {
    std::vector<std::string> lines;
    for (int l = 0; l < 6; ++l) {
      std::string text = " filler words";
      if ((t + l) % 3 == 0) text += " alpha";
      if (t % 7 == 0 && l == 4) text += " beta";
      if (t % 11 == 5 && l == 1) text += " beta gamma";
      if (t % 40 == 9 && l == 5) text += " gamma";
      lines.push_back(text);
    }
    if (t % 13 == 0) lines.push_back("ST Alpha title");
    topics.push_back(lines);
  }
  const bw::BookDescription d = formatThreeBook("Kept lists", "SHK", topics);
  bw::WriterLimits small;
  small.maxRecordBytes = 48;  // a few lines to a record: a topic's words lie in several records
  const std::string first = testing::TempDir() + "/kept_first.boo", second = testing::TempDir() + "/kept_second.boo";
  bw::writeBookFile(d, first, small);
  bw::writeBookFile(d, second, small);
  const std::u16string requests[] = {u"alpha & beta", u"beta & alpha", u"gamma & alpha & beta", u"alpha & beta gamma",
                                     u"beta gamma & alpha", u"alpha ! beta", u"beta | gamma", u"alpha",
                                     u"beta gamma", u"gam* & alp*", u"alpha & absent"};
  std::vector<std::string> traces[2];
  for (int pass = 0; pass < 2; ++pass) {
    SearchBook b(pass == 0 ? first : second);
    ASSERT_EQ(b.rc, 0);
    std::vector<std::string>& out = traces[pass];
    for (size_t k = 0; k < std::size(requests); ++k) {
      const std::u16string& q = requests[pass == 0 ? k : std::size(requests) - 1 - k];
      std::string all;
      for (uint8_t option : {2, 4})
        for (uint8_t rank : {0, 1}) all += searchTrace(b, q, option, rank) + "\n";
      out.push_back(all);
    }
    if (pass == 1) std::reverse(out.begin(), out.end());
  }
  for (size_t k = 0; k < std::size(requests); ++k)
    EXPECT_EQ(traces[0][k], traces[1][k]) << std::string(requests[k].begin(), requests[k].end());

  SearchBook b(first);
  ASSERT_EQ(b.rc, 0);
  auto both = [](std::vector<int> x, const std::vector<int>& y) {
    std::vector<int> out;
    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    return out;
  };
  const std::vector<int> alpha = sortedTopics(b, u"alpha"), beta = sortedTopics(b, u"beta"),
                         gamma = sortedTopics(b, u"gamma"), phrase = sortedTopics(b, u"beta gamma");
  ASSERT_FALSE(both(alpha, beta).empty());
  ASSERT_FALSE(both(alpha, phrase).empty());
  EXPECT_EQ(b.hits(u"alpha & beta", 2, 0), both(alpha, beta));
  EXPECT_EQ(b.hits(u"beta & alpha", 2, 0), both(alpha, beta));
  EXPECT_EQ(b.hits(u"gamma & alpha & beta", 2, 0), both(both(gamma, alpha), beta));
  EXPECT_EQ(b.hits(u"alpha & beta gamma", 2, 0), both(alpha, phrase));
  EXPECT_EQ(sortedTopics(b, u"alpha & beta"), both(alpha, beta));
  std::vector<int> ranked = b.hits(u"beta gamma & alpha", 2, 1);
  std::sort(ranked.begin(), ranked.end());
  EXPECT_EQ(ranked, both(alpha, phrase));
}

// An AND whose right side's lists were never read and are much longer than
// its left side's reads them first only in the left side's topics, and a
// second search keeps them whole: on a fresh copy of a book of small
// records, the first search of each request finds the topics of a plain
// check of the written lines, and the searches after it trace as it does,
// alone and as the operand of another AND.
TEST(Search, AndReadsALongRightSideInTheTopicsOfItsLeftSide) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 400; ++t) {
    std::vector<std::string> lines;
    for (int l = 0; l < 5; ++l) {
      std::string text = " filler";
      if (t % 4 != 1 && (t + l) % 2 == 0) text += " common";
      if (t % 9 == 2 && l == (t / 9) % 5) text += " rare";
      if (t % 27 == 11 && l == 3) text += " rare common";
      if (t % 5 == 0 && l == 2) text += " other";
      lines.push_back(text);
    }
    topics.push_back(lines);
  }
  // The book's last title line holds the right side's word: its unit is the
  // last of the titles' units.
  topics.push_back({"ST title common", " filler rare"});
  // The topics whose lines hold the words one after the other.
  auto plain = [&](const std::vector<std::string>& words) {
    std::set<int> out;
    for (size_t t = 0; t < topics.size(); ++t)
      for (const std::string& l : topics[t]) {
        std::vector<std::string> tokens;
        for (size_t at = 0, end; at < l.size(); at = end + 1) {
          end = l.find(' ', at);
          if (end == std::string::npos) end = l.size();
          if (end > at) tokens.push_back(l.substr(at, end - at));
        }
        for (size_t k = 0; k + words.size() <= tokens.size(); ++k)
          if (std::equal(words.begin(), words.end(), tokens.begin() + long(k))) out.insert(int(t) + 1);
      }
    return out;
  };
  auto both = [](const std::set<int>& a, const std::set<int>& b) {
    std::vector<int> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return std::set<int>(out.begin(), out.end());
  };
  const std::set<int> rare = plain({"rare"}), common = plain({"common"}), other = plain({"other"}),
                      sequence = plain({"rare", "common"});
  const struct Case {
    std::u16string request;
    std::set<int> topics;
  } cases[] = {
      {u"rare & common", both(rare, common)},
      {u"common & rare", both(rare, common)},
      {u"rare & common & other", both(both(rare, common), other)},
      {u"other & rare & common", both(both(rare, common), other)},
      {u"rare common & common", both(sequence, common)},
      {u"rar* & common", both(rare, common)},
      {u"rare & absent", {}},
  };
  ASSERT_FALSE(both(both(rare, common), other).empty());
  ASSERT_TRUE(both(rare, common).count(int(topics.size())));
  ASSERT_LT(both(sequence, common).size(), both(rare, common).size());
  const bw::BookDescription d = formatThreeBook("Rare and common", "SHA", topics);
  bw::WriterLimits small;
  small.maxRecordBytes = 40;  // a topic's lines lie in several records
  const std::string path = testing::TempDir() + "/and_narrowed_" + std::to_string(::getpid()) + ".boo";
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    for (uint8_t rank : {0, 1}) {
      // A copy is another file: nothing of the book is kept for it yet.
      const std::string traced = path + std::to_string(++copies), counted = path + std::to_string(++copies);
      bw::writeBookFile(d, traced, small);
      bw::writeBookFile(d, counted, small);
      std::string first;
      {
        SearchBook b(traced);
        ASSERT_EQ(b.rc, 0);
        first = searchTrace(b, c.request, 2, rank);
      }
      SearchBook b(counted);
      ASSERT_EQ(b.rc, 0);
      const std::vector<int> found = b.hits(c.request, 2, rank);
      EXPECT_EQ(std::set<int>(found.begin(), found.end()), c.topics) << "rank " << int(rank);
      // The second search keeps the lists whole, the third finds them kept.
      for (int round = 0; round < 2; ++round)
        EXPECT_EQ(searchTrace(b, c.request, 2, rank), first) << "round " << round << " rank " << int(rank);
      std::filesystem::remove(traced);
      std::filesystem::remove(counted);
    }
  }
}

// A whole-list search takes the records of a hit topic past its first hit
// record as they are, and an operator copies each kept topic's records from
// its operands: in topics of many small records, whose records lie across
// several bytes of the record set, the hit lines walked are every line of
// the words the result keeps, read back from the topics' own text.
TEST(Search, WholeListWalksEveryHitLineOfTopicsOfManyRecords) {
  bw::BookDescription d;
  d.format = 3;
  d.header.push_back(line("CTITLE=Many records"));
  for (int t = 1; t <= 70; ++t) {
    bw::BookTopic bt;
    bt.lines.push_back(line("SHM" + std::to_string(t)));
    for (int l = 0; l < 1 + (t * 5) % 17; ++l) {
      std::string text = " filler words";
      if ((t * 3 + l * 7) % 5 == 0) text += " alpha";
      if ((t + 2 * l) % 6 == 1) text += " beta";
      bt.lines.push_back(line(text));
    }
    d.topics.push_back(std::move(bt));
  }
  bw::WriterLimits small;
  small.maxRecordBytes = 40;  // two lines or so to a record
  const std::string path = testing::TempDir() + "/many_records.boo";
  bw::writeBookFile(d, path, small);
  SearchBook b(path);
  ASSERT_EQ(b.rc, 0);

  using Lines = std::map<int, std::vector<int>>;  // hit lines by topic
  Lines alpha, beta;
  for (short t = 1; t <= 70; ++t) {
    ASSERT_EQ(Vrk_Loctopic(b.book, t), 0);
    while (auto l = b.next()) {
      const int at = Vrk_Qryline(b.book);
      if (l->find(u" alpha") != std::u16string::npos) alpha[t].push_back(at);
      if (l->find(u" beta") != std::u16string::npos) beta[t].push_back(at);
    }
  }
  auto walked = [&](std::u16string_view request) {
    Lines out;
    Result r = doSearch(b.book, b.session, request, 2, 0);
    EXPECT_EQ(r.rc, 0);
    if (!r.handle) return out;
    for (short first = 1; Vrk_Nxtht(b.book, r.handle, first, 0) == 0; first = 0) {
      std::vector<int>& lines = out[Vrk_Qrytopic(b.book)];
      while (Vrk_Nxthl(b.book, r.handle, 1) == 0) lines.push_back(Vrk_Qryline(b.book));
    }
    EXPECT_EQ(int(out.size()), r.count);
    Vrk_Srchclose(b.book, r.handle);
    return out;
  };
  // The topics of either side or both, with the lines of each side kept.
  auto combine = [&](bool needA, bool needB, bool noB) {
    Lines out;
    for (int t = 1; t <= 70; ++t) {
      const bool a = alpha.count(t) > 0, c = beta.count(t) > 0;
      if ((needA && !a) || (needB && !c) || (noB && c) || (!a && !c)) continue;
      std::vector<int> lines = a ? alpha[t] : std::vector<int>{};
      if (!noB && c) lines.insert(lines.end(), beta[t].begin(), beta[t].end());
      std::sort(lines.begin(), lines.end());
      lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
      out[t] = lines;
    }
    return out;
  };
  ASSERT_GT(alpha.size(), 20u);
  ASSERT_GT(beta.size(), 20u);
  EXPECT_EQ(walked(u"alpha"), alpha);
  EXPECT_EQ(walked(u"beta"), beta);
  EXPECT_EQ(walked(u"alpha & beta"), combine(true, true, false));
  EXPECT_EQ(walked(u"alpha | beta"), combine(false, false, false));
  EXPECT_EQ(walked(u"alpha ! beta"), combine(true, false, true));
  const Lines betaOnly = walked(u"beta ! alpha");
  for (const auto& [t, lines] : betaOnly) {
    EXPECT_EQ(alpha.count(t), 0u) << t;
    EXPECT_EQ(lines, beta[t]) << t;
  }
  EXPECT_FALSE(betaOnly.empty());
}

// A book's first search judges its candidate records one at a time by the
// first byte of each line, reads a word's list only for its records and
// leaves the lines' starts unread; a later search reads the starts once for
// the book and keeps the lists. Either way, a word on a control line, or as
// a line's first word, is no hit, and the focus admits only its line types:
// each search's topics are those of the written lines, in fresh books (a
// first search each) and again in the same book.
TEST(Search, FirstAndLaterSearchesJudgeLinesAlike) {
  // Topic kinds by t % 6: alpha in text; on a control line only; as a
  // control line's first word only; on a title only; in text and on a
  // control line; none. "beta" (in every third topic's text) and "gamma"
  // (in every title) keep the topics' words varied.
  constexpr int kTopics = 400;  // records on many pages
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= kTopics; ++t) {
    std::vector<std::string> lines;
    if (t % 6 == 3 || t % 3 == 0) lines.push_back("ST Gamma " + std::string(t % 6 == 3 ? "alpha" : "title"));
    for (int l = 0; l < 5; ++l) {
      std::string text = " filler words";
      if ((t % 6 == 0 || t % 6 == 4) && (l == t % 5 || l == (t + 2) % 5)) text += " alpha";
      if (t % 3 == 1 && l == 2) text += " beta";
      lines.push_back(text);
    }
    if (t % 6 == 1 || t % 6 == 4) lines.insert(lines.begin() + 1, "NOTE alpha remark");
    if (t % 6 == 2) lines.insert(lines.begin() + 2, "alpha remark");
    topics.push_back(lines);
  }
  auto expected = [&](uint8_t focus) {
    std::vector<int> out;
    for (int t = 1; t <= kTopics; ++t) {
      const bool text = t % 6 == 0 || t % 6 == 4, title = t % 6 == 3;
      if ((text && (focus & 8)) || (title && (focus & 4))) out.push_back(t);
    }
    return out;
  };
  const bw::BookDescription d = formatThreeBook("First search", "SHF", topics);
  bw::WriterLimits small;
  small.maxRecordBytes = 60;  // a few lines to a record
  int fresh = 0;
  auto freshBook = [&] {
    const std::string path = testing::TempDir() + "/first_search_" + std::to_string(getpid()) + "_" +
                             std::to_string(++fresh) + ".boo";
    bw::writeBookFile(d, path, small);
    return path;
  };
  for (uint8_t focus : {uint8_t(0xFF), uint8_t(8), uint8_t(4)}) {
    SCOPED_TRACE(int(focus));
    const std::vector<int> want = expected(focus);
    ASSERT_FALSE(want.empty());
    // The same request thrice in one book: first, the one that reads the
    // line starts, and one that uses them.
    {
      const std::string path = freshBook();
      SearchBook b(path);
      ASSERT_EQ(b.rc, 0);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.hits(u"alpha", 2, 0, focus), want) << k;
      std::filesystem::remove(path);
    }
    // Operators as a book's first search, and ranked after an unranked one.
    const std::u16string beta[] = {u"alpha | beta", u"alpha ! beta"};
    for (const std::u16string& q : beta) {
      const std::string path = freshBook();
      SearchBook b(path);
      ASSERT_EQ(b.rc, 0);
      const std::vector<int> first = b.hits(q, 2, 0, focus);
      std::vector<int> ranked = b.hits(q, 4, 1, focus);
      std::sort(ranked.begin(), ranked.end());
      EXPECT_EQ(ranked, first);
      std::vector<int> betaTopics;
      for (int t = 1; t <= kTopics; ++t)
        if (t % 3 == 1 && (focus & 8)) betaTopics.push_back(t);
      std::vector<int> both;
      if (q == u"alpha | beta")
        std::set_union(want.begin(), want.end(), betaTopics.begin(), betaTopics.end(), std::back_inserter(both));
      else
        std::set_difference(want.begin(), want.end(), betaTopics.begin(), betaTopics.end(), std::back_inserter(both));
      EXPECT_EQ(first, both) << std::string(q.begin(), q.end());
      std::filesystem::remove(path);
    }
  }
  // Located hit lines and masks, ranked and not, the same in a book's first
  // search as in a later one.
  const std::string path = freshBook(), other = freshBook();
  std::string traces[2];
  for (int pass = 0; pass < 2; ++pass) {
    SearchBook b(pass == 0 ? path : other);
    ASSERT_EQ(b.rc, 0);
    if (pass == 1) searchTrace(b, u"alpha", 2, 0), searchTrace(b, u"alpha", 4, 1);
    for (uint8_t option : {2, 4})
      for (uint8_t rank : {0, 1}) traces[pass] += searchTrace(b, u"alpha", option, rank) + "\n";
  }
  EXPECT_EQ(traces[0], traces[1]);
  std::filesystem::remove(path);
  std::filesystem::remove(other);
}

// A lone wildcard takes any word, three-byte ones too: the only matches
// lie on an "SI" and an "ST" line made of three-byte words alone (a low
// limit on two-byte codes), found under each focus that admits them, on a
// book's first search, on the same request again and after a reopen, as in
// the same book written with two-byte codes only; and the hit-line walk
// finds that line.
TEST(Search, LoneWildcardsFindLinesOfThreeByteWords) {
  const bw::BookDescription d = formatThreeBook(
      "Wildcards", "SHW", {{" apple banana", "SI xenon yak zulu"}, {"ST alpha beta gamma", " plain words"},
                           {" gamma alpha", " apple xenon"}});
  struct Case {
    std::u16string request;
    uint8_t focus;
    std::vector<int> topics;
    std::u16string line;  // the hit line
  } cases[] = {
      {u"xenon *", 0xFF, {1}, u"SI xenon yak zulu"},       {u"xenon *", 2, {1}, u"SI xenon yak zulu"},
      {u"xenon *", 0xC, {}, u""},                          {u"* zulu", 0xFF, {1}, u"SI xenon yak zulu"},
      {u"alpha * gamma", 0xFF, {2}, u"ST alpha beta gamma"}, {u"alpha * gamma", 4, {2}, u"ST alpha beta gamma"},
      {u"alpha * gamma", 0xA, {}, u""},
  };
  int fresh = 0;
  for (int twoByteCodes : {0, 4})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.request.begin(), c.request.end()) + " focus " + std::to_string(c.focus) +
                   ", two-byte codes " + std::to_string(twoByteCodes));
      bw::WriterLimits limits;
      limits.maxTwoByteCodes = twoByteCodes;
      const std::string path = testing::TempDir() + "/lone_wildcard_" + std::to_string(getpid()) + "_" +
                               std::to_string(++fresh) + ".boo";
      bw::writeBookFile(d, path, limits);
      // Settled, so that the reopen takes what the first open kept.
      std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
      waitForChangeToSettle(path);
      for (int open = 0; open < 2; ++open) {
        SearchBook b(path);
        ASSERT_EQ(b.rc, 0);
        for (int k = 0; k < 2; ++k)
          for (uint8_t rank : {0, 1}) EXPECT_EQ(b.hits(c.request, 2, rank, c.focus), c.topics) << open << k;
        if (c.topics.empty()) continue;
        Result r = doSearch(b.book, b.session, c.request, 2, 0, c.focus);
        ASSERT_EQ(Vrk_Nxtht(b.book, r.handle, 1, 0), 0);
        ASSERT_EQ(Vrk_Nxthl(b.book, r.handle, 1), 0);
        ASSERT_EQ(Vrk_Setln(b.book, short(Vrk_Qryline(b.book) - 1)), 0);  // the line the walk read
        EXPECT_EQ(b.next(), c.line);
        Vrk_Srchclose(b.book, r.handle);
      }
      std::filesystem::remove(path);
    }
}

// A word of a line-type group ("st..." words are "ST" words) makes the
// line it begins a line of that type, and as that first word it is no hit,
// although its units list it there; after a line's first word it is a hit.
// The same in a book's first search, in later ones and as an operand.
TEST(Search, LineTypeWordsAreNoHitsAsFirstWords) {
  // Topic kinds by t % 4: "stalk" in a text line; only as the first word of
  // its line; as that line's first word and again after it; none.
  constexpr int kTopics = 120;
  std::vector<std::vector<std::string>> topics;
  std::vector<int> want;
  for (int t = 1; t <= kTopics; ++t) {
    std::vector<std::string> lines{" filler words", " more filler"};
    if (t % 4 == 1) lines.push_back(" filler stalk");
    if (t % 4 == 2) lines.push_back("stalk remark");
    if (t % 4 == 3) lines.push_back("stalk green stalk");
    topics.push_back(lines);
    if (t % 4 == 1 || t % 4 == 3) want.push_back(t);
  }
  const bw::BookDescription d = formatThreeBook("Line types", "SHL", topics);
  const std::string path = testing::TempDir() + "/line_type_words_" + std::to_string(getpid()) + ".boo";
  bw::writeBookFile(d, path);
  for (const std::u16string request : {u"stalk", u"stalk & filler"}) {
    SCOPED_TRACE(std::string(request.begin(), request.end()));
    SearchBook b(path);
    ASSERT_EQ(b.rc, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.hits(request, 2, 0), want) << k;
    std::vector<int> ranked = b.hits(request, 4, 1);
    std::sort(ranked.begin(), ranked.end());
    EXPECT_EQ(ranked, want);
  }
  std::filesystem::remove(path);
}

// Sequences in a format-3 book of small records, found the same on a
// record's first reading, when its lines' units are kept and when the look
// starts at the line of the first word: sequences across line and record
// ends, repeated words, sentence ends between and after the words, title
// lines among the text. Each search is compared with a plain check of the
// written lines: the words of a sequence follow one another, punctuation
// between them, and a text line goes on onto the next text line only.
TEST(Search, SequencesFoundFromTheLineOfTheirFirstWord) {
  const std::vector<std::string> vocabulary = {"north", "North", "star", "STAR", "sea", "the", "wind",
                                               ".",     "?",     "!",    ",",    "north.", "star!"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::vector<std::string>> topics;
  for (int t = 0; t < 90; ++t) {
    std::vector<std::string> lines;
    const int count = 3 + int(next(10));
    for (int l = 0; l < count; ++l) {
      std::string text = next(8) == 0 ? "ST" : "";
      const int words = int(next(7));
      for (int w = 0; w < words; ++w) text += " " + vocabulary[next(uint32_t(vocabulary.size()))];
      if (text.empty()) text = " sea";
      lines.push_back(text);
    }
    topics.push_back(lines);
  }
  const bw::BookDescription d = formatThreeBook("Sequences", "SHQ", topics);
  // A few lines to a record, so that sequences cross record ends, and
  // records as large as they come, so that a record's look starts late.
  for (int recordBytes : {40, 4092}) {
    SCOPED_TRACE(recordBytes);
    bw::WriterLimits small;
    small.maxRecordBytes = recordBytes;
    const std::string path = testing::TempDir() + "/sequence_lines" + std::to_string(recordBytes) + ".boo";
    bw::writeBookFile(d, path, small);

    // The plain check: each line's words, lower-cased, punctuation left out.
    struct Line {
      bool text = false;
      std::vector<std::string> words;
    };
    auto wordsOf = [](const std::string& l) {
      Line out;
      out.text = l.rfind("ST", 0) != 0;
      std::string w;
      for (char c : l.substr(out.text ? 0 : 2) + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          w += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
          out.words.push_back(w);
          w.clear();
        }
      }
      return out;
    };
    auto plainHits = [&](const std::vector<std::string>& sequence) {
      std::vector<int> hits;
      for (size_t t = 0; t < topics.size(); ++t) {
        bool hit = false;
        for (size_t l = 0; l < topics[t].size() && !hit; ++l) {
          const Line here = wordsOf(topics[t][l]);
          std::vector<std::string> words = here.words;
          if (here.text && l + 1 < topics[t].size()) {
            const Line after = wordsOf(topics[t][l + 1]);
            if (after.text) words.insert(words.end(), after.words.begin(), after.words.end());
          }
          for (size_t s = 0; s < here.words.size() && !hit; ++s)
            hit = s + sequence.size() <= words.size() &&
                std::equal(sequence.begin(), sequence.end(), words.begin() + long(s));
        }
        if (hit) hits.push_back(int(t) + 1);
      }
      return hits;
    };
    const std::vector<std::pair<std::u16string, std::vector<std::string>>> requests = {
        {u"north star", {"north", "star"}},          {u"star north", {"star", "north"}},
        {u"north north", {"north", "north"}},        {u"star sea star", {"star", "sea", "star"}},
        {u"the north star", {"the", "north", "star"}}, {u"wind wind wind", {"wind", "wind", "wind"}},
    };
    SearchBook b(path);
    ASSERT_EQ(b.rc, 0);
    int copies = 0;
    for (const auto& [request, words] : requests) {
      SCOPED_TRACE(std::string(request.begin(), request.end()));
      const std::vector<int> expected = plainHits(words);
      for (uint8_t rank : {0, 1}) {
        // The hits, lines and marks of a first reading, on a copy of the
        // book no search has read yet.
        const std::string copy = path + std::to_string(++copies);
        bw::writeBookFile(d, copy, small);
        SearchBook fresh(copy);
        ASSERT_EQ(fresh.rc, 0);
        const std::string first = searchTrace(fresh, request, 2, rank);
        // The first search reads each record once; the second keeps its
        // lines' units and starts there, as do the later ones.
        for (int round = 0; round < 3; ++round) {
          std::vector<int> found = b.hits(request, 2, rank);
          std::sort(found.begin(), found.end());
          EXPECT_EQ(found, expected) << "round " << round << " rank " << int(rank);
          EXPECT_EQ(searchTrace(b, request, 2, rank), first) << "round " << round << " rank " << int(rank);
        }
      }
    }
    EXPECT_FALSE(plainHits({"north", "star"}).empty());
    EXPECT_FALSE(plainHits({"star", "sea", "star"}).empty());

    // Exact case, wider distances, titles or text only, several sequences
    // in one request, wildcards: the searches that start at the line of the
    // first word trace as a first reading does.
    struct Case {
      std::u16string request;
      uint8_t option, focus;
    };
    const Case cases[] = {
        {u"north star", 1, 0xFF},           {u"North STAR", 1, 0xFF},
        {u"north star", 3, 0xFF},           {u"north star", 4, 0xFF},
        {u"north star", 2, 4},              {u"north star", 2, 8},
        {u"star north", 2, 4},              {u"the north star", 3, 8},
        {u"north star, sea wind", 2, 0xFF}, {u"sea wind, north star", 1, 0xFF},
        {u"north st*", 2, 0xFF},            {u"north *", 2, 0xFF},
    };
    size_t withHits = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.request.begin(), c.request.end()) + " option " + std::to_string(c.option) +
                   " focus " + std::to_string(c.focus));
      for (uint8_t rank : {0, 1}) {
        // A copy is another file: nothing of the book is kept for it yet.
        const std::string copy = path + std::to_string(++copies);
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        std::string first;
        {
          SearchBook fresh(copy);
          ASSERT_EQ(fresh.rc, 0);
          first = searchTrace(fresh, c.request, c.option, rank, c.focus);
        }
        std::filesystem::remove(copy);
        withHits += first.find(": ") != std::string::npos;
        for (int round = 0; round < 3; ++round)
          EXPECT_EQ(searchTrace(b, c.request, c.option, rank, c.focus), first)
              << "round " << round << " rank " << int(rank);
      }
    }
    // Nearly every case finds topics: the traces compared are not empty.
    EXPECT_GE(withHits, 2 * std::size(cases) - 4);
  }
}

// A format-3 book whose unit table is damaged in one column: its text or
// "ST" column lowered or raised over a run of rows, each row still
// ascending and each record's units still counting up to the next row's,
// or one row raised past the rows after it, so that the column goes back
// there. A sequence is found alike on a record's first reading, when its
// lines' units are kept and after a reopen, and with a lowered text column
// as in the book without the damage. The first word of a sequence lies on
// lines one, two and more apart, after sentence ends and not, in titles
// and in text.
TEST(Search, SequencesAlikeOverAShiftedUnitColumn) {
  std::vector<std::vector<std::string>> topics;
  for (int t = 0; t < 400; ++t) {
    // From topic 300 on, titles too.
    switch (t < 300 ? t % 4 : 4 + t % 8) {
      case 0: topics.push_back({" north star", " calm sea", " north wind", " quiet", " the end"}); break;
      case 1: topics.push_back({" north star", " north wind", " north sea", " north", " the end"}); break;
      case 2: topics.push_back({" the sea. north star", " north wind. north", " calm", " the end"}); break;
      case 3: topics.push_back({" north wind", " calm sea", " star north", " the end"}); break;
      case 4: topics.push_back({"ST calm", " quiet", " calm sea", " the end"}); break;
      case 5: topics.push_back({" quiet", "ST north star", " calm", " north wind", " the end"}); break;
      case 6: topics.push_back({"ST calm sea", " north wind", " the end"}); break;
      case 7: topics.push_back({"ST north wind", " star north", " calm", "ST north star", " north", " the end"}); break;
      case 8: topics.push_back({"ST north star", " calm sea", " north wind", "ST north", " the end"}); break;
      case 9: topics.push_back({" north wind", "ST calm", " calm sea", "ST north star", " the end"}); break;
      case 10: topics.push_back({"ST north wind", " star north", "ST quiet", " north star", " the end"}); break;
      default: topics.push_back({" north", "ST star north", " calm sea", "ST north", " star", " the end"}); break;
    }
    // Lines enough after the hits for a shift of a few lines.
    topics.back().insert(topics.back().end(), 5, " calm");
  }
  const std::string path = testing::TempDir() + "/shifted-units.boo";
  bw::writeBookFile(formatThreeBook("Shifted", "SHS", topics), path);
  const std::vector<uint8_t> good = readAll(path);
  const UnitColumns column{good};
  using Column = UnitColumns::Column;
  struct Case {
    const char* name;
    Column col;
    uint32_t first, rows;
    int by;  // added to each row's start in the column
  } const cases[] = {
      {"text lowered by 1 over 40 rows", Column::kText, 100, 40, -1},
      {"text lowered by 2 over 20 rows", Column::kText, 30, 20, -2},
      {"text lowered by 2 over 60 rows", Column::kText, 180, 60, -2},
      {"text raised by 1 over 40 rows", Column::kText, 100, 40, 1},
      {"text raised by 2 over 60 rows", Column::kText, 180, 60, 2},
      {"text lowered by 4 over 30 rows", Column::kText, 200, 30, -4},
      {"a text row raised", Column::kText, 330, 1, 4000},
      {"ST lowered by 2 over 50 rows", Column::kST, 320, 50, -2},
      {"an ST row raised", Column::kST, 340, 1, 500},
  };
  struct Request {
    std::u16string text;
    uint8_t option, rank;
  } const requests[] = {{u"north star", 2, 0}, {u"north star", 2, 1}, {u"north star", 3, 0},
                        {u"north wind", 1, 0}, {u"north wind", 2, 1}, {u"star north", 4, 0}};
  SearchBook intact(path);
  ASSERT_EQ(intact.rc, 0);
  // Whether each topic is one record.
  std::vector<bool> oneRecord(topics.size() + 1);
  for (size_t t = 1; t < topics.size(); ++t) {
    VrkPosition at{}, next{};
    ASSERT_EQ(Vrk_Loctopic(intact.book, short(t)), 0);
    ASSERT_EQ(Vrk_Savpos(intact.book, &at), 0);
    ASSERT_EQ(Vrk_Loctopic(intact.book, short(t + 1)), 0);
    ASSERT_EQ(Vrk_Savpos(intact.book, &next), 0);
    oneRecord[t] = next.record == at.record + 1;
  }
  ASSERT_GT(std::count(oneRecord.begin(), oneRecord.end(), true), 300);
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    for (uint32_t r = c.first; r < c.first + c.rows; ++r) {
      const size_t at = column.entry(r, c.col);
      UnitColumns::put32(bytes, at, uint32_t(int64_t(column.get32(at)) + c.by));
    }
    for (const Request& q : requests) {
      SCOPED_TRACE(std::string(q.text.begin(), q.text.end()) + " option " + std::to_string(q.option) + " rank " +
                   std::to_string(q.rank));
      // A new file each: nothing of it is kept yet.
      const std::string copy = writeTemp("shifted-units" + std::to_string(getpid()) + "_" + std::to_string(++copies) + ".boo", bytes);
      std::vector<int> first;
      {
        SearchBook b(copy);
        ASSERT_EQ(b.rc, 0);
        first = b.hits(q.text, q.option, q.rank);
        for (int round = 1; round < 3; ++round) EXPECT_EQ(b.hits(q.text, q.option, q.rank), first) << "round " << round;
      }
      SearchBook reopened(copy);
      ASSERT_EQ(reopened.rc, 0);
      EXPECT_EQ(reopened.hits(q.text, q.option, q.rank), first) << "after a reopen";
      std::filesystem::remove(copy);
      // A lowered text column gives the next record only the units of a
      // record's last lines, which hold no hits where a topic is one
      // record: the topics are the book's (ranked by units, in another
      // order) but for those a page's end cut in two. A raised one gives the
      // record before a topic's first words, a lowered "ST" column the next
      // record a topic's last title.
      if (c.col == Column::kText && c.by < 0) {
        std::vector<int> want = intact.hits(q.text, q.option, q.rank);
        ASSERT_FALSE(want.empty());
        for (std::vector<int>* topics : {&want, &first}) {
          std::sort(topics->begin(), topics->end());
          std::erase_if(*topics, [&](int t) { return !oneRecord[size_t(t)]; });
        }
        EXPECT_EQ(first, want);
      }
    }
  }
  std::filesystem::remove(path);
}

namespace {

// The records of a book in order, each as the places of its lines' length
// bytes: the text pages follow one another from the first.
std::vector<std::vector<size_t>> textRecords(const std::vector<uint8_t>& bytes) {
  auto u16at = [&](size_t at) { return size_t(bytes.at(at)) << 8 | bytes.at(at + 1); };
  // A length: one byte below 0xF0, else (first - 0xF0) * 256 + second.
  auto length = [&](size_t& at) {
    const size_t v = bytes.at(at++);
    return v < 0xF0 ? v : (v - 0xF0) << 8 | bytes.at(at++);
  };
  const size_t first = u16at(0);  // the container's first page holds the header
  const size_t header = first * 4096, textPages = u16at(header + 0x38);
  std::vector<std::vector<size_t>> records;
  for (size_t k = 0; k < textPages; ++k) {
    const size_t page = (first + u16at(header + 0x3A) + k - 1) * 4096;
    for (size_t at = page + 4; at < page + u16at(page + 2);) {
      const size_t end = length(at) + at;
      records.emplace_back();
      for (size_t line = at; line < end; line += length(line)) records.back().push_back(line);
      at = end;
    }
  }
  return records;
}

}  // namespace

// "lambda mu" from the last line of one record into the first line of the
// next, in records of the writer's default size: found whichever record
// holds the rarer word, and when the later record holds both words, with
// the break inside one byte of the record set (records 4 and 5), between
// two bytes (records 7 and 8) and between two of the eight-byte words the
// set is read in (records 63 and 64); two topics alike, so that two breaks
// also lie in one word of the set; formats 2 and 3, ranked and in topic
// order, a file's first search and a later one.
TEST(Search, SequencesAcrossARecordBreak) {
  struct Case {
    const char* name;
    std::string before;               // a line ahead of the break's records
    std::vector<std::string> after;  // lines after "mu"'s line
  };
  constexpr size_t kFillerWords = 120;  // a line of at most 255 characters
  const std::string filler = [] {
    std::string s;
    for (size_t i = 0; i < kFillerWords; ++i) s += " k";
    return s;
  }();
  const Case cases[] = {
      {"rarer word before the break", filler, {filler, filler, filler, filler, filler, " mu"}},
      {"rarer word after the break", " lambda" + filler, {}},
      {"both words in the later record", filler, {" k lambda k"}},
  };
  int copies = 0;
  for (const Case& c : cases) {
    for (uint32_t breakAfter : {4u, 7u, 63u}) {
      // `pad` words ahead of "lambda": as many as leave its line the last
      // one of record `breakAfter`.
      size_t lambdaLine = 0;
      auto book = [&](size_t pad, int format) {
        bw::BookDescription d;
        d.format = format;
        d.header.push_back(line("CTITLE=Record break"));
        bw::BookTopic t;
        t.lines.push_back(line("SHT1"));
        t.lines.push_back(line(c.before));
        for (; pad > kFillerWords; pad -= kFillerWords) t.lines.push_back(line(filler));
        t.lines.push_back(line(filler.substr(0, pad * 2) + " lambda"));
        lambdaLine = 2 + t.lines.size() - 1;  // after "LANGUS" and the title
        t.lines.push_back(line(" mu" + filler.substr(0, 100)));
        for (const auto& l : c.after) t.lines.push_back(line(l));
        d.topics.push_back(t);
        t.lines[0] = line("SHT2");
        d.topics.push_back(std::move(t));
        return bw::writeBook(d);
      };
      auto recordOf = [&](const std::vector<uint8_t>& bytes, size_t lineAt) {
        uint32_t r = 0;
        for (const auto& lines : textRecords(bytes)) {
          ++r;
          if (lineAt < lines.size()) return r;
          lineAt -= lines.size();
        }
        return r + 1;
      };
      size_t lo = 0, hi = 4096 * breakAfter;
      while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        const std::vector<uint8_t> tried = book(mid, 2);
        if (recordOf(tried, lambdaLine) <= breakAfter) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      for (int format : {2, 3}) {
        SCOPED_TRACE(std::string(c.name) + ", break after record " + std::to_string(breakAfter) + ", format " +
                     std::to_string(format));
        const std::vector<uint8_t> bytes = book(lo, format);
        ASSERT_EQ(recordOf(bytes, lambdaLine), breakAfter);
        ASSERT_EQ(recordOf(bytes, lambdaLine + 1), breakAfter + 1);
        for (uint8_t rank : {0, 1}) {
          // A new file: its first search reads what no search read before.
          const std::string path = writeTemp("record_break_" + std::to_string(::getpid()) + "_" +
                                                 std::to_string(++copies) + ".boo", bytes);
          {
            SearchBook b(path);
            ASSERT_EQ(b.rc, 0);
            for (int round = 0; round < 2; ++round)
              EXPECT_EQ(b.hits(u"lambda mu", 2, rank), (std::vector<int>{1, 2})) << "rank " << int(rank) << " round " << round;
          }
          std::filesystem::remove(path);
        }
      }
    }
  }
}

namespace {

// A record holding two sequences on different lines, and the topic's next
// record damaged at its first line, which the look reads after a line of
// interest: the searches of "north star , sea wind" (rank 0 or 1) on it.
struct DamagedAfterSequences {
  std::string path;
  std::unique_ptr<SearchBook> b;
  explicit DamagedAfterSequences(const std::string& name) {
    const bw::BookDescription d =
        formatThreeBook("Groups", "SHG", {{" calm water"}, {" north star", " sea wind", " calm end of the topic"}});
    bw::WriterLimits limits;
    limits.maxRecordBytes = 12;  // the key line and the two sequences, then the last line
    std::vector<uint8_t> bytes = bw::writeBook(d, limits);
    const auto records = textRecords(bytes);
    EXPECT_GE(records.size(), 2u);
    if (records.size() < 2) return;
    EXPECT_EQ(records[records.size() - 2].size(), 3u);
    EXPECT_EQ(records.back().size(), 1u);
    bytes[records.back().front()] = 0xEF;  // a line running past its record
    path = writeTemp(name + "_" + std::to_string(::getpid()) + ".boo", bytes);
    b = std::make_unique<SearchBook>(path);
  }
  ~DamagedAfterSequences() {
    b.reset();
    if (!path.empty()) std::filesystem::remove(path);
  }
  std::pair<int, int> search(uint8_t rank) {
    Result r = doSearch(b->book, b->session, u"north star , sea wind", 2, rank);
    if (r.handle) Vrk_Srchclose(b->book, r.handle);
    return std::pair<int, int>(r.rc, r.count);
  }
};

}  // namespace

// A ranked request reads a record's lines on until every group is found.
// The first search reads the record from its start and meets the damage;
// the later ones begin at the line of the first sequence (its units kept
// by then), which settles an unranked search, the damage unread, but not a
// ranked one: that reads on into the damage every time. An unranked first
// search, which reads only its terms' records of their lists, still notes
// the records it reads for the next search.
TEST(Search, RankedGroupsOnDifferentLinesAreAllSought) {
  struct Step {
    uint8_t rank;
    std::pair<int, int> result;  // code and hit count
  };
  const std::pair<int, int> damage{-12019, 0}, settled{0, 1};
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"ranked_groups", {{0, damage}, {1, damage}, {0, settled}, {1, damage}, {0, settled}, {1, damage}, {0, settled}}},
      {"unranked_again", {{0, damage}, {0, settled}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedAfterSequences book(c.name);
    ASSERT_TRUE(book.b);
    ASSERT_EQ(book.b->rc, 0);
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(book.search(c.steps[i].rank), c.steps[i].result) << i;
    testing::internal::GetCapturedStderr();
  }
}

namespace {

// A search and both walks over its hits, with every return code: the
// topics and first lines of an unlocated walk, then searchTrace's located
// walk.
std::string walkTrace(const OpenedBook& b, std::u16string_view request, uint8_t rank) {
  Result r = doSearch(b.book, b.session, request, 2, rank);
  std::string out = std::to_string(r.rc) + ' ' + std::to_string(r.count) + ':';
  if (r.handle) {
    short rc = 0;
    for (short first = 1; (rc = Vrk_Nxtht(b.book, r.handle, first, 0)) == 0; first = 0) {
      out += ' ' + std::to_string(Vrk_Qrytopic(b.book));
      VrkUnit buf[VRK_LINE_CELLS];
      const short got = Vrk_Getln(b.book, 0, buf, 0);
      out += '/' + std::to_string(got);
      if (got == 0) out += '/' + std::to_string(buf[0]);
    }
    out += " end " + std::to_string(rc);
    Vrk_Srchclose(b.book, r.handle);
  }
  return out + " | " + searchTrace(b, request, 2, rank);
}

// Topics of many small records across many pages, the hits late in their
// topics (often pages after the topic's first record), candidates several
// to a page and a page apart; and the same book damaged: the last record
// of every other text page runs past its page.
struct WalkBooks {
  std::vector<uint8_t> sound, damaged;
};

WalkBooks walkBooks() {
  std::vector<std::vector<std::string>> topics;
  for (int t = 1; t <= 1200; ++t) {
    std::vector<std::string> lines(size_t(1 + (t * 7) % 23), " filler words here");
    if (t % 5 == 2) lines.back() = " a comet passes";
    if (t % 3 == 0) lines[lines.size() / 2] = " the north star shines";
    if (t % 4 == 1) lines.front() = " north wind";
    if (t % 11 == 5) lines.back() = " quasar and comet north";
    if (t % 97 == 13) lines.back() = " nebula far north star";  // pages apart
    topics.push_back(lines);
  }
  const bw::BookDescription d = formatThreeBook("Walks", "SHW", topics);
  bw::WriterLimits small;
  small.maxRecordBytes = 50;  // a line or two to a record
  WalkBooks books;
  books.sound = bw::writeBook(d, small);
  std::vector<uint8_t>& damaged = books.damaged = books.sound;
  auto u16at = [&](size_t at) { return size_t(damaged.at(at)) << 8 | damaged.at(at + 1); };
  const size_t header = u16at(0) * 4096, textPages = u16at(header + 0x38);
  EXPECT_GE(textPages, 12u);
  for (size_t k = 1; k < textPages; k += 2) {
    const size_t page = (u16at(0) + u16at(header + 0x3A) + k - 1) * 4096, used = u16at(page + 2);
    size_t last = 0;
    for (size_t at = page + 4; at < page + used;) {
      last = at;
      const size_t v = damaged.at(at++);
      at += v < 0xF0 ? v : ((v - 0xF0) << 8 | damaged.at(at)) + 1;
    }
    damaged.at(last) = 0xFF, damaged.at(last + 1) = 0xFF;
  }
  return books;
}

}  // namespace

// A search whose candidates lie on a damaged page fails; one whose hit
// topics start there fails when their lines are read. Every walk of a
// book's first search is that of a later one, in the sound book and in
// the damaged one.
TEST(Search, FirstSearchesWalkTheirHitsAsLaterOnes) {
  const WalkBooks walk = walkBooks();
  const std::vector<uint8_t>& sound = walk.sound;
  const std::vector<uint8_t>& damaged = walk.damaged;

  const std::u16string requests[] = {u"comet",         u"quasar",        u"north star",   u"comet & north",
                                     u"comet ! north", u"comet | quasar", u"north",        u"filler",
                                     u"nebula",        u"nebula far",    u"nebula ! comet"};
  int copies = 0;
  const std::vector<uint8_t>* const books[] = {&sound, &damaged};
  for (const std::vector<uint8_t>* bytes : books) {
    SCOPED_TRACE(bytes == &sound ? "sound" : "damaged");
    auto copy = [&] {
      return writeTemp("first_walks_" + std::to_string(::getpid()) + "_" + std::to_string(++copies) + ".boo", *bytes);
    };
    const std::string laterPath = copy();
    SearchBook later(laterPath);
    ASSERT_EQ(later.rc, 0);
    testing::internal::CaptureStderr();
    // Every search from here on is a later one (in the damaged book, one
    // that may fail).
    if (Result r = doSearch(later.book, later.session, u"wind", 2, 0); r.handle) Vrk_Srchclose(later.book, r.handle);
    size_t withHits = 0, withErrors = 0;
    for (const std::u16string& request : requests) {
      for (uint8_t rank : {0, 1}) {
        SCOPED_TRACE(std::string(request.begin(), request.end()) + " rank " + std::to_string(rank));
        const std::string path = copy();
        std::string first;
        {
          SearchBook fresh(path);
          ASSERT_EQ(fresh.rc, 0);
          first = walkTrace(fresh, request, rank);
        }
        std::filesystem::remove(path);
        EXPECT_EQ(walkTrace(later, request, rank), first);
        withHits += first.find(": ") != std::string::npos;
        withErrors += first.find("-120") != std::string::npos;
      }
    }
    testing::internal::GetCapturedStderr();
    std::filesystem::remove(laterPath);
    EXPECT_EQ(withHits, 2 * std::size(requests));
    if (bytes == &damaged) EXPECT_GE(withErrors, 4u);
  }
}

// The walk over hit topics makes each topic current without reading its
// first record's page: a walk that reads no line reaches every hit topic
// of the damaged book, and a damaged page is reported by the line read
// that needs it, for a first and a later search alike.
TEST(Search, HitTopicWalksReadPagesOnlyForTheLinesRead) {
  const WalkBooks walk = walkBooks();
  const std::string path = writeTemp("walk_reads_" + std::to_string(::getpid()) + ".boo", walk.damaged);
  SearchBook b(path);
  ASSERT_EQ(b.rc, 0);
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first search" : "later search");
    Result r = doSearch(b.book, b.session, u"north", 2, 0);
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.handle, 0);
    std::vector<int> walked;
    short rc = 0;
    for (short first = 1; (rc = Vrk_Nxtht(b.book, r.handle, first, 0)) == 0; first = 0)
      walked.push_back(Vrk_Qrytopic(b.book));
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(walked.size(), size_t(r.count));
    // The same walk reading each topic's first line meets the damage there.
    size_t failed = 0, read = 0;
    for (short first = 1; Vrk_Nxtht(b.book, r.handle, first, 0) == 0; first = 0) {
      VrkUnit buf[VRK_LINE_CELLS];
      const short got = Vrk_Getln(b.book, 0, buf, 0);
      if (got < 0) {
        EXPECT_TRUE(got <= -12000 && got >= -12400) << got;
        ++failed;
      } else {
        EXPECT_EQ(got, 0);
        ++read;
      }
    }
    EXPECT_GE(failed, 1u);
    EXPECT_GE(read, 1u);
    Vrk_Srchclose(b.book, r.handle);
  }
  testing::internal::GetCapturedStderr();
  std::filesystem::remove(path);
}
