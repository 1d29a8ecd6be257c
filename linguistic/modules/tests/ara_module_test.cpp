// The Arabic module's own entries over module data the project's writer
// makes: loading and its refusals, the check, the analyses and their
// records, and the spelling aid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ara_fixture.h"
#include "arabic/ara_module.h"

namespace {

using namespace yvd::ara;
using dictwriter::Bytes;

struct Loaded {
  std::unique_ptr<yvd::ModuleObject> area;
  int rc = 0;
  // The data placed behind some other bytes, as in a dictionary file.
  explicit Loaded(const Bytes& section, size_t before = 100) {
    Bytes file(before, 0xEE);
    file.insert(file.end(), section.begin(), section.end());
    rc = YvdAraLoad({file.data(), file.size()}, nullptr, before, area);
  }
  AraTableSet* set() const { return dynamic_cast<AraTableSet*>(area.get()); }
};

YvdAraWordDesc desc(const std::string& w, uint16_t strict = 0) {
  YvdAraWordDesc d;
  d.word = reinterpret_cast<const uint8_t*>(w.data());
  d.length = uint32_t(w.size());
  d.strict = strict;
  return d;
}

// The check: -1 when it did not run, else the word code.
int check(const Loaded& l, const std::string& w, uint16_t strict = 0) {
  const YvdAraWordDesc d = desc(w, strict);
  uint16_t code = 9;
  const int rc = YvdAraCheckWord(&d, &code, l.area.get());
  return rc == 0 ? code : -rc;
}

struct Reading {
  std::string prefix, suffix, stem;
  uint16_t number;
  uint32_t a, b;
};

std::vector<Reading> analyse(const Loaded& l, const std::string& w, int* rc = nullptr) {
  const YvdAraWordDesc d = desc(w);
  uint8_t block[kAnalysisBlock];
  std::memset(block, 0xCC, sizeof block);
  uint16_t n = 99;
  const int r = YvdAraAnalyse(&d, &n, block, l.area.get());
  if (rc) *rc = r;
  std::vector<Reading> out;
  for (int i = 0; i < n && i < kMaxAnalyses; ++i) {
    const uint8_t* p = block + i * kAnalysisRecord;
    auto u32 = [&](int at) { return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24; };
    out.push_back({reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + 7),
                   reinterpret_cast<const char*>(p + 14), uint16_t(p[27] | p[28] << 8), u32(29), u32(33)});
  }
  return out;
}

std::vector<std::string> suggest(const Loaded& l, const std::string& w, int* rc = nullptr, int extended = 1) {
  const YvdAraWordDesc d = desc(w);
  uint8_t block[kSuggestBlock] = {};
  uint16_t n = 99;
  const int r = YvdAraSuggest(&d, &n, block, extended, l.area.get());
  if (rc) *rc = r;
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = block + i * kCandidateItem;
    const uint32_t len = uint32_t(p[15]) | uint32_t(p[16]) << 8 | uint32_t(p[17]) << 16 | uint32_t(p[18]) << 24;
    EXPECT_EQ(len, strnlen(reinterpret_cast<const char*>(p), 14)) << "item " << i;
    out.emplace_back(reinterpret_cast<const char*>(p), len);
  }
  return out;
}

