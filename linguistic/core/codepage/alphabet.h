// The internal alphabet: one byte per character that can be part of a word.
// Dictionaries store words in these codes.
//
// For the dictionary side: lowerOf/upperOf, classOf, the named codes below
// and unicodeValue() (the value of a character for one script) may be used
// freely; they hold no state.
#pragma once
#include <cstdint>

namespace yvd {

// Named internal codes.
inline constexpr uint8_t kEndOfWord = 0x00;
inline constexpr uint8_t kApostrophe = 0x1B;
inline constexpr uint8_t kHyphen = 0x1C;
inline constexpr uint8_t kDotlessI = 0x39;
inline constexpr uint8_t kSharpS = 0x3A;
inline constexpr uint8_t kMiddleDot = 0x3E;
inline constexpr uint8_t kFullStop = 0x3F;
inline constexpr uint8_t kDigit0 = 0x40;
inline constexpr uint8_t kPlus = 0x4D;
inline constexpr uint8_t kColon = 0x4F;
inline constexpr uint8_t kSemicolon = 0x50;
inline constexpr uint8_t kSoftHyphen = 0x70;
inline constexpr uint8_t kQuestionMark = 0x75;
inline constexpr uint8_t kQuotationMark = 0x7F;
inline constexpr uint8_t kComma = 0x9B;
inline constexpr uint8_t kSlash = 0xBE;
inline constexpr uint8_t kSpace = 0xBF;
inline constexpr uint8_t kEquals = 0xCE;
inline constexpr uint8_t kCaseBit = 0x80;

// Character values above the internal codes.
inline constexpr uint16_t kNotInAlphabet = 256;
inline constexpr uint16_t kValueUnderscore = 265;
inline constexpr uint16_t kValueRightQuote = 267;
inline constexpr uint16_t kValueLeadByte = 542;

// Class bits of the class table.
inline constexpr uint8_t kClassLower = 0x01;
inline constexpr uint8_t kClassUpper = 0x02;
inline constexpr uint8_t kClassDigit = 0x04;
inline constexpr uint8_t kClassDelimiter = 0x08;

// The script whose letters a code page puts in the shared range 0x51-0x7D.
enum class Script : uint8_t {
  Western,        // Latin-1 letters, plus š ž
  CentralEurope,  // Latin-2 letters in the shared range, đ for ð
  Cyrillic,
  Greek,
  Turkish,
  Hebrew,
  Arabic,
  Thai,
  Japanese,  // half-width katakana classes
  Any,       // the Unicode table: every script at once
};

extern const uint8_t kBuiltinClassTable[256];
extern const uint8_t kLowerToUpper[256];
extern const uint8_t kUpperToLower[256];

inline uint8_t upperOf(uint8_t c) { return kLowerToUpper[c]; }
inline uint8_t lowerOf(uint8_t c) { return kUpperToLower[c]; }

// Value of a Unicode character in the alphabet for a code page of `script`:
// an internal code (0-255), 256 when the alphabet lacks it, or a class value.
uint16_t unicodeValue(char32_t u, Script script);

// Class of a value above 255 (the class table holds those of 0-255).
uint8_t classOfValue(uint16_t value);

// Internal digits 0x40-0x49 read as a decimal number (wrapping at 16 bits).
uint16_t decodeNumber(const uint8_t* text);

}  // namespace yvd
