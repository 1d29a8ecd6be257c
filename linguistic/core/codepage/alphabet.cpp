/*
 * Translates Unicode characters into an internal alphabet, and classifies, changes the case of and
 * reads numbers from its codes. unicodeValue tries the Turkish letters first, then the characters
 * common to the scripts, then the helpers of the scripts that apply, and answers kNotInAlphabet
 * when none claims the character. Scripts reuse the same codes: 0x51 is ă, а, α or ğ, so a code
 * alone does not identify a letter. Capitals sit 0x80 above their small letters, and the case
 * tables rely on that. Values from 256 up do not fit the byte tables and get their class in
 * classOfValue.
 */
#include "alphabet.h"

#include <array>
#include <cstddef>

namespace yvd {
namespace {

constexpr std::array<uint8_t, 256> makeClassTable() {
  std::array<uint8_t, 256> t{};
  // Every code starts as a delimiter and the lines below overwrite the exceptions, so a code left
  // out, such as 0x77 for '@', stays a delimiter.
  for (int c = 0; c < 256; ++c) t[c] = kClassDelimiter;
  auto range = [&](int a, int b, uint8_t v) {
    for (int c = a; c <= b; ++c) t[c] = v;
  };
  t[0x00] = 0;
  range(0x01, 0x1A, 0x01);
  range(0x1D, 0x3D, 0x01);
  range(0x51, 0x6F, 0x01);
  range(0x78, 0x7E, 0x01);
  t[0xFE] = t[0xFF] = 0x01;
  range(0x81, 0x9A, 0x02);
  range(0x9D, 0xB8, 0x02);
  // The gap at 0xB9 and 0xBA holds ¡ and ¿, which stay delimiters between the capitals.
  range(0xBB, 0xBD, 0x02);
  // Goes beyond 0xEF, the partner of 0x6F, because Thai signs also occupy 0xF0-0xF2.
  range(0xD1, 0xF2, 0x02);
  range(0xF8, 0xFD, 0x02);
  range(0x40, 0x49, 0x04);
  // The second run of digits: Arabic-Indic and Thai digits are coded here, and get the same class
  // as 0-9 at 0x40.
  range(0xC0, 0xC9, 0x04);
  t[0x1B] = t[0x3E] = 0x18;
  t[0x1C] = t[0x4F] = t[0xBE] = 0xA8;
  t[0x3F] = t[0x9B] = 0xE8;
  for (int c : {0x71, 0x73, 0x75, 0x76, 0xCE, 0xCF}) t[c] = 0x88;
  t[0x72] = 0x48;
  t[0xBF] = 0x09;
  // 0xF5 is missing from this list on purpose of its use: it is the Arabic question mark and
  // remains a delimiter.
  for (int c : {0xCB, 0xF3, 0xF4, 0xF6, 0xF7}) t[c] = 0;
  return t;
}

// Cased lower-case codes; 0x77 is '@', so the cased letters of the shared
// range end at 0x78-0x7D.
constexpr bool cased(int c) {
  // 0x39 and 0x3A are left out because the codes 0x80 above them are ¡ and ¿, not capitals.
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x38) || (c >= 0x3B && c <= 0x3D) ||
         (c >= 0x51 && c <= 0x6F) || (c >= 0x78 && c <= 0x7D);
}

constexpr std::array<uint8_t, 256> makeCase(bool toUpper) {
  std::array<uint8_t, 256> t{};
  // Starting from the identity leaves digits, punctuation and caseless codes unchanged by either
  // table.
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 0x80; ++c)
    if (cased(c)) {
      // For 'a' (0x01) the upper table gets t[0x01] = 0x81 and the lower table gets t[0x81] =
      // 0x01. Staying below 0x80 keeps c + 0x80 inside the table.
      if (toUpper)
        t[c] = static_cast<uint8_t>(c + 0x80);
      else
        t[c + 0x80] = static_cast<uint8_t>(c);
    }
  return t;
}

// These arrays exist at compile time only to feed the plain arrays further down, which are
// therefore constant-initialized and usable during other static initialization.
constexpr auto kClass = makeClassTable();
constexpr auto kUpper = makeCase(true);
constexpr auto kLower = makeCase(false);

