// The fixed tables of text processing and the reading of code 5's typed
// analysis records, on hand-made bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_process.h"

using namespace yvd;

namespace {

using Bytes = std::vector<uint8_t>;

// A record: type, u16 length (little-endian), data.
void record(Bytes& b, uint8_t type, const Bytes& data) {
  b.push_back(type);
  b.push_back(uint8_t(data.size()));
  b.push_back(uint8_t(data.size() >> 8));
  b.insert(b.end(), data.begin(), data.end());
}
Bytes word(const std::string& w) {  // type 1 data: u16 length, then the word
  Bytes d{uint8_t(w.size()), uint8_t(w.size() >> 8)};
  d.insert(d.end(), w.begin(), w.end());
  return d;
}
Bytes text(uint8_t kind, const std::string& w) {
  Bytes d{kind};
  d.insert(d.end(), w.begin(), w.end());
  return d;
}

}  // namespace

TEST(TextRecords, WordsOfCategorySevenAnalyses) {
  Bytes b;
  // 1 "go" 2 (1) 3 7 "went" 4: a verb, passed over.
  record(b, 1, word("go"));
  record(b, 2, {1});
  record(b, 3, {});
  record(b, 7, {'w', 'e', 'n', 't'});
  record(b, 4, {});
  // 1 "run" 2 (7) 3 6 (kind 1 behind the prefix) 6 (kind 2) 7 "a b" 4 5
  record(b, 1, word("run"));
  record(b, 2, {7});
  record(b, 3, {});
  Bytes prefixed{1, 'C', 0, 'r', 'a', 'n'};
  record(b, 6, prefixed);
  record(b, 6, text(2, "runner"));
  record(b, 7, {'a', ' ', 'b'});
  record(b, 4, {});
  record(b, 5, {});
  std::vector<std::string> out;
  ASSERT_TRUE(txtAnalysisWords(b.data(), uint32_t(b.size()), ' ', out));
  EXPECT_EQ(out, (std::vector<std::string>{"run", "ran", "runner", "a", "b"}));
  // Damage: a length past the end, an unknown type, a short category.
  Bytes cut(b.begin(), b.end() - 1);
  EXPECT_FALSE(txtAnalysisWords(cut.data(), uint32_t(cut.size()), ' ', out));
  Bytes odd{9, 0, 0};
  EXPECT_FALSE(txtAnalysisWords(odd.data(), 3, ' ', out));
  Bytes shortCategory;
  record(shortCategory, 2, {});
  EXPECT_FALSE(txtAnalysisWords(shortCategory.data(), uint32_t(shortCategory.size()), ' ', out));
  EXPECT_TRUE(txtAnalysisWords(nullptr, 0, ' ', out));
  EXPECT_TRUE(out.empty());
}

TEST(TextRecords, WeightsAndCategoryBits) {
  struct W {
    uint8_t flags;
    int cls;
    uint8_t weight;
  } weights[] = {{0, 1, 20}, {48, 2, 6}, {1, 3, 15}, {2, 4, 10}, {33, 5, 10}, {3, 1, 10},   {64, 2, 5},
                 {131, 3, 6}, {194, 4, 5}, {145, 5, 5}, {195, 1, 6}, {195, 3, 5}, {195, 5, 4}, {4, 1, 0},
                 {196, 1, 0}, {0, 6, 0}};
  for (const W& w : weights) EXPECT_EQ(txtWeight(w.flags, w.cls), w.weight) << int(w.flags) << "/" << w.cls;
  const uint8_t bits[] = {0x04, 0x20, 0x40, 0x10, 0x08, 0x80, 0x01, 0x02, 0x40, 0x40, 0x20, 0x20, 0x20, 0x40, 0x40, 0xFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(txtCategoryBit(uint8_t(c)), bits[c]) << c;
  EXPECT_EQ(txtCategoryBit(255), 0xFF);
  EXPECT_EQ(txtJapaneseClassBit(13), 0x20);
  EXPECT_EQ(txtJapaneseClassBit(107), 0x40);
  EXPECT_EQ(txtJapaneseClassBit(97), 0xFF);
  EXPECT_EQ(txtJapaneseClassBit(14), 0);
  EXPECT_EQ(YvdTxtParseDecimal("1234abc"), 1234u);
  EXPECT_EQ(YvdTxtParseDecimal("x1"), 0u);
}

// The kept answers of a request: each word finds its own answer through the
// table's growth, nothing is kept once full, and a text of few repeats
// stops keeping after its first words.
TEST(TextRecords, KnownFormsFindWhatWasKeptUntilFull) {
  KnownForms k;
  auto answerOf = [](int i) {
    Bytes b(size_t(i % 40), uint8_t(i));
    return b;
  };
  KnownForms::Answer a;
  std::vector<Bytes> kept;
  // One repeat in four keeps the table on through its trial.
  int asked = 0;
  for (int i = 0; i < 9000; ++i) {
    const std::string w = "w" + std::to_string(i);
    const Bytes b = answerOf(i);
    EXPECT_FALSE(k.find(w, a)) << w;
    ++asked;
    k.keep(w, {uint16_t(i % 5 ? 73 : 87), uint32_t(b.size()), uint32_t(1000 + i), b.data()});
    if (i % 4 == 0) {
      EXPECT_EQ(k.find(w, a), i < 8192) << w;
      ++asked;
    }
  }
  ASSERT_GT(asked, 512);
  for (int i = 0; i < 9000; ++i) {
    const std::string w = "w" + std::to_string(i);
    if (i >= 8192) {  // past the limit: not kept
      EXPECT_FALSE(k.find(w, a)) << w;
      continue;
    }
    ASSERT_TRUE(k.find(w, a)) << w;
    EXPECT_EQ(a.rc, i % 5 ? 73 : 87);
    EXPECT_EQ(a.bufferSize, uint32_t(1000 + i));
    const Bytes b = answerOf(i);
    EXPECT_EQ(a.used, b.size());
    if (a.rc == 73) {
      EXPECT_EQ(Bytes(a.bytes, a.bytes + a.used), b) << w;
    }
  }
  EXPECT_FALSE(k.find("w", a));
  EXPECT_FALSE(k.find("w12345", a));
  k.clear();
  EXPECT_FALSE(k.find("w1", a));

  // Words that never come again: after the trial nothing is looked up or kept.
  KnownForms once;
  const Bytes b{1, 2, 3};
  for (int i = 0; i < 600; ++i) {
    const std::string w = "u" + std::to_string(i);
    once.find(w, a);
    once.keep(w, {73, 3, 8, b.data()});
  }
  EXPECT_FALSE(once.find("u1", a));
  once.keep("v", {73, 3, 8, b.data()});
  EXPECT_FALSE(once.find("v", a));
  once.clear();  // a new request tries again
  once.keep("v", {73, 3, 8, b.data()});
  EXPECT_TRUE(once.find("v", a));
  once.release();
  EXPECT_FALSE(once.find("v", a));
  once.keep("v", {73, 3, 8, b.data()});
  EXPECT_TRUE(once.find("v", a));
}
