// A Chinese dictionary through the request entry: code 9 opens its
// sub-dictionary for the whole process, code 1 checks words by segmenting
// them, code 2 takes the module's candidates, code 10 closes it.
#include <gtest/gtest.h>

#include "chn_fixture.h"
#include "mod_session.h"

using modtest::gb;
using modtest::ModSession;

namespace {

dictwriter::Bytes chineseDic(int language, dictwriter::CdbDescription d = modtest::simplified()) {
  return modtest::dictionary(language, {"zebra"}, dictwriter::writeCdbSection(d));
}

struct ChineseSession : ModSession {
  ChineseSession() { page = 1381; }
  ~ChineseSession() {
    for (uint8_t n = 1; n <= 20; ++n) close(n);
  }
};

TEST(ChineseEntry, ChecksWordsBySegmentingThem) {
  ChineseSession m;
  m.put("zh.dic", chineseDic(28));
  ASSERT_EQ(m.open("zh.dic"), 73);
  m.slots({1});
  const std::vector<std::string> words = {gb("北京大学"), gb("我们是学生"), gb("猫"), gb("中国猫")};
  const std::vector<uint16_t> want = {73, 73, 87, 87};
  auto got = m.verify(words);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(ChineseEntry, TheSpellingAidTakesTheModulesCandidates) {
  ChineseSession m;
  m.put("zh.dic", chineseDic(28));
  ASSERT_EQ(m.open("zh.dic"), 73);
  m.slots({1});
  auto s = m.suggest(gb("北惊"));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], gb("北京"));
}

TEST(ChineseEntry, OneChineseDictionaryInTheProcess) {
  ChineseSession m;
  m.put("zh.dic", chineseDic(28));
  m.put("tw.dic", chineseDic(29));
  ASSERT_EQ(m.open("zh.dic"), 73);
  // A second one, in this session or another, fails and leaves the first open.
  EXPECT_EQ(m.open("tw.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  {
    ChineseSession other;
    other.put("tw.dic", chineseDic(29));
    EXPECT_EQ(other.open("tw.dic"), 86);
  }
  m.slots({1});
  EXPECT_EQ(m.verify({gb("北京大学")})[0], 73);
  // Closing the slot closes the module; then the other form opens.
  EXPECT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("tw.dic"), 73);
}

TEST(ChineseEntry, ADamagedSubDictionaryFreesItsSlot) {
  ChineseSession m;
  auto section = dictwriter::writeCdbSection(modtest::simplified());
  section[0x108] ^= 1;  // total size
  m.put("bad.dic", modtest::dictionary(28, {"zebra"}, section));
  EXPECT_EQ(m.open("bad.dic"), 86);
  m.put("zh.dic", chineseDic(28));
  ASSERT_EQ(m.open("zh.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);
}

}  // namespace
