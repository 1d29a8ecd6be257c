// Double-byte code pages and UCS-2 in the word engine: words prepared into
// the dictionaries' codes, the tables judged by glibc iconv, the class of
// double-byte characters, and words written back.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "dbcs_tables.h"
#include "session.h"
#include "test_session.h"
#include "token_arena.h"

using namespace yvd;

namespace {

std::string convert(const std::string& text, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 4 + 8, '\0');
  char* ip = const_cast<char*>(text.data());
  char* op = out.data();
  size_t il = text.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);  // a final shift-in
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

struct Engine {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  std::vector<std::string> texts;
  std::vector<YvdWordRef> refs;

  // Prepares the first word of a list in a code page: its bytes, or the
  // status the engine raised.
  std::string prepare(uint32_t ccsid, std::vector<std::string> words, std::vector<uint8_t> joins = {},
                      int* status = nullptr) {
    EXPECT_EQ(cpActivate(s, ccsid), 73) << ccsid;
    texts = std::move(words);
    refs.assign(texts.size(), YvdWordRef{});
    for (size_t i = 0; i < texts.size(); ++i) {
      refs[i].text = reinterpret_cast<const uint8_t*>(texts[i].data());
      refs[i].length = uint16_t(texts[i].size());
      refs[i].join = i < joins.size() ? joins[i] : 0;
    }
    YvdEngineState& e = *s.engine;
    YvdWrdBindState(e, 8, nullptr, 0, s.slots.data(), 0, nullptr, 0);
    cpEngineView(s, e.cp);
    e.wordList = refs.data();
    e.wordCount = uint16_t(refs.size());
    if (status) *status = 0;
    try {
      YvdWrdPrepareWord(e);
    } catch (const EngineTrap& trap) {
      if (status) *status = trap.status;
      return {};
    }
    return std::string(reinterpret_cast<char*>(e.area.word), size_t(e.area.length));
  }
};

}  // namespace

