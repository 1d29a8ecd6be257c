// The Japanese module's load checks and its segmenter over sections the
// project's writer makes, with a fake dictionary look-up.
#include <gtest/gtest.h>

#include <map>

#include "japanese/jpn_module.h"
#include "jpn_writer.h"

using namespace yvd::jpn;
using dictwriter::JpnGrammar;

namespace {

// Hiragana and katakana used below.
constexpr uint16_t A = 0x82A0, I = 0x82A2, U = 0x82A4, KA = 0x8341, KI = 0x8343, KU = 0x8345;

// States: 1 start, 2 a word end (FINAL, the end state), 3 reached from 1
// by a state rule only. Every category c of 1-57 has rules 1 -> 2 and 2 ->
// 2 with information c (string "w<c>", class c) and cost `cost[c]` (10 when
// not given).
JpnGrammar grammar(std::map<uint32_t, uint32_t> cost = {}) {
  JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 3;
  for (uint32_t c = 1; c <= 57; ++c) {
    const uint32_t k = cost.count(c) ? cost[c] : 10;
    g.categories[c] = {{1, 2, c, k}, {2, 2, c, k}};
    g.information.push_back({c, "w" + std::to_string(c), std::to_string(c), "-"});
  }
  g.stateNames[2] = "FINAL";
  return g;
}

std::unique_ptr<YvdJpnArea> load(const dictwriter::Bytes& b, int expect = 73) {
  std::unique_ptr<yvd::ModuleObject> area;
  EXPECT_EQ(YvdJpnLoad(b.data(), b.size(), area), expect);
  if (!area) return nullptr;
  return std::unique_ptr<YvdJpnArea>(static_cast<YvdJpnArea*>(area.release()));
}

struct FakeLexicon : JpnLexicon {
  // Words by their characters, with their values.
  std::map<std::vector<uint16_t>, std::vector<uint32_t>> words;
  int failWith = 73;  // the code every look-up answers
  int wordsAt(const uint16_t* run, size_t count, std::vector<JpnHit>& hits) override {
    for (const auto& [w, values] : words)
      if (w.size() <= count && std::equal(w.begin(), w.end(), run)) hits.push_back({uint32_t(w.size()), values});
    return failWith;
  }
};

struct Seg {
  int rc;
  std::vector<JpnWord> words;
};
Seg segment(YvdJpnArea& a, std::vector<uint16_t> text, JpnLexicon* lex) {
  Seg s;
  s.rc = jpnSegmentText(a, text, lex, s.words);
  return s;
}

TEST(JapaneseModule, TheCheapestPathOfDictionaryWordsWins) {
  auto a = load(dictwriter::writeJpnSection(grammar({{3, 10}, {4, 100}})));
  ASSERT_TRUE(a);
  FakeLexicon lex;
  lex.words = {{{A, I}, {3}}, {{A}, {4}}, {{I}, {4}}, {{U}, {3}}};
  Seg s = segment(*a, {A, I, U}, &lex);
  ASSERT_EQ(s.rc, 73);
  ASSERT_EQ(s.words.size(), 2u);
  EXPECT_EQ(s.words[0].text, (std::vector<uint16_t>{A, I}));
  EXPECT_EQ(s.words[0].cls, 3);
  EXPECT_EQ(s.words[0].string, "w3");
  EXPECT_EQ(s.words[0].flag, 0);
  EXPECT_EQ(s.words[1].text, (std::vector<uint16_t>{U}));
}

TEST(JapaneseModule, UnknownKatakanaBecomesOneWordOfCategory51) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  ASSERT_TRUE(a);
  Seg s = segment(*a, {KA, KI, KU}, nullptr);
  ASSERT_EQ(s.rc, 73);
  ASSERT_EQ(s.words.size(), 1u);
  EXPECT_EQ(s.words[0].text, (std::vector<uint16_t>{KA, KI, KU}));
  EXPECT_EQ(s.words[0].cls, 51);
  // A character of class 6 gives two one-character words, 57 and 19; 57 is cheaper here.
  auto b = load(dictwriter::writeJpnSection(grammar({{19, 50}, {57, 5}})));
  s = segment(*b, {0x8160}, nullptr);
  ASSERT_EQ(s.words.size(), 1u);
  EXPECT_EQ(s.words[0].cls, 57);
}

