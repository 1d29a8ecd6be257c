// Code 26 (word classes) through the request entry, over a word list and
// over raw text that the tokenizer cuts first. The dictionary is written by
// the project's writer without classes; its word-class section is added by
// hand below, so that the reader is held to bytes the writer did not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "test_session.h"

namespace {

constexpr int kBlock = 128;

// Words are numbered from 1 in their sorted order: alpha 1 ... echo 5.
const std::vector<std::string> kWords = {"alpha", "bravo", "charlie", "delta", "echo"};

// A dictionary with sub-kind bit 0x02 and a word-class section of one
// index block and one code block after it:
//   index  u16 1 (blocks), 6 zero bytes, u24 1 (first word number)
//   codes  nibbles 2 | 1 | 0 1 3 5 | 7 | 4
//          alpha code 2 (class byte 3), bravo code 1 (class byte 0),
//          charlie two readings 3 and 5 (count 1), delta 7, echo 4.
std::string writeClassDic(const TempDir& d, bool withClasses) {
  dictwriter::DictDescription desc;
  desc.blockSize = kBlock;
  desc.subKind = withClasses ? 0x02 : 0;
  for (const auto& w : kWords) desc.words.push_back({dictwriter::toInternal(w), {}});
  auto bytes = dictwriter::writeDictionary(desc);
  if (withClasses) {
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, 0);
    const size_t first = bytes.size() / kBlock;
    std::vector<uint8_t> index(kBlock, 0), codes(kBlock, 0);
    index[1] = 1;                   // one code block
    index[10] = 1;                  // its first word number, u24 at 8
    const uint8_t nibbles[] = {0x21, 0x01, 0x35, 0x74};
    std::copy(std::begin(nibbles), std::end(nibbles), codes.begin());
    bytes.insert(bytes.end(), index.begin(), index.end());
    bytes.insert(bytes.end(), codes.begin(), codes.end());
    // Header bytes 62-65: section F's first block and block count.
    bytes[62] = uint8_t(first >> 8);
    bytes[63] = uint8_t(first);
    bytes[64] = 0;
    bytes[65] = 1;
  }
  return d.file(withClasses ? "classes.dic" : "plain.dic", std::string(bytes.begin(), bytes.end()));
}

struct Classes : TestSession {
  uint8_t buffer[4096] = {};
  std::vector<NlpWordEntry> entries;
  std::vector<std::string> texts;

  uint8_t open(const std::string& path) {
    rq.dictName = path.c_str();
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    EXPECT_EQ(call(NLP_OPEN_DICT), 73) << path;
    rq.dictName = nullptr;
    return buffer[0];
  }
  void list(const std::vector<std::string>& words, uint8_t kind = 1) {
    texts = words;
    entries.assign(words.size(), NlpWordEntry{});
    for (size_t i = 0; i < words.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = uint16_t(texts[i].size());
      entries[i].processed = kind;
    }
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
  }
  uint16_t classify(uint8_t mode) {
    rq.listMode = mode;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    return call(26);
  }
};

TEST(WordClasses, ClassBytesOfAWordList) {
  TempDir d;
  Classes c;
  const uint8_t slot = c.open(writeClassDic(d, true));
  c.rq.slotCount = 1;
  c.rq.slotList[0] = slot;
  c.list({"alpha", "bravo", "Charlie", "delta", "echo", "foxtrot"});
  ASSERT_EQ(c.classify(1), 73);
  struct Expect {
    uint16_t rc;
    uint8_t cls;
  } expect[] = {{73, 3}, {62, 0}, {73, 4}, {73, 8}, {73, 5}, {87, 0}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c.entries[i].result, expect[i].rc) << c.texts[i];
    EXPECT_EQ(c.entries[i].resultByte, expect[i].cls) << c.texts[i];
    EXPECT_EQ(c.entries[i].processed, 1);
  }
  // The request answers 73 once a listed dictionary has classes.
  c.list({"foxtrot"});
  EXPECT_EQ(c.classify(1), 73);
  EXPECT_EQ(c.entries[0].result, 87);
}

// A word broken by a line-end hyphen (0x80 with 0x20) is tried once more
// joined; every piece takes the joined word's class.
TEST(WordClasses, AWordBrokenAtALineEndIsJoined) {
  TempDir d;
  Classes c;
  const uint8_t slot = c.open(writeClassDic(d, true));
  c.rq.slotCount = 1;
  c.rq.slotList[0] = slot;
  c.list({"del", "ta", "echo", "fox", "trot", "al", "pha"});
  c.entries[0].joining = 0xA0;
  c.entries[3].joining = 0xA0;
  c.entries[5].joining = 0x80;  // joined without a hyphen: a word as it stands
  ASSERT_EQ(c.classify(1), 73);
  struct Expect {
    uint16_t rc;
    uint8_t cls;
  } expect[] = {{73, 8}, {73, 8}, {73, 5}, {87, 0}, {87, 0}, {73, 3}, {73, 3}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(c.entries[i].result, expect[i].rc) << c.texts[i];
    EXPECT_EQ(c.entries[i].resultByte, expect[i].cls) << c.texts[i];
  }
  EXPECT_EQ(c.entries[0].joining, 0xA0);  // the caller's flags come back
}

TEST(WordClasses, RawTextIsCutThenChecked) {
  TempDir d;
  Classes c;
  const uint8_t slot = c.open(writeClassDic(d, true));
  c.rq.slotCount = 1;
  c.rq.slotList[0] = slot;
  const std::string text = "alpha, delta echo.";
  c.list({text});
  ASSERT_EQ(c.classify(0), 73);
  ASSERT_EQ(c.rq.itemCount, 3u);
  const auto* out = reinterpret_cast<const NlpWordEntry*>(c.buffer);
  EXPECT_EQ(std::string(out[0].word, out[0].length), "alpha");
  EXPECT_EQ(out[0].resultByte, 3);
  EXPECT_EQ(out[1].resultByte, 8);
  EXPECT_EQ(out[2].resultByte, 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i].result, 73);
}

TEST(WordClasses, DictionariesWithoutClasses) {
  TempDir d;
  Classes c;
  const uint8_t plain = c.open(writeClassDic(d, false));
  c.rq.slotCount = 1;
  c.rq.slotList[0] = plain;
  c.list({"alpha"});
  EXPECT_EQ(c.classify(1), 65);  // no listed dictionary has classes
  EXPECT_EQ(c.entries[0].result, 65);
  // Slot checks come first.
  c.rq.slotList[0] = 9;
  EXPECT_EQ(c.classify(1), 11);
  c.rq.slotCount = 0;
  EXPECT_EQ(c.classify(1), 12);
  c.rq.slotCount = 1;
  c.rq.slotList[0] = plain;
  c.rq.wordCount = 0;
  EXPECT_EQ(c.classify(1), 13);
  c.list({"alpha"});
  EXPECT_EQ(c.classify(2), 14);
}

}  // namespace
