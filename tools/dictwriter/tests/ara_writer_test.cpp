// The Arabic module data the writer makes, checked byte by byte against
// layouts worked out by hand (not against the library's reader).
#include <gtest/gtest.h>

#include "ara_writer.h"

using namespace dictwriter;

namespace {

Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

TEST(AraWriter, TheSectionLaysOutAsWorkedOutByHand) {
  AraSection s;
  s.verbRows[1] = 0x0102;
  s.verbMatrix[0] = 0x80;
  s.noun2Rows[287] = 0x0478;
  s.prefixes = {{"Vm", araMask({0, 9}), 0}, {"", {}, 0}};
  s.prefixIndex.fill(255);
  s.prefixIndex['V'] = 0;
  s.suffixes = {{"X", araMask({159}), 2}, {"", {}, 1}};
  s.suffixIndex.fill(255);
  s.suffixIndex['X'] = 0;
  s.verbOffsets = {0};
  s.verbRecords = {0xAB};
  s.groupStarts = {0, 1};
  s.jumps = {{"W", 0, 0, 0}, {"Z", 0, 0, 0}};
  s.stems = {{"W", 0x0102, 10, 0x80400002u}, {"Z", 0, 0, 0}};
  const Bytes b = writeAraSection(s);
  EXPECT_EQ(slice(b, 0, 4), (Bytes{0x00, 0x00, 0x02, 0x01}));  // verb rows 0 and 1, little-endian
  EXPECT_EQ(b[576], 0x80);                                      // the verb matrix after 288 rows
  size_t at = 576 + 25920 + 576 + 576 + 576 + 1152;             // past the noun matrices
  EXPECT_EQ(slice(b, at - 1152 - 2, 2), (Bytes{0x78, 0x04}));   // the last noun row
  // Prefixes: count 2; "Vm" NUL-padded to 7, mask (categories 0 and 9), length.
  const Bytes prefixes = {2, 0, 'V', 'm', 0, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(slice(b, at, prefixes.size()), prefixes);
  at += 2 + 2 * 28;
  EXPECT_EQ(b[at + 'V'], 0);
  EXPECT_EQ(b[at + 'W'], 255);
  at += 256;
  // Suffixes: "X" with category 159 (the last bit), class 2, length 1.
  EXPECT_EQ(slice(b, at, 2), (Bytes{2, 0}));
  EXPECT_EQ(b[at + 2 + 7 + 19], 0x01);
  EXPECT_EQ(slice(b, at + 2 + 27, 2), (Bytes{2, 1}));
  at += 2 + 2 * 29 + 256;
  // Offsets: one verb pattern at 0, no noun patterns.
  EXPECT_EQ(slice(b, at, 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  at += 8;
  // Record tables: u32 size and the bytes.
  EXPECT_EQ(slice(b, at, 13), (Bytes{1, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0}));
  at += 13 + 1280 + 640;
  // Jump count 2, starts 0 and 1, two jump records, a skipped u16.
  EXPECT_EQ(slice(b, at, 6), (Bytes{2, 0, 0, 0, 1, 0}));
  at += 6 + 40 + 2;
  // The stem "W": text padded to 13, number 0x0102, compatibility 10, class.
  const Bytes stem = {'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 10, 0x02, 0x00, 0x40, 0x80};
  EXPECT_EQ(slice(b, at, 20), stem);
  EXPECT_EQ(b.size(), at + 40);
}

TEST(AraWriter, APatternRecordLaysOutAsWorkedOutByHand) {
  AraPattern p{"$qs", 1, {{"$q", {{araClassWord(1, 1, 0, 2, 1), 10, araMask({2}), 0x8001, 7}}}}};
  const Bytes b = araPatternRecord(p);
  const Bytes expect = {'$', 'q', 's', 0, 0, 0, 0, 0,  // the pattern
                        1, 1,                          // flags, one group
                        '$', 'q', 0, 0, 0, 0, 0, 0,    // template
                        1,                             // one entry
                        0x09, 0x0C,                    // kind 1, agreement 1, suffix rule 2, selector 1
                        10,                            // compatibility
                        0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // category 2
                        0x80, 0x01,                    // exclusion, first byte first
                        7};
  EXPECT_EQ(b, expect);
  EXPECT_EQ(araStemClass(2, 1, 5, 1, 3, 17), 0x044302AAu);
}

TEST(AraWriter, TheBuilderWorksOutMatricesIndexesAndGroups) {
  AraTables t;
  t.prefixes = {{"Vm", {}, 0}, {"{", {}, 0}, {"V", {}, 0}, {"", {}, 0}};
  t.suffixes = {{"oV", {}, 2}, {"X", {}, 2}, {"V", {}, 2}, {"", {}, 1}};
  t.verbs = {{"$V", 0, {}}};
  t.finalLetterNouns = {{"X", 0, {}}, {"s", 0, {}}};
  t.stems = {{"b", 2, 0, 0}, {"a", 1, 0, 0}, {"c", 3, 0, 0}};
  t.groupSize = 2;
  AraSection s = buildAraSection(t);
  // Prefixes by first letter, the empty one last: "Vm", "V", "{", "".
  ASSERT_EQ(s.prefixes.size(), 4u);
  EXPECT_EQ(s.prefixes[1].text, "V");
  EXPECT_EQ(s.prefixIndex['V'], 0);
  EXPECT_EQ(s.prefixIndex['{'], 2);
  EXPECT_EQ(s.prefixIndex['W'], 255);
  // Suffixes by last letter: "oV", "V", "X", "".
  EXPECT_EQ(s.suffixIndex['V'], 0);
  EXPECT_EQ(s.suffixIndex['X'], 2);
  // Rows in place: index * 8 + column, each row its width.
  EXPECT_EQ(s.verbRows[1], 90);
  EXPECT_EQ(s.noun2Rows[287], 287 * 4);
  // "$V": length 2 (row 16); position 2 only alef (class 20, row 162); position 1 any class.
  EXPECT_EQ(s.verbMatrix[16 * 90], 0x80);
  EXPECT_EQ(s.verbMatrix[8 * 90], 0x00);  // length 1
  EXPECT_EQ(s.verbMatrix[(20 * 8 + 2) * 90], 0x80);
  EXPECT_EQ(s.verbMatrix[(21 * 8 + 2) * 90], 0x00);
  EXPECT_EQ(s.verbMatrix[(21 * 8 + 1) * 90], 0x80);
  // Final letters: both in column 0 of index 1; teh marbuta (21) takes both, alef only "s".
  EXPECT_EQ(s.noun1Matrix[8 * 2], 0xC0);
  EXPECT_EQ(s.noun1Matrix[(21 * 8 + 1) * 2], 0xC0);
  EXPECT_EQ(s.noun1Matrix[(20 * 8 + 1) * 2], 0x40);
  // Stems a b | c: starts 0 2 3; each group followed by one record more.
  EXPECT_EQ(s.groupStarts, (std::vector<uint16_t>{0, 2, 3}));
  ASSERT_EQ(s.stems.size(), 5u);
  EXPECT_EQ(s.stems[0].text, "a");
  EXPECT_EQ(s.stems[2].text, "c");
  EXPECT_EQ(s.stems[4].text, std::string(12, '\xFF'));
  ASSERT_EQ(s.jumps.size(), 3u);
  EXPECT_EQ(s.jumps[1].text, "c");
}

}  // namespace