TEST(JapaneseModule, ACategory51WordOfOneCharacterCostsFiveThousandMore) {
  // Only カ is a word, so "カキ" has no path until the unknown words come:
  // カキ (51, two characters: 1 + 4000) against カ (5: 10) + キ (51, one
  // character: 1 + 5000).
  FakeLexicon lex;
  lex.words = {{{KA}, {5}}};
  auto a = load(dictwriter::writeJpnSection(grammar({{51, 1}})));
  Seg s = segment(*a, {KA, KI}, &lex);
  ASSERT_EQ(s.words.size(), 1u);
  EXPECT_EQ(s.words[0].cls, 51);
  // Categories 19, 26, 34-39 of one character cost 1000 more.
  lex.words = {{{KA}, {26, 5}}};
  auto c = load(dictwriter::writeJpnSection(grammar({{26, 1}, {5, 1000}})));
  EXPECT_EQ(segment(*c, {KA}, &lex).words.at(0).cls, 5);
}

TEST(JapaneseModule, OfEqualCostsTheNodeReachedFirstKeepsItsBackPointer) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  FakeLexicon lex;
  // Both values cost the same; the candidate added last is first in its list.
  lex.words = {{{A}, {3, 6}}};
  EXPECT_EQ(segment(*a, {A}, &lex).words.at(0).cls, 6);
  lex.words = {{{A}, {6, 3}}};
  EXPECT_EQ(segment(*a, {A}, &lex).words.at(0).cls, 3);
}

// The tokenizer segments run after run into one list, whose words lend
// their buffers to the next run's: no field of an earlier word may show.
TEST(JapaneseModule, SegmentingIntoTheLastRunsWordsGivesAFreshAreasWords) {
  JpnGrammar g = grammar();
  g.information[7] = {8, "LongerThanAShortString", "8", "*"};  // category 8: flagged
  auto a = load(dictwriter::writeJpnSection(g));
  ASSERT_TRUE(a);
  FakeLexicon lex;
  lex.words = {{{A, I}, {3}}, {{U}, {8}}, {{A}, {4}}, {{I}, {5}}};
  std::vector<std::vector<uint16_t>> texts = {{A, I, U, U}, {A}, {U, A, I}, {I}, {KA, KI}, {U, U, U, A}};
  // Texts longer than the lattice's rows, each followed by a short one: a
  // search starts clean after one that used every row.
  for (size_t length : {kRows + 5, kRows - 1, kRows * 2 + 3}) {
    std::vector<uint16_t> text;
    for (size_t i = 0; i < length; ++i) text.push_back(i % 3 == 0 ? A : i % 3 == 1 ? I : U);
    texts.push_back(text);
    texts.push_back({A, I});
  }
  std::vector<JpnWord> reused;
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(jpnSegmentText(*a, texts[t], &lex, reused), 73);
    auto fresh = load(dictwriter::writeJpnSection(g));
    const Seg f = segment(*fresh, texts[t], &lex);
    ASSERT_EQ(reused.size(), f.words.size());
    for (size_t i = 0; i < f.words.size(); ++i) {
      EXPECT_EQ(reused[i].text, f.words[i].text) << i;
      EXPECT_EQ(reused[i].cls, f.words[i].cls) << i;
      EXPECT_EQ(reused[i].string, f.words[i].string) << i;
      EXPECT_EQ(reused[i].flag, f.words[i].flag) << i;
    }
  }
}

