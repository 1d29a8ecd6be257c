// The module sections the writer makes, checked byte by byte against
// layouts worked out by hand (not against the library's readers).
#include <gtest/gtest.h>

#include <sstream>

#include "dictwriter.h"
#include "cdb_writer.h"
#include "tab_writer.h"

using namespace dictwriter;

TEST(ModuleWriter, TheModuleHeaderBlockFollowsTheDictionary) {
  std::istringstream in("blocksize 128\nkeylength 1\nskippoints 0\n[words]\nab\n");
  DictDescription desc = parseDescription(in);
  Bytes plain = writeDictionary(desc);
  desc.moduleData = {0xAA, 0xBB, 0xCC};
  Bytes d = writeDictionary(desc);
  const size_t h = (plain.size() + 127) / 128 * 128;  // the first block after the dictionary
  ASSERT_EQ(d.size(), h + 2 * 128);                   // header block + one block of data
  const unsigned hb = unsigned(h / 128);
  EXPECT_EQ(d[106], hb >> 8);  // header 106-107: the module header's block
  EXPECT_EQ(d[107], hb & 0xFF);
  const Bytes head(d.begin() + long(h), d.begin() + long(h) + 26);
  const Bytes expect = {
      0xD5, 0xD3, 0xD7, 0x01,  // "NLP" in EBCDIC, 0x01
      0x00, 0x01,              // 4-5: the data is one block after this header
      0x00, 0x00, 0x00, 0x00,  // 6-9: no block count
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // 10-21
      uint8_t((hb + 1) >> 8), uint8_t(hb + 1),  // 22-23: the data's block in the file
      0x00, 0x01,                               // 24-25: data present
  };
  EXPECT_EQ(head, expect);
  EXPECT_EQ(d[h + 128], 0xAA);
  EXPECT_EQ(d[h + 130], 0xCC);
  EXPECT_EQ(d[h + 131], 0x00);  // padded with zeros
}

TEST(ModuleWriter, ATableSectionLaysOutAsWorkedOutByHand) {
  // Symbols 0-2 (2: the input end), one letter 'x' as symbol 3; arcs
  // 0 final and 1 "x" -> 0; one dispatch row; identity maps.
  TabSection s;
  s.identityMaps();
  s.nameWidth = 2;
  s.symbols = {{"", 0, 0, 0, {}}, {"", 0, 0, 0, {}}, {"", 0x01, 0, 0, {}}, {"x", 0x0F, 5, 6, {}}};
  uint32_t empty = s.addLabel({}), x = s.addLabel({3});
  s.arcs = {{empty, 0, 0x05, 0}, {x, 0, 0x05, 0}};
  s.startArc = 1;
  std::array<uint8_t, 256> row{};
  row[3] = 9;
  s.dispatch.push_back(row);
  Bytes b = writeTabSection(s);
  auto u32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3]; };
  // 17 counts: N 4, A 2, P 3 (0 | 3 0), -, start 1, final 0, R 1, -, -, W 2, K 0, -, -, C 0, -, -, T 0.
  const uint32_t counts[17] = {4, 2, 3, 0, 1, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(u32(4 * i), counts[i]) << "count " << i;
  size_t at = 68;
  const Bytes arcs = {0x00, 0x00, 0x00, 0x01,  // label offsets 0 and 1
                      0x00, 0x00, 0x00, 0x00,  // targets 0 and 0
                      0x05, 0x05,              // flags
                      0x00, 0x03, 0x00,        // pool: "" and "x" (symbol 3)
                      0, 0, 0, 0, 0, 0, 'x', 0};  // names, 2 bytes each
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + arcs.size())), arcs);
  at += arcs.size();
  EXPECT_EQ(b[at + 3], 9);  // dispatch row: column 3
  at += 256;
  EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at) + 4), (Bytes{0, 0, 0x01, 0x0F}));  // classes
  at += 4;
  EXPECT_EQ(b[at + 3 * 256 + 'x'], 'x');  // the character-to-code map, fourth of five
  at += 5 * 256;
  // Features then categories, 32 bits per symbol: symbol 3 has 5 and 6.
  EXPECT_EQ(u32(at + 12), 5u);
  EXPECT_EQ(u32(at + 16 + 12), 6u);
  at += 32;
  EXPECT_EQ(std::string(b.begin() + long(at), b.end()), std::string("0123456789\0", 11));
}

