#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "codepage_list.h"
#include "session.h"
#include "test_session.h"

using namespace yvd;

namespace {

YvdSession& sessionOf(TestSession& t) { return *findSession(t.rq.handle); }

// Unicode of a byte as glibc iconv reads it, 0 when it cannot.
char32_t iconvByte(const char* name, uint8_t b) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(b)};
  char out[8];
  char *ip = in, *op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || op - out != 4) return 0;
  return static_cast<char32_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                               static_cast<uint8_t>(out[2]) << 16 | static_cast<uint8_t>(out[3]) << 24);
}

}  // namespace

TEST(CodePage, SessionStartsOn850WithItsConversions) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  ASSERT_NE(s.codePage, nullptr);
  EXPECT_EQ(s.codePage->ccsid, 850u);
  EXPECT_EQ(s.iteratorKind, 2u);
  EXPECT_EQ(s.codePage->toInternal[0x82], 0x1E);  // é
  EXPECT_EQ(s.codePage->toInternal[0x90], 0x9E);  // É
  EXPECT_EQ(s.codePage->toInternal[0x20], 0xBF);  // space
  EXPECT_EQ(s.codePage->toExternal[0x1E], 0x82);
  EXPECT_EQ(s.codePage->toExternal[0], s.codePage->toExternal[kSpace]);
  EXPECT_EQ(s.codePage->values[0x01], 0xFE);
  EXPECT_EQ(s.codePage->values[0x02], 0xFF);
  EXPECT_EQ(s.codePage->values[0x03], 0xFD);
  // 850 has a soft hyphen (0xF0), so the underscore is a class value.
  EXPECT_EQ(s.codePage->values['_'], 265);
  EXPECT_EQ(s.codePage->toInternal[0xF0], kSoftHyphen);
}

TEST(CodePage, TurkishPagesPairIAndDotlessI) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  ASSERT_EQ(cpActivate(s, 1254), 73);
  EXPECT_EQ(s.codePage->toInternal['i'], 0x53);
  EXPECT_EQ(s.codePage->toInternal['I'], 0xD2);
  EXPECT_EQ(s.codePage->toInternal[0xFD], 0x52);  // ı
  EXPECT_EQ(s.codePage->toInternal[0xDD], 0xD3);  // İ
  EXPECT_EQ(s.codePage->flags & kCpWindows, kCpWindows);
}

TEST(CodePage, UnknownCcsidKeepsTheCurrentPage) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  EXPECT_EQ(cpActivate(s, 0), 109);
  EXPECT_EQ(cpActivate(s, 12345), 109);
  EXPECT_EQ(cpActivate(s, 1284), 109);  // a listed page this build has no table for
  EXPECT_EQ(s.codePage->ccsid, 850u);
}

TEST(CodePage, TwentyFirstCcsidIsRefusedAndTheCurrentPageStays) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  std::vector<uint32_t> pages;
  for (int i = 0; i < kSbcsListCount && pages.size() < 21; ++i)
    if (builtinValues(kSbcsList[i].ccsid) && kSbcsList[i].ccsid != 850) pages.push_back(kSbcsList[i].ccsid);
  ASSERT_EQ(pages.size(), 21u);
  for (int i = 0; i < 19; ++i) ASSERT_EQ(cpActivate(s, pages[i]), 73) << pages[i];
  uint32_t current = s.codePage->ccsid;
  EXPECT_EQ(cpActivate(s, pages[19]), 109);
  EXPECT_EQ(s.codePage->ccsid, current);
  EXPECT_EQ(cpActivate(s, 850), 73);  // still held
}

TEST(CodePage, RegisterCodePage) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  std::vector<uint16_t> table(256, 256);
  table['x'] = 0x01;
  EXPECT_EQ(NlpRegisterCodePage(t.rq.handle, 0, table.data()), 109);
  EXPECT_EQ(NlpRegisterCodePage(t.rq.handle, 4242, nullptr), 25);
  EXPECT_EQ(NlpRegisterCodePage(0, 4242, table.data()), 28);
  EXPECT_EQ(NlpRegisterCodePage(t.rq.handle, 4242, table.data()), 73);
  EXPECT_EQ(s.codePage->ccsid, 4242u);
  EXPECT_EQ(s.codePage->toInternal['x'], 0x01);
  // Rebuilt in place with a new table.
  table['y'] = 0x02;
  EXPECT_EQ(NlpRegisterCodePage(t.rq.handle, 4242, table.data()), 73);
  EXPECT_EQ(s.codePage->toInternal['y'], 0x02);
  // A registered page is a known page for later requests.
  EXPECT_EQ(t.call(6, 4242), 19);
  EXPECT_EQ(s.codePage->ccsid, 4242u);
}

