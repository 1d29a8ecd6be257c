/*
 * Pins down the internal alphabet with literal codes: the case pairs, the class of selected codes,
 * the code each script gives a Unicode character, and the reading of digits. The tests need no
 * session, since they call the alphabet's functions and table directly. Expected values are
 * written out rather than computed, so a changed table shows up here.
 */
#include <gtest/gtest.h>

#include "alphabet.h"

using namespace yvd;

// An upper-case code is its lower-case code plus 0x80. The samples include neighbours where
// pairing stops, such as 0x1A (cased) and 0x1B (not). For uncased codes both directions are
// checked, since the code 0x80 higher is an unrelated character that must not be lowered.
TEST(Alphabet, CaseTablesPairEveryCasedLetterAndLeaveTheRest) {
  struct Case { uint8_t lower; bool cased; } cases[] = {
      {0x01, true},  {0x1A, true},  {0x1B, false}, {0x1C, false}, {0x1D, true},  {0x38, true},
      {0x39, false}, {0x3A, false}, {0x3B, true},  {0x3D, true},  {0x3E, false}, {0x51, true},
      {0x6F, true},  {0x70, false}, {0x77, false}, {0x78, true},  {0x7D, true},  {0x7E, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.lower);
    if (c.cased) {
      EXPECT_EQ(upperOf(c.lower), c.lower + 0x80);
      EXPECT_EQ(lowerOf(c.lower + 0x80), c.lower);
    } else {
      EXPECT_EQ(upperOf(c.lower), c.lower);
      EXPECT_EQ(lowerOf(c.lower + 0x80), c.lower + 0x80);
    }
  }
  // '@' (0x77) and '&' (0xF7's neighbour 0x80) are not a case pair.
  EXPECT_EQ(lowerOf(0xF7), 0xF7);
  EXPECT_EQ(upperOf(0x77), 0x77);
}

// The class does not follow from the 0x80 offset: 0x7D and 0xFD pair as 0x01 and 0x02, while the
// uncased 0x7E and 0xFE are both 0x01.
TEST(Alphabet, ClassTable) {
  struct Row { uint8_t code, cls; } rows[] = {
      {0x00, 0}, {0x01, 0x01}, {0x1B, 0x18}, {0x1C, 0xA8}, {0x3E, 0x18}, {0x3F, 0xE8}, {0x40, 0x04},
      {0x49, 0x04}, {0x4F, 0xA8}, {0x70, 0x08}, {0x71, 0x88}, {0x72, 0x48}, {0x77, 0x08}, {0x7E, 0x01},
      {0x81, 0x02}, {0x9B, 0xE8}, {0xBE, 0xA8}, {0xBF, 0x09}, {0xC5, 0x04}, {0xCB, 0}, {0xCE, 0x88},
      {0xF2, 0x02}, {0xF3, 0}, {0xF5, 0x08}, {0xFD, 0x02}, {0xFE, 0x01}, {0xFF, 0x01},
  };
  // The cast makes a failure print the code as a number; a uint8_t would print as a character.
  for (auto r : rows) EXPECT_EQ(kBuiltinClassTable[r.code], r.cls) << int(r.code);
}

// Results below 256 are internal codes, 256 means the script has none, and larger ones such as 266
// for € are values without an internal code. Scripts reuse codes: 0x53 is č in Central European
// and i in Turkish. Turkish case still follows the 0x80 offset, with i 0x53 to İ 0xD3 and ı 0x52
// to I 0xD2. Arabic folds several characters into one code, so alef and its presentation form
// 0xFE8E both give 0x56.
TEST(Alphabet, UnicodeValuesFollowTheScriptOfTheCodePage) {
  struct Row { char32_t u; Script script; uint16_t value; } rows[] = {
      {U'a', Script::Western, 0x01},       {U'Z', Script::Western, 0x9A},
      {U'é', Script::Western, 0x1E},       {U'É', Script::Western, 0x9E},
      {U'Ÿ', Script::Western, 0xB2},       {U'ß', Script::Western, 0x3A},
      {U'š', Script::Western, 0x62},       {U'č', Script::Western, 256},
      {U'č', Script::CentralEurope, 0x53}, {U'đ', Script::CentralEurope, 0x3C},
      {U'ð', Script::Western, 0x3C},       {U'ı', Script::Western, 0x39},
      {U'i', Script::Turkish, 0x53},       {U'I', Script::Turkish, 0xD2},
      {U'İ', Script::Turkish, 0xD3},       {U'ı', Script::Turkish, 0x52},
      {U'а', Script::Cyrillic, 0x51},      {U'я', Script::Cyrillic, 0x7B},
      {U'Я', Script::Cyrillic, 0xFB},      {U'а', Script::Western, 256},
      {U'σ', Script::Greek, 0x62},         {U'ς', Script::Greek, 0x63},
      {U'Σ', Script::Greek, 0xE2},         {U'ώ', Script::Greek, 0x7C},
      {U'α', Script::Western, 256},        {U'ת', Script::Hebrew, 0x6B},
      {U'ا', Script::Arabic, 0x56},        {U'إ', Script::Arabic, 0x56},
      {U'ي', Script::Arabic, 0x7D},        {0xFE8E, Script::Arabic, 0x56},
      {0x0640, Script::Arabic, 0x78},      {0x064B, Script::Arabic, 0x79},
      {0x064E, Script::Arabic, 0x79},      {0x0650, Script::Arabic, 0x79},
      {0x0651, Script::Arabic, 0x7E},      {0x0652, Script::Arabic, 0x79},
      {0x0653, Script::Arabic, 256},       {0xFE70, Script::Arabic, 0x79},
      {0xFE73, Script::Arabic, 256},       {0xFE7D, Script::Arabic, 0x7E},
      {0xFE7F, Script::Arabic, 0x79},      {0x064E, Script::Any, 0x79},
      {0x064E, Script::Western, 256},      {0x0640, Script::Hebrew, 256},
      {U'ก', Script::Thai, 0x51},          {U'ล', Script::Thai, 0x7D},
      {U'_', Script::Western, 256},        {0x00AD, Script::Western, 0x70},
      {U'’', Script::Western, 267},        {U'€', Script::Western, 266},
      {U' ', Script::Western, 0xBF},       {U'@', Script::Western, 0x77},
      {U'|', Script::Western, 256},        {0x0009, Script::Western, 256},
  };
  for (auto r : rows) EXPECT_EQ(unicodeValue(r.u, r.script), r.value) << std::hex << uint32_t(r.u);
}

TEST(Alphabet, DecodeNumberReadsInternalDigits) {
  // Digits are 0x40 plus their value, so 0x41 0x49 reads as 1 * 10 + 9, and the letter 0x01 ends
  // the number.
  const uint8_t nineteen[] = {0x41, 0x49, 0x01, 0};
  // A number must start at the first code; the digit behind the letter is not searched for.
  const uint8_t none[] = {0x01, 0x41, 0};
  const uint8_t wraps[] = {0x46, 0x45, 0x45, 0x43, 0x46, 0};  // 65536 wraps to 0
  EXPECT_EQ(decodeNumber(nineteen), 19);
  EXPECT_EQ(decodeNumber(none), 0);
  EXPECT_EQ(decodeNumber(wraps), 0);
  // Null is accepted and reads as 0, the same result as text without a leading digit.
  EXPECT_EQ(decodeNumber(nullptr), 0);
}
