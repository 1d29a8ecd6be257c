// The tree module's entries over data the project's writer makes: loading
// (and refusing damaged data), checking, suggestions, analysis and
// component marks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictwriter.h"
#include "tre_fixture.h"
#include "tree/tre_module.h"

using namespace yvd::tre;
using dictwriter::Bytes;

namespace {

Bytes in(const std::string& s) {
  Bytes b = dictwriter::toInternal(s);
  b.push_back(0);
  return b;
}
std::string text(const uint8_t* p) {
  // Internal letters back to the test's Latin letters; 0xBF the blank, 0x4D '+', 0x4E '_'.
  std::string s;
  for (; *p; ++p) {
    if (*p == 0xBF) s += ' ';
    else if (*p == 0x4D) s += '+';
    else if (*p == 0x4E) s += '_';
    else if (*p >= 1 && *p <= 26) s += char('a' + *p - 1);
    else if (*p == 0x2D) s += "ä";
    else if (*p == 0x30) s += "ö";
    else s += '?';
  }
  return s;
}

struct Loaded {
  Bytes file;
  std::unique_ptr<yvd::ModuleObject> dict;
  std::unique_ptr<TreWorkArea> area;
  int rc = 0;
  explicit Loaded(const Bytes& section) {
    file.assign(8, 0xEE);
    file.insert(file.end(), section.begin(), section.end());
    rc = YvdTreLoad("f.dic", ModFile{file.data(), file.size()}, 8, dict);
    YvdTreInitSession(area);
  }
  int check(const std::string& w) { return YvdTreCheckWord(dict.get(), area.get(), in(w).data(), 1); }
  std::string suggest(const std::string& w, int* n) {
    uint8_t out[512];
    *n = YvdTreSuggest(dict.get(), area.get(), in(w).data(), out, sizeof out, 1);
    return text(out);
  }
};

Bytes finnishSection() { return dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish())); }

TEST(TreLoad, DamagedOrOutOfLimitDataIsRefused) {
  EXPECT_EQ(Loaded(finnishSection()).rc, 73);
  auto edited = [](auto edit) {
    dictwriter::TreSection s = dictwriter::buildTreLexicon(modtest::finnish());
    edit(s);
    return dictwriter::writeTreSection(s);
  };
  struct Case {
    const char* what;
    Bytes section;
  } cases[] = {
      {"version 10.23.97", edited([](auto& s) { s.version = "10.23.97"; })},
      {"trailer", edited([](auto& s) { s.trailer[3] = 'E'; })},
      {"61 automata", edited([](auto& s) {
         s.automata = 61;
         s.finalOffsets.assign(61, 1);
         s.initial.assign(61, 1);
         s.columns.assign(size_t(s.pairCodes) * 61, 1);
       })},
      {"513 classes", edited([](auto& s) {
         for (auto* a : {&s.classFlags, &s.classTags, &s.citationCut}) a->resize(513, 0);
         s.classStarts.resize(513, 0);
         s.citationEndings.resize(513, 0);
       })},
      {"a node's child beyond the nodes", edited([](auto& s) {
         s.nodeFlags[0] = 0x01;  // not a leaf: its offset names a child
         s.nodeHigh[0] = 0xFF;
       })},
      {"a class start beyond the nodes", edited([](auto& s) { s.classStarts[1] = s.nodeCount(); })},
      {"a leaf's tail beyond the tails", edited([](auto& s) { s.nodeHigh[0] = 0x7F; })},
      {"a root class beyond the classes", edited([](auto& s) { s.rootClass = 99; })},
  };
  for (const auto& c : cases) EXPECT_EQ(Loaded(c.section).rc, 9) << c.what;
  Bytes good = finnishSection();
  for (size_t cut : {size_t(30), good.size() / 2, good.size() - 1})
    EXPECT_EQ(Loaded(Bytes(good.begin(), good.begin() + long(cut))).rc, 9) << "cut at " << cut;
  // 180001 nodes: the header alone decides.
  Bytes many = good;
  many[12 + 9 + 4] = 0x00, many[12 + 9 + 5] = 0x02, many[12 + 9 + 6] = 0xBF, many[12 + 9 + 7] = 0x21;
  EXPECT_EQ(Loaded(many).rc, 9);
  std::unique_ptr<yvd::ModuleObject> d;
  EXPECT_EQ(YvdTreLoad("f", ModFile{good.data(), good.size()}, good.size() + 5, d), 58);
}

TEST(TreLoad, NodeArraysAreStoredInWholeUnits) {
  // 32768 nodes: each node array is stored as 32772 bytes.
  dictwriter::TreSection s = dictwriter::buildTreLexicon(modtest::finnish());
  const size_t n = s.nodeCount();
  s.nodeFlags.resize(32768, 0x03);  // leaves with tail 0, each the last of its run
  s.nodeLetter.resize(32768, 3);
  s.nodeHigh.resize(32768, 0);
  s.nodeLow.resize(32768, 0);
  Loaded l(dictwriter::writeTreSection(s));
  ASSERT_EQ(l.rc, 73);
  EXPECT_EQ(static_cast<const TreDictionary*>(l.dict.get())->nodeFlags.size(), 32768u);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(l.check("talossa"), 1);
}

