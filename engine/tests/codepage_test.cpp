// Code-page conversion through the generated tables, judged by iconv where
// the two should agree, and the engine's own 8-bit line mappings.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "test_env.h"

using namespace enginetest;

namespace {
std::u16string iconvToUtf16(const char* cp, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-16BE", cp);
  EXPECT_NE(cd, (iconv_t)-1);
  std::string in = bytes;
  std::string out(in.size() * 4 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  std::u16string r;
  for (char* p = out.data(); p + 1 < op; p += 2) r.push_back(char16_t(uint8_t(p[0]) << 8 | uint8_t(p[1])));
  return r;
}

std::string toHost(int s, std::u16string_view text) {
  auto in = u16(text);
  std::vector<char> out(in.size() * 4 + 4);
  EXPECT_EQ(Vrk_Xoutcpy(s, out.data(), in.data()), 0);
  return out.data();
}

std::u16string toUnicode(int s, const std::string& host) {
  std::vector<VrkUnit> out(host.size() + 2);
  EXPECT_EQ(Vrk_Xincpy(s, out.data(), host.c_str()), 0);
  return fromUnits(out.data());
}
}  // namespace

TEST(CodePage, Cp850ReadsAsIconvDoes) {
  ScopedSession s(850);
  ASSERT_EQ(s.rc, 0);
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all.push_back(char(b));
  EXPECT_EQ(toUnicode(s.handle, all), iconvToUtf16("CP850", all));
  EXPECT_EQ(toHost(s.handle, u"caf\u00e9 \u00c7a"), "caf\x82 \x80" "a");
}

TEST(CodePage, Cp850WritesRulesAsRuleCodesAndSubstitutesTheRest) {
  ScopedSession s(850);
  std::u16string rules = u"\u2502\u2500\u250c\u2510\u2514\u2518\u251c\u2524\u252c\u2534\u253c";
  std::string host = toHost(s.handle, rules);
  ASSERT_EQ(host.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(uint8_t(host[i]), 0x90 + i);
  EXPECT_EQ(toHost(s.handle, u"\u3042"), "\xFF");
  EXPECT_EQ(toHost(s.handle, u"\u4e00x"), "\xFFx");  // beyond the table: substitution byte
}

TEST(CodePage, ShiftCodedSessionWrapsDoubleByteRunsInShiftBytes) {
  ScopedSession s(939);
  ASSERT_EQ(s.rc, 0);
  std::string host = toHost(s.handle, u"A\u65e5B");
  ASSERT_EQ(host.size(), 6u);
  EXPECT_EQ(uint8_t(host[1]), 0x0E);
  EXPECT_EQ(uint8_t(host[4]), 0x0F);
  std::string ends = toHost(s.handle, u"A\u65e5");
  EXPECT_EQ(uint8_t(ends.back()), 0x0F);
  EXPECT_EQ(toUnicode(s.handle, host), u"A\u65e5B");
  // The bytes agree with iconv's IBM-939 form of the same text.
  EXPECT_EQ(iconvToUtf16("IBM939", host), u"A\u65e5B");
}

TEST(CodePage, LeadByteSessionRoundTrips) {
  ScopedSession s(932);
  ASSERT_EQ(s.rc, 0);
  std::string host = toHost(s.handle, u"x\u65e5\u672c");
  EXPECT_EQ(host, "x\x93\xfa\x96\x7b");
  EXPECT_EQ(toUnicode(s.handle, host), u"x\u65e5\u672c");
}

TEST(CodePage, CaseInsensitiveCompare) {
  ScopedSession s(850);
  auto a = u16(u"Header"), b = u16(u"header"), c = u16(u"HeXYZ");
  EXPECT_EQ(CmnUniCmpi(s.handle, a.data(), b.data()), 0);
  EXPECT_EQ(VrkUniCmpni(s.handle, a.data(), c.data(), 2), 0);
  EXPECT_EQ(VrkUniCmpni(s.handle, a.data(), c.data(), 3), -1);
  auto e1 = u16(u"\u00c9t\u00e9"), e2 = u16(u"\u00e9T\u00c9");
  EXPECT_EQ(CmnUniCmpi(s.handle, e1.data(), e2.data()), 0);
}

TEST(CodePage, CaseFoldingAboveTheSingleByteLimitKeepsTheUnit) {
  // Beyond the case maps a unit folds to itself, so different ideographs
  // stay different instead of all becoming one substitution character.
  ScopedSession s(850);
  auto a = u16(u"\u4e00"), b = u16(u"\u4e01"), c = u16(u"\u3042");
  EXPECT_EQ(CmnUniCmpi(s.handle, a.data(), b.data()), -1);
  EXPECT_EQ(CmnUniCmpi(s.handle, b.data(), a.data()), 1);
  EXPECT_EQ(CmnUniCmpi(s.handle, c.data(), c.data()), 0);
}

TEST(CodePage, LowerAndUpperCopies) {
  ScopedSession s(850);
  char out[32];
  ASSERT_EQ(Vrk_Toupper(s.handle, out, "caf\x82 x"), 0);
  EXPECT_STREQ(out, "CAF\x90 X");
  ASSERT_EQ(Vrk_Tolower(s.handle, out, "CAF\x90 X"), 0);
  EXPECT_STREQ(out, "caf\x82 x");
}

TEST(CodePage, NarrowingAddsTheSoundMark) {
  ScopedSession s(932);
  auto in = u16(u"\u30ac\uff21");
  VrkUnit out[8] = {};
  EXPECT_EQ(Vrk_Uninarrow(s.handle, out, in.data()), 1);
  EXPECT_EQ(fromUnits(out), u"\uff76\uff9e\u0041");
  ScopedSession sb(850);
  EXPECT_EQ(Vrk_Uninarrow(sb.handle, out, in.data()), 0);
  EXPECT_EQ(fromUnits(out), u"\u30ac\uff21");
}

TEST(LineMapping, UnicodeToEightBitText) {
  struct Case { char16_t u; uint8_t b; } cases[] = {
      {0x2502, '|'}, {0x250C, ' '}, {0x2264, 0x01}, {0x2265, 0x02}, {0x2666, 0xB0}, {0x25BA, 0xB0},
      {0x00A8, ']'}, {0x00DD, '['}, {0x2500, '_'}, {0x2550, '_'}, {0x2190, '<'}, {0x2193, 'V'},
      {0x00E9, 0xE9}, {0x4E00, 0xA8}, {0x2580, 0xA8}, {0x2551, '|'}};
  for (auto& c : cases) {
    VrkUnit in[2] = {c.u, 0};
    char out[2] = {1, 1};
    Jov_Xlate_Unicode(out, in);
    EXPECT_EQ(uint8_t(out[0]), c.b) << std::hex << int(c.u);
    EXPECT_EQ(out[1], 0);
  }
  Jov_Xlate_Unicode(nullptr, nullptr);  // nothing happens
}

TEST(LineMapping, Cp850BytesToLatin1AndTheTableLineFlag) {
  char s[] = "\xC4\x82\xFF\xB3\xDA\x9F\xF1";
  Jov_Xlate_Chars(s);
  EXPECT_EQ(std::string(s), "_\xE9\xFF| \x9F\xB1");
  char t[] = "\xC4\xB3\xC5";
  Jov_setTableLine(1);
  Jov_Xlate_Chars(t);
  Jov_setTableLine(0);
  EXPECT_EQ(std::string(t), "\x91\x90\x9A");
  Jov_Xlate_Chars(nullptr);
}

namespace {
namespace fs = std::filesystem;

// A copy of the code page 850 table in a folder of its own.
std::string copyTable(const std::string& dir) {
  fs::create_directories(dir);
  fs::copy_file(sysDir() + "/QOVW850.TAB", dir + "/QOVW850.TAB", fs::copy_options::overwrite_existing);
  return dir + "/QOVW850.TAB";
}

void age(const std::string& path, int minutesAgo) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  waitForChangeToSettle(path);
}

// Sets the host byte that the table gives the unit (single-byte files: the
// to-host map comes first, one big-endian entry per unit).
void setHostByte(const std::string& path, char16_t unit, uint8_t byte) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 2 * long(unit) + 1, SEEK_SET);
  std::fputc(byte, f);
  std::fclose(f);
}

