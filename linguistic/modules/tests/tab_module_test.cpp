// The table-driven module's entries over sections the project's writer
// makes: loading (and refusing damaged sections), checking, analysing and
// splitting, the rules, the tag sequences and the search limits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dictwriter.h"
#include "tab_writer.h"
#include "table/tab_module.h"
#include "table/tab_search.h"

using namespace yvd::tab;
using dictwriter::Bytes;
using dictwriter::TabArc;
using dictwriter::TabEntry;
using dictwriter::TabLexiconOptions;
using dictwriter::TabSection;
using dictwriter::TabSymbol;

namespace {

Bytes in(const std::string& s) { return dictwriter::toInternal(s); }

// A section at offset 16 of a file image.
struct Loaded {
  Bytes file;
  std::unique_ptr<yvd::ModuleObject> dict;
  std::unique_ptr<TabWorkArea> area;
  int rc = 0;
  explicit Loaded(const Bytes& section) {
    file.assign(16, 0xEE);
    file.insert(file.end(), section.begin(), section.end());
    rc = YvdTabLoad("t.dic", ModFile{file.data(), file.size()}, 16, dict);
    YvdTabInitSession(area);
  }
  const TabDictionary& d() const { return *static_cast<const TabDictionary*>(dict.get()); }
  uint32_t check(const std::string& w) {
    Bytes b = in(w);
    b.push_back(0);
    return YvdTabCheckWord(dict.get(), area.get(), b.data());
  }
};

const std::vector<TabEntry> kEnglish = {
    {in("walk"), in("walk"), 1, {}},       {in("walks"), in("walk"), 1, {3}},
    {in("walked"), in("walk"), 1, {7}},    {in("went"), in("go"), 1, {7}},
    {in("walk"), in("walk"), 2, {}},       {in("cat"), in("cat"), 2, {}},
};

TabSection english() { return dictwriter::buildTabLexicon(kEnglish, {}); }

TEST(TabLoad, TheTrailerDecides) {
  Bytes good = dictwriter::writeTabSection(english());
  EXPECT_EQ(Loaded(good).rc, 73);
  for (size_t i = 0; i < 10; ++i) {
    Bytes bad = good;
    bad[bad.size() - 11 + i] ^= 0x20;
    EXPECT_EQ(Loaded(bad).rc, 9) << "trailer byte " << i;
  }
  Bytes eleventh = good;
  eleventh.back() = 'x';  // not looked at
  EXPECT_EQ(Loaded(eleventh).rc, 73);
}

TEST(TabLoad, DamagedSectionsAreRefusedBeforeUse) {
  const Bytes good = dictwriter::writeTabSection(english());
  auto with = [&](size_t at, uint32_t v) {
    Bytes b = good;
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
    return b;
  };
  struct Case {
    const char* what;
    Bytes section;
  } cases[] = {
      {"32 rules", with(4 * kRuleCount, 32)},
      {"257 symbols", with(4 * kSymbolCount, 257)},
      {"an arc count past the section", with(4 * kArcCount, 0x7FFFFFFF)},
      {"a pool past the section", with(4 * kPoolSize, 0xFFFFFFF0)},
      {"a start arc beyond the arcs", with(4 * kStartArc, 60000)},
      {"a final arc beyond the arcs", with(4 * kFinalArc, 60000)},
      {"cut short", Bytes(good.begin(), good.begin() + 100)},
      {"only the counts", Bytes(good.begin(), good.begin() + 68)},
  };
  for (const auto& c : cases) EXPECT_EQ(Loaded(c.section).rc, 9) << c.what;

  TabSection s = english();
  s.arcs[1].target = uint16_t(s.arcs.size());
  EXPECT_EQ(Loaded(dictwriter::writeTabSection(s)).rc, 9) << "an arc's target beyond the arcs";
  s = english();
  s.arcs[1].label = uint32_t(s.pool.size());
  EXPECT_EQ(Loaded(dictwriter::writeTabSection(s)).rc, 9) << "a label beyond the pool";
  s = english();
  s.arcs[1].flags |= 0x02;  // a dispatch arc, but there are no dispatch rows
  EXPECT_EQ(Loaded(dictwriter::writeTabSection(s)).rc, 9) << "a dispatch row that does not exist";

  std::unique_ptr<yvd::ModuleObject> dict;
  Bytes file = good;
  EXPECT_EQ(YvdTabLoad("t", ModFile{file.data(), file.size()}, file.size(), dict), 58);
  EXPECT_EQ(dict, nullptr);
}

TEST(TabCheck, WordsOfTheLexiconAreKnown) {
  Loaded l(dictwriter::writeTabSection(english()));
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    uint32_t found;
  } cases[] = {{"walk", 1}, {"walks", 1}, {"walked", 1}, {"went", 1}, {"cat", 1},
               {"wal", 0},  {"walkss", 0}, {"cats", 0},  {"", 0},    {"go", 0}};
  for (const auto& c : cases) EXPECT_EQ(l.check(c.word), c.found) << c.word;
  EXPECT_STREQ(l.d().fileName, "t.dic");
}