// Everything the last suggestion made, accepted or not.
std::vector<std::string> generated(const Loaded& l) {
  std::vector<std::string> out;
  const auto& area = l.set()->candidates;
  for (size_t i = 0; i < kCandidateSlots && area[i * kCandidateSlot]; ++i)
    out.emplace_back(reinterpret_cast<const char*>(&area[i * kCandidateSlot]));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(ArabicLoad, ReadsTheTablesInTheirOrder) {
  Loaded l(modtest::arabicSection());
  ASSERT_EQ(l.rc, 73);
  const AraGlobals& g = *l.set()->globals;
  EXPECT_EQ(g.prefixCount, 8);
  EXPECT_EQ(g.suffixCount, 5);
  // Nine stems in groups of three, the two "lYVW" (sorted third and
  // fourth) kept in one group: starts 0 4 7 9, so three groups and four
  // jump records.
  EXPECT_EQ(g.jumpCount, 4);
  ASSERT_EQ(g.groupSize.size(), 3u);
  EXPECT_EQ(g.groupSize[0], 4);
  EXPECT_EQ(g.groupSize[2], 2);
  EXPECT_EQ(g.groupStart[1], 5u);  // 4 stems + 1 record more
  EXPECT_EQ(g.groupStart[2], 9u);
  EXPECT_EQ(l.set()->stems.size(), 12u * kStemRecord);
  EXPECT_EQ(g.letterClass['Q'], 15);
  EXPECT_EQ(g.letterClass['}'], 35);
  EXPECT_EQ(g.letterClass['W'], 11);
  EXPECT_EQ(g.letterClass[0x05], 5);
  EXPECT_EQ(g.verbOffsets.size(), 2u);
  EXPECT_EQ(l.set()->candidates.size(), 250u * 17u);
  // The verb category mask: V0 | V1 | V2.
  EXPECT_EQ(g.verbCategory[0], 0xFF);
  EXPECT_EQ(g.verbCategory[2], 0x7F);
  EXPECT_EQ(g.verbCategory[17], 0x1F);
  EXPECT_EQ(g.verbCategory[18], 0x80);
}

TEST(ArabicLoad, TwoDictionariesHaveTheirOwnTables) {
  const int before = YvdAraLoadedSets();
  {
    Loaded a(modtest::arabicSection());
    auto other = modtest::arabic();
    other.stems = {{"lYW", 7, 10, dictwriter::araStemClass(1, 0, 3, 0, 1, 0)}};
    auto b = std::make_unique<Loaded>(dictwriter::writeAraSection(dictwriter::buildAraSection(other)));
    ASSERT_EQ(a.rc, 73);
    ASSERT_EQ(b->rc, 73);
    EXPECT_EQ(YvdAraLoadedSets(), before + 2);
    EXPECT_EQ(check(a, "n^`bX"), 0);
    EXPECT_EQ(check(*b, "n^`bX"), 1);
    YvdAraFree(nullptr, nullptr, b->area);
    EXPECT_EQ(b->area, nullptr);
    EXPECT_EQ(YvdAraLoadedSets(), before + 1);
    EXPECT_EQ(check(a, "n^`bX"), 0);
  }
  EXPECT_EQ(YvdAraLoadedSets(), before);
}

TEST(ArabicLoad, ElevenJumpRecordsMakeTenGroupsFoundByTheirStarts) {
  // 27,000 four-letter nouns in groups of 2,700.
  auto t = modtest::arabic();
  t.nouns.push_back({"$qs\xCF", 0, {{"$qs\xCF", {modtest::araEntry(2, dictwriter::araMask({modtest::kNounCat}))}}}});
  t.stems.clear();
  const std::string letters = "QRSTUVWXYZ[\\]^_`abcdefghijklmnoz{|}";
  for (int i = 0; i < 27000; ++i) {
    std::string w = {letters[size_t(i / (35 * 35))], letters[size_t(i / 35 % 35)], letters[size_t(i % 35)], 'W'};
    t.stems.push_back({w, uint16_t(i), 10, dictwriter::araStemClass(2, 0, 1, 0, 1, 0)});
  }
  t.groupSize = 2700;
  Loaded l(dictwriter::writeAraSection(dictwriter::buildAraSection(t)));
  ASSERT_EQ(l.rc, 73);
  const AraGlobals& g = *l.set()->globals;
  EXPECT_EQ(g.jumpCount, 11);
  ASSERT_EQ(g.groupSize.size(), 10u);
  EXPECT_EQ(g.groupSize[0], 2700);
  EXPECT_EQ(g.groupStart[1], 2701u);
  EXPECT_EQ(g.groupStart[9], 24309u);
  // The first, a middle and the last stem, and the neighbours of a group's edge.
  // (A stem beginning with alef with hamza is read with alef too.)
  for (int i : {0, 2699, 2700, 2701, 13500, 26999}) {
    const std::string w = {letters[size_t(i / (35 * 35))], letters[size_t(i / 35 % 35)], letters[size_t(i % 35)], 'W'};
    auto r = analyse(l, w);
    ASSERT_FALSE(r.empty()) << i;
    EXPECT_EQ(r[0].number, i);
  }
  EXPECT_EQ(check(l, "QQQY"), 1);
}

TEST(ArabicLoad, AFailedAllocationGives47AndKeepsWhatWasMade) {
  const int before = YvdAraLoadedSets();
  YvdAraFailAllocation("1ST_VERB");
  Loaded l(modtest::arabicSection());
  YvdAraFailAllocation(nullptr);
  EXPECT_EQ(l.rc, 47);
  ASSERT_NE(l.set(), nullptr);
  EXPECT_EQ(l.set()->verbMatrix.size(), kVerbMatrix);  // read before it
  EXPECT_EQ(l.set()->prefixes.size(), 9u * kPrefixRecord);
  EXPECT_TRUE(l.set()->verbPatterns.empty());
  EXPECT_TRUE(l.set()->stems.empty());
  EXPECT_EQ(YvdAraLoadedSets(), before);  // not counted
  YvdAraFree(nullptr, nullptr, l.area);
  EXPECT_EQ(YvdAraLoadedSets(), before);
  for (const char* tag : {"ARABIC_GLOBALS", "DST_VERBS", "1ST_SUFF", "1STDAT", "ARABIC_FIN_ARR"}) {
    YvdAraFailAllocation(tag);
    Loaded f(modtest::arabicSection());
    YvdAraFailAllocation(nullptr);
    EXPECT_EQ(f.rc, 47) << tag;
  }
}

TEST(ArabicLoad, DamagedDataIsRefused) {
  const Bytes good = modtest::arabicSection();
  // Where the parts begin (the writer's order).
  const size_t prefixes = 3 * 576 + 25920 + 576 + 1152;  // the prefix count
  const size_t suffixes = prefixes + 2 + 8 * 28 + 256;
  const size_t jumps = good.size() - 12 * 20 - 2 - 4 * 20 - 4 * 2 - 2;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t cut;  // nonzero: the data ends here
  } cases[] = {
      {"a verb row past its matrix", 0, {0x5A, 0x65}, 0},              // 25946: 25946 + 90 > 25920
      {"a noun row past its matrix", 576 + 25920 + 2 * 10, {0x3F, 0x02}, 0},
      {"no prefixes", prefixes, {0, 0}, 0},
      {"a prefix index past the records", prefixes + 2 + 8 * 28 + 'j', {8}, 0},
      {"a prefix length unlike its text", prefixes + 2 + 27, {5}, 0},
      {"a prefix text without its end", prefixes + 2, {'a', 'a', 'a', 'a', 'a', 'a', 'a'}, 0},
      {"a suffix index past the records", suffixes + 2 + 5 * 29 + 'X', {200}, 0},
      {"21 jump records", jumps, {21, 0}, 0},
      {"group starts that go back", jumps + 2 + 4, {1, 0}, 0},
      {"stems cut short", 0, {}, good.size() - 7},
      {"jump records cut short", 0, {}, jumps + 20},
      {"patterns cut short", 0, {}, suffixes + 300},
  };
  ASSERT_EQ(good[jumps], 4);  // the jump count found where it should be
  for (const auto& c : cases) {
    Bytes bad = good;
    for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.at + i] = c.bytes[i];
    if (c.cut) bad.resize(c.cut);
    Loaded l(bad);
    EXPECT_EQ(l.rc, 9) << c.what;
  }
  std::unique_ptr<yvd::ModuleObject> area;
  EXPECT_EQ(YvdAraLoad({good.data(), good.size()}, nullptr, good.size(), area), 58);
}

