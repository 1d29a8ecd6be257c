// The module sections the writer makes, checked byte by byte against
// layouts worked out by hand (not against the library's readers).
#include <gtest/gtest.h>

#include <sstream>

#include "dictwriter.h"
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
