// The fixed tables of text processing: weights, category bits and the
// normalisation of result texts.
#include <cstring>

#include "alphabet.h"
#include "codepage.h"
#include "text_process.h"

namespace yvd {
namespace {

// Matches the whole flag value, not single bits: 3 gives row 1 and 195 gives row 2. A combination
// not listed gives -1, which txtWeight turns into weight 0.
int weightRow(uint8_t flags) {
  switch (flags) {
    case 0: case 1: case 2: case 16: case 32: case 33: case 48:
      return 0;
    case 3: case 64: case 65: case 66: case 67: case 128: case 129: case 130: case 131: case 144: case 145:
    case 192: case 193: case 194:
      return 1;
    case 195:
      return 2;
  }
  return -1;
}

// The column is the class less one. The class limit in txtWeight and the row numbers in weightRow
// depend on these dimensions and must change with them.
constexpr uint8_t kWeights[3][5] = {{20, 6, 15, 10, 10}, {10, 5, 6, 5, 5}, {6, 3, 5, 4, 4}};

uint16_t value(char32_t u, Script script) { return unicodeValue(u, script); }

}  // namespace

uint8_t txtWeight(uint8_t flags, int cls) {
  int row = weightRow(flags);
  if (row < 0 || cls < 1 || cls > 5) return 0;
  // Flags 64 and class 3 give row 1, column 2, hence 6.
  return kWeights[row][cls - 1];
}

uint8_t txtCategoryBit(uint8_t category) {
  switch (category) {
    case 0: return 0x04;
    case 1: case 10: case 11: case 12: return 0x20;
    case 2: case 8: case 9: case 13: case 14: return 0x40;
    case 3: return 0x10;
    case 4: return 0x08;
    case 5: return 0x80;
    case 6: return 0x01;
    case 7: return 0x02;
  }
  // An unlisted category gets the mask with all bits set, so it overlaps the bit of each listed
  // one.
  return 0xFF;
}

uint8_t txtJapaneseClassBit(uint32_t cls) {
  switch (cls) {
    case 13: return 0x20;
    case 18: return 0x10;
    case 19: case 23: case 24: case 102: case 104: case 106: case 107: return 0x40;
    case 97: case 103: return 0xFF;
  }
  // Unlike txtCategoryBit, an unlisted class gets 0, a mask that overlaps nothing.
  return 0;
}

// Reads records made of a type byte, a two-byte little-endian length and that many bytes of data.
// A malformed record or unknown type ends the walk with false, and out keeps the words found
// before it. An empty buffer gives true and no words.
bool txtAnalysisWords(const uint8_t* p, uint32_t size, uint8_t separator, std::vector<std::string>& out) {
  out.clear();
  uint32_t at = 0;
  std::string base;       // the last base form, until its category is known
  bool wanted = false;    // the words after it belong to a base form of category 7
  while (at < size) {
    if (size - at < 3) return false;
    const uint8_t type = p[at];
    const uint32_t length = uint32_t(p[at + 1] | p[at + 2] << 8);
    at += 3;
    // Compared with what is left rather than added to the position first, so the sum cannot
    // overflow.
    if (length > size - at) return false;
    const uint8_t* d = p + at;
    at += length;
    switch (type) {
      case 1: {
        // The test for two bytes must come first, because length - 2 would wrap below it.
        if (length < 2 || uint32_t(d[0] | d[1] << 8) > length - 2) return false;
        base.assign(reinterpret_cast<const char*>(d + 2), d[0] | d[1] << 8);
        wanted = false;
        break;
      }
      case 2:
        if (length != 1) return false;
        wanted = d[0] == 7;
        if (wanted && !base.empty()) out.push_back(base);
        // Emptied so that a second category record cannot deliver the same base form again.
        base.clear();
        break;
      case 3: case 4: case 5:
        break;
      case 6: {
        if (length < 1) return false;
        // A word (kind 1, perhaps behind a two-byte prefix whose second
        // byte is 0, which no word holds) or a component (kind 2).
        const uint32_t skip = d[0] == 1 && length >= 3 && d[2] == 0 ? 3 : 1;
        std::string w(reinterpret_cast<const char*>(d + skip), length - skip);
        if (wanted && !w.empty()) out.push_back(w);
        break;
      }
      case 7: {
        if (!wanted) break;
        std::string w;
        // Runs one step past the data to deliver the last word, which has no separator behind it.
        // With a comma as separator, "ab,,c" gives ab and c.
        for (uint32_t i = 0; i <= length; ++i) {
          if (i == length || d[i] == separator) {
            if (!w.empty()) out.push_back(w);
            w.clear();
          } else {
            w += char(d[i]);
          }
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Stops at the first character that is no digit, so "12a" gives 12; null or no digits give 0. The
// sum wraps at 32 bits: 4294967296 gives 0.
uint32_t YvdTxtParseDecimal(const char* text) {
  uint32_t n = 0;
  if (!text) return 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + uint32_t(*text - '0');
  return n;
}

std::string txtNormalise(const YvdSession& s, const std::string& text, uint16_t languageId) {
  const YvdCodePage& cp = currentCodePage(s);
  std::string in = text;
  // A final full stop is no part of the word.
  if (!in.empty() && cp.values[uint8_t(in.back())] == kFullStop) in.pop_back();
  const bool keepCase = languageId == 19311 || languageId == 19124;  // Thai, Tamil
  const bool germanUmlauts = languageId == 4839 || languageId == 4841;
  const bool nordic = languageId == 4714 || languageId == 14122 || languageId == 14134;
  const bool greek = languageId == 5942;
  const Script latin = Script::Western;
  struct Pair {
    uint16_t from;
    char to[3];
  };
  // Matched after lower-casing, so the lower-case forms suffice for capitals too.
  std::vector<Pair> pairs;
  if (germanUmlauts) {
    pairs.push_back({value(U'ä', latin), "ae"});
    pairs.push_back({value(U'ö', latin), "oe"});
    pairs.push_back({value(U'ü', latin), "ue"});
    if (languageId == 4841) pairs.push_back({value(U'ß', latin), "ss"});
  }
  if (nordic) {
    pairs.push_back({value(U'å', latin), "aa"});
    pairs.push_back({value(U'æ', latin), "ae"});
    pairs.push_back({value(U'ø', latin), "oe"});
  }
  const uint16_t capitalSigma = greek ? value(U'Σ', Script::Greek) : kNotInAlphabet;
  auto external = [&](uint16_t code, uint8_t fallback) {
    // The range test guards the 256-entry lookup; a code without a byte in the page falls back to
    // the caller's byte.
    uint8_t b = code < 256 ? cp.toExternal[code] : 0;
    return b ? char(b) : char(fallback);
  };
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const uint8_t byte = uint8_t(in[i]);
    uint16_t v = cp.values[byte];
    // Bytes that are not letters of the alphabet pass unchanged. This also keeps v below 256 for
    // the narrowing in lowerOf.
    if (v == 0 || v >= 256 || !(classOfValue(v) & (kClassLower | kClassUpper))) {
      out += char(byte);
      continue;
    }
    // Must precede lowerOf, since the small form depends on the position: final sigma at the end
    // of the whole text, the ordinary one elsewhere, even before a blank.
    if (greek && v == capitalSigma) {
      const bool last = i + 1 == in.size();
      out += external(value(last ? U'ς' : U'σ', Script::Greek), byte);
      continue;
    }
    if (!keepCase) v = lowerOf(uint8_t(v));
    if (greek) {
      static constexpr char32_t kAccented[][2] = {{U'ά', U'α'}, {U'έ', U'ε'}, {U'ή', U'η'}, {U'ί', U'ι'},
                                                  {U'ό', U'ο'}, {U'ύ', U'υ'}, {U'ώ', U'ω'}, {U'ΐ', U'ι'},
                                                  {U'ΰ', U'υ'}};
      for (const auto& a : kAccented)
        if (v == value(a[0], Script::Greek)) v = value(a[1], Script::Greek);
    }
    bool replaced = false;
    for (const Pair& p : pairs) {
      if (p.from != v) continue;
      // Replacement letters are turned into alphabet values counted from 1 for a, so e is 5, and
      // then into bytes of the session's page.
      for (const char* c = p.to; *c; ++c) out += external(uint16_t(0x01 + (*c - 'a')), uint8_t(*c));
      replaced = true;
      break;
    }
    if (!replaced) out += external(v, byte);
  }
  return out;
}

}  // namespace yvd
