// A token's text as UCS-2, judged by ICU (NFKC for the katakana, its
// converters for the code pages) and by iconv.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codepage.h"
#include "tok_ucs2.h"
#include "token_fixture.h"

using namespace yvd;

namespace {

// Reads a token as big-endian units. The buffer is the measured length plus two bytes for the
// closing zero unit, which the returned count leaves out, so each use also checks that measuring
// and writing agree. The 0xEE filling shows that the zeros were really written.
std::u16string ucs2(TokenArena& a, NlpToken* t, uint16_t filter = 0) {
  std::vector<uint8_t> out(YvdTokUcs2Length(*a.s, t, filter) + 2, 0xEE);
  uint32_t n = YvdTokToUcs2(*a.s, t, filter, out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_EQ(n + 2, out.size());
  EXPECT_EQ(out[n], 0);
  EXPECT_EQ(out[n + 1], 0);
  std::u16string s;
  for (uint32_t i = 0; i + 1 < n; i += 2) s.push_back(static_cast<char16_t>(out[i] << 8 | out[i + 1]));
  return s;
}

std::u16string nfkc(const std::u16string& in) {
  UErrorCode err = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(err);
  icu::UnicodeString out = n->normalize(icu::UnicodeString(in.data(), static_cast<int32_t>(in.size())), err);
  EXPECT_TRUE(U_SUCCESS(err));
  return std::u16string(out.getBuffer(), out.getBuffer() + out.length());
}

std::u16string icuDecode(const char* page, const std::string& bytes) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(page, &err);
  if (U_FAILURE(err)) return u"";
  // ucnv_toUChars returns the full length even when the buffer is too short, so the buffer must be
  // large enough for the copy below to stay inside it.
  std::vector<UChar> out(bytes.size() * 2 + 4);
  int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &err);
  ucnv_close(c);
  return std::u16string(out.begin(), out.begin() + n);
}

}  // namespace

TEST(Ucs2, KatakanaTableIsTheCompatibilityForm) {
  // The range stops before 0xFF9E and 0xFF9F because NFKC turns those two into the combining marks
  // 0x3099 and 0x309A, where tokFullWidth gives spacing ones.
  for (char16_t u = 0xFF61; u <= 0xFF9D; ++u) EXPECT_EQ(std::u16string(1, tokFullWidth(u)), nfkc(std::u16string(1, u))) << std::hex << int(u);
  // The marks keep a spacing form of their own.
  EXPECT_EQ(tokFullWidth(0xFF9E), 0x309B);
  EXPECT_EQ(tokFullWidth(0xFF9F), 0x309C);
  EXPECT_EQ(tokFullWidth(0x0041), 0x0041);
}

TEST(Ucs2, VoicedMarksJoinTheirKana) {
  std::string input;
  // Pairs each of the 56 codes with both sound marks, giving 112 two-byte texts in one string.
  // Each is later made a token by its offset.
  for (int kana = 0xA6; kana <= 0xDD; ++kana)
    for (int mark : {0xDE, 0xDF}) input += {static_cast<char>(kana), static_cast<char>(mark)};
  TokenArena a(8192, input);
  if (cpActivate(*a.s, 932) != 73) GTEST_SKIP() << "code page 932 not in this build";
  for (size_t at = 0; at < input.size(); at += 2) {
    NlpToken* t = a.word(at, 2);
    // ICU first decodes the bytes to half-width characters and then composes them. The bytes B6 DE
    // become FF76 FF9E and then the single unit 30AC.
    std::u16string fromIcu = nfkc(icuDecode("ibm-943", input.substr(at, 2)));
    std::u16string ours = ucs2(a, t);
    if (fromIcu.size() == 1) {
      EXPECT_EQ(ours, fromIcu) << std::hex << int(uint8_t(input[at])) << " " << int(uint8_t(input[at + 1]));
      EXPECT_EQ(YvdTokUcs2Length(*a.s, t, 0), 2u);
    } else {
      // No composed form: the kana and the spacing mark.
      ASSERT_EQ(ours.size(), 2u);
      // Only the first unit can be compared, since ICU leaves a combining mark in the second.
      EXPECT_EQ(ours[0], fromIcu[0]);
      EXPECT_TRUE(ours[1] == 0x309B || ours[1] == 0x309C);
    }
  }
}