// The analyses of a buffer as "category:text/features" strings.
std::vector<std::string> analyses(const uint8_t* b) {
  std::vector<std::string> out;
  size_t at = 1;
  for (int i = 0; i < b[0]; ++i) {
    std::string s = std::to_string(b[at]) + ":";
    int n = b[at + 1];
    for (int k = 0; k < n; ++k) s += char('a' + b[at + 2 + k] - 1);
    at += 2 + size_t(n);
    s += "/";
    int f = b[at++];
    for (int k = 0; k < f; ++k) s += std::to_string(b[at++]) + (k + 1 < f ? "," : "");
    out.push_back(s);
  }
  return out;
}

TEST(TabAnalyse, AnalysesGiveCategoryBaseAndFeatures) {
  Loaded l(dictwriter::writeTabSection(english()));
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int largest, result;
    std::vector<std::string> expect;
  } cases[] = {
      {"walked", 8, 2, {"1:walk/7"}},
      {"went", 8, 2, {"1:go/7"}},
      {"walk", 8, 2, {"1:walk/", "2:walk/"}},
      {"walk", 1, 2, {"1:walk/"}},
      {"walks", 8, 2, {"1:walk/3"}},
      {"wxyz", 8, 0, {}},
  };
  for (const auto& c : cases) {
    uint8_t buf[4096];
    std::memset(buf, 0xAA, sizeof buf);
    Bytes w = in(c.word);
    w.push_back(0);
    EXPECT_EQ(YvdTabAnalyse(l.dict.get(), l.area.get(), w.data(), c.largest, buf, sizeof buf), c.result) << c.word;
    EXPECT_EQ(analyses(buf), c.expect) << c.word;
  }
  // A buffer too small for the analyses gets none.
  uint8_t small[6];
  Bytes w = in("walked");
  w.push_back(0);
  EXPECT_EQ(YvdTabAnalyse(l.dict.get(), l.area.get(), w.data(), 8, small, sizeof small), 0);
  EXPECT_EQ(small[0], 0);
}

