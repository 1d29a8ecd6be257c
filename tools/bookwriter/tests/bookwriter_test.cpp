// The writer's books read back through an independent walk of their bytes:
// every line, every word code, every dictionary look-up and every postings
// record; and the building blocks reproduce the hand-made byte fixtures.
#include <gtest/gtest.h>

#include "book_reader.h"
#include "bookwriter.h"
#include "charset.h"
#include "source.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace lumeleaf::bookwriter {
namespace {

using testing::BookReader;

std::string sourceDir() {
  const char* s = std::getenv("LL_SOURCE_DIR");
  return s ? s : ".";
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> table850() {
  const char* sys = std::getenv("LL_SYS_DIR");
  auto t = readFile(std::string(sys ? sys : ".") + "/QOVW850.TAB");
  if (t.empty()) throw std::runtime_error("QOVW850.TAB missing from the system folder");
  return t;
}

// The lines each topic should read back as (header topic included).
std::vector<std::vector<std::u16string>> expectedText(const BookDescription& book) {
  auto norm = [](const BookLine& l) {
    if (l.words) return assembleLine(*l.words);
    std::u16string t = l.text;
    while (!t.empty() && t.back() == u' ') t.pop_back();
    return t;
  };
  std::vector<std::vector<std::u16string>> out(1);
  out[0].push_back(fromUtf8("LANG" + book.language));
  for (auto& l : book.header) out[0].push_back(norm(l));
  for (auto& t : book.topics) {
    out.push_back({});
    for (auto& l : t.lines) out.back().push_back(norm(l));
  }
  return out;
}

// The group of a word as the engine finds it; a spelling that is no case
// variant of its lower-case form ("İ" over "i") is a word of its own, found
// by code only.
uint32_t groupOrOwnCode(const BookReader& r, BookReader::Code c) {
  std::u16string w = r.wordOfCode(c.value, c.oneByte);
  const std::u16string lower = lowerWord(w);
  bool ownWord = false;
  for (size_t i = 0; i < w.size(); ++i) ownWord = ownWord || (w[i] != lower[i] && w[i] != upperUnit(lower[i]));
  if (ownWord) return r.twoByteCode(c);
  uint32_t g = r.groupOf(w);
  if (g != 0) {
    EXPECT_EQ(r.wordOfCode(g, false), lower);
  }
  return g;
}

// Reads a whole book back and checks text, dictionary and postings.
void checkBook(const BookDescription& book, const WriterLimits& limits = {}) {
  auto bytes = writeBook(book, limits);
  BookReader r(bytes, table850());
  EXPECT_EQ(r.codePage(), book.codePage);
  EXPECT_EQ(r.date(), book.date + " " + book.time);
  auto expected = expectedText(book);
  ASSERT_EQ(r.lastTopic() + 1, expected.size());

  std::map<uint32_t, std::set<uint32_t>> seen;  // group code -> records
  std::map<std::pair<uint32_t, bool>, uint32_t> groupOfCode;
  uint32_t records = 0;
  for (uint32_t t = 0; t < expected.size(); ++t) {
    EXPECT_EQ(r.topicText(t), expected[t]) << "topic " << t;
    auto recs = r.topicRecords(t);
    EXPECT_FALSE(recs.empty()) << "topic " << t << " has no record";
    for (auto& [rec, lines] : recs) {
      EXPECT_EQ(rec, ++records);
      for (auto& line : lines)
        for (auto& c : line) {
          auto known = groupOfCode.find({c.value, c.oneByte});
          uint32_t g = known != groupOfCode.end() ? known->second : groupOrOwnCode(r, c);
          groupOfCode[{c.value, c.oneByte}] = g;
          ASSERT_NE(g, 0u) << "word not found by key";
          if (g >= static_cast<uint32_t>(r.t1()) * 256 + 3) seen[g].insert(rec);
        }
    }
  }
  EXPECT_EQ(records, r.recordCount());
  // Every code of the dictionary is found again from its word.
  for (uint32_t c = r.t1() * 256; c <= r.lastTwoByteCode(); ++c) {
    std::u16string w = r.wordOfCode(c, false);
    uint32_t g = groupOrOwnCode(r, {c, false});
    ASSERT_NE(g, 0u);
    EXPECT_LE(g, c);
    if (g != c) {
      EXPECT_EQ(r.wordOfCode(g, false), lowerWord(w));
    }
  }
  // Postings: exactly the groups that occur, with exactly their records.
  auto codes = r.postingsCodes();
  EXPECT_EQ(codes.size(), seen.size());
  for (auto& [g, recs] : seen) EXPECT_EQ(r.postings(g), recs) << "postings of " << g;
}

BookDescription loadSource(const std::string& name) {
  return parseSourceFile(sourceDir() + "/tools/bookwriter/books/" + name);
}

TEST(BookWriter, SourceBooksReadBack) {
  for (const char* name : {"VMKRUG21.txt", "garden.txt", "ledger.txt"}) {
    SCOPED_TRACE(name);
    checkBook(loadSource(name));
  }
}

TEST(BookWriter, FilesInTheSystemFolderMatchTheirSources) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(readFile(std::string(sys) + "/VMKRUG21.boo"), writeBook(loadSource("VMKRUG21.txt")));
  EXPECT_EQ(readFile(std::string(sys) + "/samples/GARDEN.BOO"), writeBook(loadSource("garden.txt")));
  EXPECT_EQ(readFile(std::string(sys) + "/samples/LEDGER42.BOO"), writeBook(loadSource("ledger.txt")));
  EXPECT_EQ(readFile(std::string(sys) + "/samples/LARGE.BOO"), writeBook(generateSampleBook(400, 60, 7)));
}

TEST(BookWriter, GeneratedBookWithPagedDictionaryAndTables) {
  // Many words and records: leaf pages, index pages, continuation lists,
  // postings on several pages; small node limits force three index levels.
  auto book = generateSampleBook(50, 30, 3);
  checkBook(book);
  BookReader plain(writeBook(book), table850());
  EXPECT_EQ(plain.rootLevel(), 3);  // leaves on pages of their own
  WriterLimits deep;
  deep.maxNodeEntries = 3;
  deep.maxRunWords = 4;
  deep.maxHeaderListEntries = 5;
  deep.maxRecordBytes = 300;
  checkBook(book, deep);
  BookReader r(writeBook(book, deep), table850());
  EXPECT_GT(r.recordCount(), 50u * 2);
  EXPECT_GE(r.indexDepth(), 3);
}

TEST(BookWriter, FormatsAndCodePages) {
  struct Case {
    int format, codePage, level;
  } cases[] = {{1, 351, 0xF0}, {1, 500, 0xF1}, {1, 1, 0xF1}, {2, 1, 0xF2}, {2, 500, 0xF2}, {2, 351, 0xF2}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.codePage));
    BookDescription book;
    book.format = c.format;
    book.codePage = c.codePage;
    book.header = {BookLine::fromText("CTITLE=Plain Title"), BookLine::fromText("CDOCNUM=X-1")};
    book.topics = {{{BookLine::fromText("SHONE"), BookLine::fromText("ST First"), BookLine::fromText(" Text, (with) marks: a-b.")}},
                   {{}}};
    checkBook(book);
    BookReader r(writeBook(book), table850());
    EXPECT_EQ(r.level(), c.level);
    EXPECT_TRUE(r.topicText(2).empty());
    EXPECT_EQ(r.topicRecords(2).size(), 1u);  // an empty topic keeps one empty record
  }
}

