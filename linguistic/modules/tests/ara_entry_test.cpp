// An Arabic dictionary through the request entry, in the Windows Arabic
// code page (words converted from UTF-8 by iconv): code 9 loads its tables,
// code 1 checks, code 2 takes the module's candidates, code 17 writes the
// readings as a form list.
#include <gtest/gtest.h>

#include "ara_fixture.h"
#include "mod_session.h"

using modtest::ModSession;

namespace {

std::string cp1256(const std::string& utf8) { return modtest::encoded("CP1256", utf8); }

dictwriter::Bytes arabicDic(dictwriter::Bytes section = modtest::arabicSection()) {
  dictwriter::DictDescription desc;
  desc.language = 18;
  desc.subKind = 0x20;  // with morphology
  desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
  desc.moduleData = std::move(section);
  return dictwriter::writeDictionary(desc);
}

struct Arabic : ModSession {
  Arabic() { page = 1256; }
};

TEST(ArabicEntry, ChecksWords) {
  Arabic m;
  m.put("ar.dic", arabicDic());
  ASSERT_EQ(m.open("ar.dic"), 73);
  m.slots({1});
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {
      {"كتب", 73},     {"وكتب", 73},   {"كتبت", 73},   {"كتاب", 73},  {"الكتاب", 73},
      {"بكتاب", 87},  {"مدرسة", 73},  {"للغة", 73},   {"فلللغة", 87}, {"بي", 73},
      {"كبت", 87},    {"امر", 73},    {"أمر", 73},    {"مدرسه", 73},
  };
  std::vector<std::string> words;
  for (const auto& c : cases) words.push_back(cp1256(c.word));
  auto got = m.verify(words);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], cases[i].rc) << cases[i].word;
}

// Vowel marks and tatweel stay in the word and the module reads past them,
// in a Windows, an ISO and a UCS-2 session alike; they still count towards
// the module's twelve characters.
TEST(ArabicEntry, VowelMarksAndTatweelReadAsTheBareWord) {
  struct Case {
    const char* word;
    uint16_t rc;
  } cases[] = {
      {"كَتَبَ", 73},          {"كـتـب", 73},           {"الْكِتَابُ", 73},  {"مَدْرَسَةٌ", 73},
      {"كَبَتَ", 87},          {"بِكِتَابٍ", 87},
      {"اَلْكِتَـابُ", 73},    // twelve characters
      {"اَلْكِتَـابُـ", 87},   // thirteen
  };
  const struct Page {
    uint16_t ccsid;
    const char* charset;
  } pages[] = {{1256, "CP1256"}, {1089, "ISO-8859-6"}, {13488, "UTF-16BE"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.ccsid);
    Arabic m;
    m.page = p.ccsid;
    m.rq.languageId = 2511;
    m.put("ar.dic", arabicDic());
    ASSERT_EQ(m.open("ar.dic"), 73);
    m.slots({1});
    std::vector<std::string> words;
    for (const auto& c : cases) words.push_back(modtest::encoded(p.charset, c.word));
    auto got = m.verify(words);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got[i], cases[i].rc) << cases[i].word;
  }
}

TEST(ArabicEntry, TheSpellingAidTakesTheModulesCandidates) {
  Arabic m;
  m.put("ar.dic", arabicDic());
  ASSERT_EQ(m.open("ar.dic"), 73);
  m.slots({1});
  auto s = m.suggest(cp1256("كبت"));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], cp1256("كتب"));
  s = m.suggest(cp1256("كةاب"));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], cp1256("كتاب"));
  // Qaf for teh is found only by the extended substitutions, which the
  // core always asks for.
  s = m.suggest(cp1256("كقاب"));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], cp1256("كتاب"));
}

// u8 L, the word, u8 N; per entry 7 tag bytes, the category, u16 0, u16
// identifier (little-endian), u8 F, F counted forms, u8 n, n 32-bit values
// (an Arabic reading's value is written most significant byte first).
struct Entry {
  std::string tag;
  uint8_t category = 0;
  unsigned id = 0;
  std::vector<std::string> forms;
  std::vector<uint32_t> values;
};

