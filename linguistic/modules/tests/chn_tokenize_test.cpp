// The Chinese tokenizer through the request entry (code 259, language
// 4029, code page 1381): runs of double-byte words cut by the Chinese
// dictionary module, or, without one, from the words the listed
// dictionaries know.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "chn_fixture.h"
#include "dictwriter.h"
#include "mod_session.h"
#include "temp_dir.h"
#include "tokenizer_fixture.h"

using modtest::gb;

namespace {

// A main dictionary keeps a double-byte word as a key of two letters a byte.
dictwriter::Bytes spelledKey(const std::string& word) {
  dictwriter::Bytes key;
  for (unsigned char b : word) {
    key.push_back(uint8_t((b >> 4) + 1));
    key.push_back(uint8_t((b & 15) + 1));
  }
  if (key.size() >= 2) std::swap(key[0], key[1]);
  return key;
}

// A Chinese main dictionary of these words, without module data.
dictwriter::Bytes wordDictionary(const std::vector<std::string>& utf8) {
  dictwriter::DictDescription desc;
  desc.language = 28;
  std::vector<dictwriter::Bytes> keys;
  for (const auto& w : utf8) keys.push_back(spelledKey(gb(w)));
  std::sort(keys.begin(), keys.end());
  for (auto& k : keys) desc.words.push_back({k, {}, {}});
  return dictwriter::writeDictionary(desc);
}

struct ChineseTokens : TokenizerSession {
  TempDir dir;
  ChineseTokens() { NlpSetSearchPath(handle(), dir.path.string().c_str()); }
  ~ChineseTokens() {
    for (uint8_t n = 1; n <= 20; ++n) {
      ts.rq.slotCount = 1;
      ts.rq.slotList[0] = n;
      ts.call(NLP_CLOSE_DICT, 1381);
    }
  }
  // Opens a dictionary into the next slot and lists it for the requests.
  uint16_t open(const std::string& name, const dictwriter::Bytes& bytes) {
    dir.file(name, std::string(bytes.begin(), bytes.end()));
    uint8_t out[256] = {};
    ts.rq.dictName = name.c_str();
    ts.rq.dataBuffer = out;
    ts.rq.dataLength = sizeof out;
    const uint16_t rc = ts.call(NLP_OPEN_DICT, 1381);
    ts.rq.dictName = nullptr;
    if (rc == 73) listed.push_back(out[0]);
    return rc;
  }
  std::vector<uint8_t> listed;
  std::vector<std::string> words(const std::string& text) {
    texts.clear();
    list.clear();
    this->text(text);
    ts.rq.slotCount = uint16_t(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) ts.rq.slotList[i] = listed[i];
    EXPECT_EQ(run(259, 0, 4029, 1381), 45);
    return wordTokens();
  }
};

std::vector<std::string> gbs(std::initializer_list<const char*> words) {
  std::vector<std::string> out;
  for (const char* w : words) out.push_back(gb(w));
  return out;
}

TEST(ChineseTokenizer, TheModuleCutsRunsWhenADictionaryIsLoaded) {
  ChineseTokens t;
  ASSERT_EQ(t.open("zh.dic", modtest::dictionary(28, {"zebra"},
                                                  dictwriter::writeCdbSection(modtest::simplified()))),
            73);
  EXPECT_EQ(t.words(gb("我们是学生")), gbs({"我们", "是", "学生"}));
  EXPECT_EQ(t.words(gb("北京大学的中国人")), gbs({"北京大学", "的", "中国人"}));
  // A blank ends a run; each run is cut by itself.
  EXPECT_EQ(t.words(gb("中国 人民")), gbs({"中国", "人民"}));
}

TEST(ChineseTokenizer, WithoutTheModuleTheListedDictionariesGiveCandidates) {
  ChineseTokens t;
  ASSERT_EQ(t.open("words.dic", wordDictionary({"北京", "大学", "北京大学", "学生", "生的", "的学", "我们"})), 73);
  struct Case {
    const char* text;
    std::vector<const char*> words;
  } cases[] = {
      {"北京大学", {"北京大学"}},     // longer than 5 bytes: chosen at once
      {"我们学生", {"我们", "学生"}},
      {"猫狗鸟", {"猫", "狗", "鸟"}},  // nothing known: one-character words
      {"第三十个", {"第三十", "个"}},  // a numeral
      {"学生的", {"学生", "的"}},
      {"的学生", {"的", "学生"}},      // the tie goes to 的 standing alone
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const char* w : c.words) want.push_back(gb(w));
    EXPECT_EQ(t.words(gb(c.text)), want) << c.text;
  }
}

