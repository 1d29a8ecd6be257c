// Codes 5 and 25 on a Chinese dictionary through the request entry: code 5
// lists the words the sub-dictionary links to the word (relation set 2) as
// typed records; code 25 finds no word to inflect like a Chinese one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_records.h"
#include "chn_fixture.h"
#include "mod_session.h"

using modtest::gb;

namespace {

// The simplified test words with word classes (header flag 0x4) and two
// more entries of relation set 2: 学生 links to 学习 研究 中国 (and
// itself), 学习 to both entries 1 and 2, which share 研究.
dictwriter::CdbDescription linkedWords() {
  dictwriter::CdbDescription d = modtest::simplified();
  d.flags |= 0x4;
  using modtest::bytesOf;
  d.sets[1].push_back({bytesOf(gb("学生")), bytesOf(gb("学习")), bytesOf(gb("研究")), bytesOf(gb("中国"))});
  d.sets[1].push_back({bytesOf(gb("学习")), bytesOf(gb("研究")), bytesOf(gb("人民"))});
  for (auto& w : d.words) {
    if (w.text == bytesOf(gb("学生"))) w.set2 = {1};
    if (w.text == bytesOf(gb("学习"))) w.set2 = {1, 2}, w.extra = {70};
    if (w.text == bytesOf(gb("北京"))) w.extra = {33};
  }
  return d;
}

// With the morphology flag, which codes 17 and 25 ask for.
dictwriter::Bytes linkedDic(uint8_t subKind = 0x20) {
  dictwriter::DictDescription desc;
  desc.language = 28;
  desc.subKind = subKind;
  desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
  desc.moduleData = dictwriter::writeCdbSection(linkedWords());
  return dictwriter::writeDictionary(desc);
}

struct Analyse : modtest::ModSession {
  std::vector<std::string> words;
  Analyse() {
    page = 1381;
    put("zh.dic", linkedDic());
  }
  ~Analyse() {
    for (uint8_t n = 1; n <= 20; ++n) close(n);
  }
  void setWords(std::vector<std::string> w, uint32_t length) {
    words = std::move(w);
    entries.assign(words.size(), NlpWordEntry{});
    for (size_t i = 0; i < words.size(); ++i) {
      entries[i].word = words[i].data();
      entries[i].length = uint16_t(words[i].size());
    }
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = length;
    rq.bytesUsed = 12345;
    rq.itemCount = 12345;
  }
  uint16_t analyse(const std::string& word, uint32_t length = sizeof(ModSession::buffer), uint8_t flag = 0) {
    setWords({word}, length);
    rq.analysisLimit = 255;
    rq.analysisFlag = flag;
    rq.analysisOption = 0;
    return call(NLP_ANALYSE, page);
  }
  Recs got() {
    Recs r;
    EXPECT_TRUE(readRecords(buffer, rq.bytesUsed, r)) << "the records do not parse";
    return r;
  }
};

TEST(ChineseAnalysis, Code5ListsTheLinkedWords) {
  Analyse m;
  ASSERT_EQ(m.open("zh.dic"), 73);
  m.slots({1});
  const std::string linked = gb("学生");
  const struct {
    const char* word;
    std::vector<const char*> linked;
  } cases[] = {
      // Three linked words; the word itself is left out.
      {"学生", {"学习", "研究", "中国"}},
      // Two entries of the set: a word both list comes once.
      {"学习", {"学生", "研究", "中国", "人民"}},
      {"北京大学", {"北京", "大学"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(m.analyse(gb(c.word)), 73);
    std::vector<Rec> want = {{1, gb(c.word)}, {2, "255"}, {3, ""}};
    for (const char* w : c.linked) want.push_back({7, gb(w)});
    want.push_back({4, ""});
    want.push_back({4, ""});
    EXPECT_EQ(m.got(), want);
    EXPECT_EQ(m.rq.itemCount, want.size());
    EXPECT_EQ(m.rq.answerSlot, 1);
  }
}

TEST(ChineseAnalysis, Code5AnswersFromTheChineseSlotWithoutTheAnalysisFlag) {
  Analyse m;
  // Neither the analysis flag (0x04) nor morphology: the language id alone
  // lets the analysis use the slot.
  m.put("bare.dic", linkedDic(0));
  ASSERT_EQ(m.open("bare.dic"), 73);
  m.slots({1});
  ASSERT_EQ(m.analyse(gb("北京大学")), 73);
  EXPECT_EQ(m.rq.itemCount, 7u);
  // The analysis flag turns the answer into 95 for a language other than English.
  EXPECT_EQ(m.analyse(gb("北京大学"), sizeof(modtest::ModSession::buffer), 1), 95);
  EXPECT_EQ(m.rq.itemCount, 7u);
}

TEST(ChineseAnalysis, Code25HasNothingToInflectLikeAChineseWord) {
  Analyse m;
  ASSERT_EQ(m.open("zh.dic"), 73);
  m.slots({1});
  // Code 25 is not served under a double-byte page other than UCS-2.
  m.setWords({gb("学习"), gb("北京")}, sizeof(modtest::ModSession::buffer));
  EXPECT_EQ(m.call(25, m.page), 109);
  EXPECT_EQ(m.rq.bytesUsed, 0u);
  // Under UCS-2: code 17 lists the first word's classes, and code 18
  // leaves module dictionaries to their modules, so no rule dictionary
  // generates.
  m.rq.languageId = 4029;
  const struct {
    const char* first;
    uint16_t rc;
  } cases[] = {
      {"学习", 65},
      {"学生", 62},  // a known word without classes: its list has no entry
      {"猫", 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    m.setWords({modtest::convert(c.first, "UTF-16BE"), modtest::convert("北京", "UTF-16BE")},
               sizeof(modtest::ModSession::buffer));
    EXPECT_EQ(m.call(25, 13488), c.rc);
    EXPECT_EQ(m.rq.bytesUsed, 0u);
  }
}

}  // namespace
