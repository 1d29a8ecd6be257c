// The scanner's single-byte path against the general one: both must cut any
// text into the same tokens.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "codepage.h"
#include "session.h"
#include "tok_cjk.h"
#include "tok_state.h"
#include "tokenizer_fixture.h"

namespace {

std::vector<std::string> cut(const std::string& text, bool general, uint16_t code, uint16_t language = 6011,
                             uint16_t ccsid = 850) {
  TokenizerSession t;
  yvd::tokState(*yvd::findSession(t.handle())).generalScanOnly = general;
  t.text(text);
  EXPECT_EQ(t.run(code, 0, language, ccsid), 45) << text;
  std::vector<std::string> out;
  for (uint16_t h : t.tokens()) {
    uint16_t content = 0;
    NlpGetContent(t.handle(), h, &content);
    out.push_back(std::to_string(t.type(h)) + ":" + t.str(h) + "+" + std::to_string(t.trail(h)) + " f" +
                  std::to_string(t.flags(h)) + " c" + std::to_string(content));
  }
  return out;
}

TEST(ScannerPaths, SingleByteAndGeneralAgree) {
  // Letters, digits, blanks and every kind of joining mark.
  const std::string alphabet = "aZ9 .,-'/:$#()\"\xf0\x82";
  std::mt19937 rng(5);
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const size_t len = 1 + rng() % 24;
    for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    EXPECT_EQ(cut(text, false, 257), cut(text, true, 257)) << "[" << text << "]";
  }
  for (const char* text : {"It is. Then", "e.g. this", "1,000.5 $5 .5", "  lead", "trail  ", "a--b...c"})
    EXPECT_EQ(cut(text, false, 258), cut(text, true, 258)) << text;
}

// Double-byte text: the scanner's own steps inside an entry against the
// stream's, over mixed widths, blanks of both widths, kana with their
// marks and a lead byte cut off at the end.
TEST(ScannerPaths, DoubleByteStepsAgreeWithTheStream) {
  const std::vector<std::string> pieces = {
      "a", "Z", "9", " ", ".", "-", "'",
      "\x82\xa0",  // hiragana a
      "\x83\x41",  // katakana a
      "\x93\xfa",  // a kanji
      "\x81\x40",  // ideographic space
      "\x81\x42",  // ideographic full stop
      "\x81\x5b",  // prolonged sound mark
      "\x82\x60",  // full-width A
      "\xb6", "\xde",  // half-width ka and the voiced mark
  };
  std::mt19937 rng(11);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const size_t len = 1 + rng() % 16;
    for (size_t i = 0; i < len; ++i) text += pieces[rng() % pieces.size()];
    if (n % 10 == 0) text += "\x82";  // a lead byte without its second byte
    for (uint16_t code : {257, 258})
      EXPECT_EQ(cut(text, false, code, 10564, 932), cut(text, true, code, 10564, 932)) << code << " [" << text << "]";
    EXPECT_EQ(cut(text, false, 259, 6011, 932), cut(text, true, 259, 6011, 932)) << "[" << text << "]";
  }
}

TEST(Page1381, MadeFromTheGbTables) {
  TokenizerSession t;
  yvd::YvdSession& s = *yvd::findSession(t.handle());
  ASSERT_EQ(yvd::cpActivate(s, 1381), 73);
  EXPECT_EQ(s.codePage->values['A'], 0x81);
  EXPECT_EQ(s.codePage->classes[0x8C], 0xFF);  // lead bytes
  EXPECT_EQ(s.codePage->classes[0xFE], 0xFF);
  EXPECT_NE(s.codePage->classes[0x8B], 0xFF);
  // A GB character between two ASCII words is a double-byte word of its own.
  t.text("ab \xb0\xa1 cd");
  ASSERT_EQ(t.run(257, 0, 4029, 1381), 45);
  auto tok = t.tokens();
  ASSERT_EQ(tok.size(), 3u);
  EXPECT_EQ(t.str(tok[1]), "\xb0\xa1");
  EXPECT_EQ(t.flags(tok[1]) & 0x02, 0x02);
}

TEST(Callback, Code259WithoutOneGives22) {
  TokenizerSession t;
  t.text("a b.");
  ASSERT_EQ(t.run(259), 45);
  yvd::findSession(t.handle())->tokenizer = nullptr;
  EXPECT_EQ(t.run(259), 22);
  EXPECT_EQ(t.ts.rq.moreData, 0);
}

TEST(Thai, TextWithoutADictionaryIsKeptWhole) {
  // Thai has no blanks between words; without a Thai dictionary the run stays one word.
  TokenizerSession t;
  t.text("\xca\xc7\xd1\xca\xb4\xd5 \xa4\xc3\xd1\xba");
  uint16_t rc = t.run(256, 0, 19311, 874);
  if (rc == 109) GTEST_SKIP() << "code page 874 not in this build";
  ASSERT_EQ(rc, 73);
  EXPECT_EQ(t.words(), (std::vector<std::string>{"\xca\xc7\xd1\xca\xb4\xd5", "\xa4\xc3\xd1\xba"}));
}

