// The Japanese tokenizer through the request entry: code 259 for language
// id 10564 under code page 932 re-cuts the grouped tokens into the words of
// the Japanese module and gives them their class, string and flag. Texts
// are written in CP932 by iconv.
#include <gtest/gtest.h>
#include <algorithm>
#include <iconv.h>

#include "iconv_text.h"
#include "jpn_writer.h"
#include "mod_session.h"
#include "temp_dir.h"
#include "tokenizer_fixture.h"

namespace {

std::string sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == iconv_t(-1)) {
    ADD_FAILURE() << "iconv has no CP932";
    return {};
  }
  std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// Unknown katakana and hiragana runs (category 51) are words of class 51;
// a digit run (category 26) a word of class 100, which marks it as no word.
dictwriter::Bytes section() {
  dictwriter::JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 2;
  for (uint32_t c : {19u, 26u, 51u, 57u}) g.categories[c] = {{1, 2, c, 10}, {2, 2, c, 10}};
  g.stateNames[2] = "FINAL";
  g.information = {{19, "s", "19", "-"}, {26, "n", "100", "-"}, {51, "w", "51", "*"}, {57, "s", "57", "-"}};
  return dictwriter::writeJpnSection(g);
}

struct Japanese : TokenizerSession {
  TempDir dir;
  Japanese() {
    NlpSetSearchPath(ts.rq.handle, dir.path.string().c_str());
    dir.file("ja.dic", [] {
      auto b = modtest::dictionary(30, {"zebra"}, section());
      return std::string(b.begin(), b.end());
    }());
  }
  uint16_t open() {
    uint8_t out[256] = {};
    ts.rq.dictName = "ja.dic";
    ts.rq.dataBuffer = out;
    ts.rq.dataLength = sizeof out;
    const uint16_t rc = ts.call(NLP_OPEN_DICT, 932);
    ts.rq.dictName = nullptr;
    return rc;
  }
  uint16_t tokenize(uint8_t slotCount = 1) {
    ts.rq.slotCount = slotCount;
    ts.rq.slotList[0] = 1;
    return run(259, 0, 10564, 932);
  }
};

// The default tokenizer's word tokens of each text (code 257, language
// 10564) under code page 932 and in UCS-2.
struct TokenCase {
  const char* text;
  std::vector<std::string> tokens;
};
void expectDefaultTokens(std::initializer_list<TokenCase> cases) {
  const struct Page {
    uint16_t ccsid;
    const char* charset;
  } pages[] = {{932, "CP932"}, {13488, "UTF-16BE"}};
  for (const Page& p : pages) {
    for (const TokenCase& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " " + p.charset);
      TokenizerSession t;
      t.text(modtest::encoded(p.charset, c.text));
      ASSERT_EQ(t.run(257, 0, 10564, p.ccsid), 45);
      std::vector<std::string> want;
      for (const auto& w : c.tokens) want.push_back(modtest::encoded(p.charset, w));
      EXPECT_EQ(t.wordTokens(), want);
    }
  }
}

TEST(JapaneseTokenizer, TokensAreCutIntoTheModulesWordsWithTheirProperties) {
  Japanese j;
  ASSERT_EQ(j.open(), 73);
  j.text(sjis("カタカナひらがな"));
  ASSERT_EQ(j.tokenize(), 45);  // the whole input read
  const auto words = j.wordTokens();
  ASSERT_EQ(words, (std::vector<std::string>{sjis("カタカナ"), sjis("ひらがな")}));
  for (const auto& w : words) {
    const uint16_t t = j.findWord(w);
    EXPECT_EQ(j.prop(t, 12356), 51);
    EXPECT_EQ(j.prop(t, 12358), 1);
    EXPECT_NE(j.prop(t, 12357), -1);
    EXPECT_EQ(j.prop(t, 12322), -1);
  }
}

