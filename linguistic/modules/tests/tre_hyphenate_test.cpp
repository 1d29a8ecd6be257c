// Hyphenation (code 3) over a tree-module dictionary: the module marks the
// components and breaks of the words it knows; for other words its
// components join the breaks of the dictionary's rewrite rules.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "one_rule_section.h"
#include "tre_fixture.h"

using modtest::ModSession;

namespace {

struct Answer {
  uint16_t rc = 0;
  int position = -1;
  std::string word;
};

struct Hyphen : ModSession {
  Answer hyphenate(const std::string& latin1, uint16_t limit = 0, bool strong = false) {
    words.put(rq, {latin1}, {1}, buffer, sizeof buffer);
    rq.serviceLimit = limit;
    rq.serviceOption = 0;
    rq.serviceFlag1 = 0;
    rq.serviceFlag2 = strong;
    Answer a;
    a.rc = call(NLP_HYPHENATE, page);
    if (rq.bytesUsed >= 2) {
      a.position = buffer[0];
      a.word.assign(reinterpret_cast<char*>(buffer + 2), buffer[1]);
    }
    return a;
  }
};

// A Finnish dictionary with the tree module; `subKind` says where its
// breaks come from.
dictwriter::Bytes finnish(int subKind) {
  dictwriter::DictDescription desc;
  desc.language = 10;
  desc.subKind = subKind;
  desc.blockSize = 128;
  desc.words.push_back({dictwriter::toInternal("zebra"), {}});
  desc.moduleData = dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish()));
  return dictwriter::writeDictionary(desc);
}

// A rewrite-rule section with one rule: the letter a becomes a and a hyphen.
dictwriter::Bytes afterEveryA() { return hyphenAfterLetterRules(1); }

// The rule section appended as the last block, named by header bytes 92-93,
// with sub-kind bit 0x40.
dictwriter::Bytes withRules(dictwriter::Bytes d) {
  const size_t block = d.size() / 128;
  dictwriter::Bytes rules = afterEveryA();
  rules.resize(128, 0);
  d.insert(d.end(), rules.begin(), rules.end());
  d[92] = uint8_t(block >> 8), d[93] = uint8_t(block);
  d[1] |= 0x40;
  return d;
}

TEST(TreHyphenate, TheModuleMarksTheWordsItKnows) {
  Hyphen h;
  h.put("fi.dic", finnish(0x01));
  ASSERT_EQ(h.open("fi.dic"), 73);
  struct Case {
    const char* word;
    uint16_t limit;
    bool strong;
    uint16_t rc;
    int position;
    std::string out;
  } cases[] = {
      // Every break marked: the component boundary as a soft hyphen, a
      // plain break as a hyphen; with option 0x2 the boundary as '+'.
      {"kalasoppa", 0, false, 81, 255, "kala\xADsoppa"},
      {"kalakalan", 0, false, 81, 255, "kala\xADkala-n"},
      {"kalakalan", 0, true, 81, 255, "kala+kala-n"},
      {"talossa", 0, false, 81, 255, "talo-ssa"},
      // A limit: the last break at or before it.
      {"kalasoppa", 6, false, 73, 4, "kalasoppa"},
      {"kalakalan", 7, false, 73, 4, "kalakalan"},
      // Capitalised and in capitals: asked again in lower case.
      {"Kalasoppa", 6, false, 73, 4, "Kalasoppa"},
      {"KALASOPPA", 0, false, 81, 255, "KALA\xADSOPPA"},
      {"kalat", 0, false, 81, 255, "kala-t"},
      // Known without a break: nothing to mark.
      {"sauna", 0, false, 73, 255, "sauna"},
      {"sauna", 3, false, 73, 0, "sauna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const Answer a = h.hyphenate(c.word, c.limit, c.strong);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.position, c.position);
    EXPECT_EQ(a.word, c.out);
  }
  // A word the module does not know is not found.
  const Answer a = h.hyphenate("kalxxa");
  EXPECT_EQ(a.rc, 87);
  EXPECT_EQ(a.word, "kalxxa");
}

// Without the sub-kind bit the module is not asked for breaks.
TEST(TreHyphenate, OnlyDictionariesThatSaySoAskTheModule) {
  Hyphen h;
  h.put("fi.dic", finnish(0));
  ASSERT_EQ(h.open("fi.dic"), 73);
  const Answer a = h.hyphenate("kalasoppa");
  EXPECT_EQ(a.position, 255);
  EXPECT_EQ(a.word, "kalasoppa");
}

// The rules break after every a; the module's component boundary joins
// them (as '+' with option 0x2), also where no rule breaks.
TEST(TreHyphenate, RuleBreaksTakeTheModulesComponents) {
  Hyphen h;
  h.put("fi.dic", withRules(finnish(0)));
  ASSERT_EQ(h.open("fi.dic"), 73);
  EXPECT_EQ(h.hyphenate("kalasoppa", 0, true).word, "ka-la+soppa");
  EXPECT_EQ(h.hyphenate("kalakalan", 0, true).word, "ka-la+ka-la-n");
  // A word the module does not know: the rules alone.
  EXPECT_EQ(h.hyphenate("kalxxa", 0, true).word, "ka-lxxa");
}

}  // namespace
