// The Tamil section the writer makes, checked against bytes worked out by
// hand (scrambling value 0xA5).
#include <gtest/gtest.h>

#include "tam_writer.h"

using namespace dictwriter;

TEST(TamilWriter, ARecordIsItsLengthThenTheScrambledTextAndLineFeed) {
  // "ka": 'k' 0x6B ^ 0xA5 = 0xCE, 'a' 0x61 ^ 0xA5 = 0xC4, '\n' 0x0A ^ 0xA5 = 0xAF.
  EXPECT_EQ(tamRecord("ka"), (Bytes{0x03, 0xCE, 0xC4, 0xAF}));
  EXPECT_EQ(tamRecord(""), (Bytes{0x00}));
  EXPECT_THROW(tamRecord(std::string(255, 'a')), WriteError);
}

TEST(TamilWriter, TablesKeepTheirPlacesWithEmptyTextsAheadOfTheWords) {
  Bytes b = writeTamSection({{"pU", "pe", ""}, {"kaN", "vi", "3/8"}}, {{"kaL", "pe"}});
  // 9518 empty stems, then "kaN" and "pU" in byte order.
  size_t at = 9518;
  const Bytes kaN = {0x04, 0xCE, 0xC4, 0xEB, 0xAF};  // 'N' 0x4E ^ 0xA5 = 0xEB
  const Bytes pU = {0x03, 0xD5, 0xF0, 0xAF};         // 'p' 0x70 -> 0xD5, 'U' 0x55 -> 0xF0
  for (size_t i = 0; i < 9518; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 5)), kaN);
  at += 5;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 4)), pU);
  at += 4;
  // Parts: 9518 empty, "vi" (0x76 -> 0xD3, 0x69 -> 0xCC), "pe" (0x70 -> 0xD5, 0x65 -> 0xC0).
  at += 9518;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 4)), (Bytes{0x03, 0xD3, 0xCC, 0xAF}));
  at += 4;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 4)), (Bytes{0x03, 0xD5, 0xC0, 0xAF}));
  at += 4;
  // Classes: 9518 empty, "3/8" (0x33 -> 0x96, 0x2F -> 0x8A, 0x38 -> 0x9D), then one empty.
  at += 9518;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 5)), (Bytes{0x04, 0x96, 0x8A, 0x9D, 0xAF}));
  at += 5;
  EXPECT_EQ(b[at++], 0);
  // Suffixes: 2095 empty, "Lak" reversed from "kaL" (0x4C -> 0xE9); its code "pe".
  at += 2095;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 5)), (Bytes{0x04, 0xE9, 0xC4, 0xCE, 0xAF}));
  at += 5 + 2095;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.end()), (Bytes{0x03, 0xD5, 0xC0, 0xAF}));
}

TEST(TamilWriter, TooManyStemsAreRefused) {
  std::vector<TamStem> stems(9521, TamStem{"ka", "pe", ""});
  EXPECT_THROW(writeTamSection(stems, {}), WriteError);
  std::vector<TamSuffix> suffixes(2097, TamSuffix{"kaL", "pe"});
  EXPECT_THROW(writeTamSection({}, suffixes), WriteError);
}
