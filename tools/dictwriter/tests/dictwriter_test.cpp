// The writer's bytes, checked against layouts worked out by hand (not
// against the library's reader).
#include "dictwriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace dictwriter;

namespace {
unsigned u16(const Bytes& b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
}  // namespace

TEST(DictWriter, TwoWordsLayOutAsWorkedOutByHand) {
  std::istringstream in(
      "blocksize 128\nkeylength 1\nskippoints 0\ndate 12132026\n[words]\nabd\nabc\n");
  Bytes d = writeDictionary(parseDescription(in));
  // Header: kind 0, sub-kind 0, version 23, language 1, key length 1,
  // longest word 3, block size 128.
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[2], 23);
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(u16(d, 4), 1u);
  EXPECT_EQ(u16(d, 10), 3u);
  EXPECT_EQ(u16(d, 14), 128u);
  // Index area: 160 header + 30 tables + 256 collation + 2 letter entries
  // (16) + 1 key = 463 bytes: 4 blocks of 128.
  EXPECT_EQ(u16(d, 16), 4u);
  EXPECT_EQ(u16(d, 20), 160u);
  EXPECT_EQ(u16(d, 22), 190u);
  EXPECT_EQ(u16(d, 28), 446u);
  EXPECT_EQ(u16(d, 30), 2u);
  EXPECT_EQ(u16(d, 32), 462u);
  EXPECT_EQ(d.size(), 5u * 128);
  // Character table: a and b (twice each) then c and d.
  EXPECT_EQ(d[160], 0x01);
  EXPECT_EQ(d[161], 0x02);
  EXPECT_EQ(d[162], 0x03);
  EXPECT_EQ(d[163], 0x04);
  // Letter index: a at block 4, position 6, word 1; end mark at block 5.
  const uint8_t letters[16] = {0x01, 0, 4, 0, 6, 0, 0, 1, 0x00, 0, 5, 0, 6, 0, 0, 3};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[446 + size_t(i)], letters[i]) << i;
  // Block 4: word number 1; abc = 0 B 0 1 2, abd = 2 9 3, then 0 0.
  const uint8_t block[8] = {0, 0, 1, 0x0B, 0x01, 0x22, 0x93, 0x00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[512 + size_t(i)], block[i]) << i;
  // Signature and date in EBCDIC.
  EXPECT_EQ(d[132], 0xD3);  // L
  EXPECT_EQ(d[154], 0xF0);  // 0 of V1.0
  EXPECT_EQ(d[112], 0xF1);
  EXPECT_EQ(d[119], 0xF6);
}

TEST(DictWriter, RefusesWhatTheFormatCannotHold) {
  const char* bad[] = {
      "[words]\nna\xC3\xAFve\xE2\x82\xAC\n",          // a character outside the alphabet
      "version 24\n[words]\na\n",
      "blocksize 4096\n[words]\na\n",
      "colour 3\n[words]\na\n",
      "[words]\nstop/16\n",                             // a form without its letters
      "[words]\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",  // 65 letters
  };
  for (const char* text : bad) {
    std::istringstream in(text);
    EXPECT_THROW(writeDictionary(parseDescription(in)), WriteError) << text;
  }
}

TEST(DictWriter, LongCountsUseExtensionUnits) {
  // A 20-letter word: prefix 0, inline count 20 = 8+7, then 13.
  std::istringstream in("blocksize 128\nskippoints 0\n[words]\nabcdefghijklmnopqrst\n");
  Bytes d = writeDictionary(parseDescription(in));
  size_t block = size_t(u16(d, 16)) * 128;
  EXPECT_EQ(d[block + 3], 0x0F);  // units 0, F
  EXPECT_EQ(d[block + 4] >> 4, 13);
}