TEST(CodePage, RegisterReportsAPageItCouldNotTake) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  std::vector<uint16_t> table(256, 256);
  int n = 0;
  for (uint32_t c = 5000; n < 19; ++c, ++n) ASSERT_EQ(NlpRegisterCodePage(t.rq.handle, c, table.data()), 73);
  EXPECT_EQ(NlpRegisterCodePage(t.rq.handle, 6000, table.data()), 109);
  EXPECT_NE(s.codePage->ccsid, 6000u);
}

TEST(CodePage, HebrewAndThaiPagesChangeTheClassTable) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  ASSERT_EQ(cpActivate(s, 862), 73);
  EXPECT_EQ(s.classTable[kQuotationMark], 0x18);
  EXPECT_EQ(kBuiltinClassTable[kQuotationMark], 0x08);
  ASSERT_EQ(cpActivate(s, 874), 73);
  EXPECT_EQ(s.classTable[kFullStop], kClassLower);
  EXPECT_EQ(s.classTable[0xF8], kClassLower);
  // Every descriptor's byte classes follow the new table.
  int i850 = cpFindDescriptor(s, 850);
  EXPECT_EQ(s.codePages[i850].classes['.'], kClassLower);
  // Another page reads text with the session's own table again: a Latin
  // page after a Thai one keeps '.' a full stop, after a Hebrew one the
  // quotation mark a delimiter.
  ASSERT_EQ(cpActivate(s, 850), 73);
  EXPECT_EQ(s.classTable[kFullStop], kBuiltinClassTable[kFullStop]);
  EXPECT_EQ(s.codePages[i850].classes['.'], kBuiltinClassTable[kFullStop]);
  ASSERT_EQ(cpActivate(s, 862), 73);
  ASSERT_EQ(cpActivate(s, 1252), 73);
  EXPECT_EQ(s.classTable[kQuotationMark], 0x08);
  // A table the caller installs stays under the pages' changes.
  uint8_t own[1] = {0x01};  // internal 0 reads as a letter
  ASSERT_EQ(cpSetClassTable(s, own, 1), 73);
  ASSERT_EQ(cpActivate(s, 874), 73);
  EXPECT_EQ(s.classTable[0], 0x01);
  EXPECT_EQ(s.classTable[kFullStop], kClassLower);
  ASSERT_EQ(cpActivate(s, 850), 73);
  EXPECT_EQ(s.classTable[0], 0x01);
  EXPECT_EQ(s.classTable[kFullStop], kBuiltinClassTable[kFullStop]);
}

TEST(CodePage, DoubleByteRowsMarkLeadBytes) {
  TestSession t;
  YvdSession& s = sessionOf(t);
  ASSERT_EQ(cpActivate(s, 932), 73);
  EXPECT_TRUE(s.codePage->doubleByte());
  EXPECT_EQ(s.codePage->values[0x82], kValueLeadByte);
  EXPECT_EQ(s.codePage->classes[0x82], 0xFF);
  EXPECT_EQ(s.codePage->toInternal['a'], 0x01);
  ASSERT_EQ(cpActivate(s, 939), 73);
  EXPECT_EQ(s.codePage->flags & (kCpShifted | kCpEbcdic | kCpDoubleByte),
            kCpShifted | kCpEbcdic | kCpDoubleByte);
}

// glibc iconv reads the bytes independently of ICU: where it knows a page,
// every byte must carry the value of the character iconv sees.
TEST(CodePage, ByteTablesAgreeWithIconv) {
  struct Page { uint32_t ccsid; const char* iconvName; Script script; } pages[] = {
      {850, "IBM850", Script::Western},   {437, "IBM437", Script::Western},
      {37, "IBM037", Script::Western},    {500, "IBM500", Script::Western},
      {1252, "CP1252", Script::Western},  {1250, "CP1250", Script::CentralEurope},
      {1251, "CP1251", Script::Cyrillic}, {1253, "CP1253", Script::Greek},
      {1254, "CP1254", Script::Turkish},  {1255, "CP1255", Script::Hebrew},
      {866, "IBM866", Script::Cyrillic},  {852, "IBM852", Script::CentralEurope},
      {819, "ISO-8859-1", Script::Western}, {1275, "MACINTOSH", Script::Western},
  };
  for (const auto& p : pages) {
    const uint16_t* v = builtinValues(p.ccsid);
    ASSERT_NE(v, nullptr) << p.ccsid;
    int compared = 0;
    for (int b = 0x04; b < 256; ++b) {
      char32_t u = iconvByte(p.iconvName, static_cast<uint8_t>(b));
      if (u < 0x20 || u == 0x7F || u == '_') continue;
      EXPECT_EQ(v[b], unicodeValue(u, p.script)) << p.ccsid << " byte " << b;
      ++compared;
    }
    EXPECT_GT(compared, 150) << p.ccsid;
  }
}

