// Thai text through the request entry: with a Thai table dictionary open,
// the default tokenizer cuts each run of Thai letters into the words of the
// reading with the fewest pieces, as word entries (code 256) and as tokens
// (codes 257 and 258). Texts are written in TIS-620 (874) and UTF-16 by iconv.
#include <gtest/gtest.h>

#include "iconv_text.h"
#include "mod_session.h"
#include "tab_writer.h"
#include "temp_dir.h"
#include "tokenizer_fixture.h"

namespace {

// The words in internal letters (consonants from 0x51 in Unicode order,
// vowel and tone signs at 0xD1-0xFC):
// กิน eat: ก U+0E01 0x51, ิ U+0E34 0xDF, น U+0E19 0x69.
const dictwriter::Bytes kKin = {0x51, 0xDF, 0x69};
// ข้าว rice: ข U+0E02 0x52, ้ U+0E49 0xEF, า U+0E32 0xDD, ว U+0E27 0xD2.
const dictwriter::Bytes kKhao = {0x52, 0xEF, 0xDD, 0xD2};
// ไก่ chicken: ไ U+0E44 0xEA, ก 0x51, ่ U+0E48 0xEE.
const dictwriter::Bytes kKai = {0xEA, 0x51, 0xEE};
// กินข้าว to have a meal: one word, so it wins over กิน + ข้าว.
dictwriter::Bytes meal() {
  dictwriter::Bytes b = kKin;
  b.insert(b.end(), kKhao.begin(), kKhao.end());
  return b;
}

dictwriter::Bytes thaiDictionary(int language = 34) {
  std::vector<dictwriter::TabEntry> e;
  for (const auto& w : {kKin, kKhao, kKai, meal()}) e.push_back({w, w, 0, {}});
  dictwriter::TabLexiconOptions o;
  o.compounds = o.tagged = o.thaiSeparators = true;
  return modtest::dictionary(language, {"zebra"}, dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o)));
}

struct Thai : TokenizerSession {
  TempDir dir;
  uint16_t page;
  const char* charset;
  Thai(uint16_t page = 874, const char* charset = "TIS-620") : page(page), charset(charset) {
    NlpSetSearchPath(ts.rq.handle, dir.path.string().c_str());
  }
  uint16_t open(const dictwriter::Bytes& dic) {
    dir.file("th.dic", std::string(dic.begin(), dic.end()));
    uint8_t out[256] = {};
    ts.rq.dictName = "th.dic";
    ts.rq.dataBuffer = out;
    ts.rq.dataLength = sizeof out;
    ts.rq.languageId = 19311;
    const uint16_t rc = ts.call(NLP_OPEN_DICT, page);
    ts.rq.dictName = nullptr;
    return rc;
  }
  std::string in(const std::string& utf8) const { return encoded(charset, utf8); }
  uint16_t tokenize(uint16_t code, const std::string& utf8) {
    texts.clear();
    list.clear();
    text(in(utf8));
    return run(code, 0, 19311, page);
  }
  std::vector<std::string> in(const std::vector<std::string>& words) const {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(in(w));
    return out;
  }
};

const struct Case {
  const char* text;
  std::vector<std::string> words;
} kCases[] = {
    {"กินไก่", {"กิน", "ไก่"}},
    {"ไก่กินข้าว", {"ไก่", "กินข้าว"}},            // two pieces, not three
    {"กินไก่ ข้าว", {"กิน", "ไก่", "ข้าว"}},
    {"กินขนม", {"กิน", "ขนม"}},                    // a known start, the rest one piece
    {"ขนม", {"ขนม"}},                              // nothing known: the run stays whole
};

TEST(ThaiTokenizer, WordEntriesAreTheDictionarysWords) {
  Thai t;
  ASSERT_EQ(t.open(thaiDictionary()), 73);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(t.tokenize(256, c.text), 73);
    EXPECT_EQ(t.words(), t.in(c.words));
    // Each piece is a word of its own, not the start of a longer one.
    for (size_t i = 0; i < t.words().size(); ++i) EXPECT_EQ(t.entry(i).joining & 0x80, 0) << i;
  }
}

TEST(ThaiTokenizer, TokensAreTheDictionarysWordsAndTheLastKeepsTheBlanks) {
  Thai t;
  ASSERT_EQ(t.open(thaiDictionary()), 73);
  for (uint16_t code : {257, 258}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.text);
      ASSERT_EQ(t.tokenize(code, c.text), 45);
      EXPECT_EQ(t.wordTokens(), t.in(c.words)) << code;
    }
  }
  ASSERT_EQ(t.tokenize(257, "ไก่กินข้าว  กิน"), 45);
  const auto tokens = t.tokens();
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(t.trail(tokens[0]), 0);
  EXPECT_EQ(t.trail(tokens[1]), 2);
  EXPECT_EQ(t.trail(tokens[2]), 0);
}

// A token list that does not fit its buffer goes on in the next call with
// the next word: every split word comes once, in order.
TEST(ThaiTokenizer, TokenListsGoOnAfterAFullBuffer) {
  const struct {
    uint16_t code;
    size_t size;
  } cases[] = {{257, 160}, {257, 200}, {257, 260}, {258, 400}, {258, 600}, {258, 900}};
  for (const auto& c : cases) {
    const uint16_t code = c.code;
    const size_t size = c.size;
    SCOPED_TRACE(size);
    SCOPED_TRACE(code);
    Thai t;
    t.buffer.assign(size, 0xEE);
    ASSERT_EQ(t.open(thaiDictionary()), 73);
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 8; ++i) {
      text += "ไก่กินข้าว กินไก่! ";
      for (const char* w : {"ไก่", "กินข้าว", "กิน", "ไก่", "!"}) want.push_back(t.in(w));
    }
    t.text(t.in(text));
    std::vector<std::string> got;
    uint16_t rc = t.run(code, 0, 19311, 874);
    int calls = 1;
    for (;;) {
      ASSERT_TRUE(rc == 76 || rc == 45 || rc == 71) << rc;
      for (const auto& w : t.wordTokens()) got.push_back(w);
      if (rc == 45 || calls > 50) break;
      rc = t.run(code, 1, 19311, 874);
      ++calls;
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(got, want);
  }
}

TEST(ThaiTokenizer, Ucs2TextOfTheThaiLanguage) {
  Thai t(13488, "UTF-16BE");
  ASSERT_EQ(t.open(thaiDictionary()), 73);
  ASSERT_EQ(t.tokenize(256, "ไก่กินข้าว กินไก่"), 73);
  EXPECT_EQ(t.words(), t.in(std::vector<std::string>{"ไก่", "กินข้าว", "กิน", "ไก่"}));
  ASSERT_EQ(t.tokenize(257, "ไก่กินข้าว"), 45);
  EXPECT_EQ(t.wordTokens(), t.in(std::vector<std::string>{"ไก่", "กินข้าว"}));
}

// Only a Thai table dictionary cuts Thai runs.
TEST(ThaiTokenizer, AnEnglishTableDictionaryLeavesTheRunWhole) {
  Thai t;
  ASSERT_EQ(t.open(thaiDictionary(1)), 73);
  ASSERT_EQ(t.tokenize(256, "ไก่กินข้าว"), 73);
  EXPECT_EQ(t.words(), t.in(std::vector<std::string>{"ไก่กินข้าว"}));
}

}  // namespace