// Words that end alike share the arcs of their endings; the search gives
// the answers it gave with one arc per letter.
TEST(TabLexicon, SharedEndingsAreFoundLikeTheirOwn) {
  const std::vector<TabEntry> words = {
      {in("baking"), in("baking"), 0, {}}, {in("making"), in("making"), 0, {}},
      {in("taking"), in("taking"), 0, {}}, {in("waking"), in("waking"), 0, {}},
      {in("walked"), in("walk"), 1, {7}},  {in("talked"), in("talk"), 1, {7}},
      {in("walks"), in("walk"), 1, {3}},   {in("talks"), in("talk"), 1, {3}},
      {in("walk"), in("walk"), 1, {}},
  };
  struct Case {
    const char* word;
    uint32_t found;
    std::vector<std::string> analyses;
  } cases[] = {
      {"baking", 1, {"0:baking/"}}, {"making", 1, {"0:making/"}}, {"taking", 1, {"0:taking/"}},
      {"waking", 1, {"0:waking/"}}, {"walked", 1, {"1:walk/7"}},  {"talked", 1, {"1:talk/7"}},
      {"walks", 1, {"1:walk/3"}},   {"talks", 1, {"1:talk/3"}},   {"walk", 1, {"1:walk/"}},
      {"talk", 0, {}},              {"aking", 0, {}},             {"bakin", 0, {}},
      {"bakings", 0, {}},           {"takinga", 0, {}},           {"balked", 0, {}},
  };
  TabLexiconOptions compact;
  compact.compact = true;
  for (const TabLexiconOptions& o : {TabLexiconOptions{}, compact}) {
    Loaded l(dictwriter::writeTabSection(dictwriter::buildTabLexicon(words, o)));
    ASSERT_EQ(l.rc, 73);
    for (const auto& c : cases) {
      EXPECT_EQ(l.check(c.word), c.found) << c.word << " compact " << o.compact;
      uint8_t buf[4096] = {};
      Bytes w = in(c.word);
      w.push_back(0);
      YvdTabAnalyse(l.dict.get(), l.area.get(), w.data(), 8, buf, sizeof buf);
      EXPECT_EQ(analyses(buf), c.analyses) << c.word << " compact " << o.compact;
    }
  }
  // -aking once: the final arc, b m t w at the start, a k i n g, one end
  // (29 arcs with one arc per letter). Compact: the final arc, four arcs
  // that read whole words, one end.
  const TabSection four = dictwriter::buildTabLexicon({words.begin(), words.begin() + 4}, {});
  EXPECT_EQ(four.arcs.size(), 11u);
  EXPECT_EQ(dictwriter::buildTabLexicon({words.begin(), words.begin() + 4}, compact).arcs.size(), 6u);
  // Against "baking" alone, the three other words cost their first letters
  // only: 3 arcs of 5 bytes, 3 labels of 2 and 3 symbols of 10 (name,
  // class, feature, category).
  const TabSection one = dictwriter::buildTabLexicon({words.begin(), words.begin() + 1}, {});
  EXPECT_EQ(dictwriter::writeTabSection(four).size() - dictwriter::writeTabSection(one).size(), 51u);
}

// A Thai-like lexicon over raw internal letters 0x51-0x58.
const Bytes kKo = {0x51, 0x52}, kKhai = {0x53, 0x54, 0x55}, kNam = {0x56}, kKoNam = {0x51, 0x52, 0x56};

Loaded thai(bool tagged, bool compact = false) {
  std::vector<TabEntry> e = {{kKo, kKo, 0, {}}, {kKhai, kKhai, 0, {}}, {kNam, kNam, 0, {}},
                             {kKoNam, kKoNam, 0, {}}};
  TabLexiconOptions o;
  o.compounds = true;
  o.thaiSeparators = true;
  o.tagged = tagged;
  o.compact = compact;
  return Loaded(dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o)));
}