TEST(CodePage, Ucs2WordsAndTheUcs2Cache) {
  TestSession t;
  t.rq.languageId = 19621;  // Turkish
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  YvdSession& s = sessionOf(t);
  ASSERT_TRUE(s.codePage->ucs2);
  EXPECT_EQ(s.codePage->languageGroup, 2u);
  const uint8_t word[] = {0x00, 'i', 0x00, 'I', 0x01, 0x5F};
  uint8_t out[3];
  size_t n = 0;
  ASSERT_EQ(cpUcs2ToInternal(s, word, 3, out, &n), 73);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(out[0], 0x53);
  EXPECT_EQ(out[1], 0xD2);
  EXPECT_EQ(out[2], 0x54);
  EXPECT_EQ(cpInternalToUcs2(s, 0x53), u'i');
  const uint8_t bad[] = {0x00, 'a', 0x26, 0x3A};
  EXPECT_EQ(cpUcs2ToInternal(s, bad, 2, out, &n), 37);
  EXPECT_EQ(n, 1u);

  t.rq.languageId = 17919;  // Russian: group 3
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(cpInternalToUcs2(s, 0x51), 0x0430);
  t.rq.languageId = 5942;  // Greek: group 4
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  EXPECT_EQ(cpInternalToUcs2(s, 0x51), 0x03B1);
}

// Tatweel and the vowel marks of the Arabic pages are kept in a word (letters
// to the tokenizer and the word engine): tatweel as 0x78, every vowel mark
// as 0x79, shadda as 0x7E. The bytes come from iconv, not from the tables.
TEST(CodePage, ArabicMarksAreLettersOfTheWord) {
  struct Page { uint32_t ccsid; const char* iconvName; int marks; } pages[] = {
      {1256, "CP1256", 9}, {1089, "ISO-8859-6", 9}, {864, "IBM864", 3}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.ccsid);
    TestSession t;
    YvdSession& s = sessionOf(t);
    ASSERT_EQ(cpActivate(s, p.ccsid), 73);
    int seen = 0, tatweel = -1, sukun = -1;
    for (int b = 0x80; b < 256; ++b) {
      const char32_t u = iconvByte(p.iconvName, uint8_t(b));
      uint8_t want = 0;
      if (u == 0x0640) want = 0x78, tatweel = b;
      else if (u == 0x0651 || u == 0xFE7C || u == 0xFE7D) want = 0x7E;
      else if ((u >= 0x064B && u <= 0x0652) || (u >= 0xFE70 && u <= 0xFE7F)) want = 0x79;
      if (u == 0x0652) sukun = b;
      if (!want) continue;
      ++seen;
      EXPECT_EQ(s.codePage->toInternal[b], want) << "byte " << b;
      EXPECT_EQ(s.codePage->classes[b], kClassLower) << "byte " << b;
    }
    EXPECT_EQ(seen, p.marks);
    // Back to the page: tatweel is itself; the vowel marks share one code,
    // which writes the page's last one (sukun where the page has it).
    ASSERT_GE(tatweel, 0);
    EXPECT_EQ(s.codePage->toExternal[0x78], tatweel);
    if (sukun >= 0) EXPECT_EQ(s.codePage->toExternal[0x79], sukun);
  }
  // UCS-2 in an Arabic session, and back through the UCS-2 cache.
  TestSession t;
  t.rq.languageId = 2511;
  ASSERT_EQ(t.call(6, kCcsidUcs2), 19);
  YvdSession& s = sessionOf(t);
  const uint8_t word[] = {0x06, 0x43, 0x06, 0x4E, 0x06, 0x40, 0x06, 0x2A, 0x06, 0x51, 0x06, 0x4C};
  uint8_t out[6];
  size_t n = 0;
  ASSERT_EQ(cpUcs2ToInternal(s, word, 6, out, &n), 73);
  ASSERT_EQ(n, 6u);
  const uint8_t want[] = {0x6C, 0x79, 0x78, 0x59, 0x7E, 0x79};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(want, want + 6));
  EXPECT_EQ(cpInternalToUcs2(s, 0x78), 0x0640);
  EXPECT_EQ(cpInternalToUcs2(s, 0x79), 0x0652);
  EXPECT_EQ(cpInternalToUcs2(s, 0x7E), 0x0651);
}

TEST(CodePage, LanguageGroups) {
  struct Row { uint16_t id; int group; } rows[] = {{4365, 1}, {8914, 1}, {15840, 1}, {19621, 2}, {17919, 3},
                                                   {5942, 4}, {19311, 5}, {8422, 6}, {2511, 7}, {4029, 8},
                                                   {19124, 8}, {4030, 9}, {10564, 10}, {11438, 11}, {6011, 0}};
  for (auto r : rows) EXPECT_EQ(cpLanguageGroup(r.id), r.group) << r.id;
}

TEST(CodePage, MissingPagesAreTheDocumentedOnes) {
  uint32_t missing[64];
  size_t n = missingCodePages(missing, 64);
  std::string got;
  for (size_t i = 0; i < n; ++i) got += std::to_string(missing[i]) + " ";
  EXPECT_EQ(got,
            "833 836 1027 1159 806 808 849 872 895 896 897 1040 1041 1043 1088 1114 1115 1126 "
            "1284 1285 1286 948 1370 944 ");
}