// A Chinese main dictionary with readings: "TAG word" lines, where a tag's
// last character (a digit) is the word's grade.
dictwriter::Bytes gradedDictionary(const std::string& families) {
  std::istringstream in("language 28\nsubkind 32\ndbcs GB2312\nblocksize 256\n"
                        "[categories]\nN2 2\nN9 2\nV9 1\n[families]\n" +
                        families);
  return dictwriter::writeDictionary(dictwriter::parseDescription(in));
}

// 研究生 reads as 研究 + 生 or 研 + 究生: the same score, the same sum of
// squares, no character of the single-character list. The first slot's
// grades decide; a tie of grades or a first slot without readings leaves
// the first combination (the longest first word).
TEST(ChineseTokenizer, TheFirstSlotsGradesDecideATie) {
  struct Case {
    const char* families;
    std::vector<const char*> words;
  } cases[] = {
      {"N2 研究\nN9 研\nN2 究生\n", {"研", "究生"}},      // 研 grades 9, 研究 2
      {"N9 研究\nN2 研\nN2 究生\n", {"研究", "生"}},
      {"N2 研究\nN2 究生\n", {"研究", "生"}},             // 研 unknown: grade 0
      {"N9 研究\nN2 研究\nV9 研\nN2 究生\n", {"研究", "生"}},  // equal grades: the first
  };
  for (const Case& c : cases) {
    ChineseTokens t;
    ASSERT_EQ(t.open("graded.dic", gradedDictionary(c.families)), 73) << c.families;
    std::vector<std::string> want;
    for (const char* w : c.words) want.push_back(gb(w));
    EXPECT_EQ(t.words(gb("研究生")), want) << c.families;
  }
  // Slot 1 holds no readings: the words come from the second, unranked.
  ChineseTokens t;
  ASSERT_EQ(t.open("words.dic", wordDictionary({"北京"})), 73);
  ASSERT_EQ(t.open("graded.dic", gradedDictionary("N2 研究\nN9 研\nN2 究生\n")), 73);
  t.listed.erase(t.listed.begin());
  EXPECT_EQ(t.words(gb("研究生")), gbs({"研究", "生"}));
}

// A key holds at most nine characters, yet a longer run still finds the
// words at each of its offsets, up to the longest a key can hold.
TEST(ChineseTokenizer, WordsAreFoundAtTheStartOfRunsLongerThanAKey) {
  ChineseTokens t;
  ASSERT_EQ(t.open("words.dic", wordDictionary({"中国", "北京", "中国人民解放军总部", "中华人民共和国国务院"})), 73);
  struct Case {
    const char* text;
    std::vector<const char*> words;
  } cases[] = {
      {"中国在北京", {"中国", "在", "北京"}},                          // five characters
      {"中国人民在北京市", {"中国", "人", "民", "在", "北京", "市"}},  // eight
      {"中国人民解放军总部", {"中国人民解放军总部"}},                  // nine: a whole key
      {"中国人民解放军总部在北京", {"中国人民解放军总部", "在", "北京"}},
      {"北京中国人民解放军总部", {"北京", "中国人民解放军总部"}},
      // Ten characters: no key holds the word, its first two are found.
      {"中华人民共和国国务院", {"中", "华", "人", "民", "共", "和", "国", "国", "务", "院"}},
      {"北京中国人民解放军总部在北京北京北京北京北京北京北京北京北京北京北京北京北京北京北京中国",
       {"北京", "中国人民解放军总部", "在", "北京", "北京", "北京", "北京", "北京", "北京", "北京", "北京", "北京",
        "北京", "北京", "北京", "北京", "北京", "北京", "中国"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const char* w : c.words) want.push_back(gb(w));
    EXPECT_EQ(t.words(gb(c.text)), want) << c.text;
  }
}

TEST(ChineseTokenizer, OtherDictionaryWordsInsideATokenAreRecorded) {
  ChineseTokens t;
  ASSERT_EQ(t.open("words.dic", wordDictionary({"北京", "大学", "北京大学"})), 73);
  ASSERT_EQ(t.words(gb("北京大学")), gbs({"北京大学"}));
  const uint16_t token = t.findWord(gb("北京大学"));
  ASSERT_NE(token, 0);
  std::vector<long> values;
  uint16_t p = 0;
  for (int rc = NlpGetFirstProperty(t.handle(), token, 12350, &p); rc == 73 && p;
       rc = NlpGetNextProperty(t.handle(), p, 12350, &p)) {
    uint16_t key = 0;
    uint32_t v = 0;
    NlpGetPval(t.handle(), p, &key, &v);
    values.push_back(long(v));
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<long>{4L << 16 | 0, 4L << 16 | 4}));
}

}  // namespace