std::string split(Loaded& l, Bytes word, int largest, int* result) {
  word.push_back(0);
  uint8_t out[512];
  size_t n = 0;
  *result = YvdTabSplitWord(l.dict.get(), l.area.get(), word.data(), largest, out, sizeof out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(TabSplit, RunsSplitIntoTheirWords) {
  for (int way = 0; way < 4; ++way) {
    const bool tagged = way & 1;
    Loaded l = thai(tagged, way & 2);
    ASSERT_EQ(l.rc, 73);
    const std::string sep = "\xBF", end = "\xFF";
    int r = 0;
    // Two readings of ko+nam: one word, or two.
    EXPECT_EQ(split(l, cat({kKo, kNam, kKhai}), 16, &r),
              str(kKo) + sep + str(kNam) + sep + str(kKhai) + end + str(kKoNam) + sep + str(kKhai) + end);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(split(l, kKhai, 16, &r), str(kKhai) + end);
    EXPECT_EQ(r, 1);
    // No dictionary material at all: copied unchanged.
    Bytes unknown = {0x60, 0x61};
    EXPECT_EQ(split(l, unknown, 16, &r), str(unknown));
    EXPECT_EQ(r, 0);
    // More than 20 wanted: nothing at all.
    EXPECT_EQ(split(l, kKhai, 21, &r), "");
    EXPECT_EQ(r, 0);
  }
}

TEST(TabSplit, WithTagsAKnownPrefixIsSplitOffTheRest) {
  for (bool compact : {false, true}) {
    Loaded l = thai(true, compact);
    ASSERT_EQ(l.rc, 73);
    int r = 0;
    Bytes rest = {0x60, 0x61};
    EXPECT_EQ(split(l, cat({kKhai, kNam, rest}), 16, &r), str(kKhai) + "\xBF" + str(kNam) + "\xBF" + str(rest) + "\xFF");
    EXPECT_EQ(r, 1);
    // The analysis of such a word is the prefix's: result 1, count byte 0.
    Bytes w = cat({kKhai, rest});
    w.push_back(0);
    uint8_t buf[256];
    EXPECT_EQ(YvdTabAnalyse(l.dict.get(), l.area.get(), w.data(), 8, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0);
    // Without tags no boundary is noted: the run stays whole.
    Loaded plain = thai(false, compact);
    EXPECT_EQ(split(plain, cat({kKhai, rest}), 16, &r), str(cat({kKhai, rest})));
    EXPECT_EQ(r, 0);
  }
}

TEST(TabSplit, OverLongRunsAreCopiedWithoutOverflow) {
  Loaded l = thai(true);
  Bytes run;
  while (run.size() < 5000) run.insert(run.end(), kKhai.begin(), kKhai.end());
  int r = -1;
  Bytes w = run;
  w.push_back(0);
  std::vector<uint8_t> out(run.size() + 16);
  size_t n = 0;
  r = YvdTabSplitWord(l.dict.get(), l.area.get(), w.data(), 16, out.data(), out.size(), &n);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + long(n)), run);
  EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), w.data()), 0u);
  // A short output area gets nothing rather than a part.
  r = YvdTabSplitWord(l.dict.get(), l.area.get(), w.data(), 16, out.data(), 10, &n);
  EXPECT_EQ(n, 0u);
}

// A pool whose last string has no end of its own: the search and the
// split stop at the end of the pool (the sanitizer build sees any read
// past it).
TEST(TabLoad, APoolWithoutAFinalEndIsReadNoFurther) {
  for (bool tagged : {false, true}) {
    Loaded good = thai(tagged);
    ASSERT_EQ(good.rc, 73);
    const uint32_t arcs = good.d().count(kArcCount), poolSize = good.d().count(kPoolSize);
    Bytes section(good.file.begin() + 16, good.file.end());
    const size_t poolAt = 4 * kCountFields + 5 * size_t(arcs);
    ASSERT_EQ(section[poolAt + poolSize - 1], kCodeEnd);
    section[poolAt + poolSize - 1] = kKhai[0];
    Loaded l(section);
    ASSERT_EQ(l.rc, 73);
    for (const Bytes& run : {cat({kKo, kNam, kKhai}), kKhai, Bytes{0x60}}) {
      Bytes w = run;
      w.push_back(0);
      uint8_t out[512];
      size_t n = 0;
      YvdTabSplitWord(l.dict.get(), l.area.get(), w.data(), 16, out, sizeof out, &n);
      std::vector<size_t> best, current;
      TabPieceReader reader{best, current};
      EXPECT_TRUE(YvdTabReadSplit(l.dict.get(), l.area.get(), w.data(), 16, sizeof out, reader));
    }
  }
}