// Every cell of the lattice's rows that a search leaves set names a node of
// that search at that row's place and state: the next search starts from
// rows cleared of an earlier one's nodes, whatever the lengths of the texts.
TEST(JapaneseModule, ASearchLeavesNoCellOfAnEarlierSearch) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  ASSERT_TRUE(a);
  FakeLexicon lex;
  lex.words = {{{A, I}, {3}}, {{U}, {8}}, {{A}, {4}}, {{I}, {5}}};
  auto text = [](size_t length) {
    std::vector<uint16_t> t;
    for (size_t i = 0; i < length; ++i) t.push_back(i % 3 == 0 ? A : i % 3 == 1 ? I : U);
    return t;
  };
  const size_t stride = size_t(a->stateCount) + 1;
  // Each longer text then shorter ones, a text that wraps round every row
  // (its places from kRows on reuse the rows from the first) first: rows
  // past a short text's end keep only what its own search cleared, and no
  // stale cell can make a back pointer that loops.
  for (size_t length : {kRows + 6, size_t(1), size_t(7), size_t(3), kRows - 1, size_t(2), size_t(12)}) {
    SCOPED_TRACE(length);
    std::vector<JpnWord> words;
    ASSERT_EQ(jpnSegmentText(*a, text(length), &lex, words), 73);
    ASSERT_EQ(a->rows.size(), kRows * stride);
    for (size_t r = 0; r < kRows; ++r)
      for (size_t state = 0; state < stride; ++state) {
        const int32_t k = a->rows[r * stride + state];
        if (k < 0) continue;
        ASSERT_LT(size_t(k), a->pool.size()) << "row " << r << " state " << state;
        EXPECT_EQ(a->pool[size_t(k)].position % kRows, r) << "row " << r << " state " << state;
        EXPECT_EQ(a->pool[size_t(k)].state, state) << "row " << r << " state " << state;
      }
  }
}

TEST(JapaneseModule, AStepWithoutAStringJoinsTheNextWord) {
  JpnGrammar g = grammar();
  g.information[6] = {7, ".", ".", "-"};   // category 7: no string, no class
  g.information[7] = {8, "f", "8", "*"};   // category 8: flagged
  auto a = load(dictwriter::writeJpnSection(g));
  FakeLexicon lex;
  lex.words = {{{A}, {7}}, {{I}, {3}}, {{U}, {8}}};
  Seg s = segment(*a, {A, I, U}, &lex);
  ASSERT_EQ(s.words.size(), 2u);
  EXPECT_EQ(s.words[0].text, (std::vector<uint16_t>{A, I}));
  EXPECT_EQ(s.words[0].string, "w3");
  EXPECT_EQ(s.words[1].string, "f");
  EXPECT_EQ(s.words[1].flag, 1);
}

TEST(JapaneseModule, PatternsAndStateRulesMakeSteps) {
  JpnGrammar g = grammar();
  // "いう" after a word end: a pattern to state 2 with information 9.
  g.patterns = {{{I, U}, {2, 2, 9, 1}}};
  auto a = load(dictwriter::writeJpnSection(g));
  FakeLexicon lex;
  lex.words = {{{A}, {3}}};
  Seg s = segment(*a, {A, I, U}, &lex);
  ASSERT_EQ(s.words.size(), 2u);
  EXPECT_EQ(s.words[1].text, (std::vector<uint16_t>{I, U}));
  EXPECT_EQ(s.words[1].string, "w9");
  // Category 20 only leaves state 3, which only a state rule from the start reaches.
  JpnGrammar h = grammar();
  h.categories[20] = {{3, 2, 20, 1}};
  h.steps[1] = {{3, 0, 0}};
  h.information.push_back({0, ".", ".", "-"});
  auto b = load(dictwriter::writeJpnSection(h));
  lex.words = {{{A}, {20}}};
  s = segment(*b, {A}, &lex);
  ASSERT_EQ(s.words.size(), 1u);
  EXPECT_EQ(s.words[0].cls, 20);
}

