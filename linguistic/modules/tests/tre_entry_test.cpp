// A tree dictionary through the request entry: code 9 loads its module,
// code 1 asks it with the core's case retries, code 2 takes its candidates.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "tre_fixture.h"

using modtest::ModSession;

namespace {

dictwriter::Bytes finnishDic(int language) {
  return modtest::dictionary(language, {"zebra"},
                             dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish())));
}

TEST(TreeEntry, ChecksWithCaseRetries) {
  for (int language : {10, 26, 31, 32, 33}) {
    ModSession m;
    m.put("fi.dic", finnishDic(language));
    ASSERT_EQ(m.open("fi.dic"), 73) << language;
    m.slots({1});
    struct Case {
      const char* word;
      uint16_t rc;
    } cases[] = {
        {"kalasoppa", 73}, {"talossa", 73}, {"zebra", 73},   {"kalx", 87},
        {"Kalasoppa", 73},  // tried again in lower case
        {"KALASOPPA", 73},  // all capitals: "Kalasoppa", then lower case
        {"kaLa", 87},       // a capital inside: not retried
        {"KaLA", 87},
    };
    std::vector<std::string> words;
    for (const auto& c : cases) words.push_back(c.word);
    auto got = m.verify(words);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], cases[i].rc) << words[i] << " in " << language;
  }
}

TEST(TreeEntry, TheSpellingAidTakesTheModulesCandidates) {
  ModSession m;
  m.put("fi.dic", finnishDic(10));
  ASSERT_EQ(m.open("fi.dic"), 73);
  m.slots({1});
  auto s = m.suggest("kissssa");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "kissa");
  s = m.suggest("sazza");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "sauna");
  // A capital inside a word that is not all capitals gets no module aids.
  s = m.suggest("saZza");
  EXPECT_TRUE(std::find(s.begin(), s.end(), "sauna") == s.end());
}

TEST(TreeEntry, ADamagedTreeSectionFreesItsSlot) {
  ModSession m;
  auto section = dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish()));
  section[15] = '7';  // the version text
  m.put("bad.dic", modtest::dictionary(10, {"zebra"}, section));
  EXPECT_EQ(m.open("bad.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  m.put("good.dic", finnishDic(10));
  ASSERT_EQ(m.open("good.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);
}

}  // namespace
