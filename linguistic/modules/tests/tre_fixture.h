// A small Finnish-like tree lexicon for the tree module's tests.
#pragma once
#include "tre_writer.h"

namespace modtest {

// Classes: 0 root, 1 stems, 2 noun endings, 3 compound joint (flagged),
// 4 glossed noun endings, 5 end, 6 verb endings (citation "ea"), 7 -nen
// nouns (citation: cut 2, "nen").
inline dictwriter::TreLexicon finnish() {
  using dictwriter::TreClass;
  using dictwriter::TreEntry;
  dictwriter::TreLexicon lex;
  lex.classes.resize(8);
  lex.end = 5;
  lex.classes[1].entries = {{"kala", 2, {}, 0},  {"kala", 3, {}, 0},  {"talo", 2, {}, 0},  {"soppa", 2, {}, 0},
                            {"kissa", 2, {}, 0}, {"koira", 4, {1, 5, 40}, 3}, {"sauna", 2, {}, 0},
                            {"luk", 6, {}, 0},   {"hevose", 7, {}, 0}, {"ba", 2, {}, 0}, {"ca", 2, {}, 0},
                            {"da", 2, {}, 0},    {"ea", 2, {}, 0},   {"fa", 2, {}, 0},   {"ga", 2, {}, 0},
                            {"ha", 2, {}, 0}};
  lex.classes[2].entries = {{"", 5, {}, 0}, {"n", 5, {}, 0}, {"ssa", 5, {}, 0}, {"t", 5, {}, 0}};
  lex.classes[2].tag = 7;
  lex.classes[3].entries = {{"", 1, {}, 0}};
  lex.classes[3].flags = 0x01;
  lex.classes[4].entries = {{"", 5, {}, 0}, {"n", 5, {}, 0}};
  lex.classes[6].entries = {{"en", 5, {}, 0}, {"ee", 5, {}, 0}};
  lex.classes[6].ending = "ea";
  lex.classes[7].entries = {{"n", 5, {}, 0}, {"t", 5, {}, 0}};
  lex.classes[7].cut = 2;
  lex.classes[7].ending = "nen";
  lex.rules = {"zz=un"};
  return lex;
}

}  // namespace modtest
