// A table dictionary through the request entry: code 9 loads its module,
// code 1 asks the module with the core's case retries, code 10 frees it.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "tab_writer.h"

using modtest::ModSession;

namespace {

dictwriter::Bytes lexicon(std::vector<std::string> words) {
  std::vector<dictwriter::TabEntry> e;
  for (const auto& w : words) e.push_back({dictwriter::toInternal(w), dictwriter::toInternal(w), 0, {}});
  return dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, {}));
}

TEST(TableEntry, TheModuleAnswersWithCaseRetries) {
  ModSession m;
  // The word data holds only "zebra"; the module knows the rest.
  m.put("us.dic", modtest::dictionary(1, {"zebra"}, lexicon({"walk", "walked", "Paris", "iPod"})));
  ASSERT_EQ(m.open("us.dic"), 73);
  m.slots({1});
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {
      {"walk", 73},   {"walked", 73}, {"zebra", 73},  {"walks", 87},
      {"Walk", 73},   // typed form unknown; lower case known
      {"WALKED", 73}, // all capitals: tried as "Walked", then "walked"
      {"PARIS", 73},  // all capitals: "Paris" is known as such
      {"wAlk", 87},   // a capital inside, not all capitals: no retry
      {"WaLK", 87},
      {"iPod", 73},   // known as typed
  };
  std::vector<std::string> words;
  for (const auto& c : cases) words.push_back(c.word);
  auto got = m.verify(words);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], cases[i].rc) << words[i];
  EXPECT_EQ(m.close(1), 73);
  // Open again after the free: the module loads afresh.
  ASSERT_EQ(m.open("us.dic"), 73);
  m.slots({1});
  EXPECT_EQ(m.verify({"walked"}), std::vector<uint16_t>{73});
}

TEST(TableEntry, ADamagedSectionIsAnInternalErrorAndFreesTheSlot) {
  ModSession m;
  auto section = lexicon({"walk"});
  section[section.size() - 5] = 'x';  // trailer
  m.put("bad.dic", modtest::dictionary(1, {"zebra"}, section));
  m.put("good.dic", modtest::dictionary(34, {"zebra"}, lexicon({"walk"})));
  EXPECT_EQ(m.open("bad.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  ASSERT_EQ(m.open("good.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);
  m.slots({1});
  // Thai dictionaries are not retried in lower case.
  EXPECT_EQ(m.verify({"walk", "Walk"}), (std::vector<uint16_t>{73, 87}));
}

TEST(TableEntry, TwoTableDictionariesShareTheSessionArea) {
  ModSession m;
  m.put("a.dic", modtest::dictionary(1, {"zebra"}, lexicon({"alpha"})));
  m.put("b.dic", modtest::dictionary(1, {"zebra"}, lexicon({"beta"})));
  ASSERT_EQ(m.open("a.dic"), 73);
  ASSERT_EQ(m.open("b.dic"), 73);
  EXPECT_EQ(m.close(1), 73);  // the area outlives the first dictionary
  m.slots({2});
  EXPECT_EQ(m.verify({"beta", "alpha"}), (std::vector<uint16_t>{73, 87}));
}

}  // namespace