// Latin letters with diacritics, in internal order from 0x1D; capitals add 0x80.
constexpr char16_t kAccentedLower[] = u"áéíóúýàèìòùâêîôûäëïöüÿçãñõåæ";
// Must list the same letters in the same order as the small ones: á is 0x1D and Á is 0x9D, and a
// shifted entry would break the 0x80 distance.
constexpr char16_t kAccentedUpper[] = u"ÁÉÍÓÚÝÀÈÌÒÙÂÊÎÔÛÄËÏÖÜŸÇÃÑÕÅÆ";
constexpr char16_t kCentralLower[] = u"ăąčćďęěľĺłňńőřŕśşšţťůűżžź";
constexpr char16_t kCentralUpper[] = u"ĂĄČĆĎĘĚĽĹŁŇŃŐŘŔŚŞŠŢŤŮŰŻŽŹ";
// These 31 letters fill 0x51-0x6F exactly; ю and я no longer fit and are placed by cyrillicValue
// at 0x7A and 0x7B.
constexpr char16_t kCyrillicLower[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэ";
constexpr char16_t kCyrillicUpper[] = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭ";
constexpr char16_t kGreekLower[] = u"αβγδεζηθικλμνξοπρσςτυφχψωάέήϊίό";
// The zero stands opposite ς, which has no capital of its own. It keeps the later letters aligned:
// τ is 0x51 + 19 = 0x64 and Τ is 0xD1 + 19 = 0xE4.
constexpr char16_t kGreekUpper[] = u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣ\0ΤΥΦΧΨΩΆΈΉΪΊΌ";
constexpr char16_t kGreekLate[] = u"ΐΰύϋώ";  // 0x78-0x7C
// Two zeros hold the places of ΐ and ΰ, so Ύ lands on 0xFA, 0x80 above ύ.
constexpr char16_t kGreekLateUpper[] = u"\0\0ΎΫΏ";
constexpr char16_t kArabic[] = u"ءآأؤئإبةتثجحخدذرزسشصضطظعغفقكلمن";  // إ and ا share 0x56
constexpr char16_t kLatinPunct[] = u"<(>+]:;";                           // 0x4A-0x50
constexpr char16_t kSymbols[] = u"#$%[?*@";                             // 0x71-0x77
constexpr char16_t kTail[] = u"\\~=!";                                  // 0xCC-0xCF

template <size_t N>
int indexIn(const char16_t (&s)[N], char32_t u) {
  // N counts the literal's terminator, hence i + 1 < N. Zeros inside a string are placeholders and
  // match nothing, not even u = 0.
  for (size_t i = 0; i + 1 < N; ++i)
    if (s[i] != 0 && s[i] == u) return static_cast<int>(i);
  return -1;
}

// Arabic presentation forms FE80-FEF4: runs of forms of one base letter.
struct FormRun {
  char16_t first;
  uint8_t count;
  char16_t base;
};
// The runs follow each other without a gap up to 0xFEF4, so each code from 0xFE80 on finds its
// base letter.
constexpr FormRun kArabicForms[] = {
    {0xFE80, 1, 0x0621}, {0xFE81, 2, 0x0622}, {0xFE83, 2, 0x0623}, {0xFE85, 2, 0x0624},
    {0xFE87, 2, 0x0625}, {0xFE89, 4, 0x0626}, {0xFE8D, 2, 0x0627}, {0xFE8F, 4, 0x0628},
    {0xFE93, 2, 0x0629}, {0xFE95, 4, 0x062A}, {0xFE99, 4, 0x062B}, {0xFE9D, 4, 0x062C},
    {0xFEA1, 4, 0x062D}, {0xFEA5, 4, 0x062E}, {0xFEA9, 2, 0x062F}, {0xFEAB, 2, 0x0630},
    {0xFEAD, 2, 0x0631}, {0xFEAF, 2, 0x0632}, {0xFEB1, 4, 0x0633}, {0xFEB5, 4, 0x0634},
    {0xFEB9, 4, 0x0635}, {0xFEBD, 4, 0x0636}, {0xFEC1, 4, 0x0637}, {0xFEC5, 4, 0x0638},
    {0xFEC9, 4, 0x0639}, {0xFECD, 4, 0x063A}, {0xFED1, 4, 0x0641}, {0xFED5, 4, 0x0642},
    {0xFED9, 4, 0x0643}, {0xFEDD, 4, 0x0644}, {0xFEE1, 4, 0x0645}, {0xFEE5, 4, 0x0646},
    {0xFEE9, 4, 0x0647}, {0xFEED, 2, 0x0648}, {0xFEEF, 2, 0x0649}, {0xFEF1, 4, 0x064A},
};

// Tatweel and the vowel marks are kept in the word as codes the Arabic
// module drops, so a word written with them reads as the bare word there;
// shadda keeps its own code, which the module reads as a letter.
constexpr uint8_t kArabicTatweel = 0x78, kArabicVowelMark = 0x79, kArabicShadda = 0x7E;

uint16_t arabicMarkValue(char32_t u) {
  if (u == 0x0640) return kArabicTatweel;
  // Tested before the range below, which also contains the shadda codes and would turn them into
  // vowel marks.
  if (u == 0x0651 || u == 0xFE7C || u == 0xFE7D) return kArabicShadda;
  if ((u >= 0x064B && u <= 0x0652) || (u >= 0xFE70 && u <= 0xFE7F && u != 0xFE73 && u != 0xFE75))
    return kArabicVowelMark;
  return kNotInAlphabet;
}

uint16_t arabicValue(char32_t u) {
  if (uint16_t m = arabicMarkValue(u); m != kNotInAlphabet) return m;
  if (u >= 0xFE80 && u <= 0xFEF4)
    for (const auto& r : kArabicForms)
      if (u >= r.first && u < r.first + r.count) return arabicValue(r.base);
  // Bare alef is absent from kArabic and takes the code that إ gets from its index 5.
  if (u == 0x0627) return 0x56;
  int i = indexIn(kArabic, u);
  if (i >= 0) return static_cast<uint16_t>(0x51 + i);
  switch (u) {
    case 0x0647: return 0x7A;
    case 0x0648: return 0x7B;
    case 0x0649: return 0x7C;
    case 0x064A: return 0x7D;
    case 0x060C: return 0xCA;
    case 0x061B: return 0xD0;
    case 0x061F: return 0xF5;
  }
  if (u >= 0x0660 && u <= 0x0669) return static_cast<uint16_t>(0xC0 + (u - 0x0660));
  return kNotInAlphabet;
}

// Thai: consonants from 0x51; the letters after ฟ at 0x78-0x7D, the rest and
// the signs at 0xD1-0xEF, 0xF0-0xF2 and 0xF8-0xFC in Unicode order.
uint16_t thaiValue(char32_t u) {
  if (u >= 0x0E01 && u <= 0x0E1F) return static_cast<uint16_t>(0x51 + (u - 0x0E01));
  if (u >= 0x0E20 && u <= 0x0E25) return static_cast<uint16_t>(0x78 + (u - 0x0E20));
  if (u >= 0x0E50 && u <= 0x0E59) return static_cast<uint16_t>(0xC0 + (u - 0x0E50));
  if (u == 0x0E3F) return 268;
  // The slots jump from 0xF2 to 0xF8, so a plain offset from 0xD1 would go wrong for the last
  // signs.
  static constexpr uint8_t slots[] = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
                                      0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4,
                                      0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
                                      0xEF, 0xF0, 0xF1, 0xF2, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC};
  // ฦ..ะ (0E26-0E30), the vowel signs 0E31-0E3A, then 0E40-0E4F.
  int k = -1;
  if (u >= 0x0E26 && u <= 0x0E3A) k = static_cast<int>(u - 0x0E26);
  // The first range uses indexes 0-20, so this one continues at 21: 0x0E4D gives 21 + 13 = 34,
  // which is 0xF8.
  if (u >= 0x0E40 && u <= 0x0E4F) k = 21 + static_cast<int>(u - 0x0E40);
  if (k >= 0 && k < static_cast<int>(sizeof slots)) return slots[k];
  return kNotInAlphabet;
}