TEST(BookWriter, SplitsLinesIntoWordsAndGlue) {
  struct Case {
    const char* line;
    std::vector<std::u16string> words;
  } cases[] = {
      {" end.", {u" ", u"end", kGlue, u"."}},
      {" (see it)", {u" ", u"(", kGlue, u"see", u"it", kGlue, u")"}},
      {"   indented  twice", {u"   ", u"indented", u" ", u"twice"}},
      {"CTITLE=Book of Days", {u"CTITLE=Book", u"of", u"Days"}},
      {"SHTOPIC1.2", {u"SHTOPIC1.2"}},
      {" a--b ──┐", {u" ", u"a", kGlue, u"--", kGlue, u"b", u"──", kGlue, u"┐"}},
      {" trailing   ", {u" ", u"trailing"}},
      {"   ", {}},
  };
  for (auto& c : cases) {
    auto words = splitLine(fromUtf8(c.line));
    EXPECT_EQ(words, c.words) << c.line;
    std::u16string back = fromUtf8(c.line);
    while (!back.empty() && back.back() == u' ') back.pop_back();
    EXPECT_EQ(assembleLine(words), back) << c.line;
  }
}

TEST(BookWriter, SpellingsThatAreNoCaseVariantStandAlone) {
  // "İ" lower-cases to "i", whose upper case is "I"; a title-case digraph and
  // the Kelvin sign have the same problem. Such words get codes of their own.
  BookDescription book;
  book.topics = {{{BookLine::fromText("SHTR"),
                   BookLine::fromText(" İstanbul istanbul ISTANBUL Istanbul ǅemal ǆemal 5 K and k.")}}};
  checkBook(book);
}

