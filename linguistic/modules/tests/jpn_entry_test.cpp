// A Japanese dictionary through the request entry: code 9 loads its module
// (a damaged section is refused with the loader's 86 and frees the slot),
// the word engine never asks the module, code 10 frees it.
#include <gtest/gtest.h>

#include "jpn_writer.h"
#include "mod_session.h"

using modtest::ModSession;

namespace {

dictwriter::Bytes section(uint32_t smallValue = 0) {
  dictwriter::JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 2;
  g.categories[3] = {{1, 2, 3, 10}};
  g.stateNames[2] = "FINAL";
  g.information = {{3, "w", "3", "-"}};
  g.smallValue = smallValue;
  return dictwriter::writeJpnSection(g);
}

TEST(JapaneseEntry, TheModuleLoadsAndIsFreedWithItsSlot) {
  ModSession m;
  m.put("ja.dic", modtest::dictionary(30, {"zebra"}, section()));
  m.put("bad.dic", modtest::dictionary(30, {"zebra"}, section(40)));
  EXPECT_EQ(m.open("bad.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  ASSERT_EQ(m.open("ja.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);  // the refused one left its slot free
  EXPECT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("ja.dic"), 73);
  EXPECT_EQ(m.close(1), 73);
}

TEST(JapaneseEntry, ACutSectionIsRefused) {
  ModSession m;
  auto s = section();
  s.resize(40);
  m.put("cut.dic", modtest::dictionary(30, {"zebra"}, s));
  EXPECT_EQ(m.open("cut.dic"), 86);
}

}  // namespace
