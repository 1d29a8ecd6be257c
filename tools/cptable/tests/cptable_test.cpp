// Checks the generated QOVW*.TAB files in the system folder against iconv,
// reading them only through the page layout (not through the generator).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

std::vector<uint8_t> readTable(int cp) {
  const char* sys = std::getenv("LL_SYS_DIR");
  std::string path = std::string(sys ? sys : ".") + "/QOVW" + std::to_string(cp) + ".TAB";
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Entry v of the map that starts at page `first`.
uint16_t entry(const std::vector<uint8_t>& t, int first, uint32_t v) {
  size_t off = (first - 1 + v / 2048) * 4096 + (v % 2048) * 2;
  return static_cast<uint16_t>((t.at(off) << 8) | t.at(off + 1));
}

bool leadByte932(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// UTF-16 to host bytes the way a session converts out.
std::string tableOut(const std::vector<uint8_t>& t, int cp, const U16& s) {
  std::string out;
  if (cp == 939) {
    bool inRun = false;
    for (char16_t u : s) {
      uint16_t e = entry(t, 1, u);
      if (e >= 256 && !inRun) out += '\x0E', inRun = true;
      if (e < 256 && inRun) out += '\x0F', inRun = false;
      if (e >= 256) out += static_cast<char>(e >> 8);
      out += static_cast<char>(e & 0xFF);
    }
    if (inRun) out += '\x0F';
  } else if (cp == 932) {
    for (char16_t u : s) {
      uint16_t e = entry(t, 1, u);
      if (e >= 256) out += static_cast<char>(e >> 8);
      out += static_cast<char>(e & 0xFF);
    }
  } else {
    for (char16_t u : s) {
      uint8_t b = u < 0x3000 ? static_cast<uint8_t>(entry(t, 1, u) & 0xFF) : 0xFF;
      out += static_cast<char>(b == 0x1A ? 0xFF : b);
    }
  }
  return out;
}

// Host bytes to UTF-16 the way a session converts in.
U16 tableIn(const std::vector<uint8_t>& t, int cp, const std::string& s) {
  U16 out;
  if (cp == 939) {
    bool inRun = false;
    for (size_t i = 0; i < s.size(); ++i) {
      uint8_t b = s[i];
      if (b == 0x0E) { inRun = true; continue; }
      if (b == 0x0F) { inRun = false; continue; }
      uint32_t v = b;
      if (inRun && i + 1 < s.size()) v = (b << 8) | static_cast<uint8_t>(s[++i]);
      out += static_cast<char16_t>(entry(t, 33, v));
    }
  } else if (cp == 932) {
    for (size_t i = 0; i < s.size(); ++i) {
      uint8_t b = s[i];
      uint32_t v = b;
      if (leadByte932(b) && i + 1 < s.size()) v = (b << 8) | static_cast<uint8_t>(s[++i]);
      out += static_cast<char16_t>(entry(t, 33, v));
    }
  } else {
    for (char c : s) out += static_cast<char16_t>(entry(t, 7, static_cast<uint8_t>(c)));
  }
  return out;
}

std::string iconvName(int cp) { return cp == 1252 ? "CP1252" : "IBM" + std::to_string(cp); }

std::optional<std::string> iconvConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  // Flush the shift state: a double-byte run at the end gets its SI.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

std::string toBE(const U16& s) {
  std::string b;
  for (char16_t u : s) b += static_cast<char>(u >> 8), b += static_cast<char>(u & 0xFF);
  return b;
}

U16 fromBE(const std::string& b) {
  U16 s;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    s += static_cast<char16_t>((static_cast<uint8_t>(b[i]) << 8) | static_cast<uint8_t>(b[i + 1]));
  return s;
}

struct TableCase {
  int cp;
  size_t pages;
};

class CodePageTable : public ::testing::TestWithParam<TableCase> {};

// Every character iconv converts must come out and go back in exactly as
// iconv has it.
TEST_P(CodePageTable, AgreesWithIconvCharacterByCharacter) {
  const int cp = GetParam().cp;
  auto t = readTable(cp);
  ASSERT_EQ(t.size(), GetParam().pages * 4096) << "QOVW" << cp << ".TAB missing or wrong size";
  const std::string name = iconvName(cp);
  U16 sample;
  for (char16_t u = 0x20; u < 0x7F; ++u) sample += u;
  for (char16_t u = 0xA0; u <= 0x17F; ++u) sample += u;
  sample += u"€‘’“”•–—™←↑→↓≤≥░▒▓█▄▀■あいうアイウ日本語漢字、。ＡＢＣｱｲｳ";
  // Where IBM's tables (which ICU follows) and glibc's disagree: 437 0xE6 is
  // Greek mu for IBM, micro sign for glibc; 932 has the full-width broken bar
  // and the horizontal bar where glibc has U+00A6 and U+2014.
  const U16 vendorDifferences = cp == 437 ? u"\u00B5" : cp == 932 ? u"\u00A6\u2014" : u"";
  int compared = 0;
  for (char16_t u : sample) {
    if (vendorDifferences.find(u) != U16::npos) continue;
    if (cp == 850 && u >= 0x2500 && u <= 0x257F) continue;  // rule codes, checked below
    U16 one(1, u);
    auto host = iconvConvert(name.c_str(), "UTF-16BE", toBE(one));
    // Only characters that iconv maps both ways (not its lossy fallbacks).
    if (!host || iconvConvert("UTF-16BE", name.c_str(), *host) != toBE(one)) continue;
    ++compared;
    EXPECT_EQ(tableOut(t, cp, one), *host) << "U+" << std::hex << static_cast<int>(u) << " out, cp " << std::dec << cp;
    EXPECT_EQ(tableIn(t, cp, *host), one) << "U+" << std::hex << static_cast<int>(u) << " in, cp " << std::dec << cp;
  }
  EXPECT_GT(compared, 90);
}

// A whole sentence, including shift or lead-byte runs, converts as iconv does.
TEST_P(CodePageTable, AgreesWithIconvOnText) {
  const int cp = GetParam().cp;
  auto t = readTable(cp);
  ASSERT_FALSE(t.empty());
  U16 text = u"Lumeleaf reads books: 42 topics, one index.";
  if (cp == 932 || cp == 939) text += u" 日本語のテキスト、カタカナ。";
  else text += u" Ça coûte peu; grüße!";
  auto host = iconvConvert(iconvName(cp).c_str(), "UTF-16BE", toBE(text));
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(tableOut(t, cp, text), *host);
  EXPECT_EQ(tableIn(t, cp, *host), text);
  auto back = iconvConvert("UTF-16BE", iconvName(cp).c_str(), tableOut(t, cp, text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(fromBE(*back), text);
}

// Case, class and (double-byte files) narrow maps.
TEST_P(CodePageTable, CaseAndClassMaps) {
  const int cp = GetParam().cp;
  auto t = readTable(cp);
  ASSERT_FALSE(t.empty());
  const bool dbcs = cp == 932 || cp == 939;
  const int upper = dbcs ? 65 : 13, lower = dbcs ? 97 : 19, cls = dbcs ? 129 : 25;
  struct { char16_t u, up, low; uint16_t cls; } cases[] = {
      {u'a', u'A', u'a', 0x0002}, {u'Z', u'Z', u'z', 0x0003}, {u'é', u'É', u'é', 0x0002},
      {u'Ω', u'Ω', u'ω', 0x0003}, {u'5', u'5', u'5', 0x0004}, {u' ', u' ', u' ', 0x0008},
      {u'\t', u'\t', u'\t', 0x0008}, {u'-', u'-', u'-', 0x0010}, {u'ß', u'ß', u'ß', 0x0002},
      {u'Ж', u'Ж', u'ж', 0x0003}, {u'\u2502', u'\u2502', u'\u2502', 0x0010},
  };
  for (auto& c : cases) {
    EXPECT_EQ(entry(t, upper, c.u), c.up) << std::hex << static_cast<int>(c.u);
    EXPECT_EQ(entry(t, lower, c.u), c.low) << std::hex << static_cast<int>(c.u);
    // Greek and Cyrillic letters are double-byte in the Japanese code pages.
    const bool dbcsLetter = dbcs && (c.u == u'Ω' || c.u == u'Ж');
    EXPECT_EQ(entry(t, cls, c.u), c.cls | (dbcsLetter ? 0x0020 : 0)) << std::hex << static_cast<int>(c.u);
  }
  if (dbcs) {
    EXPECT_EQ(entry(t, 161, 0xFF21), u'A');
    EXPECT_EQ(entry(t, 161, 0x3000), u' ');
    EXPECT_EQ(entry(t, 161, 0x30AB), 0xFF76);  // KA
    EXPECT_EQ(entry(t, 161, 0x30AC), 0xFF76);  // GA: KA, the engine adds the sound mark
    EXPECT_EQ(entry(t, 161, 0x65E5), 0x65E5);
    EXPECT_EQ(entry(t, upper, 0xFF41), 0xFF21);
    EXPECT_EQ(entry(t, cls, 0xFF10), 0x0004);
    // Bit 0x20 marks letters stored as double-byte codes: ideographs, kana,
    // the prolonged sound mark, full-width Latin; not half-width kana (single
    // bytes), punctuation, the ideographic space or digits.
    struct { char16_t u; uint16_t cls; } dbcsCases[] = {
        {0x65E5, 0x0022}, {0x3042, 0x0022}, {0x30AB, 0x0022}, {0x30FC, 0x0022},
        {0xFF21, 0x0023}, {0xFF41, 0x0022}, {0xFF76, 0x0002}, {0x30FB, 0x0010},
        {0x3000, 0x0008}, {0xFF10, 0x0004}, {u'a', 0x0002}, {0x3001, 0x0010},
    };
    for (auto& c : dbcsCases) EXPECT_EQ(entry(t, cls, c.u), c.cls) << std::hex << static_cast<int>(c.u);
  } else {
    EXPECT_EQ(entry(t, cls, 0x3042), 0x0002);  // the class map reaches U+37FF
  }
}

INSTANTIATE_TEST_SUITE_P(AllTables, CodePageTable,
                         ::testing::Values(TableCase{850, 31}, TableCase{437, 31}, TableCase{1252, 31},
                                           TableCase{932, 192}, TableCase{939, 192}),
                         [](const auto& info) { return "cp" + std::to_string(info.param.cp); });

TEST(CodePage850, BoxDrawingGivesRuleCodes) {
  auto t = readTable(850);
  ASSERT_FALSE(t.empty());
  const U16 box = u"│─┌┐└┘├┤┬┴┼";
  std::string out = tableOut(t, 850, box);
  ASSERT_EQ(out.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(static_cast<uint8_t>(out[i]), 0x90 + i);
  // Coming in, the code page's own box bytes still read as box characters
  // and the rule-code bytes as the letters of code page 850.
  EXPECT_EQ(tableIn(t, 850, "\xB3\xC4\x90"), u"│─É");
  // Units beyond the table and unmapped ones give the substitution byte.
  EXPECT_EQ(tableOut(t, 850, u"\u3042\u0100"), "\xFF\xFF");
}

TEST(CodePage939, DoubleByteRunsAreShifted) {
  auto t = readTable(939);
  ASSERT_FALSE(t.empty());
  std::string out = tableOut(t, 939, u"A日B");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[1], '\x0E');
  EXPECT_EQ(out[4], '\x0F');
  std::string tail = tableOut(t, 939, u"A日");
  EXPECT_EQ(tail.back(), '\x0F');
}

}  // namespace
