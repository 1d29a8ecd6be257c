// The scanner's single-byte path against the general one: both must cut any
// text into the same tokens.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage.h"
#include "session.h"
#include "tok_state.h"
#include "tokenizer_fixture.h"

namespace {

std::vector<std::string> cut(const std::string& text, bool general, uint16_t code) {
  TokenizerSession t;
  yvd::tokState(*yvd::findSession(t.handle())).generalScanOnly = general;
  t.text(text);
  EXPECT_EQ(t.run(code), 45) << text;
  std::vector<std::string> out;
  for (uint16_t h : t.tokens()) out.push_back(std::to_string(t.type(h)) + ":" + t.str(h) + "+" + std::to_string(t.trail(h)));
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

}  // namespace