TEST(ArabicCheck, KnowsTheReadingsTheTablesAllow) {
  Loaded l(modtest::arabicSection());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int code;  // 0 known, 1 unknown, negative: that result
  } cases[] = {
      {"lYW", 0},        // a verb
      {"{lYW", 0},       // with a prefix
      {"lYWY", 0},       // with a verb suffix
      {"lYWX", 1},       // a noun suffix on a verb
      {"lYVW", 0},       // a noun
      {"VmlYVW", 0},     // al-: in the stem's prefix row
      {"WlYVW", 1},      // bi-: not in it
      {"n^`bX", 0},      // a noun by its final letter
      {"Vmn^`bX", 0},
      {"{n^`bX", 1},     // wa-: not in row 2
      {"mmn^`bX", 0},    // li-l-: the stem itself
      {"mmiX", 0},       // li-l- before lam: the stem with lam in front
      {"jmmiX", 0},
      {"jmmmiX", 1},     // the stem form begins with lam: nothing
      {"n^^", 0},        // a doubled verb: its root letters agree
      {"n^`", 1},        // they do not
      {"ho^", 0},        // a word of kind 3: no prefix in its row 0
      {"{ho^", 1},
      {"W}", 0},         // a particle
      {"W|", 0},         // alef maksura read as yeh
      {"n^`bz", 0},      // heh read as teh marbuta
      {"Vn`", 0},        // alef read as alef with hamza
      {"Sn`", 0},
      {"n^|Q", 0},       // alef maksura and hamza are yeh with hamza
      {"n^U", 0},
      {"Q", 0},          // one character: known at once
      {"lYpqW", 0},      // marks dropped
      {"\x41\x42\x43", 0},  // digits only
      {"\xC1\xC2", 0},
      {"lYW\x41", 1},
      {"", -103},
      {"pq", -104},       // nothing left
      {"lYWlYWlYWlYW", 1},
      {"lYWlYWlYWlYWl", -104},      // 13 characters
      {"lYpqrstuvwxyW", -104},      // 13 given, 3 letters after the marks
  };
  for (const auto& c : cases) EXPECT_EQ(check(l, c.word), c.code) << c.word;
  // Strict: no second reading of the last letter or the stem's alef.
  for (const char* w : {"W|", "n^`bz", "Vn`"}) EXPECT_EQ(check(l, w, 1), 1) << w;
  EXPECT_EQ(check(l, "Sn`", 1), 0);
  const YvdAraWordDesc d = desc("lYW");
  uint16_t code = 0;
  EXPECT_EQ(YvdAraCheckWord(&d, &code, nullptr), 102);
  EXPECT_EQ(code, 1);
}

