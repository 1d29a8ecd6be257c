// Stem search and form building on classes written out by hand. Ending
// strings are spelt in a small notation: a-z letters, '_' the end-of-word
// code, '-' the hyphen, '<' '(' '*' infixes, ':' doubling, '>' moving to
// the front, '?' the letter operator with digits 1-9 and ';', '+' '#'
// placeholders.
#include <gtest/gtest.h>

#include <string>

#include "morph_stem.h"

using namespace yvd::morph;

namespace {

uint8_t code(char c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 1);
  if (c >= '1' && c <= '9') return uint8_t(65 + (c - '1'));
  switch (c) {
    case '_': return 0;
    case '-': return 28;
    case '<': return 74;
    case '(': return 75;
    case '*': return 118;
    case ':': return 79;
    case '>': return 76;
    case '?': return 117;
    case ';': return 80;
    case '+': return 77;
    case '#': return 113;
    case ' ': return 0;
  }
  ADD_FAILURE() << "no code for " << c;
  return 0;
}

std::vector<uint8_t> codes(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(code(c));
  return v;
}

Letters letters(const std::string& s) {
  Letters l;
  for (char c : s) l.push(code(c));
  return l;
}

std::string text(const Letters& l) {
  std::string s;
  for (int i = 0; i < l.n; ++i) {
    uint8_t c = l.c[i];
    s += c >= 1 && c <= 26 ? char('a' + c - 1) : c == 28 ? '-' : c == 0 ? ' ' : '?';
  }
  return s;
}

// A class: its endings and slot lists (1-based indexes).
ClassData make(std::vector<std::string> endings, std::vector<std::vector<uint16_t>> slots) {
  ClassData c;
  c.number = 1;
  for (auto& e : endings) c.endings.push_back(codes(e));
  c.slots = std::move(slots);
  return c;
}

std::string stemOf(const ClassData& c, const std::string& word, int ordinal = 0, int insertion = 0) {
  ClassArea a;
  a.match = letters(word);
  a.ordinal = uint16_t(ordinal);
  a.insertion = uint16_t(insertion);
  EXPECT_EQ(matchEndings(c, a, SubstitutionPairs{}), kOk);
  return a.found ? text(a.stem) : "(none)";
}

std::vector<std::string> build(const ClassData& c, const std::string& stem, unsigned slot, int insertion = 0,
                               int split = 0) {
  ClassArea a;
  a.stem = letters(stem);
  a.insertion = uint16_t(insertion);
  a.split = uint16_t(split);
  EXPECT_EQ(buildForms(c, a, slot, SubstitutionPairs{}), kOk);
  std::vector<std::string> out;
  for (auto& f : a.forms) out.push_back(text(f));
  return out;
}

TEST(StemSearch, WorkedExamples) {
  const ClassData verb = make({"_", "s", "ed", "ing"}, {{1}, {2}, {3}, {4}});
  struct Case {
    std::string word;
    int ordinal;
    std::string stem;
  } cases[] = {
      {"printed", 1, "print"},   // the empty ending fits first; "ed" is the second that fits
      {"printed", 0, "printed"}, // ordinal 0: the empty ending, the whole word
      {"prints", 1, "print"},
      {"print", 0, "print"},
      {"print", 1, "(none)"},    // no second ending fits
  };
  for (auto& c : cases) EXPECT_EQ(stemOf(verb, c.word, c.ordinal), c.stem) << c.word << " " << c.ordinal;
}

TEST(StemSearch, PlaceholdersTakeTheSameLetterAtEachPlace) {
  // stop / stopped: the doubled letter is one placeholder at two places.
  const ClassData c = make({"+", "++ed"}, {{1}, {2}});
  // "+" alone fits any word first, so the doubled ending is the second.
  EXPECT_EQ(stemOf(c, "stopped", 1), "sto");
  EXPECT_EQ(stemOf(c, "stomped", 1), "(none)");  // m and p differ
  ClassArea a;
  a.match = letters("stopped");
  a.ordinal = 1;
  ASSERT_EQ(matchEndings(c, a, SubstitutionPairs{}), kOk);
  ASSERT_TRUE(a.found);
  ASSERT_TRUE(a.placeholders);
  ASSERT_EQ(buildForms(c, a, 1, SubstitutionPairs{}), kOk);
  ASSERT_EQ(a.forms.size(), 1u);
  EXPECT_EQ(text(a.forms[0]), "stop");
}

TEST(FormBuilding, OperatorsWorkedExamples) {
  struct Case {
    const char* what;
    std::string ending, stem;
    int insertion, split;
    std::string form;
  } cases[] = {
      {"the empty ending", "_", "haus", 0, 0, "haus"},
      {"plain letters", "en", "haus", 0, 0, "hausen"},
      {"infix ge at position 1", "t<", "macht", 1, 0, "gemachtt"},
      {"infix ge behind two letters", "t<", "abmach", 3, 0, "abgemacht"},
      {"infix zu behind two letters", "en(", "ablauf", 3, 0, "abzulaufen"},
      {"infix without an insertion position", "t<", "mach", 0, 0, "macht"},
      {"doubling the letter before the position", "ed:", "stop", 5, 0, "stopped"},
      {"moving to the front", ">", "abfahren", 3, 0, "fahren ab"},
      {"moving with a split", ">", "abfahren", 3, 2, "fahren a b"},
      {"moving below position 2 does nothing", ">", "fahren", 1, 0, "fahren"},
      {"a hyphen: no form", "-", "haus", 0, 0, "-"},
      {"letter operator: digit 1, end digit 2", "s?12", "ab-cd", 0, 0, "abs-cds"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClassData cls = make({c.ending}, {{1}});
    auto forms = build(cls, c.stem, 1, c.insertion, c.split);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], c.form);
  }
}

