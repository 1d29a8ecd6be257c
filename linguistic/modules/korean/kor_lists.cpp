// The analyser's built-in lists: particles, endings and contracted
// pronouns. The project keeps small lists of its own (written here in
// UTF-8, turned into Johab codes once and sorted by their bytes, as
// fixed-width tables would be), and the class sets of the rules.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "kor_module.h"

namespace yvd::kor {
namespace {

// Johab fields of the Unicode syllable parts.
constexpr uint8_t kInitial[19] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// The vowel fields skip 8, 9, 16, 17, 24 and 25, so they need a table, while an initial's field is
// just its index plus 2.
constexpr uint8_t kVowel[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
// Compatibility consonants U+3131-U+314E that begin a syllable: their initial field (0: none).
constexpr uint8_t kLoneConsonant[30] = {2, 3, 0, 4, 0, 0, 5, 6, 7, 0, 0, 0, 0, 0, 0,
                                        0, 8, 9, 10, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Writes the high byte first, so sorting the strings by bytes also sorts them by code. Words
// passed to the searches below must use the same byte order.
void put(std::string& out, uint16_t code) {
  out += char(code >> 8);
  out += char(code & 0xFF);
}

// Sorts after the conversion because the binary searches compare Johab strings; the order in which
// the words are listed does not matter.
std::vector<std::string> sorted(std::initializer_list<const char*> words) {
  std::vector<std::string> v;
  for (const char* w : words) v.push_back(johabOf(w));
  std::sort(v.begin(), v.end());
  return v;
}

// Table A: particles and particle sequences.
const std::vector<std::string>& particles() {
  // Built on the first call and kept, so later calls return the same list without converting
  // again.
  static const auto v = sorted({
      "가", "같이", "과", "까지", "까지는", "까지도", "께서", "께서는", "께옵서", "나", "는", "도", "로", "로는",
      "로서", "마다", "마저", "만", "만은", "보다", "부터", "부터는", "뿐", "서", "와", "으로", "으로는", "으로서",
      "은", "을", "의", "이", "이나", "이랑", "랑", "에", "에게", "에게는", "에게서", "에는", "에도", "에서",
      "에서는", "에서도", "조차", "처럼", "하고", "하고조차도", "하곤", "를", "야", "이야",
  });
  return v;
}

// Table B: endings and ending sequences.
const std::vector<std::string>& endings() {
  // An entry that starts with a lone consonant gets that consonant as a code of its own, with the
  // initial field set and no final. A final consonant split off a syllable must be rewritten in
  // that form before it can match here.
  static const auto v = sorted({
      "거나", "거늘", "거니", "건대", "게", "고", "고자", "기", "기로", "나", "나마", "네", "는", "는다", "는데",
      "니", "다", "다가", "도록", "든지", "라", "라서", "며", "면", "소서", "습니다", "습니까", "아", "아도",
      "아서", "아요", "았다", "았어요", "어", "어도", "어서", "어요", "었다", "었어요", "여", "여서", "여요",
      "였다", "오", "요", "으니", "으면", "으며", "으세요", "은", "은데", "을", "을까", "을게", "음", "음을",
      "음이", "읍시다", "자", "지", "지도", "지요", "진", "질", "ㄴ", "ㄴ다", "ㄹ", "ㅂ니다", "ㅁ", "세요",
      "었", "았", "스럽",
  });
  return v;
}

struct Contraction {
  std::string form, pronoun, particle;
};

// Table C: contracted pronoun forms.
const std::vector<Contraction>& contractions() {
  static const auto v = [] {
    const char* rows[][3] = {{"난", "나", "는"},   {"날", "나", "를"},     {"넌", "너", "는"}, {"널", "너", "를"},
                             {"걸로", "것", "으로"}, {"뭘", "무엇", "을"}, {"제", "저", "의"}, {"건", "것", "은"},
                             {"걸", "것", "을"},   {"뭐가", "무엇", "이"}};
    std::vector<Contraction> c;
    for (auto& r : rows) c.push_back({johabOf(r[0]), johabOf(r[1]), johabOf(r[2])});
    // The search in contraction() relies on this order by form.
    std::sort(c.begin(), c.end(), [](const Contraction& a, const Contraction& b) { return a.form < b.form; });
    return c;
  }();
  return v;
}

// Sets are numbered from 1, so set n is row n - 1. Some rows depend on others by content: set 9 is
// set 8 plus class 35, and sets 17 to 25 together split up set 16 with no class left over or
// repeated. Nothing checks this, so a change to one of them has to be carried to the others by
// hand.
constexpr std::initializer_list<uint16_t> kSets[25] = {
    {6, 2, 31, 23, 10, 3, 41},
    {11},
    {35},
    {12, 1, 21},
    {18},
    {40, 42, 17, 39, 36, 26, 25, 28, 43, 33, 19, 5, 16, 37, 30, 32, 20, 34, 29, 44, 7, 45, 27},
    {14},
    {13, 22, 24, 38, 9},
    {13, 22, 24, 38, 9, 35},
    {4},
    {15},
    {8},
    {25, 20},
    {43},
    {24},
    {13, 39, 37, 36, 30, 26, 32, 22, 24, 25, 20, 28, 34, 38, 43, 33, 29, 44},
    {13, 39, 37},
    {36, 30},
    {26, 32},
    {22},
    {24, 25, 20},
    {28, 34},
    {38, 43},
    {33, 29},
    {44},
};

}  // namespace

// Decodes the UTF-8 text one character at a time and writes two bytes for each syllable or
// consonant that can begin one. Other characters, such as Latin letters or compound finals written
// alone, are dropped without notice.
std::string johabOf(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    uint32_t u = b;
    size_t n = 1;
    if (b >= 0xF0) u = b & 0x07, n = 4;
    else if (b >= 0xE0) u = b & 0x0F, n = 3;
    else if (b >= 0xC0) u = b & 0x1F, n = 2;
    // The bound on i + k keeps a sequence cut short at the end of the text from being read past
    // it.
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) u = u << 6 | (uint8_t(utf8[i + k]) & 0x3F);
    i += n;
    if (u >= 0xAC00 && u <= 0xD7A3) {
      const uint32_t s = u - 0xAC00, l = s / 588, v = s % 588 / 28, t = s % 28;
      // Finals start at 1 for none, and field 18 is skipped. For 습, s is 5813, giving l = 9, v =
      // 18 and t = 17; the fields become 11, 27 and 19, and the code 0xAF73.
      const uint32_t f = t == 0 ? 1 : t <= 16 ? t + 1 : t + 2;
      put(out, uint16_t(0x8000 | kInitial[l] << 10 | kVowel[v] << 5 | f));
    } else if (u >= 0x3131 && u <= 0x314E && kLoneConsonant[u - 0x3131]) {
      // Vowel 2 and final 1 are the fillers for a consonant without a vowel, so ㄴ, with initial
      // field 4, becomes 0x9041.
      put(out, uint16_t(0x8000 | kLoneConsonant[u - 0x3131] << 10 | 2 << 5 | 1));
    }
  }
  return out;
}

// A set number outside 1 to 25 contains no class, so the answer is false.
bool inClassSet(uint16_t cls, int set) {
  if (set < 1 || set > 25) return false;
  for (uint16_t c : kSets[set - 1])
    if (c == cls) return true;
  return false;
}

// Matches the whole string only: a particle followed by further syllables is found only if that
// sequence is listed itself.
bool isParticle(const std::string& codes) {
  const auto& v = particles();
  return std::binary_search(v.begin(), v.end(), codes);
}

bool isEnding(const std::string& codes) {
  const auto& v = endings();
  return std::binary_search(v.begin(), v.end(), codes);
}

// Splits a contracted form into its two parts, for example 뭘 into 무엇 and 을. On false, both outputs
// keep their former values.
bool contraction(const std::string& codes, std::string& pronoun, std::string& particle) {
  const auto& v = contractions();
  auto it = std::lower_bound(v.begin(), v.end(), codes,
                             [](const Contraction& c, const std::string& w) { return c.form < w; });
  // lower_bound gives the first form not below the word, which may be a different one or the end,
  // so both cases are ruled out before the entry is used.
  if (it == v.end() || it->form != codes) return false;
  pronoun = it->pronoun;
  particle = it->particle;
  return true;
}

}  // namespace yvd::kor