namespace {

TEST(ChineseTokenizer, ASurrogatePairStaysOneTokenInUcs2) {
  TokenizerSession t;
  // 中, U+20001 (D840 DC01), 国 in UTF-16BE.
  const std::string text = modtest::convert("中\xF0\xA0\x80\x81国", "UTF-16BE");
  ASSERT_EQ(text.size(), 8u);
  t.text(text);
  ASSERT_EQ(t.run(259, 0, 4029, 13488), 45);
  const auto words = t.wordTokens();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], text.substr(0, 2));
  EXPECT_EQ(words[1], text.substr(2, 4));
  EXPECT_EQ(words[2], text.substr(6, 2));
}

}  // namespace

namespace {

TEST(ChineseWordList, PiecesAreCutByTheOpenSubDictionary) {
  ChineseTokens t;
  ASSERT_EQ(t.open("zh.dic", modtest::dictionary(28, {"zebra"},
                                                  dictwriter::writeCdbSection(modtest::simplified()))),
            73);
  t.text(gb("我们是学生猫"));
  ASSERT_EQ(t.run(256, 0, 4029, 1381), 73);
  EXPECT_EQ(t.TokenizerSession::words(), gbs({"我们", "是", "学生", "猫"}));
  EXPECT_EQ(t.entry(0).result, 0);
  EXPECT_EQ(t.entry(2).result, 0);
  EXPECT_EQ(t.entry(3).result, 87);  // not known to the dictionary
}

}  // namespace

namespace {

TEST(ChineseTokenizer, TraditionalTextUsesTheBig5Tables) {
  ChineseTokens t;
  // Words of a traditional main dictionary are keys of their Big5 bytes.
  dictwriter::DictDescription desc;
  desc.language = 29;
  std::vector<dictwriter::Bytes> keys;
  for (const char* w : {"學生", "北京"}) keys.push_back(spelledKey(modtest::big5(w)));
  std::sort(keys.begin(), keys.end());
  for (auto& k : keys) desc.words.push_back({k, {}, {}});
  const auto bytes = dictwriter::writeDictionary(desc);
  t.dir.file("tw.dic", std::string(bytes.begin(), bytes.end()));
  uint8_t out[256] = {};
  t.ts.rq.dictName = "tw.dic";
  t.ts.rq.dataBuffer = out;
  t.ts.rq.dataLength = sizeof out;
  ASSERT_EQ(t.ts.call(NLP_OPEN_DICT, 950), 73);
  t.ts.rq.dictName = nullptr;
  t.text(modtest::big5("第三十個學生"));
  t.ts.rq.slotCount = 1;
  t.ts.rq.slotList[0] = out[0];
  ASSERT_EQ(t.run(259, 0, 4030, 950), 45);
  std::vector<std::string> want;
  for (const char* w : {"第三十", "個", "學生"}) want.push_back(modtest::big5(w));
  EXPECT_EQ(t.wordTokens(), want);
}

}  // namespace
