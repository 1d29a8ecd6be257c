// The engine's structures read against the hand-made byte fixtures: the
// tiny book, prefix forms, postings contents, line classes and the pool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "book/book.h"
#include "book/cursor.h"
#include "book_fixtures.h"
#include "session/bytes.h"
#include "test_env.h"

using namespace vmkwam;
namespace fx = lumeleaf::fixtures;

namespace {

std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

std::unique_ptr<Session> session850(int cacheKB = 256) {
  auto s = std::make_unique<Session>(cacheKB, 0);
  s->codePage = 850;
  s->substitution = 0xFFFF;
  s->openTableFile(enginetest::sysDir() + "/QOVW850.TAB");
  return s;
}

TEST(Fixture, TinyBookReadsThroughTheEntries) {
  std::string path = writeBytes("tiny.boo", fx::tinyBook());
  enginetest::ScopedSession s;
  int b = 0;
  ASSERT_EQ(Vrk_Bopen(s.handle, path.c_str(), &b, nullptr), 0);
  EXPECT_STREQ(Vrk_Binfo(b)[2], "Tiny");
  EXPECT_STREQ(Vrk_Binfo(b)[9], "12/13/26 09:30:00");
  VrkUnit line[VRK_LINE_CELLS];
  ASSERT_EQ(Vrk_Loctopic(b, 1), 0);
  ASSERT_EQ(Vrk_Getln(b, 0, line, 0), 0);
  EXPECT_EQ(enginetest::fromUnits(line + 1), u"SHA");
  ASSERT_EQ(Vrk_Getln(b, 0, line, 0), 0);
  EXPECT_EQ(enginetest::fromUnits(line + 1), u" Hi.");
  EXPECT_EQ(Vrk_Getln(b, 0, line, 0), 1);
  auto id = enginetest::u16(u"a");
  ASSERT_EQ(Vrk_Loctopic(b, 0), 0);
  EXPECT_EQ(Vrk_Settpcid(b, id.data()), 0);
  EXPECT_EQ(Vrk_Qrytopic(b), 1);
  EXPECT_EQ(Vrk_Close(b), 0);
}

TEST(Fixture, TinyBookDictionaryAndLineClasses) {
  auto s = session850();
  Book book(*s, writeBytes("tiny2.boo", fx::tinyBook()), nullptr);
  book.open();
  struct Word { uint32_t code; std::u16string text; } words[] = {
      {0xC000, u"\u0001"}, {0xC001, u"\u0001 "}, {0xC002, u"\u0001  "}, {0xC003, u" "}, {0xC004, u"."},
      {0xC005, u"ctitle=tiny"}, {0xC006, u"CTITLE=Tiny"}, {0xC007, u"hi"}, {0xC008, u"Hi"},
      {0xC009, u"langus"}, {0xC00A, u"LANGUS"}, {0xC00B, u"sha"}, {0xC00C, u"SHA"}};
  for (auto& w : words) EXPECT_EQ(book.wordOf(Code{w.code, 2}), w.text) << std::hex << w.code;
  // A one-byte code reads as its table entry's word.
  EXPECT_EQ(book.wordOf(Code{4, 1}), u"Hi");
  auto g = book.groupOf(u"Hi");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->first, 0xC007u);
  EXPECT_EQ(g->exact, 0xC008u);
  EXPECT_EQ(g->count, 2u);
  g = book.groupOf(u"hI");  // a case form that is not stored
  ASSERT_TRUE(g);
  EXPECT_EQ(g->exact, 0u);
  EXPECT_FALSE(book.groupOf(u"nothing"));
  // Line classes of the one-byte codes: S0, blank word, sentence end, words.
  struct Class { uint32_t c; uint8_t cls; } classes[] = {{0, 255}, {1, kText}, {2, 252}, {3, kControl},
                                                         {4, kControl}, {5, kControl}, {6, kSH}};
  for (auto& c : classes) EXPECT_EQ(book.classOf(Code{c.c, 1}), c.cls) << c.c;
  EXPECT_EQ(book.classOf(Code{0xC00B, 2}), kSH);
  EXPECT_EQ(book.classOf(Code{0xC003, 2}), kText);
  EXPECT_EQ(book.classOf(Code{0xC009, 2}), kControl);
  EXPECT_EQ(book.languageTag, "QOVUS");
  EXPECT_THROW(book.wordOf(Code{7, 1}), EngineError);          // above the table's highest code
  EXPECT_THROW(book.wordOf(Code{0xC00D, 2}), EngineError);     // beyond the last two-byte code
}

