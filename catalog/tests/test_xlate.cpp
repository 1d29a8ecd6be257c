// Code-page conversion, judged against glibc's iconv as an independent
// converter.
#include <iconv.h>

#include <cstring>

#include "qdx_test_support.h"
#include "qdx_xlate.h"

using namespace com_kwd_tessel_quillan_qdx;

namespace {

// Converts UTF-8 to the code page with iconv.
std::string viaIconv(const std::string& utf8, const char* codePage) {
  iconv_t cd = iconv_open(codePage, "UTF-8");
  // iconv_open reports failure as -1 cast to iconv_t, not as null. Its first argument is the
  // target encoding and its second the source.
  EXPECT_NE(cd, iconv_t(-1)) << codePage;
  // Four bytes per input byte plus 16 is ample: UTF-16LE, for one, needs at most two bytes per
  // UTF-8 byte.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1));
  iconv_close(cd);
  // iconv lowers outLeft by what it writes, so the difference is the result's length. For "a" in
  // UTF-16LE the buffer has 20 bytes, 18 are left and 2 are kept.
  out.resize(out.size() - outLeft);
  return out;
}

std::u16string utf16(const std::string& utf8) {
  // Naming the byte order keeps iconv from writing a byte order mark, and the loop below can then
  // count on the low byte coming first.
  std::string raw = viaIconv(utf8, "UTF-16LE");
  std::u16string s;
  // The uint8_t casts stop a byte above 0x7F from being sign-extended into the high half. The
  // bytes AC 20 give 0x20AC.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) s += char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
  return s;
}

struct Converters : ::testing::Test {
  // The tests never close the converters they open and rely on this call after each test to do it.
  void TearDown() override { xlat_terminateAndFreeAllCDs(); }
  Xlat_info_structure* open(const char* name) {
    int32_t rc = 0;
    Xlat_info_structure* cd = xlat_open(name, rc);
    // ICU errors are positive and its warnings negative, so a converter opened with a warning is
    // accepted.
    EXPECT_LE(rc, 0);
    return cd;
  }
};

}  // namespace