// The split read without being written gives the pieces the written text
// gives, in every case the writer has: several readings, a known prefix,
// nothing known, an output area too small, and letters written as the
// separator or the end byte themselves.
TEST(TabSplit, ReadingTheSplitGivesWhatTheWrittenTextGives) {
  const Bytes kFo = {0xBF}, kEnd = {0x52, 0xFF};
  std::vector<TabEntry> e = {{kKo, kKo, 0, {}},   {kKhai, kKhai, 0, {}}, {kNam, kNam, 0, {}},
                             {kKoNam, kKoNam, 0, {}}, {kFo, kFo, 0, {}},     {kEnd, kEnd, 0, {}}};
  std::mt19937 rng(7);
  const Bytes letters = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x60, 0xBF, 0xFF};
  for (int way = 0; way < 4; ++way) {
    TabLexiconOptions o;
    o.compounds = o.thaiSeparators = true;
    o.tagged = way & 1;
    o.compact = way & 2;
    Loaded l(dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o)));
    ASSERT_EQ(l.rc, 73);
    for (int i = 0; i < 500; ++i) {
      Bytes w;
      for (size_t n = 1 + rng() % 12; n > 0; --n) w.push_back(letters[rng() % letters.size()]);
      SCOPED_TRACE(testing::PrintToString(w));
      w.push_back(0);
      for (size_t outSize : {size_t(6), size_t(32 * w.size() + 16)}) {
        std::vector<size_t> readBest, readCurrent, wroteBest, wroteCurrent;
        TabPieceReader read{readBest, readCurrent}, wrote{wroteBest, wroteCurrent};
        ASSERT_TRUE(YvdTabReadSplit(l.dict.get(), l.area.get(), w.data(), 16, outSize, read));
        std::vector<uint8_t> out(outSize);
        size_t written = 0;
        YvdTabSplitWord(l.dict.get(), l.area.get(), w.data(), 16, out.data(), out.size(), &written);
        wrote.start();
        for (size_t k = 0; k < written; ++k) wrote.put(out[k]);
        EXPECT_EQ(read.any, wrote.any) << outSize;
        EXPECT_EQ(readBest, wroteBest) << outSize;
        EXPECT_EQ(read.length, wrote.length) << outSize;
      }
    }
  }
}

TEST(TabSearch, TheStepLimitStopsWithWhatWasFound) {
  // "a" and "aa" chained: a run of a's has very many readings.
  std::vector<TabEntry> e = {{in("a"), in("a"), 0, {}}, {in("aa"), in("aa"), 0, {}}};
  TabLexiconOptions o;
  o.compounds = true;
  Loaded l(dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o)));
  ASSERT_EQ(l.rc, 73);
  Bytes w = in(std::string(60, 'a'));
  w.push_back(0);
  ASSERT_TRUE(encodeWord(l.d(), *l.area, w.data()));
  EXPECT_EQ(search(l.d(), *l.area, 20), 20u);
  l.area->stepLimit = 200;  // fewer steps than twenty readings take
  ASSERT_TRUE(encodeWord(l.d(), *l.area, w.data()));
  uint32_t cut = search(l.d(), *l.area, 20);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 20u);
  // No reading at all: the search ends at the limit, not after every way.
  l.area->stepLimit = kStepLimit;
  Bytes none = in(std::string(60, 'a') + "b");
  none.push_back(0);
  EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), none.data()), 0u);
}

