// A Tamil dictionary through the request entry: code 9 loads its module and
// installs the letter tables, code 1 asks the module about romanised words,
// code 17 lists the stems in Tamil letters, code 10 frees it all.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "tam_fixture.h"

using modtest::ModSession;

namespace {

using Tamil = ModSession;

TEST(TamilEntry, RomanisedWordsAreCheckedByTheModule) {
  Tamil m;
  m.put("tamil.dic", modtest::dictionary(36, {"zebra"}, tamtest::section()));
  ASSERT_EQ(m.open("tamil.dic"), 73);
  m.slots({1});
  const std::vector<std::string> words = {"maram", "kaTalY", "vITTil", "rAmu", "zebra", "paTikaL"};
  EXPECT_EQ(m.verify(words), (std::vector<uint16_t>{73, 73, 73, 87, 73, 87}));
  EXPECT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("tamil.dic"), 73);
  m.slots({1});
  EXPECT_EQ(m.verify({"marankil"}), std::vector<uint16_t>{73});
}

TEST(TamilEntry, ASecondTamilDictionaryInTheSessionIsRefused) {
  Tamil m;
  m.put("a.dic", modtest::dictionary(36, {"zebra"}, tamtest::section()));
  m.put("b.dic", modtest::dictionary(36, {"zebra"}, tamtest::section()));
  ASSERT_EQ(m.open("a.dic"), 73);
  EXPECT_EQ(m.open("b.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  // The first one still answers.
  m.slots({1});
  EXPECT_EQ(m.verify({"kaTalY"}), std::vector<uint16_t>{73});
  // Once it is freed, another may come in.
  EXPECT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("b.dic"), 73);
  m.slots({1});
  EXPECT_EQ(m.verify({"kaTalY"}), std::vector<uint16_t>{73});
}

// With sub-kind 0x20: the dictionary has morphology.
dictwriter::Bytes withMorphology() { return modtest::morphologyDictionary(36, tamtest::section()); }

TEST(TamilEntry, ExpandingListsTheStemInTamilLetters) {
  Tamil m;
  m.put("tamil.dic", withMorphology());
  ASSERT_EQ(m.open("tamil.dic"), 73);
  ASSERT_EQ(m.expand("kaTalY"), 73);
  // u8 6 "kaTalY", one entry: 7 tag bytes, category 2 (noun), u16 0, u16 0,
  // one form of 4 letters (ka Ta l), no values.
  const uint8_t* b = m.buffer;
  ASSERT_EQ(b[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 1), 6), "kaTalY");
  ASSERT_EQ(b[7], 1);
  const uint8_t* e = b + 8;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e[i], 0);
  EXPECT_EQ(e[7], 2);
  EXPECT_EQ(e[12], 1);
  EXPECT_EQ(e[13], 4);
  EXPECT_EQ(e[18], 0);
  EXPECT_EQ(m.rq.bytesUsed, 8u + 13 + 1 + 4 + 1);
  // Noun and verb: two entries.
  ASSERT_EQ(m.expand("Ur"), 73);
  EXPECT_EQ(m.buffer[3], 2);
  // A numeric class: recognised, but no entry reaches the list.
  ASSERT_EQ(m.expand("naTa"), 73);
  EXPECT_EQ(m.buffer[0], 4);
  EXPECT_EQ(m.buffer[5], 0);
  EXPECT_EQ(m.expand("rAmu"), 87);
}

TEST(TamilEntry, ADictionaryWithTheModuleHeaderButNoDataLoadsWithoutTheModule) {
  Tamil m;
  auto dic = modtest::dictionary(36, {"zebra"}, tamtest::section());
  const size_t h = modtest::moduleHeaderAt(dic);
  dic[h + 24] = dic[h + 25] = 0;  // no module data present
  m.put("plain.dic", dic);
  ASSERT_EQ(m.open("plain.dic"), 73);
  m.slots({1});
  EXPECT_EQ(m.verify({"zebra", "maram"}), (std::vector<uint16_t>{73, 87}));
}

}  // namespace