// Each word cut from a run carries the content class of its own text, the
// one the default tokenizer gives that text alone: the first, middle and
// last words of a run cut twice, and a run cut before digits.
TEST(JapaneseTokenizer, EachWordCarriesTheContentClassOfItsOwnText) {
  auto content = [](const TokenizerSession& t, uint16_t token) {
    uint16_t v = 0;
    EXPECT_EQ(NlpGetContent(t.handle(), token, &v), 73);
    return v;
  };
  auto alone = [&](const std::string& w) {
    TokenizerSession t;
    t.text(w);
    EXPECT_EQ(t.run(257, 0, 10564, 932), 45);
    const uint16_t token = t.findWord(w);
    EXPECT_NE(token, 0) << "the default tokenizer keeps the text whole";
    return content(t, token);
  };
  const std::vector<std::vector<std::string>> runs = {
      {sjis("カタカナ"), sjis("ひらがな"), sjis("カナ")},
      {sjis("ひらがな"), "123"},
  };
  for (const auto& words : runs) {
    std::string text;
    for (const auto& w : words) text += w;
    SCOPED_TRACE(text);
    Japanese j;
    ASSERT_EQ(j.open(), 73);
    j.text(text);
    ASSERT_EQ(j.tokenize(), 45);
    ASSERT_EQ(j.wordTokens(), words);
    for (const auto& w : words) EXPECT_EQ(content(j, j.findWord(w)), alone(w)) << w;
  }
}

TEST(JapaneseTokenizer, AWordOfClass100IsMarkedAsNoWord) {
  Japanese j;
  ASSERT_EQ(j.open(), 73);
  j.text(sjis("カナ") + "123");
  ASSERT_EQ(j.tokenize(), 45);  // the whole input read
  bool seen = false;
  for (uint16_t t : j.tokens()) {
    if (j.str(t) != "123") continue;
    seen = true;
    EXPECT_EQ(j.prop(t, 12356), 100);
    EXPECT_EQ(j.prop(t, 12322), 0);
  }
  EXPECT_TRUE(seen);
}

// A Japanese run followed by a blank and more tokens: its words cut the run
// itself and the tokens after it keep their own text, in order; no word
// spans a blank.
TEST(JapaneseTokenizer, WordsFollowTheTokensPastABlank) {
  const struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"には対応する AppleDouble", {"には", "対応", "する", "AppleDouble"}},
      {"には対応する .a", {"には", "対応", "する", ".", "a"}},
      {"には対応する.a", {"には", "対応", "する", ".", "a"}},
      {"AppleDouble には対応", {"AppleDouble", "には", "対応"}},
      // A blank ends a word: two Latin words are not one run.
      {"の Apple Macintosh ファイル", {"の", "Apple", "Macintosh", "ファイル"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Japanese j;
    ASSERT_EQ(j.open(), 73);
    j.text(sjis(c.text));
    ASSERT_EQ(j.tokenize(), 45);
    std::vector<std::string> want;
    for (const auto& w : c.tokens) want.push_back(sjis(w));
    EXPECT_EQ(j.wordTokens(), want);
    // Each token has the class of its own word: the Latin run is no word.
    if (std::find(c.tokens.begin(), c.tokens.end(), std::string("対応")) != c.tokens.end()) {
      EXPECT_EQ(j.prop(j.findWord(sjis("対応")), 12356), 51);
    }
    if (std::find(c.tokens.begin(), c.tokens.end(), std::string("AppleDouble")) != c.tokens.end()) {
      EXPECT_EQ(j.prop(j.findWord("AppleDouble"), 12356), 100);
    }
  }
}

// The copy of each word's string lives until the next request: a session
// repeating one request keeps the same number of them, so the address
// indexes its words get do not grow.
TEST(JapaneseTokenizer, ARepeatedRequestKeepsTheSameStringAddresses) {
  Japanese j;
  ASSERT_EQ(j.open(), 73);
  j.text(sjis("カタカナひらがな カナ"));
  auto indexes = [&j] {
    std::vector<long> out;
    for (uint16_t t : j.tokens())
      if (const long v = j.prop(t, 12357); v != -1) out.push_back(v);
    return out;
  };
  ASSERT_EQ(j.tokenize(), 45);
  const std::vector<long> first = indexes();
  ASSERT_EQ(first.size(), 3u);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(j.tokenize(), 45);
    ASSERT_EQ(indexes(), first) << "request " << i + 2;
  }
}