TEST(TreCheck, WordsThroughClassesAndCompounds) {
  Loaded l(finnishSection());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int known;
  } cases[] = {
      {"kala", 1},      {"kalan", 1},   {"talossa", 1}, {"kalasoppa", 1}, {"kalasoppan", 1}, {"kalasopan", 0}, {"kalakala", 1},
      {"koiran", 1},    {"luken", 1},   {"hevosen", 1}, {"kal", 0},       {"kalassaa", 0},  {"soppakala", 0},
      {"luk", 0},       {"kalaå", 0},   {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(l.check(c.word), c.known) << c.word;
  EXPECT_EQ(l.check(std::string(300, 'a')), 0);  // longer than the input holds
}

TEST(TreSuggest, CandidatesInTheOrderTheEditsFindThem) {
  Loaded l(finnishSection());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int count;
    std::string list;
  } cases[] = {
      {"kala", 1, "kala "},           // a correct word comes back alone
      {"kissssa", 1, "kissa "},       // a shortened run, and nothing else
      {"kla", 1, "kala "},            // an insertion
      {"kalq", 1, "kala "},           // a substitution
      {"tallo", 1, "talo "},          // two deletions give talo: listed once
      {"sazza", 1, "sauna "},         // the replacement rule zz=un
      {"a", 6, "ba ca da ea fa ga "}, // six at most: "ha" is never produced
      {"qqqqqqqqqq", 0, ""},
      {"xå", 0, ""},                  // a letter outside the alphabet
  };
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(l.suggest(c.word, &n), c.list) << c.word;
    EXPECT_EQ(n, c.count) << c.word;
  }
}

struct Analysis {
  int count;
  std::string forms;
  std::vector<uint32_t> masks;
  std::vector<uint8_t> tags;
  std::vector<int16_t> classes;
};
Analysis analyse(Loaded& l, const std::string& w) {
  uint8_t forms[512];
  uint32_t masks[8] = {};
  uint8_t tags[8] = {};
  int16_t classes[8] = {};
  Analysis a;
  a.count = YvdTreAnalyse(l.dict.get(), l.area.get(), in(w).data(), forms, sizeof forms, masks, tags, classes, 1);
  a.forms = text(forms);
  for (int i = 0; i < a.count; ++i) {
    a.masks.push_back(masks[i]);
    a.tags.push_back(tags[i]);
    a.classes.push_back(classes[i]);
  }
  if (a.count == 0) a.masks.push_back(masks[0]);
  return a;
}

TEST(TreAnalyse, BaseFormsCategoriesAndClasses) {
  Loaded l(finnishSection());
  ASSERT_EQ(l.rc, 73);
  auto a = analyse(l, "kalan");
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.forms, "kala ");
  EXPECT_EQ(a.classes, std::vector<int16_t>{2});
  EXPECT_EQ(a.tags, std::vector<uint8_t>{7});  // the class's tag
  // Glossed categories 1, 5 and 40 (above 32: not reported); tag = kind - 1.
  a = analyse(l, "koiran");
  EXPECT_EQ(a.forms, "koira ");
  EXPECT_EQ(a.masks, std::vector<uint32_t>{0x88000000u});
  EXPECT_EQ(a.tags, std::vector<uint8_t>{2});
  // Citation endings: "ea" appended; a cut of 2 before "nen".
  EXPECT_EQ(analyse(l, "luken").forms, "lukea ");
  EXPECT_EQ(analyse(l, "hevosen").forms, "hevonen ");
  // A compound's base form is its last component's.
  EXPECT_EQ(analyse(l, "kalasoppan").forms, "soppa ");
  // Unknown: the word comes back, result 0, first mask 0.
  a = analyse(l, "kalx");
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.forms, "kalx");
  EXPECT_EQ(a.masks, std::vector<uint32_t>{0});
}

// Both marks come from one walk: components after a flagged class, breaks
// where the lexicon's entries end (the writer closes each with the third
// boundary symbol).
TEST(TreMarks, ComponentsAndBreaksAreMarked) {
  Loaded l(finnishSection());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int rc;
    std::string components, breaks;
  } cases[] = {
      {"kalasoppa", 73, "kala+soppa", "kala+soppa"},
      {"kalakalan", 73, "kala+kalan", "kala+kala_n"},
      {"talossa", 73, "talossa", "talo_ssa"},
      {"kalx", 256, "kalx", "kalx"},  // unknown: the word unmarked
      {"kalå", 86, "kal?", "kal?"},
  };
  for (const auto& c : cases) {
    uint8_t out[256];
    EXPECT_EQ(YvdTreMarkComponents(l.dict.get(), l.area.get(), in(c.word).data(), out, sizeof out, 1), c.rc) << c.word;
    EXPECT_EQ(text(out), c.components) << c.word;
    EXPECT_EQ(YvdTreMarkBreaks(l.dict.get(), l.area.get(), in(c.word).data(), out, sizeof out, 1), c.rc == 86 ? 86 : 73);
    EXPECT_EQ(text(out), c.breaks) << c.word;
  }
  // An output buffer too small for the marks: 86 with the word unmarked.
  uint8_t small[10];
  EXPECT_EQ(YvdTreMarkBreaks(l.dict.get(), l.area.get(), in("kalakalan").data(), small, sizeof small, 1), 86);
  EXPECT_EQ(text(small), "kalakalan");
}

}  // namespace