// The search steps over the arcs whose first letter fails without reading
// their labels. It must find what reading every label finds, to the same
// step limit: the same paths, the same farthest boundary, for words that
// match, fail and run into the limit, tagged or not.
TEST(TabSearch, SteppingOverFailingArcsFindsWhatReadingThemFinds) {
  std::vector<TabEntry> e;
  for (const char* w : {"ab", "abc", "abd", "ac", "b", "ba", "bad", "bc", "c", "cab", "cb", "d", "da", "dab", "dd"})
    e.push_back({in(w), in(w), 0, {}});
  // Words of every other letter but 'e' give the start many arcs.
  for (char c = 'f'; c <= 'z'; ++c) {
    e.push_back({in(std::string(1, c)), in(std::string(1, c)), 0, {}});
    e.push_back({in(std::string(1, c) + "a"), in(std::string(1, c) + "a"), 0, {}});
  }
  std::mt19937 rng(7);
  std::vector<Bytes> words;
  for (int i = 0; i < 400; ++i) {
    std::string w;  // mostly the first letters; 'e' is in no word
    for (size_t n = 1 + rng() % 14; w.size() < n;) w += char(rng() % 3 ? 'a' + rng() % 5 : 'a' + rng() % 26);
    words.push_back(in(w));
  }
  for (int way = 0; way < 4; ++way) {
    TabLexiconOptions o;
    o.compounds = true;
    o.tagged = way & 1;
    o.compact = way & 2;
    Loaded l(dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o)));
    ASSERT_EQ(l.rc, 73);
    TabDictionary reading = l.d();
    for (auto& a : reading.searchArcs) a.letter = a.run = 0;  // every arc's label is read
    std::unique_ptr<TabWorkArea> other;
    YvdTabInitSession(other);
    for (uint32_t limit : {3u, 17u, 60u, 250u, 4096u})
      for (const Bytes& word : words) {
        Bytes w = word;
        w.push_back(0);
        l.area->stepLimit = other->stepLimit = limit;
        ASSERT_TRUE(encodeWord(l.d(), *l.area, w.data()));
        ASSERT_TRUE(encodeWord(reading, *other, w.data()));
        const uint32_t found = search(l.d(), *l.area, 20);
        ASSERT_EQ(found, search(reading, *other, 20)) << way << " " << limit;
        EXPECT_EQ(l.area->farthest, other->farthest);
        for (uint32_t i = 0; i < found; ++i) {
          EXPECT_EQ(l.area->results[i].labels, other->results[i].labels);
          EXPECT_EQ(l.area->results[i].flags, other->results[i].flags);
        }
      }
  }
}

// A hand-made section: symbols 6 'x' and 7 'y' (letters), arcs
// 0 final, 1 dispatch (row 0), 2 "x" -> 4, 3 "y" -> 4 (last), 4 "[2]" -> 0 (last).
TabSection dispatchSection() {
  TabSection s;
  s.identityMaps();
  s.nameWidth = 1;
  s.symbols.resize(8);
  s.symbols[2] = {"", 0x01, 0, 0, {}};
  s.symbols[6] = {"x", 0x0F, 0, 0, {}};
  s.symbols[7] = {"y", 0x0F, 0, 0, {}};
  uint32_t empty = s.addLabel({}), x = s.addLabel({6}), y = s.addLabel({7}), end = s.addLabel({2});
  s.arcs = {{empty, 0, 0x05, 0}, {empty, 0, 0x02, 0}, {x, 4, 0x04, 0}, {y, 4, 0x05, 0}, {end, 0, 0x05, 0}};
  s.startArc = 1;
  s.finalArc = 0;
  std::array<uint8_t, 256> row{};
  row[7] = 2;  // input 'y' goes straight to arc 3
  s.dispatch.push_back(row);
  return s;
}

TEST(TabSearch, DispatchArcsJumpByTheInputCode) {
  Loaded l(dictwriter::writeTabSection(dispatchSection()));
  ASSERT_EQ(l.rc, 73);
  uint8_t y[] = {7, 0}, x[] = {6, 0};
  EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), y), 1u);
  EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), x), 0u);  // a 0 byte fails the node
}