// A place's state rules run for the nodes it holds before they start: a
// node that one of them makes takes no rule of its own at that place.
TEST(JapaneseModule, StateRulesDoNotFollowTheNodesTheyMakeAtThePlace) {
  struct Case {
    std::map<uint16_t, std::vector<dictwriter::JpnStep>> steps;
    uint16_t cls;  // of the one word: 20 through state 4, else an unknown word
  };
  const Case cases[] = {
      {{{1, {{4, 0, 0}}}}, 20},
      {{{1, {{3, 0, 0}}}, {3, {{4, 0, 0}}}}, 51},
  };
  for (const Case& c : cases) {
    JpnGrammar g = grammar();
    g.states = 4;
    // Category 20 only leaves state 4.
    g.categories[20] = {{4, 2, 20, 1}};
    g.information.push_back({0, ".", ".", "-"});
    g.steps = c.steps;
    auto a = load(dictwriter::writeJpnSection(g));
    ASSERT_TRUE(a);
    FakeLexicon lex;
    lex.words = {{{A}, {20}}};
    Seg s = segment(*a, {A}, &lex);
    ASSERT_EQ(s.words.size(), 1u);
    EXPECT_EQ(s.words[0].cls, c.cls);
  }
}

// Where no dictionary word covers a character, the search is spared and
// unknown words come at once; a pattern covers characters too, and the
// path through it is taken even where unknown words would be cheaper.
TEST(JapaneseModule, APathThroughAPatternIsTakenBeforeUnknownWordsAreTried) {
  FakeLexicon lex;
  lex.words = {{{A}, {3}}};
  JpnGrammar g = grammar();
  g.patterns = {{{I, U}, {2, 2, 9, 100000}}};
  auto a = load(dictwriter::writeJpnSection(g));
  ASSERT_TRUE(a);
  Seg s = segment(*a, {A, I, U}, &lex);
  ASSERT_EQ(s.words.size(), 2u);
  EXPECT_EQ(s.words[1].string, "w9");
  // Without the pattern the same characters make an unknown word: 10 and 4000 for いう.
  auto b = load(dictwriter::writeJpnSection(grammar()));
  ASSERT_TRUE(b);
  s = segment(*b, {A, I, U}, &lex);
  ASSERT_EQ(s.words.size(), 2u);
  EXPECT_EQ(s.words[0].cls, 3);
  EXPECT_EQ(s.words[1].text, (std::vector<uint16_t>{I, U}));
  EXPECT_EQ(s.words[1].cls, 51);
}

TEST(JapaneseModule, LongTextsAreCutAtBreakCharacters) {
  std::vector<uint16_t> t(400, KA);
  EXPECT_EQ(jpnPieces(t), (std::vector<size_t>{378, 22}));
  t[100] = 0x8141;
  t[300] = 0x8141;
  EXPECT_EQ(jpnPieces(t), (std::vector<size_t>{301, 99}));
  // Each break character is sought over the whole range before the next one.
  std::vector<uint16_t> u(400, KA);
  u[350] = 0x2C;
  u[100] = 0x8141;
  EXPECT_EQ(jpnPieces(u), (std::vector<size_t>{101, 299}));
  // 378 characters (756 bytes) are one piece.
  EXPECT_EQ(jpnPieces(std::vector<uint16_t>(378, KA)), (std::vector<size_t>{378}));
  auto a = load(dictwriter::writeJpnSection(grammar()));
  Seg s = segment(*a, std::vector<uint16_t>(400, KA), nullptr);
  ASSERT_EQ(s.rc, 73);
  // The fewest words: runs of 39 characters, 9 and one of 27 in the first piece, one of 22 in the second.
  EXPECT_EQ(s.words.size(), 11u);
}

TEST(JapaneseModule, TooManyCandidatesCutThePieceInsteadOfFailing) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  FakeLexicon lex;
  std::vector<uint32_t> all;
  for (uint32_t v = 1; v <= 50; ++v) all.push_back(v);
  lex.words = {{{0x889F}, all}};
  // 30 characters with 50 candidates each: 1500 for one piece.
  Seg s = segment(*a, std::vector<uint16_t>(30, 0x889F), &lex);
  ASSERT_EQ(s.rc, 73);
  EXPECT_EQ(s.words.size(), 30u);
}

