// The scanner's single-byte path against the general one: both must cut any
// text into the same tokens.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

}  // namespace