// What the lines of each record start with, read once for the whole book:
// the classes and first codes that the lines show one at a time. A line
// starting with a one-byte code past the header's table leaves its record
// unread, and the others as they are.
TEST(Fixture, LineStartsAreWhatTheLinesShow) {
  struct Shown {
    std::map<uint32_t, uint8_t> classes;  // by record
    std::set<uint32_t> codes;
    uint32_t damageAt = 0, damagedRecord = 0;  // the first code of a line in a later topic
  };
  auto show = [](Book& book) {
    Shown out;
    Cursor at(book);
    for (int t = 0; t <= book.lastTopic(); ++t) {
      if (at.locateTopic(t) != 0) continue;
      std::u16string text;
      for (;;) {
        const Position before = at.position();
        if (at.getLine(text, 0) != 0) break;
        const std::vector<Cell>& cells = at.lastCells();
        if (cells.empty()) continue;
        const uint32_t r = at.position().record;
        out.classes[r] |= Book::classBit(book.classOf(cells[0].code));
        out.codes.insert(book.expandCode(cells[0].code));
        if (t > 0 && !out.damageAt && before.record == r && before.nextLine < before.recordEnd)
          out.damageAt = (before.page - 1) * kPageSize + before.nextLine + 1, out.damagedRecord = r;
      }
    }
    return out;
  };
  auto bytes = fx::tinyBook();
  auto s = session850();
  Book book(*s, writeBytes("starts_" + std::to_string(::getpid()) + ".boo", bytes), nullptr);
  book.open();
  const Shown shown = show(book);
  ASSERT_FALSE(shown.classes.empty());
  ASSERT_NE(shown.damageAt, 0u);
  const Book::LineStarts& starts = book.lineStarts();
  EXPECT_EQ(std::set<uint32_t>(starts.codes.begin(), starts.codes.end()), shown.codes);
  ASSERT_EQ(starts.classes.size(), size_t(book.recordCount()) + 1);
  for (uint32_t r = 1; r <= book.recordCount(); ++r) EXPECT_EQ(starts.classes[r], shown.classes.at(r)) << r;

  const uint32_t firstPage = uint32_t(bytes[0]) << 8 | bytes[1];
  const size_t at = size_t(firstPage) * kPageSize + shown.damageAt;
  ASSERT_LT(at, bytes.size());
  ASSERT_LT(bytes[at - 1], 0xF0);  // a one-byte line length before it
  bytes[at] = 7;                   // above the one-byte table's highest code
  auto s2 = session850();
  Book damaged(*s2, writeBytes("starts_damaged_" + std::to_string(::getpid()) + ".boo", bytes), nullptr);
  damaged.open();
  const Book::LineStarts& cut = damaged.lineStarts();
  for (uint32_t r = 1; r <= damaged.recordCount(); ++r)
    EXPECT_EQ(cut.classes[r], r == shown.damagedRecord ? Book::kLinesUnread : shown.classes.at(r)) << r;
}

TEST(Fixture, PrefixForms) {
  for (auto& c : fx::kPrefixForms) {
    uint32_t i = 0;
    EXPECT_EQ(prefixNumber(c.bytes, i, uint32_t(c.size), 1), c.value);
    EXPECT_EQ(i, c.size);
  }
  uint8_t cut[] = {0xF1};
  uint32_t i = 0;
  EXPECT_THROW(prefixNumber(cut, i, 1, 1), EngineError);
}

// The tiny book with one postings record for C003 holding `content`, and
// `records` as the book's record count T.
std::vector<uint8_t> bookWithPostings(const uint8_t* content, size_t n, uint16_t records) {
  auto f = fx::tinyBook();
  f[fx::kPageSize + 0x36] = uint8_t(records >> 8);
  f[fx::kPageSize + 0x37] = uint8_t(records);
  uint8_t* page = &f[3 * fx::kPageSize];
  std::fill(page, page + fx::kPageSize, 0);
  size_t used = 4 + 2 + n;
  page[3] = uint8_t(used);
  page[4] = uint8_t(1 + n);  // record length, then code delta 0
  page[5] = 0;
  std::copy(content, content + n, page + 6);
  return f;
}

