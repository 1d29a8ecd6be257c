// An Arabic dictionary through the request entry, in the Windows Arabic
// code page (words converted from UTF-8 by iconv): code 9 loads its tables,
// code 1 checks, code 2 takes the module's candidates, code 17 writes the
// readings as a form list.
#include <gtest/gtest.h>

#include "ara_fixture.h"
#include "mod_session.h"

using modtest::ModSession;

namespace {

std::string cp1256(const std::string& utf8) { return encoded("CP1256", utf8); }

dictwriter::Bytes arabicDic(dictwriter::Bytes section = modtest::arabicSection()) {
  return modtest::morphologyDictionary(18, std::move(section));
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
    for (const auto& c : cases) words.push_back(encoded(p.charset, c.word));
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

// Code 17 for a word given in UTF-8; its form list holds an Arabic
// reading's value most significant byte first.
struct Expand : Arabic {
  uint16_t expand(const std::string& utf8) { return ModSession::expand(cp1256(utf8)); }
  std::vector<modtest::FormEntry> list(std::string& word) {
    std::vector<modtest::FormEntry> l;
    EXPECT_TRUE(modtest::parseFormList(buffer, rq.bytesUsed, true, word, l));
    for (const auto& e : l) EXPECT_EQ(e.reserved, 0u);
    return l;
  }
};

TEST(ArabicEntry, Code17WritesTheReadings) {
  Expand m;
  m.put("ar.dic", arabicDic());
  ASSERT_EQ(m.open("ar.dic"), 73);
  ASSERT_EQ(m.expand("الكتاب"), 73);
  EXPECT_EQ(m.rq.answerSlot, 1);
  std::string word;
  auto l = m.list(word);
  EXPECT_EQ(word, m.words.texts[0]);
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
  l = m.list(word);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].category, 1);
  EXPECT_EQ(l[0].id, 101u);
  // Bits 0, 4 and 12 of A at 31, 27 and 19; its feature code 3 at 8-9; flag 1 at 3.
  EXPECT_EQ(l[0].values, std::vector<uint32_t>{0x88080308u});
  // A particle: kind 4 (category 5), no stem form.
  ASSERT_EQ(m.expand("بي"), 73);
  l = m.list(word);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].category, 5);
  EXPECT_EQ(l[0].forms, std::vector<std::string>{""});
  EXPECT_EQ(l[0].values, std::vector<uint32_t>{1u << 15});
  EXPECT_EQ(m.expand("بكتاب"), 87);
  // A buffer too small for the list.
  m.words.put(m.rq, {cp1256("كتب")}, {1}, m.buffer, 8);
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