TEST_F(Converters, RoundTripsAgreeWithIconv) {
  struct Case {
    const char* icuName;
    const char* iconvName;
    // Always UTF-8, whatever the code page. One literal is split after \x9F because the hex escape
    // would otherwise swallow the following "e" as a digit.
    std::string text;
  } cases[] = {
      {"UTF-8", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"},
      {"ibm-850", "IBM850", "Caf\xC3\xA9 \xC3\xA5ngstr\xC3\xB6m \xC2\xBD"},
      {"WINDOWS-1252", "CP1252", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5"},
      {"ibm-37", "IBM037", "EBCDIC Text 123"},
      {"Shift_JIS", "SHIFT_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icuName);
    Xlat_info_structure* cd = open(c.icuName);
    std::u16string u = utf16(c.text);
    char* out = nullptr;
    int32_t rc = 0;
    ASSERT_TRUE(xlat_fromUTF16(cd, &out, -1, u.c_str(), -1, rc));
    EXPECT_EQ(rc, 0);
    std::string expected = viaIconv(c.text, c.iconvName);
    // Building the string from out stops at the first zero byte, which is enough here because no
    // case text holds one.
    EXPECT_EQ(std::string(out), expected);
    XMLCh* back = nullptr;
    ASSERT_TRUE(xlat_toUTF16(cd, &back, -1, out, -1, rc));
    EXPECT_EQ(std::u16string(back), u);
    std::free(out);
    std::free(back);
  }
}

// ASCII texts into a new buffer skip the converter; the result must be the
// converter's (a caller's buffer always takes it) and iconv's, at the edges
// of ASCII, with lengths given or not and with zeros inside a given length.
TEST_F(Converters, AsciiShortcutAgreesWithTheConverter) {
  Xlat_info_structure* cd = open("UTF-8");
  // The texts sit on both sides of the ASCII limit: 0x7F is the last ASCII code and U+0080 the
  // first beyond it. The long one has its only non-ASCII character at the very end, after 300
  // plain ones.
  const std::string texts[] = {"",      "a",        "Book 12 of 300", std::string("\x7F\x01 ~", 4),
                               "\xC2\x80", "ab\xC3\xA9", "\xE2\x82\xAC", std::string(300, 'x') + "\xC3\xBF"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::u16string u = utf16(text);
    for (int32_t length : {-1, int32_t(u.size())}) {
      char* mine = nullptr;
      int32_t rc = 0;
      ASSERT_TRUE(xlat_fromUTF16(cd, &mine, -1, u.c_str(), length, rc));
      EXPECT_EQ(rc, 0);
      // Filled with 0xFF, so a missing terminator would show in the comparison. The size covers
      // three bytes per unit and the terminator, and for the empty text it is 1.
      std::string theirs(u.size() * 4 + 1, '\xFF');
      char* buffer = theirs.data();
      int32_t rc2 = 0;
      // A non-null destination needs its real capacity, and this is what sends the text through
      // the converter.
      ASSERT_TRUE(xlat_fromUTF16(cd, &buffer, int32_t(theirs.size()), u.c_str(), length, rc2));
      EXPECT_EQ(rc2, 0);
      EXPECT_STREQ(mine, buffer);
      EXPECT_EQ(std::string(mine), viaIconv(text, "UTF-8"));
      XMLCh* back = nullptr;
      // Here the source length counts bytes, not units: "ab" with U+00E9 is 3 units but 4 bytes,
      // so u.size() would cut the text.
      ASSERT_TRUE(xlat_toUTF16(cd, &back, -1, mine, length == -1 ? -1 : int32_t(std::strlen(mine)), rc));
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(std::u16string(back), u);
      std::free(mine);
      std::free(back);
    }
  }
  // A zero inside a given length ends the text, as the converter's does.
  const char16_t withZero[] = {u'a', 0, u'b'};
  char* out = nullptr;
  int32_t rc = 0;
  ASSERT_TRUE(xlat_fromUTF16(cd, &out, -1, withZero, 3, rc));
  EXPECT_STREQ(out, "a");
  std::free(out);
  XMLCh* units = nullptr;
  ASSERT_TRUE(xlat_toUTF16(cd, &units, -1, "a\0b", 3, rc));
  EXPECT_EQ(std::u16string(units), u"a");
  std::free(units);
  // A length below -1 is refused as the converter refuses it.
  out = nullptr;
  rc = 0;
  EXPECT_FALSE(xlat_fromUTF16(cd, &out, -1, u"abc", -2, rc));
  EXPECT_NE(rc, 0);
  std::free(out);
}

TEST_F(Converters, EmptySourceAndStatusAlreadySet) {
  Xlat_info_structure* cd = open("UTF-8");
  char* out = nullptr;
  int32_t rc = 0;
  ASSERT_TRUE(xlat_fromUTF16(cd, &out, -1, u"", -1, rc));
  // An empty source still yields an allocated, terminated buffer, not a null pointer.
  EXPECT_STREQ(out, "");
  std::free(out);
  XMLCh* u = nullptr;
  ASSERT_TRUE(xlat_toUTF16(cd, &u, -1, "", -1, rc));
  EXPECT_EQ(u[0], 0);
  std::free(u);

  // A status left from an earlier call makes the conversion do nothing.
  for (int32_t start : {15, -124}) {
    // Positive and negative statuses both block the call, which is why the tests set rc back to 0
    // after a failure.
    rc = start;
    char* untouched = nullptr;
    EXPECT_FALSE(xlat_fromUTF16(cd, &untouched, -1, u"abc", -1, rc));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(rc, start);
  }
}

TEST_F(Converters, CallerBuffersAndTheirLimits) {
  Xlat_info_structure* cd = open("UTF-8");
  char buffer[9];
  char* dest = buffer;
  int32_t rc = 0;
  EXPECT_FALSE(xlat_fromUTF16(cd, &dest, -1, u"abc", -1, rc));
  // Capacity -1 is valid only with a null destination, since the function cannot know the size of
  // a caller's buffer.
  EXPECT_EQ(rc, XLAT_RC_BADCAPACITY);

  rc = 0;
  // Eight letters and the terminator fill the nine bytes exactly.
  ASSERT_TRUE(xlat_fromUTF16(cd, &dest, 9, u"ABCDEFGH", -1, rc));
  EXPECT_STREQ(buffer, "ABCDEFGH");

  // Exactly 9 bytes: no room for the terminator; ICU's warning, cut short.
  rc = 0;
  EXPECT_FALSE(xlat_fromUTF16(cd, &dest, 9, u"ABCDEFGHI", -1, rc));
  // The status is a negative ICU warning, yet the call returns false. A caller that only looks for
  // rc above 0 would miss the cut text.
  EXPECT_EQ(rc, int32_t(U_STRING_NOT_TERMINATED_WARNING));
  // The ninth letter gives way to the terminator, so the buffer can be read as a string even after
  // the failure.
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(dest, buffer);

  rc = 0;
  EXPECT_FALSE(xlat_fromUTF16(cd, &dest, 9, u"ABCDEFGHIJK", -1, rc));
  EXPECT_EQ(rc, int32_t(U_BUFFER_OVERFLOW_ERROR));
  EXPECT_EQ(buffer[8], 0);

  XMLCh units[4];
  XMLCh* udest = units;
  rc = 0;
  // Capacity counts UTF-16 units, not bytes: four units hold three characters and the terminator,
  // too few for six.
  EXPECT_FALSE(xlat_toUTF16(cd, &udest, 4, "abcdef", -1, rc));
  EXPECT_EQ(rc, int32_t(U_BUFFER_OVERFLOW_ERROR));
  EXPECT_EQ(units[3], 0);
}

TEST_F(Converters, OwnBufferOfAGivenCapacityIsHandedOverOnFailure) {
  Xlat_info_structure* cd = open("UTF-8");
  char* out = nullptr;
  int32_t rc = 0;
  // A null destination with a positive capacity makes the function allocate just that much: 4
  // bytes hold "abc" and the terminator.
  EXPECT_FALSE(xlat_fromUTF16(cd, &out, 4, u"abcdef", -1, rc));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "abc");
  // The buffer belongs to the caller even though the call returned false, so skipping the free on
  // failure would leak it.
  std::free(out);
  // A length-limited source converts only its first units.
  out = nullptr;
  rc = 0;
  ASSERT_TRUE(xlat_fromUTF16(cd, &out, -1, u"abcdef", 2, rc));
  EXPECT_STREQ(out, "ab");
  std::free(out);
}

TEST_F(Converters, OpenGivesDistinctBlocksAndRefusesUnknownNames) {
  Xlat_info_structure* a = open("UTF-8");
  Xlat_info_structure* b = open("UTF-8");
  EXPECT_NE(a, b);
  // The size is per UTF-16 unit: a four-byte UTF-8 character takes two units, so three bytes is
  // the most one unit needs.
  EXPECT_EQ(open("UTF-8")->maxCharSize, 3);
  EXPECT_EQ(xlat_getMaxCharSize(open("ibm-850")), 1);
  int32_t rc = 0;
  try {
    xlat_open("no-such-codepage-xyz", rc);
    FAIL() << "no error object";
  } catch (QDX_Oops* o) {
    EXPECT_STREQ(o->oopsClass, "ICU");
    EXPECT_GT(o->code, 0);
    EXPECT_EQ(o->severity, QDX_SEV_FATAL);
    EXPECT_STREQ(o->doneTo, "ucnv_open");
    EXPECT_STREQ(o->badData, "no-such-codepage-xyz");
    delete o;
  }
  // The failure travels only in the thrown object, so a caller that checks just rc would see
  // success.
  EXPECT_EQ(rc, 0);  // not written on failure
}

TEST_F(Converters, WarningOnOpenStillGivesAUsableConverter) {
  int32_t rc = 0;
  // A null name opens ICU's default converter.
  Xlat_info_structure* cd = xlat_open(nullptr, rc);
  ASSERT_NE(cd->converter, nullptr);
  char* out = nullptr;
  // A separate status is needed because rc may hold a warning from the open, and any status
  // already set would make the conversion do nothing.
  int32_t rc2 = 0;
  EXPECT_TRUE(xlat_fromUTF16(cd, &out, -1, u"plain", -1, rc2));
  EXPECT_STREQ(out, "plain");
  std::free(out);
}

TEST_F(Converters, MultiByteOwnBufferIsSizedForTheWorstCaseThenShrunk) {
  Xlat_info_structure* cd = open("UTF-8");
  ASSERT_EQ(cd->maxCharSize, 3);
  char* out = nullptr;
  int32_t rc = 0;
  // 10 units of three bytes each fill the worst-case buffer exactly.
  std::u16string ten(10, u'\u20AC');
  ASSERT_TRUE(xlat_fromUTF16(cd, &out, -1, ten.c_str(), -1, rc));
  // U+20AC is E2 82 AC in UTF-8, so ten units give 10 * 3 = 30 bytes, and the buffer needs a 31st
  // for the terminator.
  EXPECT_EQ(std::strlen(out), 30u);
  std::free(out);
}
