// Stem search and form building over the ending strings of an inflection
// class: matching a word's end undoes the ending's operators, building a
// paradigm slot applies them to the stem.
#pragma once

#include "morph_tables.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace yvd::morph {

// A word of at most 64 internal letters.
struct Letters {
  uint8_t c[kMaxLetters] = {};
  int n = 0;
  bool push(uint8_t x) {
    if (n >= kMaxLetters) return false;
    c[n++] = x;
    return true;
  }
  bool insert(int at, uint8_t x);
  void erase(int at, int count = 1);
  bool operator==(const Letters& o) const;
};

// The string pairs of a dictionary's substitution class: pair x is the
// first ending of slot x and of slot x + 1 (x = 1, 3, 5 ...).
struct SubstitutionPairs {
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> pairs;  // index (x - 1) / 2
};


// The class part of the work area.
struct ClassArea {
  Letters match;          // the word whose stem is derived
  Letters lookup;         // the word looked up, when it differs (n 0: none)
  uint16_t ordinal = 0;
  uint16_t insertion = 0, split = 0;
  bool found = false;
  uint8_t captured[8] = {};  // placeholders 114, 77, 78, 113, 115, 116
  Letters stem;
  int infixKind = 0;
  std::vector<Letters> forms;  // built forms of one slot
  bool placeholders = false;   // once set stays set

  // Every field as in a fresh area but `forms`, whose room is kept (field by
  // field: clearing a whole area at once is a slow block fill).
  void renew() {
    const Letters none;
    match = lookup = stem = none;
    ordinal = insertion = split = 0;
    found = false;
    std::memset(captured, 0, sizeof captured);
    infixKind = 0;
    placeholders = false;
  }
};

// Finds the stem of the match word (found tells whether one was): 73, or
// 62 when the lookup word takes an ending that the match word refuses.
int matchEndings(const ClassData& cls, ClassArea& a, const SubstitutionPairs& subst);
// Builds the forms of paradigm slot k (1-based): 73, or 62 when an ending
// index of the slot has no string.
int buildForms(const ClassData& cls, ClassArea& a, unsigned k, const SubstitutionPairs& subst);

// The letter operator (code 117); direction 1 builds, 0 matches. Clears
// `ok` when a letter to remove is missing.
void applyLetterOp(Letters& form, const uint8_t* s, const EndingParse& p, int direction, bool& ok);
// The letter behind an infix through the substitution pairs (code 118).
void adjustAfterInfix(const SubstitutionPairs& subst, int place, Letters& form, int direction);

// String substitutions and accent changes (codes 146 and 152); they work
// on the first `stemLength` letters and may change that length.
void applyStringOp(const SubstitutionPairs& subst, const uint8_t* operand, int operandLength, Letters& form,
                   int& stemLength, int direction);
void applyAccentOp(uint8_t position, Letters& form, int stemLength, int direction);

}  // namespace yvd::morph
