// Tamil letters and their romanisation: the letter table, built from its
// rule, and the conversions both ways in 64-byte areas.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tam_module.h"

namespace yvd::tam {
namespace {

// One spelling of the letter table, searched by either side: by tamil on the way to romanisation,
// by roman on the way back. Two rows may share the same Tamil bytes.
struct Row {
  std::string tamil;  // 1 or 2 bytes of Tamil letters
  std::string roman;  // module letters
};

struct Consonant {
  uint8_t code;
  const char* roman;
};
constexpr Consonant kConsonants[] = {{0x5F, "k"}, {0x60, "nk"}, {0x61, "s"}, {0x63, "ns"}, {0x64, "T"}, {0x65, "N"},
                                     {0x66, "t"}, {0x67, "n"},  {0x68, "n2"}, {0x69, "p"}, {0x6A, "m"}, {0x6B, "y"},
                                     {0x6C, "r"}, {0x6D, "R"},  {0x6E, "l"},  {0x6F, "L"}, {0x78, "z"}, {0x79, "v"}};
struct Sign {
  uint8_t code;
  const char* vowel;
};
// There is no sign for a, because a consonant code standing alone already carries it.
constexpr Sign kSigns[] = {{0x7D, "A"}, {0xD1, "i"}, {0xD2, "I"}, {0xD3, "u"}, {0xD4, "U"}, {0xD5, "e"},
                           {0xD6, "E"}, {0xD7, "Y"}, {0xD8, "o"}, {0xD9, "O"}, {0xDA, "W"}};
// Takes the inherent a away from the consonant in front of it.
constexpr uint8_t kNoVowel = 0xDB;

// Words the conversions write for what they cannot spell, between these bytes.
constexpr uint8_t kOpen = 0x4A, kClose = 0x4C;

std::vector<Row> buildRows() {
  std::vector<Row> rows;
  // The order matters: the codes run on from 0x53, so a is 0x53 and O, at i = 10, is 0x5D.
  const char* independent = "aAiIuUeEYoO";
  for (int i = 0; i < 11; ++i) rows.push_back({std::string(1, char(0x53 + i)), std::string(1, independent[i])});
  rows.push_back({std::string(1, char(0x5E)), "Q"});
  // Q and W share 0x5E. Q sorts first and the search takes the first row, so 0x5E romanises to Q,
  // while W is still turned into 0x5E.
  rows.push_back({std::string(1, char(0x5E)), "W"});
  for (const Consonant& c : kConsonants) {
    const std::string base(1, char(c.code));
    rows.push_back({base + char(kNoVowel), c.roman});
    // For k the rows are 0x5F 0xDB for k, 0x5F alone for ka, 0x5F 0x7D for kA, and so on through
    // the signs.
    rows.push_back({base, std::string(c.roman) + "a"});
    for (const Sign& s : kSigns) rows.push_back({base + char(s.code), std::string(c.roman) + s.vowel});
  }
  // Ordered by romanisation; equal ones keep their order (Q before W is by letter).
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.roman < b.roman; });
  return rows;
}

const std::vector<Row>& rows() {
  // Built on the first call and only read afterwards.
  static const std::vector<Row> r = buildRows();
  return r;
}

bool isConsonantCode(uint8_t c) {
  for (const Consonant& k : kConsonants)
    if (k.code == c) return true;
  return false;
}
bool isSign(uint8_t c) { return c == kNoVowel || c == 0x7D || (c >= 0xD1 && c <= 0xDA); }
bool isPunctuation(uint8_t c) { return c == 0xBF || c == 0x3F || c == 0x9B; }
// The test for 0 is needed because strchr also finds the terminator, which would make the end of a
// form count as a vowel.
bool isVowel(char c) { return c != 0 && std::strchr(kVowels, c) != nullptr; }
bool isOneLetterConsonant(char c) { return c != 0 && std::strchr("ksTNtnpmyrlvzLR", c) != nullptr; }

// Internal letter of a module letter (256: none).
uint16_t internalOf(uint8_t c) {
  // For example a is 0x01, z is 0x1A, A is 0x81 and the 2 of n2 is 0x42.
  if (c >= 'a' && c <= 'z') return uint16_t(0x01 + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return uint16_t(0x81 + (c - 'A'));
  if (c >= '0' && c <= '9') return uint16_t(0x40 + (c - '0'));
  return 256;
}

// A 64-byte result that takes whole groups only.
struct Area {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kFormArea]()};
  size_t n = 0;
  // Once set it stays set, so a short group cannot slip in after a longer one that was left out.
  bool full = false;
  void put(const std::string& group) {
    // The last byte is kept as the NUL: with n = 62 a group of one byte still fits, a group of two
    // does not.
    if (full || n + group.size() > kFormArea - 1) {
      full = true;
      return;
    }
    std::memcpy(bytes.get() + n, group.data(), group.size());
    n += group.size();
  }
};