// The same Japanese word in every Japanese page and in UCS-2 prepares to the
// same dictionary codes: those of code page 942 (Shift JIS).
TEST(Dbcs, JapaneseWordsPrepareToTheDictionaryCodes) {
  Engine g;
  const std::string word = "漢字かな";
  const std::string want = convert(word, "CP932");
  ASSERT_EQ(want.size(), 8u);
  struct Page {
    uint32_t ccsid;
    const char* iconvName;
  } pages[] = {{932, "CP932"}, {943, "IBM943"}, {930, "IBM930"}, {939, "IBM939"}, {1390, "IBM1390"},
               {1399, "IBM1399"}};
  for (const auto& p : pages) {
    std::string text = convert(word, p.iconvName);
    ASSERT_FALSE(text.empty()) << p.ccsid;
    EXPECT_EQ(g.prepare(p.ccsid, {text}), want) << p.ccsid;
    EXPECT_TRUE(g.s.engine->area.dbcsWord);
  }
  g.t.rq.languageId = 10564;
  ASSERT_EQ(g.t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(g.prepare(kCcsidUcs2, {convert(word, "UTF-16BE")}), want);
}

TEST(Dbcs, ChineseAndKoreanWordsPrepareToTheirScriptsCodes) {
  Engine g;
  struct Case {
    uint32_t ccsid;
    const char* iconvName;
    const char* word;
    const char* home;  // the dictionaries' codes
    uint16_t language;
  } cases[] = {{935, "IBM935", "中文", "EUC-CN", 4029},  {1388, "IBM1388", "中文", "EUC-CN", 4029},
               {1386, "GBK", "中文", "EUC-CN", 4029},     {937, "IBM937", "中文", "BIG5", 4030},
               {950, "BIG5", "中文", "BIG5", 4030},       {949, "CP949", "한국어", "IBM933", 11438},
               {933, "IBM933", "한국어", "IBM933", 11438}, {1364, "IBM1364", "한국어", "IBM933", 11438}};
  for (const auto& c : cases) {
    std::string text = convert(c.word, c.iconvName);
    std::string home = convert(c.word, c.home);
    if (home.size() > 2 && uint8_t(home[0]) == 0x0E) home = home.substr(1, home.size() - 2);
    ASSERT_FALSE(text.empty() || home.empty()) << c.ccsid;
    EXPECT_EQ(g.prepare(c.ccsid, {text}), home) << c.ccsid;
    g.t.rq.languageId = c.language;
    ASSERT_EQ(g.t.call(6, kCcsidUcs2), 19);
    EXPECT_EQ(g.prepare(kCcsidUcs2, {convert(c.word, "UTF-16BE")}), home) << c.ccsid;
  }
}

TEST(Dbcs, SingleBytesWidenInsideDoubleByteWordsAndStayLettersAlone) {
  Engine g;
  // "Ａかな" typed with a half-width A: the A is widened to Ａ.
  const std::string want = convert("Ａかな", "CP932");
  EXPECT_EQ(g.prepare(932, {"A" + convert("かな", "CP932")}), want);
  EXPECT_EQ(g.prepare(930, {"\xC1" + convert("かな", "IBM930")}), want);  // EBCDIC A before shift-out
  // A word of single bytes alone is a word of the alphabet.
  EXPECT_EQ(g.prepare(932, {"Dog"}), std::string("\x84\x0F\x07", 3));
  EXPECT_FALSE(g.s.engine->area.dbcsWord);
  EXPECT_EQ(g.s.engine->area.caseFlags & (kCaseFirstCapital | kCaseLower), kCaseFirstCapital | kCaseLower);
  // A lead byte without its second byte is no word.
  int status = 0;
  g.prepare(932, {"\x82"}, {}, &status);
  EXPECT_EQ(status, kStNotWord);
  // An entry that starts inside shift-out (joining bit 0x01) needs no shift-out byte.
  std::string inside = convert("かな", "IBM930");
  EXPECT_EQ(g.prepare(930, {inside.substr(1, inside.size() - 2)}, {0x01}), convert("かな", "CP932"));
  // 33 double-byte characters do not fit a word.
  std::string longWord;
  for (int i = 0; i < 33; ++i) longWord += convert("か", "CP932");
  g.prepare(932, {longWord}, {}, &status);
  EXPECT_EQ(status, kStNotWord);
}

// Korean UCS-2 words go through the tables alone; a page left without
// them cannot convert a word.
TEST(Dbcs, Ucs2KoreanGoesThroughTheTables) {
  Engine g;
  g.t.rq.languageId = 11438;
  ASSERT_EQ(g.t.call(6, kCcsidUcs2), 19);
  EXPECT_FALSE(g.s.codePage->ucs2WordConverter);
  EXPECT_NE(g.s.codePage->dbcsToInternal, nullptr);
  YvdEngineState& e = *g.s.engine;
  const std::string text = convert("국어", "UTF-16BE");
  YvdWordRef ref{reinterpret_cast<const uint8_t*>(text.data()), uint16_t(text.size()), 0, 0, 0, 0, 0};
  YvdWrdBindState(e, 8, nullptr, 0, g.s.slots.data(), 0, nullptr, 0);
  e.wordList = &ref;
  e.wordCount = 1;
  cpEngineView(g.s, e.cp);
  e.cp.wide = nullptr;
  e.cp.ucs2NoTables = true;
  int status = 0;
  try {
    YvdWrdPrepareWord(e);
  } catch (const EngineTrap& trap) {
    status = trap.status;
  }
  EXPECT_EQ(status, kStNoConverter);
}

// Tables agree with iconv both ways for every character of a sample.
TEST(Dbcs, TablesAgreeWithIconv) {
  const std::string sample = "日本語の文章、カタカナ。漢字とひらがな！（全角）";
  const std::string sj = convert(sample, "CP932");
  const std::string u = convert(sample, "UTF-16BE");
  ASSERT_EQ(sj.size(), u.size());
  const TwoLevelTable* to = ucs2ToDict(10);
  const TwoLevelTable* from = ucs2FromDict(10);
  ASSERT_TRUE(to && from);
  for (size_t i = 0; i < u.size(); i += 2) {
    uint16_t unit = uint16_t(uint8_t(u[i]) << 8 | uint8_t(u[i + 1]));
    uint16_t code = uint16_t(uint8_t(sj[i]) << 8 | uint8_t(sj[i + 1]));
    EXPECT_EQ(to->at(unit), code) << std::hex << unit;
    EXPECT_EQ(from->at(code), unit) << std::hex << code;
  }
  EXPECT_EQ(ucs2ToDict(0), nullptr);
  EXPECT_EQ(dbcsToDict(932), nullptr);  // 932 keeps the dictionaries' own codes
  ASSERT_NE(dbcsWiden(932), nullptr);
  EXPECT_EQ(dbcsWiden(932)['A'], 0x8260);  // Ａ
  EXPECT_EQ(ucs2Widen(0xFF76), 0x30AB);     // ｶ -> カ
}

// A double-byte page's character takes the class of the first class row
// that holds its code in the page's column; none, or a row without a class
// of its own, leaves it without one (256).
TEST(Dbcs, ACharacterTakesItsFirstRowsClass) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  int count = 0;
  const DbcsClassRow* rows = dbcsClassRows(count);
  for (int group = 2; group <= 14; ++group) {
    const int column = group + 1;
    for (int i = 0; i < count; ++i) {
      const uint16_t code = rows[i].code[column];
      if (code == 0) continue;
      int first = 0;
      while (rows[first].code[column] != code) ++first;
      const uint16_t cls = rows[first].cls;
      EXPECT_EQ(cpCharClass(s, code, group), cls == 8 ? 256 : cls) << group << " " << std::hex << code;
    }
    EXPECT_EQ(cpCharClass(s, 0, group), 256);
  }
}

