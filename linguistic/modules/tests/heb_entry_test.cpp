// A Hebrew dictionary through the request entry, under code page 862:
// code 9 loads its module (one per session), code 1 checks words with it,
// code 17 writes its analyses as a form list.
#include <gtest/gtest.h>

#include "heb_fixture.h"
#include "mod_session.h"

using modtest::cp862;
using modtest::ModSession;

namespace {

dictwriter::Bytes hebrewDic(dictwriter::Bytes section = dictwriter::writeHebSection(modtest::hebrew())) {
  return modtest::morphologyDictionary(17, std::move(section));
}

struct HebSession : ModSession {
  HebSession() { page = 862; }
};

TEST(HebrewEntry, ChecksWordsUnderCodePage862) {
  HebSession m;
  m.put("he.dic", hebrewDic());
  ASSERT_EQ(m.open("he.dic"), 73);
  m.slots({1});
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {
      {"ספר", 73},   {"בספרו", 73},  {"ספרים", 87}, {"חלן", 73},  // a variant spelling is known
      {"תלמידים", 73}, {"השתמר", 73}, {"שלום", 73},  {"שלומ", 87},
  };
  std::vector<std::string> words;
  for (const auto& c : cases) words.push_back(cp862(c.word));
  words[7] = cp862("שלו") + "\x8E";  // a regular mem at the end
  auto got = m.verify(words);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], cases[i].rc) << cases[i].word;
}

TEST(HebrewEntry, VowelLetterVariantsAndTheSecondLongSplit) {
  struct Case {
    const char* word;
    uint16_t rc;
  };
  const struct {
    dictwriter::HebDescription data;
    std::vector<Case> cases;
  } dictionaries[] = {
      // The lookup: a vav written before the stem, or before a doubled yod.
      {modtest::hebrewWithWine(), {{"שואבל", 73}, {"שוויין", 73}, {"ויילדים", 73}, {"וכילדים", 87}}},
      // The analyser: the ending taken again after the stored spelling.
      {modtest::hebrewWithLongEndingsAfterAVowelLetter(), {{"ביתיו", 73}, {"הביתיו", 73}, {"ביתו", 87}}},
  };
  for (const auto& d : dictionaries) {
    HebSession m;
    m.put("he.dic", hebrewDic(dictwriter::writeHebSection(d.data)));
    ASSERT_EQ(m.open("he.dic"), 73);
    m.slots({1});
    std::vector<std::string> words;
    for (const auto& c : d.cases) words.push_back(cp862(c.word));
    const auto got = m.verify(words);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], d.cases[i].rc) << d.cases[i].word;
  }
  // Code 17 gives the second split's reading: the noun בית with the
  // ending's suffix code "113" (bits of number 1, gender 1, person 3).
  HebSession m;
  m.put("he.dic", hebrewDic(dictwriter::writeHebSection(modtest::hebrewWithLongEndingsAfterAVowelLetter())));
  ASSERT_EQ(m.open("he.dic"), 73);
  ASSERT_EQ(m.expand(cp862("ביתיו")), 73);
  std::string word;
  std::vector<modtest::FormEntry> entries;
  ASSERT_TRUE(modtest::parseFormList(m.buffer, m.rq.bytesUsed, false, word, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].forms, std::vector<std::string>{cp862("בית")});
  EXPECT_EQ(entries[0].id, 0x100u);
  EXPECT_EQ(entries[0].values, std::vector<uint32_t>{0x200000 | 0x4000 | 0x400 | 0x8000 | 1});
}

TEST(HebrewEntry, OneHebrewDictionaryPerSession) {
  HebSession m;
  m.put("a.dic", hebrewDic());
  m.put("b.dic", hebrewDic());
  ASSERT_EQ(m.open("a.dic"), 73);
  EXPECT_EQ(m.open("b.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  // The first one still answers.
  m.slots({1});
  EXPECT_EQ(m.verify({cp862("ספרו")})[0], 73);
  ASSERT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("b.dic"), 73);
  m.slots({m.buffer[0]});
  EXPECT_EQ(m.verify({cp862("ספרו")})[0], 73);
}

TEST(HebrewEntry, ADamagedSectionFreesItsSlot) {
  HebSession m;
  auto section = dictwriter::writeHebSection(modtest::hebrew());
  section[0] = 0x7F;  // a data block far past the file
  m.put("bad.dic", hebrewDic(section));
  EXPECT_EQ(m.open("bad.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  m.put("good.dic", hebrewDic());
  ASSERT_EQ(m.open("good.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);
}

TEST(HebrewEntry, TheSpellingAidTakesTheModulesCandidates) {
  HebSession m;
  m.put("he.dic", hebrewDic());
  ASSERT_EQ(m.open("he.dic"), 73);
  m.slots({1});
  auto s = m.suggest(cp862("חלן"));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], cp862("חלון"));  // the standard spelling first
  s = m.suggest(cp862("ספרשלי"));
  EXPECT_NE(std::find(s.begin(), s.end(), cp862("ספר שלי")), s.end());  // the blank comes back
  s = m.suggest(cp862("עבל"));
  EXPECT_NE(std::find(s.begin(), s.end(), cp862("אבל")), s.end());
}

TEST(HebrewEntry, FormsOfAWordThroughCode17) {
  HebSession m;
  m.put("he.dic", hebrewDic());
  ASSERT_EQ(m.open("he.dic"), 73);
  struct Case {
    const char* word;
    uint16_t rc;
    const char* lemma;
    uint8_t general;
    unsigned id;
    uint32_t value;
  } cases[] = {
      // Possessive (kind 2, general 2), category 1; his: number 1, gender
      // 1, person 3; code N "1" (category below 69).
      {"בספרו", 73, "ספר", 2, 1, 0x200000 | 0x4000 | 0x400 | 1},
      // Fixed word (kind 9, general 3), category 141, all codes "9".
      {"ושלום", 73, "שלום", 3, 141, 0},
      // The analyser (kind 1): a noun (category 0x100), G "1", N "2".
      {"תלמידים", 73, "תלמיד", 1, 0x100, 0x8000 | 2},
      {"ספרים", 87, nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.expand(cp862(c.word)), c.rc) << c.word;
    if (c.rc != 73) continue;
    std::string word;
    std::vector<modtest::FormEntry> entries;
    // The Hebrew values are little-endian.
    ASSERT_TRUE(modtest::parseFormList(m.buffer, m.rq.bytesUsed, false, word, entries)) << c.word;
    EXPECT_EQ(word, m.words.texts[0]);
    ASSERT_EQ(entries.size(), 1u) << c.word;
    EXPECT_EQ(entries[0].forms, std::vector<std::string>{cp862(c.lemma)}) << c.word;
    EXPECT_EQ(entries[0].category, c.general) << c.word;
    EXPECT_EQ(entries[0].id, c.id) << c.word;
    EXPECT_EQ(entries[0].values, std::vector<uint32_t>{c.value}) << c.word;
  }
}

}  // namespace