std::string enclosedInternal(const char* word) {
  std::string s(1, char(kOpen));
  // Only letters and digits may be passed here: 256 would narrow to a zero byte and end the result
  // early.
  for (const char* p = word; *p; ++p) s += char(internalOf(uint8_t(*p)));
  return s + char(kClose);
}

std::string romanInternal(const std::string& roman) {
  std::string s;
  for (char c : roman) s += char(internalOf(uint8_t(c)));
  return s;
}

}  // namespace

const std::array<uint16_t, 256>& tamilLetterTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = internalOf(uint8_t(c));
    return t;
  }();
  return table;
}

std::string tamModuleWord(const uint8_t* inverse, const uint8_t* word, size_t length) {
  // The copy stops at a NUL or at length, and gives YvdTamToRoman the terminated string it needs.
  std::string letters(reinterpret_cast<const char*>(word), strnlen(reinterpret_cast<const char*>(word), length));
  std::unique_ptr<uint8_t[]> roman;
  // The first letter alone decides for the whole word. The romanised text is then at most 63
  // letters long.
  if (!letters.empty() && startsTamilLetters(uint8_t(letters[0]))) {
    roman = YvdTamToRoman(reinterpret_cast<const uint8_t*>(letters.c_str()));
    letters.assign(reinterpret_cast<const char*>(roman.get()));
  }
  std::string out;
  for (char c : letters) {
    const uint8_t m = inverse[uint8_t(c)];
    if (m == 0) break;
    out += char(m);
  }
  return out;
}

std::unique_ptr<uint8_t[]> YvdTamToRoman(const uint8_t* word) {
  Area out;
  if (!word) return std::move(out.bytes);
  for (size_t i = 0; word[i] && !out.full;) {
    const uint8_t c = word[i];
    std::string group;
    // A consonant and its sign must be taken together, or the consonant would be read with its
    // inherent a. A sign with no consonant before it falls through to the undef branch.
    if (isConsonantCode(c) && word[i + 1] && isSign(word[i + 1])) {
      group = {char(c), char(word[i + 1])};
      i += 2;
    } else if ((c >= 0x52 && c <= 0x61) || (c >= 0x63 && c <= 0x6F) || c == 0x78 || c == 0x79) {
      group = std::string(1, char(c));
      ++i;
    } else {
      out.put(enclosedInternal(isPunctuation(c) ? "punc" : "undef"));
      ++i;
      continue;
    }
    const auto& r = rows();
    auto row = std::find_if(r.begin(), r.end(), [&](const Row& x) { return x.tamil == group; });
    out.put(row == r.end() ? group : romanInternal(row->roman));
  }
  // The buffer is a member of a local, so it has to be moved out explicitly.
  return std::move(out.bytes);
}

std::unique_ptr<uint8_t[]> YvdTamFromRoman(const char* form) {
  Area out;
  if (!form) return std::move(out.bytes);
  // The form need not be terminated if 64 bytes can be read.
  const std::string s(form, strnlen(form, kFormArea));
  // Looking past the end gives NUL, which is neither a vowel nor a consonant, so the tests below
  // need no bounds checks.
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  for (size_t i = 0; i < s.size() && !out.full;) {
    const char c = s[i];
    const bool twoLetter = c == 'n' && (at(i + 1) == 'k' || at(i + 1) == 's' || at(i + 1) == '2');
    size_t len = 0;
    // The longest group wins: n2a takes 3 letters, n2 without a vowel 2, ka 2 and a lone k 1.
    // Apart from n2, a two-letter consonant counts as one only before a vowel; otherwise n is
    // taken alone.
    if (twoLetter && isVowel(at(i + 2))) len = 3;
    else if ((isOneLetterConsonant(c) && isVowel(at(i + 1))) || (c == 'n' && at(i + 1) == '2')) len = 2;
    else if (isVowel(c) || isOneLetterConsonant(c) || c == 'Q') len = 1;
    if (len == 0) {
      out.put(enclosedInternal(isPunctuation(uint8_t(c)) ? "punc" : "undef"));
      ++i;
      continue;
    }
    const std::string group = s.substr(i, len);
    i += len;
    const auto& r = rows();
    auto row = std::find_if(r.begin(), r.end(), [&](const Row& x) { return x.roman == group; });
    out.put(row == r.end() ? group : row->tamil);
  }
  return std::move(out.bytes);
}

}  // namespace yvd::tam