TEST(BookWriter, AssemblesJoinCellsAsTheEngineDoes) {
  // The engine's join modes: 1 glue left, 2 glue right, 0 glue both.
  EXPECT_EQ(assembleLine({u"a", u"\u0001,", u"b"}), u"a, b");
  EXPECT_EQ(assembleLine({u"\u0002(", u"b"}), u"(b");
  EXPECT_EQ(assembleLine({u"x", std::u16string(u"\0-", 2), u"y"}), u"x-y");
  EXPECT_EQ(assembleLine({u"x", kBlankMark, u"y"}), u"x y");
  EXPECT_EQ(assembleLine({u"x", kDoubleBlank, u"y"}), u"x  y");
}

TEST(BookWriter, RefusesWhatABookCannotHold) {
  auto fails = [](BookDescription b) {
    EXPECT_THROW(writeBook(b), BookError);
  };
  BookDescription base;
  base.topics = {{{BookLine::fromText(" text")}}};
  auto b = base;
  b.topics[0].lines.push_back(BookLine::fromText(" " + std::string(128, 'x')));
  fails(b);  // word of 128 characters
  b = base;
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += " abcd";
  b.topics[0].lines.push_back(BookLine::fromText(longLine));
  fails(b);  // assembled line over 255 characters
  b = base;
  b.codePage = 500;
  b.topics[0].lines.push_back(BookLine::fromText(" 日本"));
  fails(b);  // not storable in code page 500
  b = base;
  b.format = 4;
  fails(b);
  b = base;
  b.format = 3;
  b.codePage = 351;
  fails(b);  // format 3 books are UTF-16
  b = base;
  b.codePage = 850;
  fails(b);
  b = base;
  b.topics[0].lines.push_back(BookLine::fromText(" tab\there"));
  fails(b);
  b = base;
  b.date = "2026-12-13";
  fails(b);
  EXPECT_THROW(writeBookFile(base, "/nonexistent-folder/X.BOO"), BookError);
  for (const char* src : {".topic\n", ".chapter X\n", ".topic A 1 x\n.topic A 1 y\n", ".ref A B\n", ".ref\n",
                          ".format two\n"}) {
    std::istringstream in(src);
    EXPECT_THROW(parseSource(in), BookError) << src;
  }
  std::istringstream longId(".topic " + std::string(61, 'I') + " 1 Long\n");
  EXPECT_THROW(parseSource(longId), BookError);
}

TEST(BookWriter, SourceDirectivesMakeHeadingsContentsAndReferences) {
  std::istringstream src(
      "\xEF\xBB\xBF.format 1\n.codepage 500\nCTITLE=T\n.contents TOC Contents\n.topic A 1 Alpha topic\n .ref X\n.ref X\n"
      ".topic B - Beta\n..dot line\n");
  auto book = parseSource(src);
  EXPECT_EQ(book.format, 1);
  EXPECT_EQ(book.codePage, 500);
  ASSERT_EQ(book.header.size(), 2u);
  EXPECT_EQ(book.header[1].text, u"CCONTENTS=TOC");
  ASSERT_EQ(book.topics.size(), 3u);
  auto text = [](const BookTopic& t) {
    std::vector<std::u16string> v;
    for (auto& l : t.lines) v.push_back(l.text);
    return v;
  };
  EXPECT_EQ(text(book.topics[0]), (std::vector<std::u16string>{u"SHTOC", u"ST Contents", u"CTOCE 2 1 A Alpha topic"}));
  EXPECT_EQ(text(book.topics[1]), (std::vector<std::u16string>{u"SHA", u"ST Alpha topic", u" .ref X", u"SRX"}));
  EXPECT_EQ(text(book.topics[2]), (std::vector<std::u16string>{u"SHB", u"ST Beta", u".dot line"}));
  checkBook(book);
}