TEST(Dbcs, CharacterClasses) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  t.rq.languageId = 6011;
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  struct Case {
    uint32_t code;
    int group;
    uint16_t cls;
  } english[] = {
      {0xFF21, 1, 0x02}, {0xFF41, 1, 0x01}, {0xFF10, 1, 0x04}, {0x3000, 1, 0x09}, {0xFF0E, 1, 0xE8},
      {0x30FC, 1, 0x08}, {0x00E9, 1, 0x01}, {0x00C9, 1, 0x02}, {0x00A3, 1, 72},   {0x6F22, 1, 8},
      {0x8260, 9, 0x02}, {0x8281, 9, 0x01}, {0x824F, 9, 0x04}, {0x8140, 9, 0x09}, {0x889F, 9, 256},
      {0x8260, 15, 256}, {0xFF76, 1, 0x02},
  };
  for (const auto& c : english) EXPECT_EQ(cpCharClass(s, c.code, c.group), c.cls) << std::hex << c.code;
  // In the double-byte languages an unknown character has no class.
  t.rq.languageId = 10564;
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(cpCharClass(s, 0x6F22, 1), 256);
  EXPECT_EQ(cpCharClass(s, 0xFF21, 1), 0x02);
  // The prolonged sound mark continues a run of kana as they do.
  EXPECT_EQ(cpCharClass(s, 0x30FC, 1), 256);
  int rows = 0;
  dbcsClassRows(rows);
  EXPECT_EQ(rows, 294);
}

TEST(Dbcs, WordsGoBackIntoTheCodePage) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  t.rq.languageId = 5942;  // Greek
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  const uint8_t logos[] = {0x5B, 0x6F, 0x53, 0x5F, 0x63};  // λόγος
  uint8_t out[16];
  ASSERT_EQ(cpWordToUcs2(out, logos, 5, s), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), convert("λόγος", "UTF-16BE"));

  uint8_t buffer[64] = {};
  YvdWordArea& a = s.engine->area;
  a.outPos = buffer;
  a.outEnd = buffer + 12;
  EXPECT_EQ(cpPutWord(logos, 5, s, a), 73);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), convert("λόγος", "UTF-16BE"));
  EXPECT_EQ(a.room, 2);
  EXPECT_EQ(cpPutWord(logos, 5, s, a), 93);

  // A mixed page writes the page's codes between shift-out and shift-in.
  ASSERT_EQ(cpActivate(s, 930), 73);
  const std::string dict = convert("かな", "CP932");
  a.outPos = buffer;
  a.outEnd = buffer + sizeof buffer;
  ASSERT_EQ(cpPutWord(reinterpret_cast<const uint8_t*>(dict.data()), dict.size(), s, a), 73);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(a.outPos - buffer)), convert("かな", "IBM930"));
}

TEST(Dbcs, SameLetternessInTheDoubleByteLanguages) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  t.rq.languageId = 4029;
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(cpSameLetterness(s, 'a', 0x4E2D), 32769);
  EXPECT_EQ(cpSameLetterness(s, 'a', 'b'), 73);
  EXPECT_EQ(cpSameLetterness(s, 0x4E2D, 0x6587), 73);
  t.rq.languageId = 6011;
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(cpSameLetterness(s, 'a', 0x4E2D), 73);
}
