// The Japanese section the writer makes, checked against bytes worked out
// by hand.
#include <gtest/gtest.h>

#include "jpn_writer.h"

using namespace dictwriter;

TEST(JapaneseWriter, ASmallGrammarLaysOutAsWorkedOutByHand) {
  JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 2;
  g.categories[1] = {{1, 2, 5, 7}};
  g.steps[2] = {{1, 0, 3}};
  g.patterns = {{{0x82A0}, {1, 2, 6, 9}}};
  g.stateNames[2] = "FINAL";
  g.information = {{5, "w", "12", "*"}};
  const Bytes expect = {
      0x00, 0x00, 0x00, 0x72,  // the text blocks begin at 126, counted from byte 12
      0x00, 0x00, 0x00, 0x08,  // "2 FINAL\n"
      0x00, 0x00, 0x00, 0x09,  // "5 w 12 *\n"
      0x00, 0x01, 0x00, 0x02,  // start 1, end 2
      0x00, 0x00, 0x00, 0x02,  // two states
      0x00, 0x00, 0x00, 0x16,  // word-rule block: 4 + 2 x 1 + 16 = 22
      0x00, 0x00, 0x00, 0x18,  // state-rule block: 4 + 4 x 2 + 12 = 24
      0x00, 0x00, 0x00, 0x00,  // the value below 40
      // Word-rule block: one category, its first rule 0; the rule 1 -> 2, information 5, cost 7, no next.
      0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0x00, 0x00,
      // State-rule block: 4 unused; state 1 none; state 2 from rule 0, one; the rule -> 1, information 0, cost 3.
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
      // Automaton of 44 bytes: the root (no output, one child, length 0, failure 0) with child 0x82A0 at 20;
      0x00, 0x00, 0x00, 0x2C,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x82, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14,
      // the node: one output, no child, length 1, failure to the root; output 1 -> 2, information 6, cost 9.
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x09,
      '2', ' ', 'F', 'I', 'N', 'A', 'L', '\n',
      '5', ' ', 'w', ' ', '1', '2', ' ', '*', '\n'};
  EXPECT_EQ(writeJpnSection(g), expect);
}

TEST(JapaneseWriter, FailureLinksLeadToTheLongestSuffixThatIsANode) {
  // Patterns "ab" and "b": the node "ab" fails to "b".
  const Bytes a = writeJpnAutomaton({{{'a', 'b'}, {1, 1, 0, 0}}, {{'b'}, {1, 1, 0, 0}}});
  // Breadth first: root (2 children: 28 bytes) at 0, "a" (1 child: 20) at 28, "b" (1 output: 24) at 48,
  // "ab" (1 output: 24) at 72.
  ASSERT_EQ(a.size(), 96u);
  auto u32 = [&](size_t at) { return uint32_t(a[at]) << 24 | uint32_t(a[at + 1]) << 16 | a[at + 2] << 8 | a[at + 3]; };
  EXPECT_EQ(u32(12 + 4), 28u);  // root -> "a"
  EXPECT_EQ(u32(12 + 12), 48u); // root -> "b"
  EXPECT_EQ(u32(28 + 8), 0u);   // "a" fails to the root
  EXPECT_EQ(u32(48 + 8), 0u);   // "b" fails to the root
  EXPECT_EQ(u32(72 + 8), 48u);  // "ab" fails to "b"
  EXPECT_EQ(a[72 + 5], 2);      // "ab" is two characters long
}