TEST(BookWriter, EngineTablesAgreeWithTheirCodePages) {
  auto a = tableA();
  auto b = tableB();
  // Letters and digits of code pages 500 and 037.
  EXPECT_EQ(a[0xC1], u'A');
  EXPECT_EQ(a[0x81], u'a');
  EXPECT_EQ(a[0xF0], u'0');
  EXPECT_EQ(a[0x4B], u'.');
  EXPECT_EQ(a[0x61], u'/');
  EXPECT_EQ(a[0xBF], u'\u2502');
  EXPECT_EQ(b[0xC1], u'A');
  EXPECT_EQ(b[0x5F], u'^');
  EXPECT_EQ(b[0x41], 0xFFFF);
  BookCharset cs(500);
  EXPECT_EQ(cs.keyByte(u'a'), 0x81);
  EXPECT_EQ(cs.keyByte(u'\u2502'), 0xBF);
  EXPECT_EQ(cs.keyByte(u'\u3042'), 0x00);
  EXPECT_EQ(cs.keyByte(u'\uE801'), 0x01);
}

}  // namespace
}  // namespace lumeleaf::bookwriter

// ---- The hand-made fixtures of engine/tests/fixtures ----

#include "book_fixtures.h"

namespace lumeleaf::bookwriter {
namespace {

TEST(BookFixtures, WriterProducesTheTinyBookExactly) {
  BookDescription book;
  book.date = "12/13/26";
  book.time = "09:30:00";
  book.header = {BookLine::fromText("CTITLE=Tiny")};
  book.topics = {{{BookLine::fromText("SHA"), BookLine::fromText(" Hi.")}}};
  auto bytes = writeBook(book);
  auto expected = fixtures::tinyBook();
  ASSERT_EQ(bytes.size(), expected.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], expected[i]) << "first difference at file offset 0x" << std::hex << i;
  // And the fixture reads back as its description.
  BookReader r(expected, table850());
  EXPECT_EQ(r.topicText(0), (std::vector<std::u16string>{u"LANGUS", u"CTITLE=Tiny"}));
  EXPECT_EQ(r.topicText(1), (std::vector<std::u16string>{u"SHA", u" Hi."}));
}

TEST(BookFixtures, PrefixForms) {
  for (auto& c : fixtures::kPrefixForms) {
    std::vector<uint8_t> out;
    appendPrefix(out, c.value);
    EXPECT_EQ(out, std::vector<uint8_t>(c.bytes, c.bytes + c.size)) << c.value;
  }
  std::vector<uint8_t> out;
  EXPECT_THROW(appendPrefix(out, 4096), BookError);
}

TEST(BookFixtures, PostingsContents) {
  auto vec = [](const uint8_t* b, size_t n) { return std::vector<uint8_t>(b, b + n); };
  EXPECT_EQ(postingsContent({1, 3, 4}, 4), vec(fixtures::kPostingsRecords134Of4, sizeof fixtures::kPostingsRecords134Of4));
  std::vector<uint32_t> allBut2;
  for (uint32_t r = 1; r <= 40; ++r)
    if (r != 2) allBut2.push_back(r);
  EXPECT_EQ(postingsContent(allBut2, 40), vec(fixtures::kPostingsExcludeRecord2Of4, sizeof fixtures::kPostingsExcludeRecord2Of4));
  EXPECT_EQ(postingsContent({3, 10, 250}, 1000),
            vec(fixtures::kPostingsRecords3_10_250Of1000, sizeof fixtures::kPostingsRecords3_10_250Of1000));
  EXPECT_EQ(postingsContent({5000}, 6000), vec(fixtures::kPostingsRecord5000Of6000, sizeof fixtures::kPostingsRecord5000Of6000));
  EXPECT_EQ(postingsContent({1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}, 14),
            vec(fixtures::kPostingsBitArray, sizeof fixtures::kPostingsBitArray));
}

TEST(BookFixtures, FrontCodedRunOfACodePage500Book) {
  auto run = encodeRun({u"ledger", u"Ledger", u"LEDGER", u"ledgers", u"legal"}, 500);
  EXPECT_EQ(run, std::vector<uint8_t>(fixtures::kRun500, fixtures::kRun500 + sizeof fixtures::kRun500));
}

}  // namespace
}  // namespace lumeleaf::bookwriter