TEST(ArabicAnalyse, RecordsHoldTheReadings) {
  Loaded l(modtest::arabicSection());
  ASSERT_EQ(l.rc, 73);
  auto r = analyse(l, "lYW");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].prefix, "");
  EXPECT_EQ(r[0].suffix, "");
  EXPECT_EQ(r[0].stem, "lYW");
  EXPECT_EQ(r[0].number, 101);
  // Verb category 2 meets V0, V4 and F12; kind 1; feature code 3; flag 1
  // from the verb code's bit 0.
  EXPECT_EQ(r[0].a, 0x03041011u);
  EXPECT_EQ(r[0].b, 0x1000u);

  r = analyse(l, "VmlYVW");
  ASSERT_EQ(r.size(), 2u);  // both records of the stem
  EXPECT_EQ(r[0].prefix, "Vm");
  EXPECT_EQ(r[0].stem, "lYVW");
  EXPECT_EQ(std::min(r[0].number, r[1].number), 201);
  EXPECT_EQ(std::max(r[0].number, r[1].number), 205);
  // Noun category 59 meets F7, N10 and F12; kind 2; the stem's feature code 5.
  EXPECT_EQ(r[0].a, 0x81480u);
  EXPECT_EQ(r[0].b, 5u);

  r = analyse(l, "lYVWX");  // a suffix of teh marbuta alone is written empty
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].suffix, "");
  EXPECT_EQ(r[0].stem, "lYVW");
  EXPECT_EQ(r[0].a >> 16 & 1, 1u);  // suffix class 2

  r = analyse(l, "ho^");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a, 0xC1000u);
  EXPECT_EQ(r[0].b, 0x200u);

  r = analyse(l, "W}");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].prefix, "W");
  EXPECT_EQ(r[0].suffix, "}");
  EXPECT_EQ(r[0].stem, "");
  EXPECT_EQ(r[0].number, 0);
  EXPECT_EQ(r[0].a, 0x110000u);
  EXPECT_EQ(r[0].b, 0u);

  r = analyse(l, "mmiX");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stem, "miX");

  int rc = 0;
  EXPECT_TRUE(analyse(l, "\x41\x42", &rc).empty());
  EXPECT_EQ(rc, 106);
  EXPECT_TRUE(analyse(l, "WlYVW", &rc).empty());
  EXPECT_EQ(rc, 105);
  EXPECT_TRUE(analyse(l, "lYWlYWlYWlYWl", &rc).empty());
  EXPECT_EQ(rc, 104);
  const YvdAraWordDesc d = desc("Q");
  uint16_t n = 5;
  uint8_t block[kAnalysisBlock];
  EXPECT_EQ(YvdAraAnalyse(&d, &n, block, nullptr), 102);
  EXPECT_EQ(n, 0);
}

