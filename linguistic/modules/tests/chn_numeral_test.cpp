// Code 17 under a Chinese double-byte page without a Chinese module: a word
// made of numerals (the first may be the ordinal prefix) is reported with
// the tag NUMJ whether the dictionary holds it or not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chn_fixture.h"
#include "dictwriter.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

namespace {

using modtest::convert;

// A dictionary whose words are keys of the charset's double-byte codes.
std::string writeDictionary(const TempDir& d, const std::string& name, int language, const char* charset,
                            const std::vector<const char*>& words) {
  std::ostringstream text;
  text << "language " << language << "\nsubkind 32\ndbcs " << charset << "\nblocksize 256\n"
       << "[categories]\nNN 2\n[families]\n";
  for (const char* w : words) text << "NN " << w << "\n";
  std::istringstream in(text.str());
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return d.file(name, std::string(bytes.begin(), bytes.end()));
}

struct Entry {
  std::string tag;
  unsigned category, number, id;
  std::vector<std::string> forms;
};

// The form list as its layout alone gives it.
std::vector<Entry> parse(const uint8_t* b, size_t used, std::string& word) {
  std::vector<Entry> out;
  size_t at = 0;
  auto take = [&](size_t n) { return n <= used - at ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return {};
  word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return {};
  for (int n = b[at - 1]; n > 0; --n) {
    if (!take(13)) return {};
    const uint8_t* h = b + at - 13;
    Entry e{std::string(reinterpret_cast<const char*>(h), 7), h[7], unsigned(h[8] | h[9] << 8),
            unsigned(h[10] | h[11] << 8), {}};
    for (int f = h[12]; f > 0; --f) {
      if (!take(1)) return {};
      const size_t len = b[at - 1];
      if (!take(len)) return {};
      e.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1) || !take(4 * size_t(b[at - 1]))) return {};
    out.push_back(e);
  }
  EXPECT_EQ(at, used);
  return out;
}

// A tag in EBCDIC by iconv, zero-padded to 7 bytes.
std::string tag(const std::string& name) { return convert(name, "IBM037") + std::string(7 - name.size(), '\0'); }

struct Forms : TestSession {
  uint8_t buffer[4096] = {};
  uint16_t page;
  uint8_t slot = 0;
  RequestWords words;
  Forms(const std::string& path, uint16_t ccsid, uint16_t languageId) : page(ccsid) {
    rq.languageId = languageId;
    if (openDictionary(path, buffer, sizeof buffer, page) == 73) slot = buffer[0];
  }
  ~Forms() {
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    if (slot) call(NLP_CLOSE_DICT, page);
  }
  uint16_t expand(const std::string& encoded) {
    words.put(rq, {encoded}, {slot}, buffer, sizeof buffer);
    rq.answerSlot = 0;
    return call(17, page);
  }
};

struct Case {
  const char* word;
  uint16_t rc;
  std::vector<std::string> tags;  // of the entries, in order
};

void run(Forms& f, const char* charset, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string w = convert(c.word, charset);
    ASSERT_EQ(f.expand(w), c.rc);
    if (c.rc != 73) {
      EXPECT_EQ(f.rq.bytesUsed, 0u);
      continue;
    }
    std::string word;
    const auto got = parse(f.buffer, f.rq.bytesUsed, word);
    EXPECT_EQ(word, w);
    ASSERT_EQ(got.size(), c.tags.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tag, tag(c.tags[i])) << i;
      EXPECT_EQ(got[i].forms, std::vector<std::string>{w}) << i;
      if (c.tags[i] != "NUMJ") continue;
      EXPECT_EQ(got[i].category, 3u);
      EXPECT_EQ(got[i].number, 27u);
      EXPECT_EQ(got[i].id, 1u);
    }
    // Only a word the dictionary holds names its slot.
    EXPECT_EQ(f.rq.answerSlot, c.tags[0] == "NN" ? f.slot : 0);
  }
}

TEST(ChineseNumerals, SimplifiedPage) {
  TempDir d;
  Forms f(writeDictionary(d, "chs.dic", 28, "GB2312", {"三十", "学生"}), 1381, 4029);
  ASSERT_NE(f.slot, 0);
  run(f, "GB2312",
      {
          {"学生", 73, {"NN"}},
          {"三十", 73, {"NN", "NUMJ"}},     // in the dictionary and a numeral
          {"第三十", 73, {"NUMJ"}},         // the ordinal prefix leads
          {"两千零五", 73, {"NUMJ"}},
          {"叁佰", 73, {"NUMJ"}},           // the formal numerals
          {"三十第", 87, {}},               // the ordinal prefix only leads
          {"三十个", 87, {}},
          {"个", 87, {}},
      });
}

TEST(ChineseNumerals, TraditionalPage) {
  TempDir d;
  Forms f(writeDictionary(d, "cht.dic", 29, "BIG5", {"三十", "兩個"}), 950, 4030);
  ASSERT_NE(f.slot, 0);
  run(f, "BIG5",
      {
          {"兩萬", 73, {"NUMJ"}},   // numerals of the traditional table
          {"第十", 73, {"NUMJ"}},
          {"兩個", 73, {"NN"}},
          {"個", 87, {}},
      });
}

TEST(ChineseNumerals, Ucs2TakesTheTableOfItsLanguageGroup) {
  TempDir d;
  // Language 4029 gives UCS-2 the simplified group; the word is read as
  // the dictionary's GB2312 codes.
  Forms f(writeDictionary(d, "chs.dic", 28, "GB2312", {"三十", "学生"}), 13488, 4029);
  ASSERT_NE(f.slot, 0);
  const std::string w = convert("第二", "UTF-16BE");
  ASSERT_EQ(f.expand(w), 73);
  std::string word;
  const auto got = parse(f.buffer, f.rq.bytesUsed, word);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, tag("NUMJ"));
  EXPECT_EQ(f.expand(convert("学二", "UTF-16BE")), 87);
}

}  // namespace
