// The Hebrew section the writer makes, checked byte by byte against
// layouts worked out by hand (not against the module's reader).
#include <gtest/gtest.h>

#include "heb_writer.h"

using namespace dictwriter;

namespace {

uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

TEST(HebWriter, ASingleRecordLaysOutAsWorkedOutByHand) {
  // One invariable record: alef bet (code 155), no analyser data.
  HebDescription d;
  d.lexicon.push_back({"\x80\x81", 155, 0, "", {}, {}});
  const Bytes b = writeHebSection(d);
  // Block: sections 0-21 back to back (sizes 14 6 10 20 2 2 20 28 2 0 1960
  // 2 5 0 0 0 36 2 3 2 2 104) = 2220 bytes, then the 676-byte directory.
  ASSERT_EQ(be32(b, 0), 2220u + 676u);  // D
  EXPECT_EQ(be32(b, 4), 0u);            // X: no stems
  EXPECT_EQ(be32(b, 8), 8u);            // Y: one page of 8 bytes
  ASSERT_EQ(b.size(), 12u + 2896u + 8u + 2501u * 8u);  // every frequency slot empty
  const size_t dir = 12 + 2220;
  const uint32_t at[22] = {0,   14,  20,   30,   50,   52,   54,   74,   102,  104,  104,
                           2064, 2066, 2071, 2071, 2071, 2071, 2107, 2109, 2112, 2114, 2116};
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(slice(b, dir + size_t(i) * 26, 20), Bytes(20, 0)) << i;  // bytes 0-19 carry nothing
    EXPECT_EQ(be32(b, dir + size_t(i) * 26 + 20), at[i]) << i;
  }
  EXPECT_EQ(slice(b, dir + 22 * 26, 4 * 26), Bytes(4 * 26, 0));  // entries 22-25 unused
  // Section 0: seven offsets, all 14 (no prefixes).
  EXPECT_EQ(slice(b, 12, 4), (Bytes{0x00, 0x0E, 0x00, 0x0E}));
  // Section 7: offsets 10 13 17 22 28, then per length the end entry (0xFF
  // letters, end offset 0).
  const Bytes s7 = {0x00, 0x0A, 0x00, 0x0D, 0x00, 0x11, 0x00, 0x16, 0x00, 0x1C, 0xFF, 0x00, 0x00, 0xFF,
                    0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(slice(b, 12 + 74, 28), s7);
  // Section 10: every cell empty (30000 = 0x7530).
  EXPECT_EQ(slice(b, 12 + 104, 2), (Bytes{0x75, 0x30}));
  EXPECT_EQ(slice(b, 12 + 104 + 1958, 2), (Bytes{0x75, 0x30}));
  // Section 12: only the end entry.
  EXPECT_EQ(slice(b, 12 + 2066, 5), (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  // Sections 17-20: one key "alef bet blank" at offset 0; the letter list "alef".
  EXPECT_EQ(slice(b, 12 + 2107, 9), (Bytes{0x00, 0x01, 0x80, 0x81, 0x20, 0x00, 0x00, 0x80, 0x00}));
  // The page: no proclitic sub-lists (bitmaps 0), the alef sub-list's u16
  // length 4, the record {4, 155, form kind 0 | 1 letter after the first, bet}.
  EXPECT_EQ(slice(b, 12 + 2896, 8), (Bytes{0x00, 0x00, 0x00, 0x04, 0x04, 0x9B, 0x01, 0x81}));
  // The first frequency slot: empty.
  EXPECT_EQ(slice(b, 12 + 2896 + 8, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(HebWriter, SubListsFollowInLetterOrder) {
  // bet tav and tav alone both go under the key "tav": the bet sub-list is
  // a present proclitic letter (bit 0x80), the tav one the key letter's.
  HebDescription d;
  d.lexicon.push_back({"\x9A", 155, 0, "", {}, {}});
  d.lexicon.push_back({"\x81\x9A", 155, 0, "", {}, {}});
  const Bytes b = writeHebSection(d);
  const size_t lexicon = 12 + be32(b, 0) + be32(b, 4);
  ASSERT_EQ(be32(b, 8), 12u);
  EXPECT_EQ(slice(b, lexicon, 12), (Bytes{0x80, 0x00,              // bet present, one-byte length
                                         0x00, 0x03,              // the tav sub-list: 3 bytes
                                         0x04,                    // the bet sub-list: 4 bytes
                                         0x04, 0x9B, 0x01, 0x9A,  // bet: bet tav
                                         0x03, 0x9B, 0x00}));     // tav: no letters after the first
}

TEST(HebWriter, FrequenciesSitAtTheirKeyModuloTheTableSize) {
  HebDescription d;
  d.lexicon.push_back({"\x80\x81", 155, 0, "", {}, {}});
  d.frequencies = {{2502, 9}, {1, 5}};  // both want slot 1: the second probes on to slot 2
  const Bytes b = writeHebSection(d);
  const size_t f = 12 + be32(b, 0) + be32(b, 4) + be32(b, 8);
  EXPECT_EQ(slice(b, f, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(slice(b, f + 8, 16), (Bytes{0, 0, 0x09, 0xC6, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0}));
  EXPECT_EQ(slice(b, f + 24, 16), (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
  EXPECT_EQ(b.size(), f + 2499u * 8 + 2 * 16);
}

}  // namespace
