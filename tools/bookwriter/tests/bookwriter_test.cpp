// The writer's books read back through an independent walk of their bytes:
// every line, every word code, every dictionary look-up and every postings
// record; and the building blocks reproduce the hand-made byte fixtures.
#include <gtest/gtest.h>

#include "book_reader.h"
#include "bookwriter.h"
#include "charset.h"
#include "flow.h"
#include "profile.h"
#include "source.h"

#include <cstdlib>
#include <filesystem>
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
  deep.maxNodeEntries = 4;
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

// Topic numbers are signed 16-bit in the format: 32767 topics are written,
// one more is refused with the limit named and no file left behind.
TEST(BookWriter, TopicLimitOfTheFormat) {
  BookDescription b;
  b.topics.assign(32767, BookTopic{{BookLine::fromText(" t")}});
  const std::string path = ::testing::TempDir() + "/topics_limit.boo";
  std::filesystem::remove(path);
  EXPECT_NO_THROW(writeBookFile(b, path));
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  b.topics.push_back(b.topics.back());
  try {
    writeBookFile(b, path);
    ADD_FAILURE() << "a book of 32768 topics was written";
  } catch (const BookError& e) {
    EXPECT_NE(std::string(e.what()).find("at most 32767 topics"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// More words and forms than two-byte codes hold are refused in formats 1
// and 2 with the codes' limit named; format 3 gives the others three-byte
// codes, and every line reads back.
TEST(BookWriter, WordCodeLimitNamesTheCodes) {
  BookDescription b;
  b.codePage = 1;
  int n = 0;
  for (int t = 0; t < 70; ++t) {
    BookTopic topic;
    for (int l = 0; l < 100; ++l) {
      std::string text;
      for (int k = 0; k < 10; ++k, ++n) {
        text += " w";
        for (int v = n; v; v /= 26) text += char('a' + v % 26);
      }
      topic.lines.push_back(BookLine::fromText(text));
    }
    b.topics.push_back(std::move(topic));
  }
  const std::string path = ::testing::TempDir() + "/word_limit.boo";
  for (int format : {1, 2}) {
    b.format = format;
    std::filesystem::remove(path);
    try {
      writeBookFile(b, path);
      ADD_FAILURE() << "a book of 70000 distinct words was written in format " << format;
    } catch (const BookError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("two-byte word codes"), std::string::npos) << what;
      EXPECT_EQ(what.find("format 1 or 2"), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  b.format = 3;
  const auto bytes = writeBook(b);
  const size_t h = 4096;
  const uint32_t three = uint32_t(bytes[h + 8]) << 24 | bytes[h + 9] << 16 | bytes[h + 10] << 8 | bytes[h + 11];
  const uint32_t two = uint32_t(bytes[h + 0x2C]) << 8 | bytes[h + 0x2D];
  // 70,000 words, 3 reserved ones, the blank that starts a text line and
  // the header's "langus" and "LANGUS".
  EXPECT_EQ(two + three, 70006u);
  EXPECT_EQ(two, (0xFFu - bytes[h + 0x14]) * 256);  // every two-byte lead below T3 = 0xFF is full
  EXPECT_EQ(bytes[h + 0x15], 0xFF);
}

TEST(BookWriter, SourceDirectivesMakeHeadingsContentsAndReferences) {
  std::istringstream src(
      "\xEF\xBB\xBF.format 1\n.codepage 500\nCTITLE=T\n.contents TOC Contents\n.topic A 1 Alpha topic\n .ref X\n.ref X\n"
      ".topic B - Beta\n..dot line\n");
  auto book = parseSource(src);
  EXPECT_EQ(book.format, 1);
  EXPECT_EQ(book.codePage, 500);
  // The profile ends with the writer's level and an empty document number,
  // the contents record follows.
  ASSERT_EQ(book.header.size(), 4u);
  EXPECT_EQ(book.header[1].text, u"CBLDVERS=2.1.0");
  EXPECT_EQ(book.header[2].text, u"CDOCNUM=");
  EXPECT_EQ(book.header[3].text, u"CCONTENTS=TOC");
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

TEST(BookWriter, ProfileEndsWithTheDocumentNumberBeforeTheControlRecords) {
  struct Case {
    std::vector<const char*> in, out;
  } cases[] = {
      // No document number: an empty one ends the profile; no version: the
      // writer's level.
      {{"CTITLE=T"}, {"CTITLE=T", "CBLDVERS=2.1.0", "CDOCNUM="}},
      {{}, {"CBLDVERS=2.1.0", "CDOCNUM="}},
      // Records written between profile lines move behind it, in order.
      {{"CTITLE=T", "CCONTENTS=TOC", "CAUTHOR=A", "CINDEX=IX"},
       {"CTITLE=T", "CAUTHOR=A", "CBLDVERS=2.1.0", "CDOCNUM=", "CCONTENTS=TOC", "CINDEX=IX"}},
      // The description's own document number is kept and ends the profile.
      {{"CCONTENTS=TOC", "CTITLE=T", "CVERSION=3.0", "CDOCNUM=D-1", "CINDEX=IX"},
       {"CTITLE=T", "CVERSION=3.0", "CDOCNUM=D-1", "CCONTENTS=TOC", "CINDEX=IX"}},
      // A profile line after it stays there: the engine ignores it, so a
      // version there does not count.
      {{"CDOCNUM=D-1", "CBLDVERS=9.9", "CCONTENTS=TOC"},
       {"CBLDVERS=2.1.0", "CDOCNUM=D-1", "CBLDVERS=9.9", "CCONTENTS=TOC"}},
      // The description's own level is kept, however old.
      {{"CREFLOW=ON", "CBLDVERS=1.2", "CREVISIONS=", "CRC 1 A"},
       {"CREFLOW=ON", "CBLDVERS=1.2", "CDOCNUM=", "CREVISIONS=", "CRC 1 A"}},
  };
  for (const Case& c : cases) {
    BookDescription book;
    for (const char* l : c.in) book.header.push_back(BookLine::fromText(l));
    endProfile(book);
    std::vector<std::u16string> got, want;
    for (const BookLine& l : book.header) got.push_back(l.text);
    for (const char* l : c.out) want.push_back(fromUtf8(l));
    EXPECT_EQ(got, want) << (c.in.empty() ? "(empty)" : c.in[0]);
  }
  // The user's guide as the build writes it: contents and index after the profile.
  auto guide = loadSource("VMKRUG21.txt");
  size_t doc = guide.header.size(), contents = doc;
  for (size_t i = 0; i < guide.header.size(); ++i) {
    if (guide.header[i].text.rfind(u"CDOCNUM=", 0) == 0 && doc == guide.header.size()) doc = i;
    if (guide.header[i].text.rfind(u"CCONTENTS=", 0) == 0) contents = i;
  }
  ASSERT_LT(doc, guide.header.size());
  EXPECT_GT(contents, doc);
  EXPECT_LT(contents, guide.header.size());
}

TEST(BookWriter, ParagraphsOfTextLinesStartFlowing) {
  struct Case {
    std::vector<const char*> in, out;
  } cases[] = {
      // The first text line and the first one after each empty line.
      {{"SHA", "ST Title", " one", " two", "", " three"},
       {"SHA", "ST Title", "CZ FLOW P", " one", " two", "", "CZ FLOW P", " three"}},
      // Emphasis, links and anchors stay in front of their line.
      {{"", "SRREF", "CFONT 1 3 2", "CSELECT 1 3 REF:X", " text"},
       {"", "SRREF", "CFONT 1 3 2", "CSELECT 1 3 REF:X", "CZ FLOW P", " text"}},
      // Blocks of the description's own are left as they are.
      // Blocks of the description's own are left as they are; the text
      // after their end starts a paragraph.
      {{"", "CZ OFF SCREEN", " a  b", "CZ OFF ESCREEN", "", " after"},
       {"", "CZ OFF SCREEN", " a  b", "CZ OFF ESCREEN", "", "CZ FLOW P", " after"}},
      {{"CZ OFF SCREEN", " a", "CZ OFF ESCREEN", "CSELECT 1 1 X", " b"},
       {"CZ OFF SCREEN", " a", "CZ OFF ESCREEN", "CSELECT 1 1 X", "CZ FLOW P", " b"}},
      {{"CZ OFF TABLE", " |a|", " |b|", "SRETBL", " next"}, {"CZ OFF TABLE", " |a|", " |b|", "SRETBL", "CZ FLOW P", " next"}},
      {{"CZ FLOW UL", " item", "CZ OFF EUL", " after"}, {"CZ FLOW UL", " item", "CZ OFF EUL", "CZ FLOW P", " after"}},
      // A line of blanks is an empty line.
      {{"SHA", " ", " two"}, {"SHA", " ", "CZ FLOW P", " two"}},
      {{"CZ FLOW P", " own"}, {"CZ FLOW P", " own"}},
      {{"CTOCE 2 1 A Alpha"}, {"CTOCE 2 1 A Alpha"}},
      {{"", ""}, {"", ""}},
  };
  for (const Case& c : cases) {
    BookTopic topic;
    for (const char* l : c.in) topic.lines.push_back(BookLine::fromText(l));
    flowParagraphs(topic, true);
    std::vector<std::u16string> got, want;
    for (const BookLine& l : topic.lines) got.push_back(l.text);
    for (const char* l : c.out) want.push_back(fromUtf8(l));
    EXPECT_EQ(got, want) << c.in.front();
  }
  // Without the topic start only the paragraphs after empty lines.
  BookTopic topic;
  for (const char* l : {"SHA", " one", "", " two"}) topic.lines.push_back(BookLine::fromText(l));
  flowParagraphs(topic, false);
  std::vector<std::u16string> got;
  for (const BookLine& l : topic.lines) got.push_back(l.text);
  EXPECT_EQ(got, (std::vector<std::u16string>{u"SHA", u" one", u"", u"CZ FLOW P", u" two"}));
  // The generated sample books read the same way.
  const BookDescription sample = generateSampleBook(2, 12, 3);
  for (size_t t = 1; t < sample.topics.size(); ++t) {
    const auto& lines = sample.topics[t].lines;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].text.empty() && lines[i].text[0] == u' ' && (lines[i - 1].text.empty() || lines[i - 1].text[0] == u'S'))
        ADD_FAILURE() << "paragraph without a start in topic " << t << ", line " << i;
  }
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

// A tiny format-3 book byte by byte: topic 1 is "SHA", " one two.", "ST
// Title" in one record. "SHA" advances the title units by 3 and the text
// units by 2; the text line by 1 (its words take text unit 3, the final
// "." one more); "ST Title" titles by 3, text by 2. So U1 = U2 = 0 (no
// indexed words), U3 = 6 titles, U4 = 12.
TEST(BookWriter, FormatThreeUnitsAndOccurrences) {
  using namespace lumeleaf::bookwriter;
  BookDescription b;
  b.format = 3;
  b.topics = {{{BookLine::fromText("SHA"), BookLine::fromText(" one two."), BookLine::fromText("ST Title")}}};
  auto bytes = writeBook(b);
  auto be16 = [&](size_t at) { return uint32_t(bytes[at] << 8 | bytes[at + 1]); };
  auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  const size_t h = 4096;  // book page 1 is file page 1
  EXPECT_EQ(bytes[h + 0x13], 0xF3);
  EXPECT_EQ(be16(h + 0x7A), 0u);   // U1
  EXPECT_EQ(be16(h + 0x7C), 0u);   // U2
  EXPECT_EQ(be32(h + 0x7E), 6u);   // U3
  EXPECT_EQ(be32(h + 0x82), 12u);  // U4
  // Unit table: records 1 (topic 0) and 2 begin their title units after 0
  // (= U2), their indexed-word units after 0 (= U1), their text after 6.
  const size_t units = size_t(be16(h + 0x8A)) * 4096;
  EXPECT_EQ(be16(units), 2u);
  EXPECT_EQ(be16(units + 2), 0u);
  for (size_t e : {units + 4, units + 20}) {
    EXPECT_EQ(be32(e), 0u);
    EXPECT_EQ(be32(e + 4), 0u);
    EXPECT_EQ(be32(e + 8), 6u);
  }
  // Occurrence entries, by code: " ", ".", "one", "sha", "st", "title",
  // "two" ("langus" is on a control line). Each: presence 0x80, count 1,
  // then the unit as a delta from 0 less one: text unit 9 -> 08, title
  // units 3 -> 02 and 6 -> 05.
  const size_t listAt = h + be16(h + 0x5E);
  EXPECT_EQ(be16(listAt), 1u);  // one entry page
  const size_t entries = size_t(be16(h + 0x62)) * 4096;
  ASSERT_EQ(be16(entries), 7u);
  const uint8_t expected[7] = {0x08, 0x08, 0x08, 0x02, 0x05, 0x05, 0x08};
  uint32_t previous = 0;
  for (size_t k = 0; k < 7; ++k) {
    const size_t e = entries + 4 + 8 * k;
    uint32_t code = uint32_t(bytes[e]) << 16 | be16(e + 1);
    EXPECT_GT(code, previous);
    previous = code;
    const size_t at = size_t(be16(e + 4)) * 4096 + be16(e + 6);
    EXPECT_EQ(bytes[at], 0x80) << k;
    EXPECT_EQ(bytes[at + 1], 0x01) << k;
    EXPECT_EQ(bytes[at + 2], expected[k]) << k;
  }
  // Directory record 1: the identifier searches run up to U4.
  const size_t dir = h + be16(h + 0x5C);
  EXPECT_EQ(be16(dir), 1u);
  EXPECT_EQ(be32(dir + 4 + 4), 12u);
  EXPECT_EQ(be32(dir + 4 + 8), 12u);
}

// Related words of a format-3 book: one page of 6-byte entries (code and
// related code, 3 bytes each, big-endian) sorted by code, named at 0xB4.
TEST(BookWriter, FormatThreeRelatedCodes) {
  using namespace lumeleaf::bookwriter;
  BookDescription b;
  b.format = 3;
  b.topics = {{{BookLine::fromText("SHA"), BookLine::fromText(" one two."), BookLine::fromText("ST Title")}}};
  // "TWO" is a case form of "two": its group is two's; the repeat is dropped.
  b.related = {{"two", "one"}, {"one", "title"}, {"one", "two"}, {"one", "TWO"}};
  auto bytes = writeBook(b);
  auto be16 = [&](size_t at) { return uint32_t(bytes[at] << 8 | bytes[at + 1]); };
  auto be24 = [&](size_t at) { return uint32_t(bytes[at]) << 16 | be16(at + 1); };
  const size_t h = 4096;
  // The group codes, from the occurrence entries (by code: " ", ".", "one",
  // "sha", "st", "title", "two"; see FormatThreeUnitsAndOccurrences).
  const size_t entries = size_t(be16(h + 0x62)) * 4096;
  const uint32_t one = be24(entries + 4 + 8 * 2), title = be24(entries + 4 + 8 * 5), two = be24(entries + 4 + 8 * 6);
  ASSERT_LT(one, title);
  ASSERT_LT(title, two);
  const size_t page = size_t(be16(h + 0xB4)) * 4096;
  ASSERT_GT(page, 0u);
  EXPECT_EQ(be16(page), 3u);      // entries
  EXPECT_EQ(be16(page + 2), 0u);  // no next page
  const uint32_t expected[3][2] = {{one, title}, {one, two}, {two, one}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(be24(page + 4 + 6 * k), expected[k][0]) << k;
    EXPECT_EQ(be24(page + 7 + 6 * k), expected[k][1]) << k;
  }
  EXPECT_EQ(bytes[page + 4 + 18], 0);  // nothing after the last entry

  b.related = {{"one", "absent"}};
  EXPECT_THROW(writeBook(b), BookError);
  b.related = {{"one", "two"}};
  b.format = 2;
  EXPECT_THROW(writeBook(b), BookError);
  // Without related words 0xB4 stays 0.
  b.format = 3;
  b.related.clear();
  bytes = writeBook(b);
  EXPECT_EQ(be16(h + 0xB4), 0u);
}

// A format-3 book with three-byte word codes, byte by byte. With at most 8
// two-byte codes, the groups in key order S0-S2, " ", ".", "langus"
// ("LANGUS"), "one" take 0xC000-0xC007, and "sha" ("SHA"), "two" take
// 0xFF0000-0xFF0002: header 0x08 counts 3 three-byte words, 0x15 (T3) is
// 0xFF and 0x2C (C2) 8. The one-byte codes stand for two-byte codes only:
// S0 0, " " 1, "." 2, "LANGUS" 3, "one" 4.
TEST(BookWriter, FormatThreeThreeByteCodes) {
  using namespace lumeleaf::bookwriter;
  BookDescription b;
  b.format = 3;
  b.topics = {{{BookLine::fromText("SHA"), BookLine::fromText(" one two.")}}};
  WriterLimits limits;
  limits.maxTwoByteCodes = 8;
  auto bytes = writeBook(b, limits);
  auto be16 = [&](size_t at) { return uint32_t(bytes[at] << 8 | bytes[at + 1]); };
  auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  auto at = [&](size_t from, size_t n) { return std::vector<uint8_t>(bytes.begin() + long(from), bytes.begin() + long(from + n)); };
  const size_t h = 4096;
  EXPECT_EQ(be32(h + 0x08), 3u);
  EXPECT_EQ(bytes[h + 0x15], 0xFF);
  EXPECT_EQ(bytes[h + 0x14], 192);  // T1
  EXPECT_EQ(be16(h + 0x2C), 8u);
  // One-byte table: S0, " ", ".", "LANGUS", "one".
  EXPECT_EQ(be16(h + 0x24), 4u);
  EXPECT_EQ(at(h + be16(h + 0x22), 10), (std::vector<uint8_t>{0xC0, 0x00, 0xC0, 0x03, 0xC0, 0x04, 0xC0, 0x06, 0xC0, 0x07}));
  // The three-byte dictionary: one leaf node at the start of page 0x32.
  const std::vector<uint8_t> root = {
      0x00, 0x01, 0x00, 0x18,                          // leaf level, 1 entry, node of 24 bytes
      0x13, 0xFF, 0x00, 0x00,                          // entry of 19 bytes, code FF 00 00
      0x03, 0x00, 's',  0x00, 'h', 0x00, 'a',          // "sha"
      0x00,                                            // "SHA": all upper case, no unit lowered
      0x40, 0x03, 0x00, 't',  0x00, 'w', 0x00, 'o'};  // "two": 0 units kept, 3 added
  ASSERT_GT(be16(h + 0x32), 1u);
  EXPECT_EQ(at(size_t(be16(h + 0x32)) * 4096, root.size() + 1), [&] {
    auto r = root;
    r.push_back(0);  // nothing after the node
    return r;
  }());
  // The text page (book page 2): record 1 holds "LANGUS" (one-byte 3);
  // record 2 the line "SHA" (FF 00 01) and " one two." (" " 1, "one" 4,
  // "two" FF 00 02, S0 0, "." 2).
  EXPECT_EQ(at(2 * 4096, 22), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x14,                            // used: 20
                                                    0x02, 0x01, 0x03,                                  // record 1
                                                    0x0C, 0x03, 0xFF, 0x00, 0x01,                      // record 2: "SHA"
                                                    0x07, 0x01, 0x04, 0xFF, 0x00, 0x02, 0x00, 0x02,    // " one two."
                                                    0x00, 0x00}));
  // No record postings: their directory holds 16-bit codes.
  EXPECT_EQ(be16(h + 0x1C), 0u);
  EXPECT_EQ(be16(h + be16(h + 0x1A)), 0u);
  // Occurrence entries under 3-byte codes, in code order: " ", ".", "one",
  // then the groups "sha" and "two".
  const size_t entries = size_t(be16(h + 0x62)) * 4096;
  ASSERT_EQ(be16(entries), 5u);
  const uint32_t codes[5] = {0x00C003, 0x00C004, 0x00C007, 0xFF0000, 0xFF0002};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(uint32_t(bytes[entries + 4 + 8 * k]) << 16 | be16(entries + 5 + 8 * k), codes[k]) << k;

  // Formats 1 and 2 have no three-byte codes; pictures would overwrite the
  // count's bytes 9 and 10.
  b.format = 2;
  EXPECT_THROW(writeBook(b, limits), BookError);
  b.format = 3;
  b.pictures.push_back(BookPicture{});
  EXPECT_THROW(writeBook(b, limits), BookError);
}
