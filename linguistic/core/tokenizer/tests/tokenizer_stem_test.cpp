// Candidate lookup of the CJK segmenters: the base page of each script, a
// session left as it was on every path, and a lookup in a dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codepage.h"
#include "session.h"
#include "test_session.h"
#include "tok_stem.h"

using namespace yvd;

TEST(LookupStem, BasePages) {
  struct Case {
    uint32_t ccsid;
    bool ucs2;
    uint32_t group, base;
  } cases[] = {{930, false, 0, 942},  {932, false, 0, 942},   {939, false, 0, 942},  {943, false, 0, 942},
               {1390, false, 0, 942}, {1399, false, 0, 942},  {937, false, 0, 950},  {948, false, 0, 950},
               {1370, false, 0, 950}, {1371, false, 0, 950},  {944, false, 0, 933},  {949, false, 0, 933},
               {1363, false, 0, 933}, {935, false, 0, 1381},  {1386, false, 0, 1381}, {1388, false, 0, 1381},
               {13488, true, 8, 1381}, {13488, true, 9, 950}, {13488, true, 10, 942}, {13488, true, 11, 933},
               {13488, true, 2, 13488}, {850, false, 0, 850}, {942, false, 0, 942}};
  for (const Case& c : cases) EXPECT_EQ(tokStemBasePage(c.ccsid, c.ucs2, c.group), c.base) << c.ccsid;
}

TEST(LookupStem, SessionIsLeftAsItWas) {
  const std::string text = "\xb0\xa1\xb0\xa2";
  for (uint32_t ccsid : {935u, 1386u, 1388u, 942u, 850u}) {
    TestSession ts;
    YvdSession& s = *findSession(ts.rq.handle);
    if (cpActivate(s, ccsid) != 73) continue;
    const auto table = s.codePage->toInternal;
    const uint16_t mode = s.engine->area.mode, caseFlags = s.engine->area.caseFlags;
    uint32_t count = 99;
    const FoundWord* hits = reinterpret_cast<const FoundWord*>(&count);
    // Slot 1 holds no dictionary, slot 0 is none.
    for (uint8_t slot : {1, 0}) {
      int rc = YvdTokLookupStem(s, slot, reinterpret_cast<const uint8_t*>(text.data()), 4, &count, &hits);
      EXPECT_NE(rc, 73) << ccsid;
      EXPECT_NE(rc, 109) << ccsid;  // the base page exists, 1381 included
      EXPECT_EQ(count, 0u);
      EXPECT_EQ(hits, nullptr);
      EXPECT_EQ(s.codePage->ccsid, ccsid);
      EXPECT_EQ(s.codePage->toInternal, table) << ccsid;
      EXPECT_EQ(s.engine->area.mode, mode);
      EXPECT_EQ(s.engine->area.caseFlags, caseFlags);
    }
  }
}