struct TableSession {
  int handle = 0;
  explicit TableSession(const std::string& dir) {
    EXPECT_EQ(Vrk_Sopen(256, 850, (dir + "/QOVW*.TAB").c_str(), 0, &handle), 0);
  }
  ~TableSession() { Vrk_Sclose(handle); }
};
}  // namespace

// Sessions on a table file that has not changed for a while convert through
// maps read once for the file; a fresh file is read page by page. Both give
// the same bytes, and a changed file gives its new ones.
TEST(CodePage, TableMapsReadOnceConvertAsThePagesDo) {
  const std::string dir = testing::TempDir() + "/tables-fresh";
  copyTable(dir);
  std::u16string units;
  for (char32_t u = 1; u < 0x3000; ++u) units.push_back(char16_t(u));
  units += u"\u3000\u4e00\uffff";
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes.push_back(char(b));
  TableSession fresh(dir);
  ScopedSession settled(850);
  for (size_t at = 0; at < units.size(); at += 200) {
    const std::u16string_view part = std::u16string_view(units).substr(at, 200);
    EXPECT_EQ(toHost(fresh.handle, part), toHost(settled.handle, part)) << at;
  }
  EXPECT_EQ(toUnicode(fresh.handle, bytes), toUnicode(settled.handle, bytes));
  EXPECT_EQ(toUnicode(settled.handle, bytes), iconvToUtf16("CP850", bytes));

  const std::string changing = testing::TempDir() + "/tables-changing-" + std::to_string(::getpid());
  const std::string path = copyTable(changing);
  setHostByte(path, u'A', 'B');
  age(path, 10);
  for (int i = 0; i < 2; ++i) {  // the first session reads the maps, the second takes them
    TableSession s(changing);
    EXPECT_EQ(toHost(s.handle, u"AC"), "BC");
  }
  setHostByte(path, u'A', 'D');
  age(path, 5);
  for (int i = 0; i < 2; ++i) {
    TableSession changed(changing);
    EXPECT_EQ(toHost(changed.handle, u"AC"), "DC");
  }
  // Changed in place with its size and time put back (cp -p, touch -d):
  // read anew right away, and once the change is old.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  setHostByte(path, u'A', 'E');
  ASSERT_TRUE(restoreTimes(path, before));
  for (int settled = 0; settled < 2; ++settled) {
    if (settled) waitForChangeToSettle(path);
    TableSession rewritten(changing);
    EXPECT_EQ(toHost(rewritten.handle, u"AC"), "EC") << settled;
  }
}

// A session converts units below U+0800 through the maps read when it
// opens; the host bytes of U+0800-U+2FFF are read with the first such unit
// it converts. The file cut short before then: that conversion fails with
// the read error, and the units below still convert.
TEST(CodePage, UpperHostMapIsReadWithItsFirstUnit) {
  const std::string dir = testing::TempDir() + "/tables-upper-" + std::to_string(::getpid());
  const std::string path = copyTable(dir);
  age(path, 10);
  TableSession s(dir);
  EXPECT_EQ(toHost(s.handle, u"A\u00e9"), "A\x82");
  fs::resize_file(path, 3 * 4096);  // the map's pages for U+1000 on are gone
  auto rule = u16(u"\u2502");
  std::vector<char> out(8);
  EXPECT_NE(Vrk_Xoutcpy(s.handle, out.data(), rule.data()), 0);
  EXPECT_EQ(toHost(s.handle, u"B\u00e7"), "B\x87");
  fs::remove_all(dir);
}