TEST(Fixture, PostingsContents) {
  struct Case {
    const uint8_t* bytes;
    size_t n;
    uint16_t records;
    std::vector<uint32_t> set;
  } cases[] = {
      {fx::kPostingsExcludeRecord2Of4, sizeof fx::kPostingsExcludeRecord2Of4, 4, {1, 3, 4}},
      {fx::kPostingsRecords134Of4, sizeof fx::kPostingsRecords134Of4, 4, {1, 3, 4}},
      {fx::kPostingsRecords3_10_250Of1000, sizeof fx::kPostingsRecords3_10_250Of1000, 1000, {3, 10, 250}},
      {fx::kPostingsRecord5000Of6000, sizeof fx::kPostingsRecord5000Of6000, 6000, {5000}},
      {fx::kPostingsBitArray, sizeof fx::kPostingsBitArray, 14, {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}},
  };
  int k = 0;
  for (auto& c : cases) {
    auto s = session850();
    Book book(*s, writeBytes("post" + std::to_string(k++) + ".boo", bookWithPostings(c.bytes, c.n, c.records)),
              nullptr);
    book.open();
    std::vector<uint8_t> bits;
    EXPECT_EQ(book.postings(0xC003, bits), c.set.size());
    std::vector<uint32_t> got;
    for (uint32_t r = 1; r <= c.records; ++r)
      if (bits[r / 8] & (0x80 >> (r % 8))) got.push_back(r);
    EXPECT_EQ(got, c.set) << "case " << k;
    EXPECT_EQ(book.postings(0xC004, bits), 0u);  // a code without a record
  }
}

// The pages a first search plans to read for its records: text pages 3, 4
// and 5 begin with records 1, 3 and 7. Records 0 (none), 2, 5 and 7 share
// the record set's first byte: each set record's page is planned.
TEST(Fixture, PagePlanHoldsThePageOfEverySetRecord) {
  const uint16_t firsts[] = {1, 3, 7};
  const std::vector<uint8_t> records = {0x80 | 0x20 | 0x04 | 0x01, 0};
  const std::vector<uint8_t> plan = Book::pagesOfRecords(records, firsts, 3, 3, 9);
  std::set<uint32_t> pages;
  for (uint32_t p = 0; p < plan.size() * 8; ++p)
    if (plan[p / 8] >> (p % 8) & 1) pages.insert(p);
  EXPECT_EQ(pages, (std::set<uint32_t>{3, 4, 5}));
}

TEST(Pool, LeastRecentlyReleasedPageIsReusedAndPinnedPagesNever) {
  // A file of 30 numbered pages read through a 50 KB pool (11 buffers, one
  // of them the table file's block, one this file's stand-in block).
  std::vector<uint8_t> bytes(30 * 4096);
  for (size_t p = 0; p < 30; ++p) bytes[p * 4096] = uint8_t(p + 1);
  std::string path = writeBytes("pages.bin", bytes);
  auto s = session850(50);
  FileBlock f;
  f.fd = ::open(path.c_str(), O_RDONLY);
  f.setPageCount(30);
  const uint8_t* pinned = s->fetchPage(f, 1, kTextPage);  // never released
  for (uint32_t p = 2; p <= 30; ++p) {
    const uint8_t* b = s->fetchPage(f, p, kTextPage);
    EXPECT_EQ(b[0], p);
    s->releasePage(f, p);
  }
  EXPECT_EQ(pinned[0], 1);
  EXPECT_NE(f.map[1], 0);
  // Page 30 was released last, so it is still cached; the oldest are gone.
  EXPECT_NE(f.map[30], 0);
  EXPECT_EQ(f.map[2], 0);
  EXPECT_LE(s->buffersInUse(), s->bufferLimit());
  s->dropFilePages(f);
}

}  // namespace

