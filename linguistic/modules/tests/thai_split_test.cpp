// The Thai split the default tokenizer asks for: a session's table
// dictionary of language 34 splits a run into the pieces of its reading
// with the fewest pieces.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "module_iface.h"
#include "session.h"
#include "tab_writer.h"

namespace {

const dictwriter::Bytes kKo = {0x51, 0x52}, kKhai = {0x53, 0x54, 0x55}, kNam = {0x56}, kKoNam = {0x51, 0x52, 0x56};

dictwriter::Bytes thaiSection() {
  std::vector<dictwriter::TabEntry> e = {{kKo, kKo, 0, {}}, {kKhai, kKhai, 0, {}}, {kNam, kNam, 0, {}},
                                         {kKoNam, kKoNam, 0, {}}};
  dictwriter::TabLexiconOptions o;
  o.compounds = o.tagged = o.thaiSeparators = true;
  return dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o));
}

dictwriter::Bytes cat(std::initializer_list<dictwriter::Bytes> parts) {
  dictwriter::Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(ThaiSplit, TheFewestPiecesWin) {
  modtest::ModSession m;
  m.put("th.dic", modtest::dictionary(34, {"zebra"}, thaiSection()));
  yvd::YvdSession* s = yvd::findSession(m.rq.handle);
  ASSERT_NE(s, nullptr);
  std::vector<size_t> pieces;
  const auto run = cat({kKo, kNam, kKhai});
  EXPECT_FALSE(yvd::moduleSplitThai(*s, run.data(), run.size(), pieces));  // no Thai dictionary yet
  ASSERT_EQ(m.open("th.dic"), 73);
  struct Case {
    dictwriter::Bytes run;
    std::vector<size_t> pieces;
  } cases[] = {
      {cat({kKo, kNam, kKhai}), {3, 3}},     // ko+nam+khai or konam+khai: two pieces win
      {cat({kKhai, kKo}), {3, 2}},
      {cat({kKhai, {0x60, 0x61}}), {3, 2}},  // a known start, then the rest as one piece
      {{0x60, 0x61, 0x62}, {3}},             // nothing known: the run stays whole
      {dictwriter::Bytes(3000, 0x56), {3000}},  // longer than the splitter takes
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(yvd::moduleSplitThai(*s, c.run.data(), c.run.size(), pieces));
    EXPECT_EQ(pieces, c.pieces) << testing::PrintToString(c.run);
  }
  EXPECT_EQ(m.close(1), 73);
  EXPECT_FALSE(yvd::moduleSplitThai(*s, kKhai.data(), kKhai.size(), pieces));
}

}  // namespace