// One rule over symbols 6 'x' (letter) and 8 'E' (lexical, stands for no
// input letter): pair row 1 for x, 2 for E. The rule goes to state 2 on E
// and stays there on x; `acceptTwo` says whether state 2 accepts.
TabSection ruleSection(bool acceptTwo) {
  TabSection s;
  s.identityMaps();
  s.nameWidth = 1;
  s.symbols.resize(9);
  s.symbols[2] = {"", 0x01, 0, 0, {}};
  s.symbols[6] = {"x", 0x0F, 0, 0, {}};
  s.symbols[8] = {"E", 0x05, 0, 0, {}};
  s.ruleCount = 1;
  s.pairColumns = 9;
  s.emptyColumn = 0;
  s.symbols[6].pairs.assign(9, 0);
  s.symbols[6].pairs[6] = 1;
  s.symbols[8].pairs.assign(9, 0);
  s.symbols[8].pairs[0] = 2;
  // Transition table: row for x at 0 (state s -> s), row for E at 3 (-> 2).
  s.transitions = {0, 1, 2, 0, 2, 2};
  s.pairRows = {0, 0, 3};  // row 0 unused
  s.accept = {{0, 1, uint8_t(acceptTwo ? 1 : 0)}};
  uint32_t empty = s.addLabel({}), xE = s.addLabel({6, 8}), end = s.addLabel({2});
  s.arcs = {{empty, 0, 0x05, 0}, {xE, 2, 0x05, 0}, {end, 0, 0x05, 0}};
  s.startArc = 1;
  s.finalArc = 0;
  return s;
}

TEST(TabSearch, RulesMustAcceptAtTheEnd) {
  uint8_t x[] = {6, 0};
  for (bool accept : {false, true}) {
    Loaded l(dictwriter::writeTabSection(ruleSection(accept)));
    ASSERT_EQ(l.rc, 73);
    EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), x), accept ? 1u : 0u);
  }
  TabSection bad = ruleSection(true);
  bad.pairRows = {0, 0, 9};  // an offset past the transition table
  EXPECT_EQ(Loaded(dictwriter::writeTabSection(bad)).rc, 9);
}

TEST(TabTags, ForbiddenSequencesFollowTheBackwardTree) {
  // Tags 1-4. Node 2: after 1 comes nothing (forbidden); after 3 look one
  // further back through node 3, which forbids 4 before that.
  TabSection s = dispatchSection();
  s.tagPrev = {{}, {}, {1, 3}, {4}, {}};
  s.tagNext = {{}, {}, {0, 3}, {0}, {}};
  Loaded l(dictwriter::writeTabSection(s));
  ASSERT_EQ(l.rc, 73);
  struct Case {
    std::vector<uint16_t> stack;
    bool allowed;
  } cases[] = {
      {{2}, true},          {{1, 2}, false},    {{3, 2}, true},   {{4, 3, 2}, false},
      {{1, 3, 2}, true},    {{0, 2}, true},     {{1, 0}, true},   {{4, 2}, true},
      {{0, 3, 2}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tagsAllowed(l.d(), c.stack.data(), int(c.stack.size())), c.allowed) << testing::PrintToString(c.stack);
}

TEST(TabTags, AForbiddenTagSequenceFailsTheArc) {
  // Word x+y: arc "x[4]" tagged 1, arc "y[2]" tagged `second`.
  for (uint16_t second : {uint16_t(2), uint16_t(3)}) {
    TabSection s;
    s.identityMaps();
    s.nameWidth = 1;
    s.symbols.resize(8);
    s.symbols[2] = {"", 0x01, 0, 0, {}};
    s.symbols[4] = {"", 0x01, 0, 0, {}};
    s.symbols[6] = {"x", 0x0F, 0, 0, {}};
    s.symbols[7] = {"y", 0x0F, 0, 0, {}};
    uint32_t empty = s.addLabel({}), x = s.addLabel({6, 4}), y = s.addLabel({7, 2});
    s.arcs = {{empty, 0, 0x05, 0}, {x, 2, 0x05, 1}, {y, 0, 0x05, second}};
    s.startArc = 1;
    s.tagPrev = {{}, {}, {1}, {}};
    s.tagNext = {{}, {}, {0}, {}};
    Loaded l(dictwriter::writeTabSection(s));
    ASSERT_EQ(l.rc, 73);
    uint8_t xy[] = {6, 7, 0};
    EXPECT_EQ(YvdTabCheckWord(l.dict.get(), l.area.get(), xy), second == 2 ? 0u : 1u) << second;
  }
}

}  // namespace