namespace {

std::vector<uint32_t> walkAll(Book& book, const std::u16string& pattern, bool exactCase,
                              std::vector<uint32_t>* exact = nullptr, bool* wildcard = nullptr) {
  PatternWalk walk;
  std::vector<uint32_t> firsts;
  for (auto g = book.matchNext(walk, &pattern, exactCase); g; g = book.matchNext(walk, nullptr, exactCase)) {
    firsts.push_back(g->first);
    if (exact) exact->push_back(g->exact);
  }
  if (wildcard) *wildcard = walk.wildcard;
  return firsts;
}

TEST(Fixture, WildcardPatternsWalkTheDictionary) {
  auto s = session850();
  Book book(*s, writeBytes("tiny3.boo", fx::tinyBook()), nullptr);
  book.open();
  bool wild = false;
  // The run wildcard alone matches every base word from the first two-byte code on.
  EXPECT_EQ(walkAll(book, u"\ue800", false, nullptr, &wild),
            (std::vector<uint32_t>{0xC000, 0xC001, 0xC002, 0xC003, 0xC004, 0xC005, 0xC007, 0xC009, 0xC00B}));
  EXPECT_TRUE(wild);
  EXPECT_EQ(walkAll(book, u"\ue800i", false), (std::vector<uint32_t>{0xC007}));
  EXPECT_EQ(walkAll(book, u"c\ue800=t\ue801ny", false), (std::vector<uint32_t>{0xC005}));
  EXPECT_EQ(walkAll(book, u"l\ue800", false), (std::vector<uint32_t>{0xC009}));
  EXPECT_EQ(walkAll(book, u"sha", false, nullptr, &wild), (std::vector<uint32_t>{0xC00B}));
  EXPECT_FALSE(wild);
  EXPECT_TRUE(walkAll(book, u"x\ue800", false).empty());
  // The exact-case code: the first form that matches the pattern as given.
  std::vector<uint32_t> exact;
  EXPECT_EQ(walkAll(book, u"H\ue801", true, &exact), (std::vector<uint32_t>{0xC007}));
  EXPECT_EQ(exact, (std::vector<uint32_t>{0xC008}));
  exact.clear();
  walkAll(book, u"h\ue801", true, &exact);
  EXPECT_EQ(exact, (std::vector<uint32_t>{0xC007}));
  exact.clear();
  walkAll(book, u"hI", true, &exact);
  EXPECT_EQ(exact, (std::vector<uint32_t>{0u}));
}

}  // namespace

namespace {

// The tiny book as a format-3 book with four more pages (book page k is
// file page k): occurrence entries (book page 4), occurrence data that runs over the end of page 5 into page
// 6, and the related-code list (page 7); the code list and the directory of
// 12-byte records lie in the header page.
std::vector<uint8_t> formatThreeBook(bool emptyDirectory) {
  auto f = fx::tinyBook();
  f.resize(8 * fx::kPageSize, 0);
  uint8_t* h = &f[fx::kPageSize];
  auto put16 = [](uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); };
  h[0x13] = 0xF3;
  put16(h + 0x16, 7);       // M
  put16(h + 0x5E, 0x140);   // code list
  put16(h + 0x62, 4);       // first page of the occurrence entries
  put16(h + 0x5C, 0x150);   // directory
  put16(h + 0xB4, 7);       // related codes
  const uint8_t codeList[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x03};
  std::copy(std::begin(codeList), std::end(codeList), h + 0x140);
  const uint8_t directory[] = {0x00, 0x02, 0x00, 0x00,
                               0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 200,
                               0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  if (!emptyDirectory) std::copy(std::begin(directory), std::end(directory), h + 0x150);
  // Page 4: two entries {code, 0, page, offset}, sorted by code.
  const uint8_t entries[] = {0x00, 0x02, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x00, 0x00, 0x05, 0x0F, 0xFA,
                             0x00, 0xC0, 0x07, 0x00, 0x00, 0x05, 0x00, 0x10};
  std::copy(std::begin(entries), std::end(entries), &f[4 * fx::kPageSize]);
  // C003: present, 5 occurrences: +3, +1, a two-byte delta 256, then one
  // byte of bits (on the next page) for 262 and 264.
  const uint8_t data[] = {0x80, 0x05, 0x02, 0x00, 0x81, 0x00};
  std::copy(std::begin(data), std::end(data), &f[5 * fx::kPageSize + 4090]);
  f[6 * fx::kPageSize] = 0xE0;
  f[6 * fx::kPageSize + 1] = 0xA0;
  f[5 * fx::kPageSize + 0x10] = 0x00;  // C007: not present
  const uint8_t related[] = {0x00, 0x03, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x00, 0xC0, 0x04,
                             0x00, 0xC0, 0x07, 0x00, 0xC0, 0x08, 0x00, 0xC0, 0x07, 0x00, 0xC0, 0x09};
  std::copy(std::begin(related), std::end(related), &f[7 * fx::kPageSize]);
  return f;
}

TEST(FormatThree, OccurrencesDirectoryAndRelatedCodes) {
  auto s = session850();
  Book book(*s, writeBytes("f3.boo", formatThreeBook(false)), nullptr);
  book.open();
  EXPECT_EQ(book.format(), 3);
  uint32_t count = 0;
  EXPECT_EQ(book.occurrences(0xC003, &count), (std::vector<uint32_t>{3, 4, 261, 262, 264}));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(book.occurrenceCount(0xC003), 5u);
  EXPECT_EQ(book.occurrenceCount(0xC007), 0u);
  EXPECT_TRUE(book.occurrences(0xC004).empty());   // no entry on its page
  EXPECT_TRUE(book.occurrences(0xC000).empty());   // below the first listed code

  auto rec = book.directoryRecord(1);
  EXPECT_EQ(be32(rec.data() + 4), 100u);
  EXPECT_EQ(be32(rec.data() + 8), 200u);
  EXPECT_EQ(book.directoryRecord(2)[0], 0x11);
  try {
    book.directoryRecord(3);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 12217);
  }

