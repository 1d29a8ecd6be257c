// A small Arabic grammar for the Arabic module's tests. Texts are internal
// letters written as the characters of their codes: "lYW" is kaf, teh, beh.
// Categories: 2 verbs, 59 nouns, 62 other words.
#pragma once
#include <string>

#include "ara_writer.h"

namespace modtest {

inline constexpr int kVerbCat = 2, kNounCat = 59, kOtherCat = 62;

inline dictwriter::AraEntry araEntry(int kind, dictwriter::AraMask mask, int feature = 0, int selector = 0,
                                     int agreement = 0) {
  return {dictwriter::araClassWord(kind, agreement, feature, 0, selector), 10, mask, 0, 0};
}

// Stems: verbs "lYW" (101) and "n^" (102); nouns "lYVW" (201 and 205),
// "n^`bX" (202), "miX" (203), "Sn`" (204), "n^U" (206); "ho^" (301, kind 3).
// Nouns take prefix row 1 (al-, wa-, fa- ...) or 2 (al-, li-l- ...); those
// read by their final letter have agreement class 1, so no other noun
// pattern reads them.
inline dictwriter::AraTables arabic() {
  using namespace dictwriter;
  const AraMask all = araMask({kVerbCat, kNounCat, kOtherCat}), verb = araMask({kVerbCat}),
                noun = araMask({kNounCat}), other = araMask({kOtherCat});
  AraTables t;
  t.prefixes = {{"{", all, 0},      {"j", all, 0},   {"W", araMask({kNounCat, kOtherCat}), 0},
                {"Vm", noun, 0},    {"mm", noun, 0}, {"jmm", noun, 0},
                {"{Vm", noun, 0},   {"", all, 0}};
  t.suffixes = {{"X", noun, 2}, {"Y", verb, 3}, {"}", araMask({kNounCat, kOtherCat}), 2},
                {"oV", araMask({kVerbCat, kOtherCat}), 2}, {"", all, 1}};
  // Verbs of three root letters, and doubled verbs written with the last
  // root letter twice (their stems have it once).
  t.verbs = {{"$qs", 0, {{"$qs", {araEntry(1, verb, 3, 1)}}}},
             {"$qq", 1, {{"$q", {araEntry(1, verb, 3, 1)}}}}};
  t.finalLetterNouns = {{"X", 0, {{"X", {araEntry(2, noun, 0, 0, 1)}}}}};
  t.nouns = {{"$qVs", 0, {{"$qVs", {araEntry(2, noun)}}}},
             {"$qs", 0, {{"$qs", {araEntry(2, noun), araEntry(3, other)}}}}};
  t.nounMasks[1] = noun;
  t.verbMasks[1] = verb;
  t.stems = {{"lYW", 101, 10, araStemClass(1, 0, 3, 0, 1, 0)},   {"n^", 102, 10, araStemClass(1, 0, 3, 0, 1, 0)},
             {"lYVW", 201, 10, araStemClass(2, 0, 5, 0, 1, 1)},  {"lYVW", 205, 10, araStemClass(2, 0, 5, 0, 1, 1)},
             {"n^`bX", 202, 10, araStemClass(2, 1, 6, 0, 1, 2)}, {"miX", 203, 10, araStemClass(2, 1, 7, 0, 1, 2)},
             {"Sn`", 204, 10, araStemClass(2, 0, 4, 0, 1, 1)},   {"n^U", 206, 10, araStemClass(2, 0, 4, 0, 1, 0)},
             {"ho^", 301, 10, araStemClass(3, 0, 2, 0, 0, 0)}};
  t.groupSize = 3;
  return t;
}

inline dictwriter::Bytes arabicSection() { return dictwriter::writeAraSection(dictwriter::buildAraSection(arabic())); }

}  // namespace modtest