TEST(Ucs2, LatinTextAsIconvWritesIt) {
  const std::string text = "caf\x82 na\x8bve \x9c""5";
  TokenArena a(4096, text);
  NlpToken* t = a.word(0, static_cast<uint16_t>(text.size()));
  iconv_t cd = iconv_open("UTF-16BE", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // iconv takes a pointer to non-const text and moves it along, so it works on a copy.
  std::string in = text;
  std::vector<char> out(64);
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
  iconv_close(cd);
  std::u16string want;
  // iconv has moved op to the end of its output, so the loop covers the written bytes and not the
  // whole buffer.
  for (char* p = out.data(); p + 1 < op; p += 2)
    want.push_back(static_cast<char16_t>(uint8_t(p[0]) << 8 | uint8_t(p[1])));
  EXPECT_EQ(ucs2(a, t), want);
}

TEST(Ucs2, TrailsBetweenComponentsAndFilters) {
  TokenArena a(4096, "ab  cd");
  // The arguments are offset, length and trail: "ab" at 0 with two blanks after it, then "cd" at 4
  // with none.
  NlpToken* x = a.word(0, 2, 2);
  NlpToken* y = a.word(4, 2, 0);
  NlpToken* joined = nullptr;
  ASSERT_EQ(YvdTokPair(*a.s, x, y, &joined), 73);
  // The two words merge over their blanks; the blanks are part of the text.
  EXPECT_EQ(ucs2(a, joined, 0), u"ab  cd");
  EXPECT_EQ(YvdTokUcs2Length(*a.s, joined, 0), 12u);
  // The filter leaves out the whole text here, and the result is still a closed, empty string.
  EXPECT_EQ(ucs2(a, joined, 8), u"");
  // A line break between two words: the trail of the word before it counts.
  TokenArena b(4096, "ab cd");
  NlpToken* w1 = b.word(0, 2, 1);
  // The line break is a token of type 2 with neither text nor trail. The blank in the result
  // therefore comes from the trail of the first word, and filter 2 finds nothing to write.
  NlpToken* br = b.word(2, 0, 0, 2);
  NlpToken* w2 = b.word(3, 2, 0);
  NlpToken* j1 = nullptr;
  NlpToken* j2 = nullptr;
  ASSERT_EQ(YvdTokJoin(*b.s, w1, br, &j1), 73);
  ASSERT_EQ(YvdTokJoin(*b.s, j1, w2, &j2), 73);
  EXPECT_EQ(ucs2(b, j2, 1), u"ab cd");
  EXPECT_EQ(ucs2(b, j2, 2), u"");
}

TEST(Ucs2, DoubleByteTextOfTheUcs2Page) {
  const std::string text("\x00\x41\xff\x76\x30\x42", 6);
  TokenArena a(4096, text);
  if (cpActivate(*a.s, kCcsidUcs2) != 73) GTEST_SKIP();
  NlpToken* t = a.word(0, 6, 0, kTypeWord, kFlagDbcs);
  // The half-width FF76 is widened to 30AB on this page too, while the other two units pass
  // unchanged.
  EXPECT_EQ(ucs2(a, t), u"A\u30AB\u3042");
  EXPECT_EQ(YvdTokUcs2Length(*a.s, t, 0), 6u);
}

TEST(Ucs2, SmallBufferIsNeverOverrun) {
  TokenArena a(4096, "abcdef");
  NlpToken* t = a.word(0, 6);
  uint8_t out[8];
  std::fill(std::begin(out), std::end(out), 0xEE);
  // Six letters would need 12 bytes and the closing zeros. In 6 bytes there is room for two units
  // and the zeros, so 4 is returned and byte 6 keeps its filling.
  EXPECT_EQ(YvdTokToUcs2(*a.s, t, 0, out, 6), 4u);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out[6], 0xEE);
}

// A plain token's units and length straight from its text: the same as the
// measured and buffered conversion gives, whatever its page, width or trail.
TEST(Ucs2, PlainTokenUnitsAsTheBufferedText) {
  struct Case {
    uint32_t page;  // 0: the session's own
    std::string text;
    uint16_t length, trail;
    uint8_t flags;
  };
  const Case cases[] = {
      {0, "caf\x82 ", 4, 1, 0},
      {932, "\xb6\xde\xca\xdf\xb1", 5, 0, 0},         // marks join their kana
      {932, "\x82\xa0\x82\xa2\x81\x40", 4, 2, kFlagDbcs},
      {932, "\x82\xa0\x82", 3, 0, kFlagDbcs},         // a character cut off
      {kCcsidUcs2, std::string("\x00\x41\xff\x76\x30\x42", 6), 6, 0, kFlagDbcs},
  };
  for (const Case& c : cases) {
    TokenArena a(4096, c.text);
    // Page 0 keeps the session's page. A page that cannot be activated skips only its own case, so
    // the others still run.
    if (c.page && cpActivate(*a.s, c.page) != 73) continue;
    NlpToken* t = a.word(0, c.length, c.trail, kTypeWord, c.flags);
    ASSERT_NE(t, nullptr);
    // One unit for each byte is the most these tokens need, and the extra one is a guard. The five
    // kana bytes, for example, give three units, because two of them are marks that join.
    std::vector<uint16_t> units(c.length + 1, 0xEEEE);
    const uint32_t n = tokPlainUcs2(*a.s, t, units.data());
    EXPECT_EQ(tokPlainUcs2Length(*a.s, t), YvdTokUcs2Length(*a.s, t, 0)) << c.page << " " << c.length;
    // Measured, then written (a cut-off character is measured, not written).
    std::vector<uint8_t> out(YvdTokUcs2Length(*a.s, t, 0) + 2);
    const uint32_t written = YvdTokToUcs2(*a.s, t, 0, out.data(), uint32_t(out.size()));
    std::u16string want;
    for (uint32_t i = 0; i + 1 < written; i += 2) want.push_back(char16_t(out[i] << 8 | out[i + 1]));
    // This has to hold before the comparison below, which reads as many units as want has. The
    // count is checked against the written text, not the measured length, because the two differ
    // for a cut-off character.
    ASSERT_EQ(n, want.size()) << c.page << " " << c.length;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), units.begin())) << c.page << " " << c.length;
    EXPECT_EQ(units[c.length], 0xEEEE);  // nothing past the token's room
  }
}