  EXPECT_EQ(book.relatedCodes(0xC007, 10), (std::vector<uint32_t>{0xC008, 0xC009}));
  EXPECT_EQ(book.relatedCodes(0xC007, 1), (std::vector<uint32_t>{0xC008}));
  EXPECT_EQ(book.relatedCodes(0xC003, 10), (std::vector<uint32_t>{0xC004}));
  EXPECT_TRUE(book.relatedCodes(0xC005, 10).empty());
}

// A format-3 book whose unit table (pages 8 and 9, `firstRows` entries (at
// most 255, the page's room) and then the rest) gives record k the "ST",
// "SI" and text units after columns(k); the header says U1 10, U2 400, U3
// 1000, U4 9000 and 300 records.
std::vector<uint8_t> unitTableBook(uint32_t rows, const std::function<std::array<uint32_t, 3>(uint32_t)>& columns,
                                   uint32_t firstRows = 255) {
  auto f = formatThreeBook(false);
  f.resize(10 * fx::kPageSize, 0);
  uint8_t* h = &f[fx::kPageSize];
  auto put16 = [](uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); };
  auto put32 = [&](uint8_t* p, uint32_t v) { put16(p, v >> 16), put16(p + 2, v & 0xFFFF); };
  put16(h + 0x16, 9);  // M
  put16(h + 0x36, 300);
  put16(h + 0x7A, 10), put16(h + 0x7C, 400), put32(h + 0x7E, 1000), put32(h + 0x82, 9000);
  put16(h + 0x8A, 8);
  for (uint32_t k = 0; k < rows; ++k) {
    uint8_t* page = &f[(k < firstRows ? 8 : 9) * fx::kPageSize];
    const uint32_t i = k < firstRows ? k : k - firstRows;
    put16(page, (k < firstRows ? std::min<uint32_t>(rows, firstRows) : rows - firstRows));
    if (k == 0 && rows > firstRows) put16(page + 2, 9);
    const auto c = columns(k + 1);
    for (int j = 0; j < 3; ++j) put32(page + 4 + 16 * i + 4 * size_t(j), c[size_t(j)]);
  }
  return f;
}

// The record of a unit as the plain search over the whole column finds it.
uint32_t plainRecordOfUnit(uint32_t u, uint32_t rows, const std::function<std::array<uint32_t, 3>(uint32_t)>& columns) {
  if (u <= 10 || u > 9000) return 0;
  const size_t col = u <= 400 ? 1 : u <= 1000 ? 0 : 2;
  uint32_t lo = 0, hi = rows;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (columns(mid + 1)[col] < u) lo = mid + 1;
    else hi = mid;
  }
  return lo <= 300 ? lo : 0;
}