uint16_t greekValue(char32_t u) {
  int i = indexIn(kGreekLower, u);
  if (i >= 0) return static_cast<uint16_t>(0x51 + i);
  i = indexIn(kGreekUpper, u);
  if (i >= 0) return static_cast<uint16_t>(0xD1 + i);
  i = indexIn(kGreekLate, u);
  if (i >= 0) return static_cast<uint16_t>(0x78 + i);
  i = indexIn(kGreekLateUpper, u);
  if (i >= 0) return static_cast<uint16_t>(0xF8 + i);
  if (u == 0x037E) return kSemicolon;  // Greek question mark
  if (u == 0x0387) return kMiddleDot;
  return kNotInAlphabet;
}

uint16_t cyrillicValue(char32_t u) {
  int i = indexIn(kCyrillicLower, u);
  if (i >= 0) return static_cast<uint16_t>(0x51 + i);
  i = indexIn(kCyrillicUpper, u);
  if (i >= 0) return static_cast<uint16_t>(0xD1 + i);
  if (u == 0x044E) return 0x7A;
  if (u == 0x044F) return 0x7B;
  if (u == 0x042E) return 0xFA;
  if (u == 0x042F) return 0xFB;
  return kNotInAlphabet;
}

uint16_t centralValue(char32_t u, bool all) {
  int i = indexIn(kCentralLower, u);
  // Outside the Central European and Unicode tables only š and ž are accepted. The index still
  // comes from the full string, so š is 0x51 + 17 = 0x62 in both cases.
  if (i >= 0 && (all || u == u'š' || u == u'ž')) return static_cast<uint16_t>(0x51 + i);
  i = indexIn(kCentralUpper, u);
  if (i >= 0 && (all || u == u'Š' || u == u'Ž')) return static_cast<uint16_t>(0xD1 + i);
  return kNotInAlphabet;
}