TEST(ModuleWriter, LexiconArcsCarryTheBaseInTheirSecondString) {
  // "went" -> base "go": no letter in common, so every letter arc reads
  // nothing and the word's end arc writes "go" and the category.
  std::vector<TabEntry> e = {{toInternal("went"), toInternal("go"), 3, {}}};
  TabSection s = buildTabLexicon(e, {});
  // Arcs: 0 final, 1 w, 2 e, 3 n, 4 t, 5 end.
  ASSERT_EQ(s.arcs.size(), 6u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(s.arcs[size_t(i)].flags, 0x01) << "two strings, last of its node";
  const auto& end = s.arcs[5];
  EXPECT_EQ(end.target, 0);
  EXPECT_EQ(s.pool[end.label], 2);  // the input end
  EXPECT_EQ(s.pool[end.label + 1], 0);
  const uint8_t g = s.charToCode[toInternal("g")[0]], o = s.charToCode[toInternal("o")[0]];
  EXPECT_EQ(s.pool[end.label + 2], g);
  EXPECT_EQ(s.pool[end.label + 3], o);
  EXPECT_EQ(s.symbols[s.pool[end.label + 4]].cls, 0x40);
  EXPECT_EQ(s.symbols[s.pool[end.label + 4]].category, 3u);
}

TEST(ModuleWriter, AChineseSubDictionaryLaysOutAsWorkedOutByHand) {
  // GB2312, 127 characters, one word 啊阿 (B0A1 B0A2, character index 0)
  // of kind 2, 啊 with property 0x8; written plain.
  CdbDescription d;
  d.codeSet = 1;
  d.charCount = 127;
  d.plain = true;
  CdbWord w;
  w.text = {0xB0, 0xA1, 0xB0, 0xA2};
  w.kind = 2;
  d.words.push_back(w);
  d.props[0xB0A1] = 0x8;
  const Bytes b = writeCdbSection(d);
  auto le = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  // Data: word offsets {0, 4} (8), character index 128 x 4 (512),
  // properties 127 x 4 (508), word text B0 A2 00 02 (4): 1032 bytes.
  ASSERT_EQ(b.size(), 512u + 1032u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'3', '3', '0', '8'}));
  struct Field {
    size_t at;
    uint32_t value;
  } fields[] = {{0x104, 1},    {0x108, 1544}, {0x10C, 1032},     {0x110, 4},   {0x114, 2 * 127 * 4 + 4},
                {0x118, 0},    {0x11C, 0},    {0x120, 1},        {0x128, 127}, {0x140, 0x100000},
                {0x144, 0},    {0x154, 8},    {0x160, 0},        {0x1A8, 0},   {0x1BC, 0}};
  for (const Field& f : fields) EXPECT_EQ(le(f.at), f.value) << std::hex << f.at;
  EXPECT_EQ(le(512), 0u);        // first word offset
  EXPECT_EQ(le(516), 4u);        // end of the word text
  EXPECT_EQ(le(520), 0u);        // words of character 0 start at word 0
  EXPECT_EQ(le(524), 1u);        // ... and end before word 1
  EXPECT_EQ(le(520 + 127 * 4), 1u);
  EXPECT_EQ(le(1032), 0x8u);     // property of character 0
  EXPECT_EQ(Bytes(b.begin() + 1540, b.end()), (Bytes{0xB0, 0xA2, 0x00, 0x02}));
  // Scrambled, every data byte is XOR-combined with the key from the first on.
  d.plain = false;
  const Bytes s = writeCdbSection(d);
  EXPECT_EQ(le(0x140) & 0x100000, 0x100000u);
  EXPECT_EQ(s[0x142], 0x00);  // flag 0x100000 is clear
  EXPECT_EQ(s[512], 0x00 ^ 0x5A);
  EXPECT_EQ(s[513], 0x00 ^ 0x13);
  EXPECT_EQ(s[516], 0x04 ^ 0x91);
  EXPECT_EQ(s[512 + 24], b[512 + 24] ^ 0x5A);  // the key repeats
}