// The look-up a request leaves behind serves the next one of the session:
// each text gives the words and classes it gives in a fresh session,
// whatever was asked before it.
TEST(JapaneseTokenizer, ARequestAnswersAsInAFreshSessionAfterOthers) {
  const char* texts[] = {"カタカナひらがな カナ", "には対応する AppleDouble", "カナ", "の Apple Macintosh ファイル",
                         "カタカナひらがな カナ", "12ひらがな"};
  auto words = [](Japanese& j) {
    std::vector<std::pair<std::string, long>> out;
    for (const auto& w : j.wordTokens()) out.emplace_back(w, j.prop(j.findWord(w), 12356));
    return out;
  };
  Japanese kept;
  ASSERT_EQ(kept.open(), 73);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Japanese fresh;
    ASSERT_EQ(fresh.open(), 73);
    fresh.text(sjis(text));
    ASSERT_EQ(fresh.tokenize(), 45);
    kept.list.clear();  // this request's text alone
    kept.text(sjis(text));
    ASSERT_EQ(kept.tokenize(), 45);
    EXPECT_EQ(words(kept), words(fresh));
    EXPECT_FALSE(words(kept).empty());
  }
}

TEST(JapaneseTokenizer, WithoutAJapaneseDictionaryOrPageTheRequestIsRefused) {
  Japanese j;
  j.text(sjis("カナ"));
  EXPECT_EQ(j.tokenize(0), 62);  // no slot listed
  ASSERT_EQ(j.open(), 73);
  j.ts.rq.slotList[1] = 5;
  j.ts.rq.slotCount = 2;
  EXPECT_EQ(j.run(259, 0, 10564, 932), 11);  // a listed slot not in use
  // A UCS-2 session whose language is not Japanese.
  j.ts.rq.slotCount = 1;
  EXPECT_EQ(j.run(259, 0, 10564, 850), 109);
}

// A half-width voiced or semi-voiced mark belongs to the half-width kana
// before it, also at the end of a word, so the tokens hold whole kana and
// the Japanese words match them.
TEST(JapaneseTokenizer, HalfWidthSoundMarksStayWithTheirKana) {
  expectDefaultTokens({
      {"ﾊﾟﾊﾟは", {"ﾊﾟﾊﾟ", "は"}},
      {"ｶﾞｯｺｳ", {"ｶﾞｯｺｳ"}},
      {"ﾊﾞ ﾎﾟ", {"ﾊﾞ", "ﾎﾟ"}},
      {"ｱﾊﾟｰﾄは", {"ｱﾊﾟｰﾄ", "は"}},
      {"ﾞは", {"ﾞ", "は"}},  // a mark with no kana before it is a word of its own
      {"学ﾞ", {"学", "ﾞ"}},
  });
  // The Japanese tokenizer takes the kana word whole.
  Japanese j;
  ASSERT_EQ(j.open(), 73);
  j.text(sjis("ﾊﾟﾊﾟ"));
  ASSERT_EQ(j.tokenize(), 45);
  ASSERT_EQ(j.wordTokens(), std::vector<std::string>{sjis("ﾊﾟﾊﾟ")});
  EXPECT_EQ(j.prop(j.findWord(sjis("ﾊﾟﾊﾟ")), 12356), 51);
  // The delimiter export decides the same for the mark.
  EXPECT_EQ(NlpIsDelimiter(j.handle(), 0xCA, 0xDF, 0, 0, nullptr), 98);
  EXPECT_EQ(NlpIsDelimiter(j.handle(), 'A', 0xDF, 0, 0, nullptr), 97);
}

// The prolonged sound mark and the iteration marks continue the run of kana
// or kanji before them, in a double-byte page and in UCS-2.
TEST(JapaneseTokenizer, LongVowelAndIterationMarksContinueAWord) {
  expectDefaultTokens({
      {"コーヒーを飲む。", {"コーヒーを飲む。"}},
      {"コーヒー を飲む", {"コーヒー", "を飲む"}},
      {"時々", {"時々"}},
      {"いすゞ", {"いすゞ"}},
      {"ーヒ", {"ーヒ"}},
  });
}

}  // namespace