// The codes a run reads ahead are the converter's reading of each
// character's two bytes: every lead byte with trail bytes across their
// range, and single bytes, on each double-byte base page.
TEST(LookupStem, TheCodesReadAheadAreTheConvertersReading) {
  std::string text;
  for (int lead = 0; lead < 256; ++lead)
    for (int trail : {0x00, 0x20, 0x40, 0x5A, 0x7F, 0x80, 0xA1, 0xC9, 0xFE, 0xFF}) {
      text += char(lead);
      text += char(trail);
    }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint16_t chars = uint16_t(text.size() / 2);
  int checked = 0;
  for (uint32_t ccsid : {942u, 950u, 933u, 1381u}) {
    TestSession ts;
    YvdSession& s = *findSession(ts.rq.handle);
    if (cpActivate(s, ccsid) != 73) continue;
    const WideConverter* wide = s.codePage->converter.get();
    ASSERT_NE(wide, nullptr) << ccsid;
    if (wide->mixed()) continue;
    TokStemRun run(s, bytes, chars);
    int wideChars = 0;
    for (uint16_t i = 0; i < chars; ++i) {
      CharUnit unit;
      const uint16_t want = wide->decode(bytes + 2 * i, 2, false, &unit, 1) == 1 && unit.wide ? unit.dbcs : 0;
      uint16_t got = 0xFFFF;
      ASSERT_TRUE(run.codeAt(i, got)) << ccsid;
      ASSERT_EQ(got, want) << ccsid << " at " << i;
      wideChars += want != 0;
    }
    EXPECT_GT(wideChars, 100) << ccsid;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(LookupStem, Ucs2OfSimplifiedChineseGoesThrough1381) {
  TestSession ts;
  YvdSession& s = *findSession(ts.rq.handle);
  s.tokenizerLanguage = 4029;
  ASSERT_EQ(cpActivate(s, kCcsidUcs2), 73);
  uint32_t count = 0;
  const FoundWord* hits = nullptr;
  const uint8_t text[] = {0x55, 0x4A};
  EXPECT_NE(YvdTokLookupStem(s, 1, text, 2, &count, &hits), 109);
  EXPECT_EQ(s.codePage->ccsid, kCcsidUcs2);
  EXPECT_GE(cpFindDescriptor(s, 1381), 0);
  EXPECT_EQ(s.codePages[cpFindDescriptor(s, 1381)].ccsid, 1381u);
}

TEST(LookupStem, FindsAWordOfAMainDictionary) {
  const char* sys = std::getenv("LL_SYS_DIR");
  if (!sys) GTEST_SKIP() << "LL_SYS_DIR not set";
  TestSession ts;
  ASSERT_EQ(NlpSetSearchPath(ts.rq.handle, sys), 73);
  std::vector<uint8_t> buffer(4096);
  ts.rq.dictName = "us.dic";
  ts.rq.dataBuffer = buffer.data();
  ts.rq.dataLength = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(ts.call(NLP_OPEN_DICT), 73);
  const uint8_t slot = buffer[0];
  YvdSession& s = *findSession(ts.rq.handle);
  uint32_t count = 0;
  const FoundWord* hits = nullptr;
  // The bytes reach the engine as internal codes: "house" is 08 0F 15 13 05.
  const std::string house = "\x08\x0f\x15\x13\x05", none = "\x08\x18\x11\x1a\x16";
  EXPECT_EQ(YvdTokLookupStem(s, slot, reinterpret_cast<const uint8_t*>(house.data()), 5, &count, &hits), 73);
  ASSERT_NE(hits, nullptr);
  ASSERT_GT(count, 0u);
  // "house" itself is a hit; a main dictionary's lengths are halved (two key letters a character).
  bool whole = false;
  for (uint32_t i = 0; i < count; ++i) whole = whole || hits[i].length == 5 / 2;
  EXPECT_TRUE(whole);
  EXPECT_EQ(YvdTokLookupStem(s, slot, reinterpret_cast<const uint8_t*>(none.data()), 5, &count, &hits), 87);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(s.codePage->ccsid, 850u);
}

// A word prepared from the dictionary codes of its characters, read before,
// is the word the preparation makes of the text itself; where the entry goes
// on in the next one, or is too long for a word, the text itself is read.
TEST(LookupStem, AWordPreparedFromItsCodesIsTheWordOfItsText) {
  TestSession ts;
  YvdSession& s = *findSession(ts.rq.handle);
  ASSERT_EQ(cpActivate(s, 942), 73);
  YvdEngineState& e = *s.engine;
  const WideConverter* wide = s.codePage->converter.get();
  ASSERT_NE(wide, nullptr);
  // Shift-JIS: 学 8A77, 校 8D5A, に 82C9, ア 8341.
  const std::string one = "\x8a\x77", word = "\x8a\x77\x8d\x5a\x82\xc9\x83\x41";
  std::string longest, tooLong;
  for (int i = 0; i < 32; ++i) longest += "\x8d\x5a";
  tooLong = longest + one;
  struct Case {
    std::string first, second;  // the second entry, when the first goes on in it
  } cases[] = {{one, ""}, {word, ""}, {longest, ""}, {tooLong, ""}, {word, one}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first.size() << " + " << c.second.size() << " bytes");
    std::vector<uint16_t> codes;
    for (size_t i = 0; i + 1 < c.first.size(); i += 2) {
      CharUnit unit;
      ASSERT_EQ(wide->decode(reinterpret_cast<const uint8_t*>(c.first.data()) + i, 2, false, &unit, 1), 1);
      ASSERT_TRUE(unit.wide && unit.dbcs);
      codes.push_back(unit.dbcs);
    }
    // The prepared word and the fields the preparation sets; -1 for a word refused.
    auto prepare = [&](bool fromCodes) {
      const uint8_t slot = 1;
      YvdWrdBindState(e, 8, nullptr, 0, s.slots.data(), 1, &slot, 0);
      YvdWordRef entries[2] = {};
      entries[0].text = reinterpret_cast<const uint8_t*>(c.first.data());
      entries[0].length = uint16_t(c.first.size());
      entries[1].text = reinterpret_cast<const uint8_t*>(c.second.data());
      entries[1].length = uint16_t(c.second.size());
      if (!c.second.empty()) entries[0].join = 0x88;
      e.wordList = entries;
      e.wordCount = c.second.empty() ? 1 : 2;
      YvdWordArea& a = e.area;
      // Left over from an earlier word: the preparation clears them.
      a.breakCount = 3;
      a.caseFlags = kCaseLower | kCaseDigit;
      a.cutCount = 2;
      a.status = kHitHyphen | kHitFound;
      a.dbcsWord = false;
      cpEngineView(s, e.cp);
      std::vector<int> got;
      try {
        got.push_back(fromCodes ? YvdWrdPrepareDbcsCodes(e, codes.data(), int(codes.size())) : YvdWrdPrepareWord(e));
      } catch (const EngineTrap& trap) {
        return std::vector<int>{-1, trap.status};
      }
      got.insert(got.end(), a.word, a.word + a.length + 1);
      got.insert(got.end(), a.lower, a.lower + a.length + 1);
      for (int v : {a.length, a.breakCount, int(a.caseFlags), int(a.status), a.entryIndex, int(a.joinFlags),
                    int(a.dbcsWord), a.cutCount, int(a.third[a.length])})
        got.push_back(v);
      return got;
    };
    const std::vector<int> fromText = prepare(false);
    EXPECT_EQ(prepare(true), fromText);
    if (c.first.size() > 64) {
      EXPECT_EQ(fromText, (std::vector<int>{-1, kStNotWord}));
    }
  }
}