TEST(JapaneseModule, AFailedLookUpEndsTheSegmentationWithItsCode) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  FakeLexicon lex;
  lex.words = {{{A}, {3}}};
  for (int code : {60, 86, 109}) {
    lex.failWith = code;
    Seg s = segment(*a, {KA, A, I}, &lex);
    EXPECT_EQ(s.rc, code);
    EXPECT_TRUE(s.words.empty());
  }
  // Single-byte text is never looked up.
  lex.failWith = 86;
  EXPECT_EQ(segment(*a, {'a', 'b'}, &lex).rc, 73);
}

TEST(JapaneseModule, ALeadByteFollowedByZeroIsAnInternalError) {
  auto a = load(dictwriter::writeJpnSection(grammar()));
  FakeLexicon lex;
  Seg s = segment(*a, {A, 0x8200}, &lex);
  EXPECT_EQ(s.rc, 86);
  EXPECT_TRUE(s.words.empty());
}

TEST(JapaneseModule, TheLoaderRefusesWhatItCannotUse) {
  JpnGrammar g = grammar();
  g.patterns = {{{I, U}, {2, 2, 9, 1}}};
  const auto good = dictwriter::writeJpnSection(g);
  ASSERT_TRUE(load(good));
  // The Part's own refusals: 86.
  JpnGrammar small = g;
  small.smallValue = 40;
  load(dictwriter::writeJpnSection(small), 86);
  JpnGrammar state = g;
  state.stateNames[4] = "X";
  load(dictwriter::writeJpnSection(state), 86);
  JpnGrammar line = g;
  line.information.push_back({60, std::string(510, 's'), ".", "-"});
  load(dictwriter::writeJpnSection(line), 86);
  JpnGrammar info = g;
  info.information.push_back({16500, "x", ".", "-"});
  load(dictwriter::writeJpnSection(info), 86);
  info.information.back().number = 16499;
  ASSERT_TRUE(load(dictwriter::writeJpnSection(info)));
  // Damage: 9. Every cut of the tables is refused, never read past.
  const size_t textAt = 12 + (size_t(good[0]) << 24 | size_t(good[1]) << 16 | size_t(good[2]) << 8 | good[3]);
  for (size_t cut = 0; cut < textAt; cut += 7) {
    dictwriter::Bytes part(good.begin(), good.begin() + long(cut));
    part.shrink_to_fit();
    std::unique_ptr<yvd::ModuleObject> area;
    EXPECT_EQ(YvdJpnLoad(part.data(), part.size(), area), 9) << cut;
  }
  JpnGrammar rule = g;
  rule.categories[3] = {{1, 4, 3, 1}};  // a state past the count
  load(dictwriter::writeJpnSection(rule), 9);
  JpnGrammar step = g;
  step.steps[2] = {{1, 16500, 0}};  // information past the tables
  load(dictwriter::writeJpnSection(step), 9);
}

TEST(JapaneseModule, DamagedAutomatonsAreRefused) {
  JpnGrammar g = grammar();
  g.patterns = {{{I, U}, {2, 2, 9, 1}}, {{U}, {2, 2, 9, 1}}};
  auto b = dictwriter::writeJpnSection(g);
  const size_t textAt = 12 + (size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3]);
  // The automaton: its size four bytes before its nodes; nodes root (2 children, 28 bytes), "い" (20), "う" (24), "いう" (24).
  const size_t nodes = textAt - 96;
  ASSERT_EQ(b[nodes - 1], 96);
  ASSERT_TRUE(load(b));
  auto damaged = [&](size_t at, uint8_t v) {
    auto d = b;
    d[at] = v;
    return d;
  };
  load(damaged(nodes + 72 + 5, 40), 9);               // "いう" claims 40 characters
  load(damaged(nodes + 72 + 11, 72), 9);              // "いう" fails to itself
  load(damaged(nodes + 28 + 11, 72), 9);              // "い" fails to a longer pattern
  load(damaged(nodes + 12 + 1, 0xFF), 9);             // children out of order
  load(damaged(nodes + 12 + 7, 30), 9);               // a child where no node begins
  load(damaged(nodes + 48 + 12 + 1, 9), 9);           // an output's state past the count
}

}  // namespace