uint16_t turkishValue(char32_t u) {
  // The pairs follow Turkish casing: ı (0x52) goes with I (0xD2) and i (0x53) with İ (0xD3), so
  // the general case tables work unchanged.
  switch (u) {
    case u'ğ': return 0x51;
    case u'ı': return 0x52;
    case u'i': return 0x53;
    case u'ş': return 0x54;
    case u'Ğ': return 0xD1;
    case u'I': return 0xD2;
    case u'İ': return 0xD3;
    case u'Ş': return 0xD4;
  }
  return kNotInAlphabet;
}

uint16_t japaneseValue(char32_t u) {
  if (u >= 0xFF61 && u <= 0xFF65) return 769;
  // Half-width katakana fall into two runs, 771-781 and from 782 on, because classOfValue gives
  // them different classes.
  if (u >= 0xFF66 && u <= 0xFF70) return static_cast<uint16_t>(771 + (u - 0xFF66));
  if (u >= 0xFF71 && u <= 0xFF9D) return static_cast<uint16_t>(782 + (u - 0xFF71));
  if (u == 0xFF9E || u == 0xFF9F) return 770;
  return kNotInAlphabet;
}

// Characters every script shares: Latin letters, digits, punctuation, classes.
uint16_t commonValue(char32_t u, Script script) {
  if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(0x01 + (u - 'a'));
  if (u >= 'A' && u <= 'Z') return static_cast<uint16_t>(0x81 + (u - 'A'));
  if (u >= '0' && u <= '9') return static_cast<uint16_t>(0x40 + (u - '0'));
  int i = indexIn(kAccentedLower, u);
  if (i >= 0) return static_cast<uint16_t>(0x1D + i);
  i = indexIn(kAccentedUpper, u);
  if (i >= 0) return static_cast<uint16_t>(0x9D + i);
  i = indexIn(kLatinPunct, u);
  if (i >= 0) return static_cast<uint16_t>(0x4A + i);
  i = indexIn(kSymbols, u);
  if (i >= 0) return static_cast<uint16_t>(0x71 + i);
  i = indexIn(kTail, u);
  if (i >= 0) return static_cast<uint16_t>(0xCC + i);
  // The control characters 1 to 3 are the only ones given a code; unicodeValue turns away the
  // others.
  switch (u) {
    case 0x01: return 0xFE;
    case 0x02: return 0xFF;
    case 0x03: return 0xFD;
    case '\'': return kApostrophe;
    case '-': return kHyphen;
    case '.': return kFullStop;
    case ',': return kComma;
    case ')': return 0x9C;
    case '"': return kQuotationMark;
    case '&': return 0x80;
    case '/': return kSlash;
    case ' ': return kSpace;
    case u'ß': return kSharpS;
    case u'ø': return 0x3B;
    case u'Ø': return 0xBB;
    case u'þ': return 0x3D;
    case u'Þ': return 0xBD;
    case u'·': case u'˙': return kMiddleDot;
    case u'¡': return 0xB9;
    case u'¿': return 0xBA;
    case 0x00AD: return kSoftHyphen;
    // From here some values exceed 255 and must not be used as an index into the byte tables.
    case u'«': return 257;
    case u'»': return 258;
    case u'¢': return 259;
    case u'}': return 260;
    case u'{': return 261;
    case u'´': return 262;
    case u'£': return 263;
    case u'¥': return 264;
    case u'€': return 266;
    case u'’': return kValueRightQuote;
    case u'¼': return 288;
    case u'½': return 289;
    case u'¾': return 290;
    case 0x00A0: return 291;
    case u'‚': return 292;
    case u'`': return 293;
  }
  // ð in Western pages, đ in Central European ones; the Unicode table has both.
  bool central = script == Script::CentralEurope;
  // ð and đ share one code, so the script decides which is accepted; Script::Any takes both.
  if ((u == u'ð' && (!central || script == Script::Any)) || (u == u'đ' && (central || script == Script::Any)))
    return 0x3C;
  if ((u == u'Ð' && (!central || script == Script::Any)) || (u == u'Đ' && (central || script == Script::Any)))
    return 0xBC;
  // With Script::Turkish this letter has already been answered as 0x52 by turkishValue.
  if (u == u'ı' && script != Script::Turkish) return kDotlessI;
  return kNotInAlphabet;
}

}  // namespace