std::vector<Entry> parse(const uint8_t* b, size_t used, std::string& word) {
  std::vector<Entry> out;
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return {};
  word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return {};
  const int n = b[at - 1];
  for (int i = 0; i < n; ++i) {
    Entry e;
    if (!take(13)) return {};
    const uint8_t* h = b + at - 13;
    e.tag.assign(reinterpret_cast<const char*>(h), 7);
    e.category = h[7];
    EXPECT_EQ(h[8] | h[9], 0);
    e.id = unsigned(h[10] | h[11] << 8);
    for (int f = 0; f < h[12]; ++f) {
      if (!take(1)) return {};
      const size_t len = b[at - 1];
      if (!take(len)) return {};
      e.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1)) return {};
    for (int v = b[at - 1]; v > 0; --v) {
      if (!take(4)) return {};
      e.values.push_back(uint32_t(b[at - 4]) << 24 | uint32_t(b[at - 3]) << 16 | uint32_t(b[at - 2]) << 8 |
                         uint32_t(b[at - 1]));
    }
    out.push_back(e);
  }
  EXPECT_EQ(at, used);
  return out;
}

struct Expand : Arabic {
  NlpWordEntry entry{};
  std::string text;
  uint16_t expand(const std::string& utf8) {
    text = cp1256(utf8);
    entry = NlpWordEntry{};
    entry.word = text.data();
    entry.length = uint16_t(text.size());
    rq.wordList = &entry;
    rq.wordCount = 1;
    slots({1});
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    return call(17, page);
  }
};

TEST(ArabicEntry, Code17WritesTheReadings) {
  Expand m;
  m.put("ar.dic", arabicDic());
  ASSERT_EQ(m.open("ar.dic"), 73);
  ASSERT_EQ(m.expand("الكتاب"), 73);
  EXPECT_EQ(m.rq.answerSlot, 1);
  std::string word;
  auto l = parse(m.buffer, m.rq.bytesUsed, word);
  EXPECT_EQ(word, m.text);
  ASSERT_EQ(l.size(), 2u);  // two stem records of one text
  for (const auto& e : l) {
    EXPECT_EQ(e.tag, std::string(7, '\0'));
    EXPECT_EQ(e.category, 2);  // a noun
    EXPECT_EQ(e.forms, std::vector<std::string>{cp1256("كتاب")});
    // Word A 0x81480 (bits 7, 10, 12 and the kind), word B 5: bits 24, 21
    // and 19 of the value.
    EXPECT_EQ(e.values, std::vector<uint32_t>{0x01280000u});
  }
  EXPECT_NE(l[0].id, l[1].id);
  // A verb: word A 0x03041011, word B 0x1000.
  ASSERT_EQ(m.expand("كتب"), 73);
  l = parse(m.buffer, m.rq.bytesUsed, word);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].category, 1);
  EXPECT_EQ(l[0].id, 101u);
  // Bits 0, 4 and 12 of A at 31, 27 and 19; its feature code 3 at 8-9; flag 1 at 3.
  EXPECT_EQ(l[0].values, std::vector<uint32_t>{0x88080308u});
  // A particle: kind 4 (category 5), no stem form.
  ASSERT_EQ(m.expand("بي"), 73);
  l = parse(m.buffer, m.rq.bytesUsed, word);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].category, 5);
  EXPECT_EQ(l[0].forms, std::vector<std::string>{""});
  EXPECT_EQ(l[0].values, std::vector<uint32_t>{1u << 15});
  EXPECT_EQ(m.expand("بكتاب"), 87);
  // A buffer too small for the list.
  m.text = cp1256("كتب");
  m.entry.word = m.text.data();
  m.entry.length = uint16_t(m.text.size());
  m.rq.dataLength = 8;
  EXPECT_NE(m.call(17, m.page), 73);
}

TEST(ArabicEntry, ADamagedSectionFreesItsSlot) {
  Arabic m;
  auto section = modtest::arabicSection();
  section[0] = 0xFF;  // the first verb row lies past its matrix
  section[1] = 0xFF;
  m.put("bad.dic", arabicDic(section));
  EXPECT_EQ(m.open("bad.dic"), 86);
  EXPECT_EQ(m.rq.errorLine, 1598u);
  m.put("good.dic", arabicDic());
  ASSERT_EQ(m.open("good.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);
  // Two dictionaries each with their own tables; closing one keeps the other.
  auto other = modtest::arabic();
  other.stems.resize(1);
  m.put("small.dic", arabicDic(dictwriter::writeAraSection(dictwriter::buildAraSection(other))));
  ASSERT_EQ(m.open("small.dic"), 73);
  EXPECT_EQ(m.buffer[0], 2);
  m.slots({2});
  EXPECT_EQ(m.verify({cp1256("كتاب")})[0], 87);
  EXPECT_EQ(m.close(1), 73);
  m.slots({2});
  EXPECT_EQ(m.verify({cp1256("الكتاب")})[0], 87);
  ASSERT_EQ(m.open("good.dic"), 73);
  m.slots({1});
  EXPECT_EQ(m.verify({cp1256("الكتاب")})[0], 73);
}

}  // namespace