TEST(ArabicAnalyse, TheAnalyserStopsAtItsLimit) {
  auto t = modtest::arabic();
  for (uint16_t i = 0; i < 12; ++i) t.stems.push_back({"lYVW", uint16_t(500 + i), 10, dictwriter::araStemClass(2, 0, 5, 0, 1, 1)});
  Loaded l(dictwriter::writeAraSection(dictwriter::buildAraSection(t)));
  ASSERT_EQ(l.rc, 73);
  EXPECT_EQ(analyse(l, "lYVW").size(), 10u);
  uint16_t n = 0;
  EXPECT_EQ(YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>("lYVW"), 4, 0, 1, &n, nullptr, l.set()), 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>("lYVWlYVWlYVWl"), 13, 0, 1, &n, nullptr, l.set()), 104);
  EXPECT_EQ(YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>("WlYVW"), 5, 0, 1, &n, nullptr, l.set()), 0);
  EXPECT_EQ(n, 0);
}

TEST(ArabicSuggest, KnownWordsDigitsAndRefusals) {
  Loaded l(modtest::arabicSection());
  ASSERT_EQ(l.rc, 73);
  int rc = -1;
  // A known word: itself, as given (the mark 0xE0 is left out only to read it).
  auto s = suggest(l, "lY\xE0W", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(s, std::vector<std::string>{"lY\xE0W"});
  s = suggest(l, "\x41\x42\x43", &rc);
  EXPECT_EQ(rc, 5);
  EXPECT_TRUE(s.empty());
  // One digit among letters: its key's neighbours, then the word without it.
  s = suggest(l, "lY\x41W", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(s, (std::vector<std::string>{"lYVW", "lYW"}));
  EXPECT_EQ(generated(l), (std::vector<std::string>{"lYeW", "lYVW", "lYW"}));
  s = suggest(l, "lYpW", &rc);  // a mark the normalisation keeps
  EXPECT_EQ(rc, 108);
  s = suggest(l, "", &rc);
  EXPECT_EQ(rc, 103);
  s = suggest(l, "lYWlYWlYWlYWl", &rc);
  EXPECT_EQ(rc, 104);
  const YvdAraWordDesc d = desc("lYW");
  uint16_t n = 3;
  EXPECT_EQ(YvdAraSuggest(&d, &n, nullptr, 1, nullptr), 102);
  EXPECT_EQ(n, 0);
}

TEST(ArabicSuggest, EditRulesFollowTheHamzaAndTheMarker) {
  Loaded l(modtest::arabicSection());
  ASSERT_EQ(l.rc, 73);
  // A transposition.
  auto s = suggest(l, "lWY");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "lYW");
  // A word beginning with hamza: only the first transposition and only the
  // deletion of its first letter.
  s = suggest(l, "QlYW");
  EXPECT_EQ(s, std::vector<std::string>{"lYW"});
  auto g = generated(l);
  EXPECT_TRUE(has(g, "lQYW"));
  EXPECT_FALSE(has(g, "QYlW"));
  EXPECT_FALSE(has(g, "QlWY"));
  EXPECT_FALSE(has(g, "QYW"));
  EXPECT_FALSE(has(g, "QlW"));
  // Teh marbuta in the middle: only that position edited, no insertions.
  s = suggest(l, "lXVW");
  EXPECT_EQ(s, std::vector<std::string>{"lYVW"});
  g = generated(l);
  ASSERT_FALSE(g.empty());
  for (const auto& c : g) {
    EXPECT_LE(c.size(), 4u) << c;
    if (c.size() == 4) {
      EXPECT_EQ(c.substr(0, 1) + c.substr(2), "lVW") << c;
    } else {
      EXPECT_EQ(c, "lVW");
    }
  }
  // Final letters: the last letter as kaf, teh, waw, noon.
  s = suggest(l, "lYo");
  EXPECT_TRUE(has(s, "lYW")) << s.size();
  g = generated(l);
  for (const char* c : {"lYl", "lYY", "lY{"}) EXPECT_TRUE(has(g, c)) << c;
  // Lam-alef read as reh or alef maksura.
  suggest(l, "lYmV");
  g = generated(l);
  EXPECT_TRUE(has(g, "lY`"));
  EXPECT_TRUE(has(g, "lY|"));
  // Qaf for teh: an extended substitution only.
  EXPECT_EQ(suggest(l, "lkVW", nullptr, 1), std::vector<std::string>{"lYVW"});
  EXPECT_TRUE(suggest(l, "lkVW", nullptr, 0).empty());
  // Without the extended rules fewer candidates are made.
  suggest(l, "lYo", nullptr, 0);
  const size_t basic = generated(l).size();
  suggest(l, "lYo", nullptr, 1);
  EXPECT_GT(generated(l).size(), basic);
}

TEST(ArabicSuggest, AtMostNineteenAndNoneOverTwelveLetters) {
  // Every three-letter word around "lY" is a verb.
  auto t = modtest::arabic();
  t.stems.clear();
  const std::string letters = "QRSTUVWXYZ[\\]^_`abcdefghijklmnoz{|}";
  uint16_t number = 1;
  for (char x : letters)
    for (std::string w : {std::string("l") + x + "Y", std::string("lY") + x, std::string(1, x) + "lY"})
      t.stems.push_back({w, number++, 10, dictwriter::araStemClass(1, 0, 3, 0, 1, 0)});
  t.groupSize = 0;
  Loaded l(dictwriter::writeAraSection(dictwriter::buildAraSection(t)));
  ASSERT_EQ(l.rc, 73);
  auto s = suggest(l, "lY");
  EXPECT_EQ(s.size(), 19u);
  // Twelve letters: insertions make 13, none of which is offered.
  s = suggest(l, "lYWlYWlYWlYW");
  for (const auto& c : s) EXPECT_LE(c.size(), 12u);
  bool longer = false;
  for (const auto& c : generated(l)) longer |= c.size() > 12;
  EXPECT_TRUE(longer);
}

}  // namespace
