// Code 5 over dictionaries with a tree or table module: the module's
// analyses give the base forms, the word data and its analysis stream the
// records; a word only the module knows is still analysed. A Chinese
// dictionary's module gives the words it links to the word.
#include <gtest/gtest.h>

#include <sstream>

#include "analysis_records.h"
#include "chn_fixture.h"
#include "mod_session.h"
#include "tab_writer.h"
#include "tre_fixture.h"

using modtest::ModSession;

namespace {

struct Analysis : ModSession {
  uint16_t analyse(const std::string& latin1, uint8_t limit = 255) { return callSized(latin1, sizeof buffer, limit); }
  uint16_t callSized(const std::string& latin1, uint32_t size, uint8_t limit = 255) {
    words.put(rq, {latin1}, {1}, buffer, size);
    rq.analysisLimit = limit;
    return call(5, page);
  }
  Recs records() {
    Recs r;
    EXPECT_TRUE(readRecords(buffer, rq.bytesUsed, r)) << "the records do not parse";
    EXPECT_EQ(rq.itemCount, r.size());
    return r;
  }
};

// A dictionary with morphology (0x20) and an analysis stream (0x04) whose
// word data holds `description`'s words, with the module data given.
dictwriter::Bytes analysedDictionary(int language, const std::string& description, dictwriter::Bytes module) {
  std::istringstream in("language " + std::to_string(language) + "\nsubkind 36\nblocksize 128\n" + description);
  dictwriter::DictDescription desc = dictwriter::parseDescription(in);
  desc.moduleData = std::move(module);
  return dictwriter::writeDictionary(desc);
}

const char* kFinnishWords =
    "[words]\n"
    "kala\n"
    "talo\n"
    "zebra\n"
    "[analyses]\n"
    "kala 2 =talo |\n"
    "zebra 2 =talo |\n";

TEST(ModuleAnalysis, TreeModuleBaseFormsFindTheirStreamEntries) {
  Analysis m;
  m.put("fi.dic", analysedDictionary(10, kFinnishWords,
                                     dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish()))));
  ASSERT_EQ(m.open("fi.dic"), 73);
  const Recs kala = {{1, "kala"}, {2, "2"}, {7, "talo"}, {4, ""}};
  struct Case {
    const char* word;
    uint16_t rc;
    Recs want;
  } cases[] = {
      // In the word data: the word's own entry (the module's reading of it
      // merges into the word's record).
      {"kala", 73, kala},
      // Only the module knows the inflected form: its base form's entry,
      // with the entry's category although the module's differs.
      {"kalan", 73, kala},
      {"KALAN", 73, kala},
      {"kalassa", 73, kala},
      // Known to the word data, not to the module: the first stage found
      // nothing, which the status reports.
      {"zebra", 128, {{1, "zebra"}, {2, "2"}, {7, "talo"}, {4, ""}}},
      // Known to the module, but its base form is not in the word data.
      {"koiran", 62, {}},
      {"kaLan", 87, {}},  // a capital inside: the module is not retried
      {"qqq", 87, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(m.analyse(c.word), c.rc);
    EXPECT_EQ(m.records(), c.want);
    EXPECT_EQ(m.rq.answerSlot, c.rc == 87 ? 255 : 1);
  }
}

TEST(ModuleAnalysis, TableModuleBaseFormsFindTheirStreamEntries) {
  Analysis m;
  using dictwriter::toInternal;
  std::vector<dictwriter::TabEntry> e = {{toInternal("went"), toInternal("go"), 9, {3, 7}},
                                         {toInternal("went"), toInternal("wend"), 1, {}}};
  m.put("us.dic", analysedDictionary(1, "[words]\ngo\nwalk\n[analyses]\ngo 1 =walk |\n",
                                     dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, {}))));
  ASSERT_EQ(m.open("us.dic"), 73);
  // "go" has the entry; "wend" is not in the word data and is passed over.
  ASSERT_EQ(m.analyse("went"), 73);
  EXPECT_EQ(m.records(), (Recs{{1, "go"}, {2, "1"}, {7, "walk"}, {4, ""}}));
  ASSERT_EQ(m.analyse("Went"), 73);
  EXPECT_EQ(m.records(), (Recs{{1, "go"}, {2, "1"}, {7, "walk"}, {4, ""}}));
  EXPECT_EQ(m.analyse("gone"), 87);
  EXPECT_EQ(m.rq.bytesUsed, 0u);
}

// The Chinese module's related words: the word, the category 255, then the
// linked words (not the word itself) as a group, and the closing mark.
TEST(ModuleAnalysis, AChineseWordListsTheWordsItsModuleLinks) {
  using modtest::gb;
  Analysis m;
  m.page = 1381;
  m.put("zh.dic", modtest::dictionary(28, {"zebra"}, dictwriter::writeCdbSection(modtest::simplified())));
  ASSERT_EQ(m.open("zh.dic"), 73);
  const Recs linked = {{1, gb("北京大学")}, {2, "255"}, {3, ""}, {7, gb("北京")}, {7, gb("大学")}, {4, ""}, {4, ""}};
  ASSERT_EQ(m.analyse(gb("北京大学")), 73);
  EXPECT_EQ(m.records(), linked);
  EXPECT_EQ(m.rq.answerSlot, 1);
  // The analysis flag makes it 95 outside English.
  m.rq.analysisFlag = 1;
  EXPECT_EQ(m.analyse(gb("北京大学")), 95);
  m.rq.analysisFlag = 0;
  // A word without links, and one the dictionary lacks: nothing written.
  for (const char* w : {"北京", "猫"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(m.analyse(gb(w)), 87);
    EXPECT_EQ(m.rq.bytesUsed, 0u);
  }
  // A buffer that takes one linked word: the list is closed after it.
  const uint32_t oneWord = 3 + 2 + 8 + 4 + 3 + 3 + 4 + 3 + 3;
  ASSERT_EQ(m.callSized(gb("北京大学"), oneWord), 73);
  EXPECT_EQ(m.records(), (Recs{{1, gb("北京大学")}, {2, "255"}, {3, ""}, {7, gb("北京")}, {4, ""}, {4, ""}}));
  // Too small for the closing marks: 76, the records before them kept.
  EXPECT_EQ(m.callSized(gb("北京大学"), oneWord - 1), 76);
  EXPECT_EQ(m.rq.bytesUsed, oneWord - 3);
  m.close(1);
}

}  // namespace