const uint8_t kBuiltinClassTable[256] = {
#define X(i) kClass[i]
#define R16(b) X(b), X(b + 1), X(b + 2), X(b + 3), X(b + 4), X(b + 5), X(b + 6), X(b + 7), X(b + 8), \
               X(b + 9), X(b + 10), X(b + 11), X(b + 12), X(b + 13), X(b + 14), X(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0)};
#undef X
// R16 expands X where it is used, so redefining X is enough to make the same macro read another
// table.
#define X(i) kUpper[i]
const uint8_t kLowerToUpper[256] = {R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50),
                                    R16(0x60), R16(0x70), R16(0x80), R16(0x90), R16(0xA0), R16(0xB0),
                                    R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0)};
#undef X
#define X(i) kLower[i]
const uint8_t kUpperToLower[256] = {R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50),
                                    R16(0x60), R16(0x70), R16(0x80), R16(0x90), R16(0xA0), R16(0xB0),
                                    R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0)};
#undef X
#undef R16

uint16_t unicodeValue(char32_t u, Script script) {
  if (script == Script::Turkish || script == Script::Any) {
    uint16_t v = turkishValue(u);
    // In the Unicode table i and I keep their Latin codes; UCS-2 Turkish
    // words are fixed up by the word converter.
    if (v != kNotInAlphabet && (script == Script::Turkish || (u != u'i' && u != u'I' && u != u'ı' && u != u'ş' && u != u'Ş')))
      return v;
  }
  uint16_t v = commonValue(u, script);
  if (v != kNotInAlphabet) return v;
  // Control characters and anything below the space are not in the alphabet.
  if (u < 0x80) return kNotInAlphabet;
  auto any = script == Script::Any;
  if (any || script == Script::CentralEurope || script == Script::Western || script == Script::Turkish) {
    // Western and Turkish text passes false here and so gets only š and ž from this helper.
    v = centralValue(u, any || script == Script::CentralEurope);
    if (v != kNotInAlphabet) return v;
  }
  if (any || script == Script::Cyrillic) {
    v = cyrillicValue(u);
    if (v != kNotInAlphabet) return v;
  }
  if (any || script == Script::Greek) {
    v = greekValue(u);
    if (v != kNotInAlphabet) return v;
  }
  // The 27 codes fill 0x51-0x6B in Unicode order, final forms included.
  if (any || script == Script::Hebrew)
    if (u >= 0x05D0 && u <= 0x05EA) return static_cast<uint16_t>(0x51 + (u - 0x05D0));
  if (any || script == Script::Arabic) {
    v = arabicValue(u);
    if (v != kNotInAlphabet) return v;
  }
  if (any || script == Script::Thai) {
    v = thaiValue(u);
    if (v != kNotInAlphabet) return v;
  }
  if (any || script == Script::Japanese) {
    v = japaneseValue(u);
    if (v != kNotInAlphabet) return v;
  }
  return kNotInAlphabet;
}

uint8_t classOfValue(uint16_t value) {
  // The table has 256 entries, so this test also guards the index.
  if (value < 256) return kBuiltinClassTable[value];
  switch (value) {
    case 262: case 770: return 0x18;
    case 263: case 264: case 266: case 268: case 543: return 0x48;
    case 540: case 541: return 0x0B;
    case 542: return 0xFF;
  }
  if (value >= 771 && value <= 781) return 0x01;
  if (value >= 782 && value <= 828) return 0x02;
  // Other values from 256 up, such as 257 for « or 769 for half-width punctuation, separate words
  // like any delimiter.
  return kClassDelimiter;
}

// Reads internal digit codes, not ASCII, up to the first other code. Null and text without a
// leading digit both give 0, so the caller cannot tell them from a written zero.
uint16_t decodeNumber(const uint8_t* text) {
  uint16_t n = 0;
  if (!text) return 0;
  for (; *text >= kDigit0 && *text <= kDigit0 + 9; ++text)
    n = static_cast<uint16_t>(n * 10 + (*text - kDigit0));
  return n;
}

}  // namespace yvd