TEST(FormatThree, RecordOfEveryUnit) {
  // Records of uneven size, some without units of a kind, past the
  // header's record count; a table whose text column goes back once; and
  // one short of a row for each of the header's records, which is refused.
  auto even = [](uint32_t k) {
    return std::array<uint32_t, 3>{400 + std::min<uint32_t>(600, k * 2), 10 + std::min<uint32_t>(390, (k / 3) * 4),
                                   1000 + (k * k * 7) % 50 + k * 25};
  };
  auto ascending = [&](uint32_t k) {  // text starts made ascending
    auto c = even(k);
    c[2] = 1000 + k * 25 + (k % 4 == 0 ? 24 : 0);
    return c;
  };
  auto damaged = [&](uint32_t k) {
    auto c = ascending(k);
    if (k == 120) c[2] = 1001;  // goes back
    return c;
  };
  struct Case {
    const char* name;
    uint32_t rows;
    std::function<std::array<uint32_t, 3>(uint32_t)> columns;
    bool ascends;
    uint32_t firstRows = 255;
  };
  const Case cases[] = {{"ascending", 320, ascending, true},
                        {"one page, short of the records", 200, ascending, true},
                        {"text column going back", 320, damaged, false},
                        {"first page not full", 320, ascending, true, 200}};
  int n = 0;
  // A settled file is mapped when opened and its table read in place,
  // unless its first page is not full; a fresh one is read into the pool.
  for (const bool settled : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (settled ? ", mapped" : ", read"));
    auto s = session850();
    const std::string path = writeBytes("units" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".boo",
                                        unitTableBook(c.rows, c.columns, c.firstRows));
    if (settled) enginetest::waitForChangeToSettle(path);
    Book book(*s, path, nullptr);
    book.open();
    if (c.rows < 300) {
      for (int k = 0; k < 2; ++k) {  // not kept: refused again
        try {
          book.recordOfUnit(500);
          ADD_FAILURE();
        } catch (const EngineError& e) {
          EXPECT_EQ(e.code, 12016);
        }
      }
      continue;
    }
    EXPECT_EQ(book.unitRanges().u4, 9000u);
    auto lookUpEveryUnit = [&] {
      std::array<size_t, 3> hints{};
      for (uint32_t u = 0; u <= 9010; ++u) {
        const uint32_t expected = plainRecordOfUnit(u, c.rows, c.columns);
        ASSERT_EQ(book.recordOfUnit(u), expected) << "unit " << u;
        // Units taken in ascending order find the same records from their hints.
        if (c.ascends) {
          ASSERT_EQ(book.recordOfUnit(u, hints), expected) << "unit " << u;
        }
      }
    };
    lookUpEveryUnit();
    // The first look-ups searched the table by halving; the buckets made
    // once they added up find the same records.
    lookUpEveryUnit();
  }
}