TEST(FormBuilding, BuiltFormsMatchBackToTheirStem) {
  // Every form built from a stem, matched with the ending that built it,
  // gives the stem back (operators undone).
  struct Case {
    std::string ending, stem;
    int insertion;
  } cases[] = {
      {"ed", "print", 0}, {"t<", "abmach", 3}, {"en(", "ablauf", 3}, {"ed:", "stop", 5},
      {"_", "haus", 0},   {"s?12", "ab-cd", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.ending);
    const ClassData cls = make({c.ending}, {{1}});
    auto forms = build(cls, c.stem, 1, c.insertion);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(stemOf(cls, forms[0], 0, c.insertion), c.stem);
  }
}

TEST(FormBuilding, SlotsAndLimits) {
  const ClassData c = make({"_", "s"}, {{1, 2}, {}, {3}});
  EXPECT_EQ(build(c, "dog", 1), (std::vector<std::string>{"dog", "dogs"}));
  EXPECT_TRUE(build(c, "dog", 2).empty());  // an empty slot has no forms
  ClassArea a;
  a.stem = letters("dog");
  EXPECT_EQ(buildForms(c, a, 3, SubstitutionPairs{}), kNoClass);  // an index without its string
  // A form that would pass 64 letters is left out.
  const ClassData longer = make({"abcdefghij"}, {{1}});
  EXPECT_TRUE(build(longer, std::string(60, 'x'), 1).empty());
  EXPECT_EQ(build(longer, std::string(54, 'x'), 1).size(), 1u);
}

TEST(StemSearch, ALookupWordThatTakesAnEndingTheMatchWordRefusesGives62) {
  const ClassData c = make({"ed"}, {{1}});
  ClassArea a;
  a.match = letters("walk");
  a.lookup = letters("walked");
  EXPECT_EQ(matchEndings(c, a, SubstitutionPairs{}), kNoClass);
}

// The accent operator on one letter, in internal codes: Greek lower case
// from 0x51 (α), its tonos forms at 0x6A-0x6F and 0x78-0x7C, capitals 0x80
// higher; Latin accented vowels from 0x1D.
TEST(AccentOperator, GreekTonosOnAndOffLatinAccentsOff) {
  struct Case {
    uint8_t letter;
    int direction;
    uint8_t expected;
  } cases[] = {
      {0x51, 1, 0x6A}, {0x55, 1, 0x6B}, {0x57, 1, 0x6C}, {0x59, 1, 0x6E}, {0x5F, 1, 0x6F},  // α ε η ι ο
      {0x65, 1, 0x7A}, {0x69, 1, 0x7C}, {0x6D, 1, 0x78}, {0x7B, 1, 0x79},                    // υ ω ϊ ϋ
      {0x6A, 0, 0x51}, {0x6B, 0, 0x55}, {0x6C, 0, 0x57}, {0x6E, 0, 0x59}, {0x6F, 0, 0x5F},  // ά έ ή ί ό
      {0x7A, 0, 0x65}, {0x7C, 0, 0x69}, {0x78, 0, 0x6D}, {0x79, 0, 0x7B},                    // ύ ώ ΐ ΰ
      {0xD1, 1, 0xEA}, {0xE9, 1, 0xFC}, {0xEF, 0, 0xDF}, {0xFA, 0, 0xE5},  // Α→Ά Ω→Ώ Ό→Ο Ύ→Υ
      {0xED, 1, 0xED}, {0xFB, 1, 0xFB},  // Ϊ Ϋ: no capital with tonos
      {0x6A, 1, 0x6A}, {0x51, 0, 0x51},  // already so
      {0x52, 1, 0x52}, {0x62, 0, 0x62},  // β σ: no vowels
      {0x1D, 1, 1}, {0x1D, 0, 1}, {0x24, 0, 5}, {0x2C, 1, 21}, {0xA3, 0, 0x81}, {0x9E, 1, 0x85},  // á á è û À É
      {0x2D, 0, 0x2D},  // ä keeps its diaeresis
  };
  for (const auto& c : cases) {
    Letters w;
    w.push(2);
    w.push(c.letter);
    w.push(3);
    applyAccentOp(1, w, 3, c.direction);
    EXPECT_EQ(w.c[1], c.expected) << int(c.letter) << " " << c.direction;
    EXPECT_EQ(w.c[0], 2);
    EXPECT_EQ(w.c[2], 3);
  }
  // A position above 128 counts back from the end of the stem.
  Letters w;
  for (uint8_t c : {0x51, 0x5D, 0x51}) w.push(c);  // ανα
  applyAccentOp(255, w, 3, 1);
  EXPECT_EQ(w.c[2], 0x6A);
  applyAccentOp(254, w, 3, 1);
  EXPECT_EQ(w.c[1], 0x5D);
  applyAccentOp(253, w, 3, 1);
  EXPECT_EQ(w.c[0], 0x6A);
  applyAccentOp(200, w, 3, 1);  // before the first letter: nothing
  applyAccentOp(3, w, 3, 1);    // past the last
  EXPECT_EQ(w.c[0], 0x6A);
  EXPECT_EQ(w.n, 3);
}

}  // namespace