// A Chinese module that knows no word at byte offset 4 and cuts every
// known text into characters.
struct ScriptedChinese : yvd::CjkSegmenter {
  int check(const uint8_t*, uint32_t length, std::vector<Stretch>& unknown) override {
    if (length < 6) return 16017;
    unknown = {{4, 2}};
    return 16016;
  }
  int segment(const uint8_t*, uint32_t length, std::vector<uint32_t>& starts) override {
    starts.clear();
    for (uint32_t i = 0; i < length; i += 2) starts.push_back(i);
    return 73;
  }
};

TEST(Chinese, PiecesAreCutByTheDictionary) {
  TokenizerSession t;
  yvd::YvdSession& s = *yvd::findSession(t.handle());
  ScriptedChinese module;
  yvd::tokState(s).cjk = &module;
  s.chineseLoaded = 1;
  t.text("\xb0\xa1\xb0\xa2\xb0\xa3\xb0\xa4 \xb0\xa5");
  ASSERT_EQ(t.run(256, 0, 4029, 1381), 73);
  EXPECT_EQ(t.words(), (std::vector<std::string>{"\xb0\xa1", "\xb0\xa2", "\xb0\xa3", "\xb0\xa4", "\xb0\xa5"}));
  EXPECT_EQ(t.entry(0).result, 0);
  EXPECT_EQ(t.entry(2).result, 87);  // the stretch the dictionary does not know
  EXPECT_EQ(t.entry(3).result, 0);
  EXPECT_EQ(t.entry(3).following, 0);  // a double-byte word while a Chinese dictionary is loaded
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.entry(i).joining & 0x80, 0) << i;
  yvd::tokState(s).cjk = nullptr;
}

std::string iconvTo(const std::string& in, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, iconv_t(-1));
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), size_t(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// A module that notes the texts it is asked about.
struct RecordingChinese : yvd::CjkSegmenter {
  std::vector<std::string> seen;
  int check(const uint8_t* text, uint32_t length, std::vector<Stretch>&) override {
    seen.emplace_back(reinterpret_cast<const char*>(text), length);
    return 16017;
  }
  int segment(const uint8_t*, uint32_t, std::vector<uint32_t>& starts) override {
    starts.assign(1, 0);
    return 73;
  }
};

// The dictionary reads GB 2312: UCS-2 text is mapped before the check,
// while the words written keep the caller's bytes. iconv judges the codes.
TEST(Chinese, TextIsMappedToTheBasePageBeforeTheCheck) {
  TokenizerSession t;
  yvd::YvdSession& s = *yvd::findSession(t.handle());
  RecordingChinese module;
  yvd::tokState(s).cjk = &module;
  s.chineseLoaded = 1;
  const std::string utf8 = "中文字典";
  const std::string ucs2 = iconvTo(utf8, "UTF-16BE");
  t.text(ucs2);
  ASSERT_EQ(t.run(256, 0, 4029, 13488), 73);
  ASSERT_EQ(module.seen.size(), 1u);
  EXPECT_EQ(module.seen[0], iconvTo(utf8, "GB2312"));
  EXPECT_EQ(t.words(), (std::vector<std::string>{ucs2}));
  yvd::tokState(s).cjk = nullptr;
}

TEST(Chinese, PunctuationEquivalents) {
  TokenizerSession t;
  yvd::YvdSession& s = *yvd::findSession(t.handle());
  ASSERT_EQ(yvd::cpActivate(s, 1381), 73);
  EXPECT_EQ(yvd::YvdTokCjkPunctuation(s, 41379), '.');
  EXPECT_EQ(yvd::YvdTokCjkPunctuation(s, 41919), '?');
  EXPECT_EQ(yvd::YvdTokCjkPunctuation(s, 0xA1C0), 0xC0);  // not listed: its low byte
  ASSERT_EQ(yvd::cpActivate(s, 850), 73);
  EXPECT_EQ(yvd::YvdTokCjkPunctuation(s, 41379), 0);
  // The mark's ASCII form goes on the word before it.
  ASSERT_EQ(yvd::cpActivate(s, 1381), 73);
  yvd::TokState& st = yvd::tokState(s);
  NlpWordEntry out[2] = {};
  st.out = out + 1;
  st.last = out;
  st.count = 1;
  st.capacity = 2;
  yvd::Piece mark;
  const uint8_t text[] = {0xA1, 0xA3};
  mark.text = text;
  mark.length = 2;
  mark.content = 8;
  struct None : yvd::Emitter {
    int emit(yvd::YvdSession&, yvd::TokState&, const yvd::Piece&) override { return 99; }
  } none;
  EXPECT_EQ(yvd::YvdTokSegmentCjk(s, st, none, mark), 73);
  EXPECT_EQ(out[0].following, '.');
  st.out = st.last = nullptr;
  ASSERT_EQ(yvd::cpActivate(s, 850), 73);
  EXPECT_EQ(yvd::YvdTokSegmentCjk(s, st, none, mark), 109);
}

}  // namespace