// A column's buckets come with look-ups in that column, once they add up,
// and go with the book's directory to later opens: those of each column,
// whichever open of the file made them. Units past the last row's start
// lie in the last record.
TEST(FormatThree, UnitBucketsComeByColumnAndStayForLaterOpens) {
  constexpr uint32_t kRows = 300;  // as many as the header's records
  auto columns = [](uint32_t k) {  // "ST", "SI", text; the text starts end short of the text units
    return std::array<uint32_t, 3>{400 + k * 2, 10 + k, 1000 + k * 20};
  };
  auto s = session850();
  const std::string path = writeBytes("buckets" + std::to_string(::getpid()) + ".boo", unitTableBook(kRows, columns));
  enginetest::waitForChangeToSettle(path);
  // Every unit from `from` to `to`, twice, each time in ascending order.
  auto lookUp = [&](Book& book, uint32_t from, uint32_t to) {
    for (int pass = 0; pass < 2; ++pass) {
      std::array<size_t, 3> hints{};
      for (uint32_t u = from; u <= to; ++u) ASSERT_EQ(book.recordOfUnit(u, hints), plainRecordOfUnit(u, kRows, columns)) << u;
    }
  };
  auto buckets = [](const Book& book) {
    return std::array<bool, 3>{book.unitColumnHasBuckets(0), book.unitColumnHasBuckets(1), book.unitColumnHasBuckets(2)};
  };
  {
    Book first(*s, path, nullptr);
    first.open();
    lookUp(first, 20, 30);
  }
  {
    // Two opens of the kept directory, each looking up one column.
    Book text(*s, path, nullptr), titles(*s, path, nullptr);
    text.open(), titles.open();
    lookUp(text, 1001, 9000);
    lookUp(titles, 401, 1000);
    EXPECT_EQ(buckets(text), (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(buckets(titles), (std::array<bool, 3>{true, false, false}));
  }
  Book later(*s, path, nullptr);
  later.open();
  EXPECT_EQ(buckets(later), (std::array<bool, 3>{true, false, true}));
  lookUp(later, 0, 9010);
}

// Each column's order is found for several rows at once: a row going
// back anywhere in a run of rows, in any column, and only there, is seen,
// and an equal start is no going back.
TEST(FormatThree, UnitColumnsGoingBackAreFoundWherever) {
  for (const size_t n : {1, 2, 8, 9, 12, 13, 63, 255}) {
    for (size_t back = 0; back <= n; ++back) {  // n: no row goes back
      for (size_t col = 0; col < 3; ++col) {
        std::vector<uint8_t> rows(16 * n + 16, 0xEE);
        std::array<uint32_t, 3> start{5, 7000, 0x7FFFFFF0};  // the last row before the run
        for (size_t i = 0; i < n; ++i)
          for (size_t c = 0; c < 3; ++c) {
            // Ascending with some equal neighbours and a start past 2^31 (an
            // unsigned order); row `back` of column `col` below the row before.
            uint32_t v = start[c] + uint32_t(i / 2) * 3 + (c == 2 ? uint32_t(i) * 0x100000u : 0);
            if (i == back && c == col) v = (i == 0 ? start[c] : start[c] + uint32_t((i - 1) / 2) * 3 + (c == 2 ? uint32_t(i - 1) * 0x100000u : 0)) - 1;
            for (int b = 0; b < 4; ++b) rows[16 * i + 4 * c + size_t(b)] = uint8_t(v >> (24 - 8 * b));
          }
        std::array<uint32_t, 3> last = start;
        const uint32_t down = UnitTable::columnsGoingDown(rows.data(), n, last);
        SCOPED_TRACE("rows " + std::to_string(n) + ", back at " + std::to_string(back) + ", column " + std::to_string(col));
        EXPECT_EQ(down, back < n ? 1u << col : 0u);
        // The run's last row is where the next run is compared from.
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(last[c], be32(&rows[16 * (n - 1) + 4 * c]));
      }
    }
  }
}

// A flattened number table holds the same numbers, and whether they ascend
// is found wherever one goes back: in the header run, a chain page or
// between the two.
TEST(FormatThree, FlattenedNumberTableKeepsItsNumbersAndOrder) {
  constexpr uint32_t kFirst = 37, kPage = NumberTable::kRowsPerPage;
  const uint32_t total = kFirst + kPage + 21;
  for (const uint32_t back : {0u, 1u, 8u, 9u, kFirst - 1, kFirst, kFirst + 1, kFirst + 8, total - 2, total - 1, total}) {
    SCOPED_TRACE("back at " + std::to_string(back));
    std::vector<uint8_t> bytes(3 * fx::kPageSize, 0);
    std::vector<uint16_t> expected;
    for (uint32_t i = 0; i < total; ++i) {
      uint16_t v = uint16_t(100 + i / 3);  // equal neighbours: still ascending
      if (i == back && i > 0) v = uint16_t(expected.back() - 1);
      const size_t page = i < kFirst ? 0 : i < kFirst + kPage ? 1 : 2;
      const size_t at = page * fx::kPageSize + 4 + 2 * (i < kFirst ? i : i < kFirst + kPage ? i - kFirst : i - kFirst - kPage);
      bytes[at] = uint8_t(v >> 8), bytes[at + 1] = uint8_t(v);
      expected.push_back(v);
    }
    NumberTable t;
    t.addRows(bytes.data() + 4, kFirst, nullptr);
    t.addRows(bytes.data() + fx::kPageSize + 4, kPage, nullptr);
    t.addRows(bytes.data() + 2 * fx::kPageSize + 4, total - kFirst - kPage, nullptr);
    const NumberTable flat = t.flattened();
    ASSERT_NE(flat.flatData(), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(flat.flatData(), flat.flatData() + flat.size()), expected);
    const bool ascends = back == 0 || back >= total;
    EXPECT_EQ(ascending(t), ascends);
    EXPECT_EQ(ascending(flat), ascends);
  }
}

TEST(FormatThree, UnitTableReadInPlaceFromAFileCutShortIsAnError) {
  auto columns = [](uint32_t k) { return std::array<uint32_t, 3>{400 + k, 10 + k, 1000 + 20 * k}; };
  auto s = session850();
  const std::string path = writeBytes("unitscut" + std::to_string(::getpid()) + ".boo", unitTableBook(320, columns));
  enginetest::waitForChangeToSettle(path);
  Book book(*s, path, nullptr);
  book.open();
  EXPECT_EQ(book.recordOfUnit(1500), plainRecordOfUnit(1500, 320, columns));
  // The file cut short before the table's pages (8 and 9): its rows read
  // as zeros instead of a fault in the mapping, and the book says so.
  ASSERT_EQ(::truncate(path.c_str(), 8 * fx::kPageSize), 0);
  try {
    book.recordOfUnit(1500);
  } catch (const EngineError&) {
  }
  EXPECT_THROW(book.checkReads(), EngineError);
  EXPECT_THROW(book.checkFile(), EngineError);
}

// A number table from a header run and chain pages whose counts are given:
// read in place while every chain page but the last is full, else copied;
// the same numbers either way.
TEST(FormatThree, NumberTableInPlaceOrCopied) {
  constexpr uint32_t kFull = NumberTable::kRowsPerPage;
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;  // the header run's, then each page's
    bool mapped, inPlace;  // inPlace: some numbers are read from the mapping
  };
  const Case cases[] = {{"full pages, mapped", {100, kFull, kFull, 7}, true, true},
                        {"a short page before the last", {100, kFull, 300, kFull}, true, true},
                        {"not mapped", {100, kFull, 7}, false, false},
                        {"header run only", {60}, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page k of the file holds run k, numbered on from the runs before.
    std::vector<uint8_t> bytes(c.counts.size() * fx::kPageSize, 0);
    std::vector<uint16_t> expected;
    for (size_t k = 0; k < c.counts.size(); ++k)
      for (uint32_t i = 0; i < c.counts[k]; ++i) {
        const uint16_t v = uint16_t(expected.size() * 3 + 1);
        bytes[k * fx::kPageSize + 4 + 2 * i] = uint8_t(v >> 8), bytes[k * fx::kPageSize + 5 + 2 * i] = uint8_t(v);
        expected.push_back(v);
      }
    const std::string path = writeBytes("numbers" + std::to_string(::getpid()) + ".bin", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto mapping = FileMapping::map(fd, bytes.size());
    ::close(fd);
    ASSERT_TRUE(mapping);
    NumberTable t;
    for (size_t k = 0; k < c.counts.size(); ++k)
      t.addRows((c.mapped ? mapping->data : bytes.data()) + k * fx::kPageSize + 4, c.counts[k],
                c.mapped ? mapping : nullptr);
    ASSERT_EQ(t.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(t[i], expected[i]) << "number " << i;
    EXPECT_EQ(t.back(), expected.back());
    EXPECT_TRUE(ascending(t));
    EXPECT_EQ(t.readsFrom(mapping.get()), c.inPlace);
  }
}

TEST(FormatThree, MissingStructuresGiveTheirCodes) {
  auto s = session850();
  Book book(*s, writeBytes("f3b.boo", formatThreeBook(true)), nullptr);
  book.open();
  try {
    book.directoryRecord(1);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 12221);
  }
  auto s2 = session850();
  Book tiny(*s2, writeBytes("f3c.boo", fx::tinyBook()), nullptr);
  tiny.open();
  try {
    tiny.occurrences(0xC003);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 12200);
  }
  EXPECT_TRUE(tiny.relatedCodes(0xC007, 10).empty());  // not a format-3 book
}

}  // namespace

namespace {

TEST(Fixture, ErrorInsideGetlnIsReportedOnceWithItsName) {
  auto bytes = fx::tinyBook();
  bytes[2 * fx::kPageSize + 12] = 0x09;  // the line " Hi." now claims 9 codes in a 7-byte record
  std::string path = writeBytes("longline.boo", bytes);
  enginetest::ScopedSession s;
  int b = 0;
  ASSERT_EQ(Vrk_Bopen(s.handle, path.c_str(), &b, nullptr), 0);
  VrkUnit line[VRK_LINE_CELLS];
  ASSERT_EQ(Vrk_Loctopic(b, 1), 0);
  ASSERT_EQ(Vrk_Getln(b, 0, line, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vrk_Getln(b, 0, line, 0), -12019);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VORK Error: Vrk_Getln : -12019");
  EXPECT_EQ(Vrk_Close(b), 0);
}

}  // namespace
