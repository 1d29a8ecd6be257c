// The Chinese tokenizer's fixed tables: numerals and the characters that
// are words of their own, in GB2312 and in Big5.
#include "chn_tokenize.h"

namespace yvd::chn {
namespace {

// Class 1 numerals, then the class 2 ordinal prefix 第.
constexpr uint16_t kGbNumerals[] = {0xD2BB, 0xB6FE, 0xC8FD, 0xCBC4, 0xCEE5, 0xC1F9, 0xC6DF, 0xB0CB, 0xBEC5, 0xCAAE,
                                    0xB0D9, 0xC7A7, 0xCDF2, 0xD2DA, 0xD5D7, 0xD8A5, 0xD8A6, 0xC1E3, 0xC1BD, 0xD2D2,
                                    0xD2BC, 0xB7A1, 0xC8FE, 0xCBC1, 0xCEE9, 0xC2BD, 0xC6E2, 0xB0C6, 0xBEC1, 0xCAB0,
                                    0xB0DB, 0xC7AA};
constexpr uint16_t kBig5Numerals[] = {0xA440, 0xA447, 0xA454, 0xA57C, 0xA4AD, 0xA4BB, 0xA443, 0xA44B, 0xA445, 0xA451,
                                      0xA6CA, 0xA464, 0xB855, 0xC945, 0xBBF5, 0xA5FC, 0xA4DC, 0xA4CA, 0xB973, 0xA8E2,
                                      0xA441, 0xB3FC, 0xB64C, 0xB0D1, 0xB876, 0xA5EE, 0xB3B0, 0xAC6D, 0xAEC3, 0xA868,
                                      0xAC42, 0xA8D5, 0xA561, 0xF481, 0xF483, 0xF484, 0xF488};
// Kept out of the numeral arrays because the ordinal gets class 2, which isNumeralWord accepts
// only as the first character.
constexpr uint16_t kGbOrdinal = 0xB5DA, kBig5Ordinal = 0xB2C4;

// 119 characters each.
constexpr char kGbSingles[] = "\xCE\xAA\xB5\xC4\xD6\xAE\xB2\xBB\xEC\xB6\xCF\xF2\xD2\xD1\xCA\xC7\xC8\xA5\xD7\xEE\xBE\xCD\xB5\xBD\xBB\xE1\xD4\xDA\xC1\xCB\xB5\xB1\xD3\xA6\xBD\xCF\xD7\xD4\xB2\xA2\xBA\xDC\xB4\xF3\xD6\xD0\xD0\xA1\xD6\xC1\xCA\xDC\xB1\xBB\xB0\xD1\xBD\xAB\xD3\xD0\xC4\xC3\xB0\xEF\xCC\xE6\xCF\xF1\xCE\xCA\xB6\xD4\xD2\xAA\xD2\xD4\xC4\xDC\xBF\xC9\xB0\xE3\xCB\xC6\xCD\xF9\xD3\xEB\xB3\xFD\xB4\xD3\xD0\xD4\xBB\xAF\xC1\xAC\xCD\xAC\xBA\xCD\xD3\xC3\xBD\xE5\xD5\xCC\xC6\xBE\xBC\xD9\xD2\xF2\xBE\xDD\xCA\xD3\xCB\xE6\xBC\xCC\xB5\xC8\xB3\xC3\xB8\xCF\xBE\xE0\xC0\xEB\xB4\xF2\xB7\xEA\xB8\xF4\xC6\xF9\xC9\xCF\xCF\xC2\xC7\xB0\xE1\xE1\xC4\xDA\xC0\xEF\xCD\xE2\xC5\xD4\xBC\xE4\xB6\xAB\xCE\xF7\xC4\xCF\xB1\xB1\xB5\xD7\xC4\xA9\xB3\xF5\xB1\xDF\xB7\xBD\xB2\xE0\xB6\xCB\xC0\xB4\xCA\xB1\xB8\xC3\xD0\xEB\xB5\xC3\xB1\xF0\xD4\xE2\xB8\xFA\xD0\xDD\xB1\xC2\xCE\xF0\xC3\xE2\xD2\xC0\xB0\xB4\xD5\xD5\xB1\xC8\xC8\xE7\xC4\xE2\xBE\xAD\xBF\xBF\xD9\xB9\xB4\xFD\xB3\xAF\xCD\xFB\xC6\xB7\xD0\xCE\xD0\xCD\xD2\xB5\xD5\xDF";
// Two bytes per character without separators, in no order that the code relies on, since
// singleWord scans from the front.
constexpr char kBig5Singles[] = "\xAC\xB0\xAA\xBA\xA4\xA7\xA4\xA3\xA9\xF3\xA6\x56\xA4\x77\xAC\x4F\xA5\x68\xB3\xCC\xB4\x4E\xA8\xEC\xB7\x7C\xA6\x62\xA4\x46\xB7\xED\xC0\xB3\xB8\xFB\xA6\xDB\xA8\xC3\xAB\xDC\xA4\x6A\xA4\xA4\xA4\x70\xA6\xDC\xA8\xFC\xB3\x51\xA7\xE2\xB1\x4E\xA6\xB3\xAE\xB3\xC0\xB0\xB4\xC0\xB9\xB3\xB0\xDD\xB9\xEF\xAD\x6E\xA5\x48\xAF\xE0\xA5\x69\xAF\xEB\xA6\xFC\xA9\xB9\xBB\x50\xB0\xA3\xB1\x71\xA9\xCA\xA4\xC6\xB3\x73\xA6\x50\xA9\x4D\xA5\xCE\xC2\xC7\xA5\x4D\xBE\xCC\xB0\xB2\xA6\x5D\xBE\xDA\xB5\xF8\xC0\x48\xC4\x7E\xB5\xA5\xB6\x58\xBB\xB0\xB6\x5A\xC2\xF7\xA5\xB4\xB3\x7B\xB9\x6A\xA8\xB4\xA4\x57\xA4\x55\xAB\x65\xAB\xE1\xA4\xBA\xB8\xCC\xA5\x7E\xAE\xC7\xB6\xA1\xAA\x46\xA6\xE8\xAB\x6E\xA5\x5F\xA9\xB3\xA5\xBD\xAA\xEC\xC3\xE4\xA4\xE8\xB0\xBC\xBA\xDD\xA8\xD3\xAE\xC9\xB8\xD3\xB6\xB7\xB1\x6F\xA7\x4F\xBE\x44\xB8\xF2\xA5\xF0\xAC\xC7\xA4\xC5\xA7\x4B\xA8\xCC\xAB\xF6\xB7\xD3\xA4\xF1\xA6\x70\xC0\xC0\xB8\x67\xBE\x61\xAB\x53\xAB\xDD\xB4\xC2\xB1\xE6\xAB\x7E\xA7\xCE\xAB\xAC\xB7\x7E\xAA\xCC";

// The two-level table: row 0 maps a lead byte (less the first byte B) to
// its row, each further row maps a trail byte (less B) to the class.
std::vector<uint8_t> numeralTable(uint8_t first, const uint16_t* numerals, size_t n, uint16_t ordinal) {
  // One row covers the byte values from B to 0xFF: 96 entries for B = 0xA0, 192 for B = 0x40.
  const size_t width = 256 - first;
  std::vector<uint8_t> t(width, 0);
  auto put = [&](uint16_t c, uint8_t cls) {
    const uint8_t lead = uint8_t(c >> 8), trail = uint8_t(c);
    // Both bytes of a character must be at least B, or the subtraction goes below zero and the
    // index leaves the table.
    const size_t at = size_t(lead - first);
    // A lead byte gets its row when first met. Row 0 is the lead index itself, so numbering starts
    // at 1 and a 0 there means that no numeral has this lead byte.
    if (!t[at]) {
      const uint8_t row = uint8_t(t.size() / width);
      t.resize(t.size() + width, 0);
      t[at] = row;
    }
    // With B = 0xA0 the first numeral, 0xD2BB, sets t[50] = 1 and then t[96 * 1 + 27] = 1.
    t[width * t[at] + size_t(trail - first)] = cls;
  };
  for (size_t i = 0; i < n; ++i) put(numerals[i], 1);
  put(ordinal, 2);
  return t;
}

}  // namespace

// Built on the first call and then shared for the life of the program, so callers may keep the
// address. The length passed leaves out the string's closing zero byte.
const ChnTables& simplifiedTables() {
  static const ChnTables t{0xA0, numeralTable(0xA0, kGbNumerals, std::size(kGbNumerals), kGbOrdinal), kGbSingles,
                           sizeof kGbSingles - 1};
  return t;
}

const ChnTables& traditionalTables() {
  static const ChnTables t{0x40, numeralTable(0x40, kBig5Numerals, std::size(kBig5Numerals), kBig5Ordinal),
                           kBig5Singles, sizeof kBig5Singles - 1};
  return t;
}

// Gives 1 for a numeral, 2 for the ordinal prefix and 0 for everything else, including bytes below
// the table's range.
int ChnTables::numeralClass(uint8_t lead, uint8_t trail) const {
  if (lead <= first || trail < first) return 0;
  const size_t width = 256 - first;
  const uint8_t row = numerals[size_t(lead - first)];
  // Row 0 must not be read as classes, because it holds row numbers; a lead byte without a row
  // therefore ends here with 0.
  return row ? numerals[width * row + size_t(trail - first)] : 0;
}

// For UCS-2 the language group decides and the ccsid is ignored. Callers must expect a null
// pointer for a page or group not named here.
const ChnTables* formTablesFor(uint32_t ccsid, bool ucs2, int languageGroup) {
  if (ucs2) return languageGroup == 8 ? &simplifiedTables() : languageGroup == 9 ? &traditionalTables() : nullptr;
  switch (ccsid) {
    case 935: case 1381: case 1386: case 1388: return &simplifiedTables();
    case 937: case 948: case 950: case 1370: case 1371: return &traditionalTables();
    default: return nullptr;
  }
}

// True when all characters are class 1, apart from an ordinal prefix in front: 0xB5DA 0xD2BB
// passes, 0xD2BB 0xB5DA does not. A lone prefix also passes; an empty word or an odd length does
// not.
bool isNumeralWord(const ChnTables& t, const uint8_t* word, size_t length) {
  if (length == 0 || length % 2) return false;
  for (size_t i = 0; i < length; i += 2) {
    const int c = t.numeralClass(word[i], word[i + 1]);
    if (c != 1 && !(c == 2 && i == 0)) return false;
  }
  return true;
}

// Steps by whole characters, so a match can't be made of the trail byte of one entry and the lead
// byte of the next. `c` must point to two readable bytes.
bool ChnTables::singleWord(const uint8_t* c) const {
  for (size_t i = 0; i + 1 < singlesLength; i += 2)
    if (uint8_t(singles[i]) == c[0] && uint8_t(singles[i + 1]) == c[1]) return true;
  return false;
}

}  // namespace yvd::chn
