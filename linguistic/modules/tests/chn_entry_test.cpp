// A Chinese dictionary through the request entry: code 9 opens its
// sub-dictionary for the whole process, code 1 checks words by segmenting
// them, code 2 takes the module's candidates, code 10 closes it; code 17
// lists the word classes of the words the word segments into.
#include <gtest/gtest.h>

#include <vector>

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

// Code 17 over a sub-dictionary whose words carry word-class bytes (header
// flag 0x4: an extra block per word).
dictwriter::CdbDescription withClasses() {
  dictwriter::CdbDescription d;
  d.codeSet = 1;
  d.flags = 0x1 | 0x4;
  const std::vector<std::pair<const char*, dictwriter::Bytes>> words = {
      {"北京", {33}},  {"大学", {18}}, {"学习", {70, 0, 18}}, {"看", {73}},
      {"中国", {21}},  {"人", {200}},  {"我们", {}}};
  for (const auto& [w, classes] : words) {
    auto cw = modtest::cword(gb(w));
    cw.type = 3;
    cw.extra = classes;
    d.words.push_back(cw);
  }
  return d;
}

// A Chinese dictionary with the morphology flag, which code 17 asks for.
dictwriter::Bytes morphologyDic(const dictwriter::CdbDescription& d) {
  dictwriter::DictDescription desc;
  desc.language = 28;
  desc.subKind = 0x20;
  desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
  desc.moduleData = dictwriter::writeCdbSection(d);
  return dictwriter::writeDictionary(desc);
}

struct FormEntry {
  std::string tag;
  unsigned category, number, id;
  std::vector<std::string> forms;
  unsigned values;
};

// The form list as a reader that knows only its layout takes it apart.
std::vector<FormEntry> parseForms(const uint8_t* b, size_t used, std::string& word) {
  std::vector<FormEntry> out;
  size_t at = 0;
  auto take = [&](size_t n) {
    if (at + n > used) return false;
    at += n;
    return true;
  };
  if (!take(1) || !take(b[0])) return {};
  word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return {};
  for (int n = b[at - 1]; n > 0; --n) {
    if (!take(13)) return {};
    const uint8_t* h = b + at - 13;
    FormEntry e{std::string(reinterpret_cast<const char*>(h), 7), h[7], unsigned(h[8] | h[9] << 8),
                unsigned(h[10] | h[11] << 8), {}, 0};
    for (int f = h[12]; f > 0; --f) {
      if (!take(1)) return {};
      const size_t len = b[at - 1];
      if (!take(len)) return {};
      e.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1)) return {};
    e.values = b[at - 1];
    if (!take(4 * size_t(e.values))) return {};
    out.push_back(e);
  }
  EXPECT_EQ(at, used);
  return out;
}

// A tag name blank-padded to 7 bytes, in EBCDIC by iconv.
std::string ebcdicTag(const std::string& name) { return modtest::convert(name + std::string(7 - name.size(), ' '), "IBM037"); }

struct Expand : ChineseSession {
  NlpWordEntry entry{};
  std::string text;
  uint16_t expand(const std::string& encoded, uint32_t length = sizeof(ModSession::buffer)) {
    text = encoded;
    entry = NlpWordEntry{};
    entry.word = text.data();
    entry.length = uint16_t(text.size());
    rq.wordList = &entry;
    rq.wordCount = 1;
    slots({1});
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = length;
    rq.bytesUsed = 0;
    rq.answerSlot = 0;
    return call(17, page);
  }
};

TEST(ChineseEntry, Code17ListsTheWordClassesOfTheSegments) {
  Expand m;
  m.put("zh.dic", morphologyDic(withClasses()));
  ASSERT_EQ(m.open("zh.dic"), 73);
  struct Want {
    std::string tag;
    unsigned category, number, id;
  };
  const std::string blank(7, '\x40');
  const struct {
    const char* word;
    std::vector<Want> entries;
  } cases[] = {
      // One word of two classes; the zero class is skipped, the position
      // in the word's list is kept.
      {"学习", {{ebcdicTag("VV"), 1, 14, 1}, {ebcdicTag("NN"), 2, 1, 3}}},
      // Two words: an entry for each, each first in its own list.
      {"北京大学", {{ebcdicTag("NPN"), 2, 5, 1}, {ebcdicTag("NN"), 2, 1, 1}}},
      {"看", {{ebcdicTag("VTV"), 1, 16, 1}}},
      // A row the table gives as bytes rather than a name.
      {"中国", {{"\xE2\xD6\xC9\x45\x40\x40\x40", 6, 48, 1}}},
      // A class byte past the table reads as no class.
      {"人", {{blank, 255, 0, 1}}},
      // A known word without classes: the word alone.
      {"我们", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string w = gb(c.word);
    ASSERT_EQ(m.expand(w), 73);
    EXPECT_EQ(m.rq.answerSlot, 1);
    std::string word;
    const auto got = parseForms(m.buffer, m.rq.bytesUsed, word);
    EXPECT_EQ(word, w);
    ASSERT_EQ(got.size(), c.entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tag, c.entries[i].tag) << i;
      EXPECT_EQ(got[i].category, c.entries[i].category) << i;
      EXPECT_EQ(got[i].number, c.entries[i].number) << i;
      EXPECT_EQ(got[i].id, c.entries[i].id) << i;
      EXPECT_EQ(got[i].forms, std::vector<std::string>{w}) << i;  // the word itself is the one form
      EXPECT_EQ(got[i].values, 0u) << i;
    }
  }
  // A word with a character no dictionary word covers and no class is
  // unknown, with nothing written; with a class it lists that class.
  for (const char* unknown : {"猫", "我们猫"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(m.expand(gb(unknown)), 87);
    EXPECT_EQ(m.rq.bytesUsed, 0u);
    EXPECT_EQ(m.rq.answerSlot, 0);
  }
  ASSERT_EQ(m.expand(gb("看猫")), 73);
  std::string word;
  const auto got = parseForms(m.buffer, m.rq.bytesUsed, word);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, ebcdicTag("VTV"));

  // The buffer leaves no room for the list, or none at all.
  const std::string w = gb("学习");
  EXPECT_EQ(m.expand(w, 20), 76);
  EXPECT_EQ(m.rq.bytesUsed, 0u);
  EXPECT_EQ(m.rq.answerSlot, 0);
  EXPECT_EQ(m.expand(w, 0), 76);
  // Exactly enough: the word (1 + 4), the count, two entries of 13 + 5 + 1.
  EXPECT_EQ(m.expand(w, 44), 73);
  EXPECT_EQ(m.rq.bytesUsed, 44u);
}

TEST(ChineseEntry, Code17WithoutWordClassesFindsNothing) {
  Expand m;
  m.put("zh.dic", morphologyDic(modtest::simplified()));  // no extra blocks (header flag 0x4 clear)
  m.put("plain.dic", chineseDic(28));                       // no morphology flag
  ASSERT_EQ(m.open("zh.dic"), 73);
  EXPECT_EQ(m.expand(gb("北京大学")), 87);
  EXPECT_EQ(m.rq.bytesUsed, 0u);
  EXPECT_EQ(m.rq.answerSlot, 0);
  ASSERT_EQ(m.close(1), 73);
  ASSERT_EQ(m.open("plain.dic"), 73);
  EXPECT_EQ(m.expand(gb("北京大学")), 65);
  EXPECT_EQ(m.rq.bytesUsed, 0u);
  EXPECT_EQ(m.rq.answerSlot, 0);
}

}  // namespace
