// Writer of the Arabic module data: the data as it is stored (tests fill it
// by hand), and a builder that makes it from affixes, patterns and stems,
// working out the bit matrices, the indexes and the stem groups. All
// numbers are little-endian. Texts are internal letters, given as the
// characters of their codes ("Vm" is alef, lam).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

using AraMask = std::array<uint8_t, 20>;
// A category mask: category k is bit (7 - k % 8) of byte k / 8.
AraMask araMask(std::initializer_list<int> categories);

struct AraAffix {
  std::string text;  // at most 6 letters
  AraMask mask{};
  uint8_t cls = 0;   // suffixes: the suffix class (1-16)
};

struct AraEntry {
  uint16_t classWord = 0;  // kind, agreement, feature, suffix rule, verb code selector
  uint8_t compat = 0;
  AraMask mask{};
  uint16_t exclusion = 0;  // bit 15 - (c - 1) excludes suffix class c
  uint8_t flag = 0;
};
// A class word from its fields.
uint16_t araClassWord(int kind, int agreement, int feature, int suffixRule, int verbSelector);

struct AraGroup {
  std::string tmpl;  // at most 7 bytes: letters and the placeholders $ q s
  std::vector<AraEntry> entries;
};

struct AraPattern {
  std::string text;  // at most 7 bytes
  uint8_t flags = 0;
  std::vector<AraGroup> groups;
};

struct AraStem {
  std::string text;  // at most 12 letters
  uint16_t number = 0;
  uint8_t compat = 0;
  uint32_t cls = 0;
};
// A stem class from its fields.
uint32_t araStemClass(int kind, int agreement, int feature, int subKind, int maskIndex, int prefixRow);

// The module data as it is stored, in its order.
struct AraSection {
  std::array<uint16_t, 288> verbRows{}, noun1Rows{}, noun2Rows{};
  Bytes verbMatrix = Bytes(25920), noun1Matrix = Bytes(576), noun2Matrix = Bytes(1152);
  std::vector<AraAffix> prefixes, suffixes;
  std::array<uint8_t, 256> prefixIndex{}, suffixIndex{};
  std::vector<uint16_t> verbOffsets, noun1Offsets, noun2Offsets;
  Bytes verbRecords, noun1Records, noun2Records;
  std::array<AraMask, 64> nounMasks{};
  std::array<AraMask, 32> verbMasks{};
  std::vector<uint16_t> groupStarts;  // the jump count is their number
  std::vector<AraStem> jumps;
  std::vector<AraStem> stems;         // every group's records, each group with one record more
};

Bytes writeAraSection(const AraSection& s);
// A pattern record's bytes.
Bytes araPatternRecord(const AraPattern& p);

// What the builder makes a section from.
struct AraTables {
  std::vector<AraAffix> prefixes, suffixes;  // the empty prefix and suffix come last
  std::vector<AraPattern> verbs, finalLetterNouns, nouns;
  std::array<AraMask, 64> nounMasks{};
  std::array<AraMask, 32> verbMasks{};
  std::vector<AraStem> stems;  // any order
  size_t groupSize = 0;        // stems per group (0: one group)
};

// Prefixes are grouped by first letter and suffixes by last (the empty
// ones last); each matrix row is the patterns a length or a letter class
// at a position allows; stems are sorted and cut into groups (equal texts
// kept in one group), each followed by the next group's first record, the
// last by a record that sorts after every stem.
AraSection buildAraSection(const AraTables& t);

// The module's fixed class of an internal code (11 for most letters).
int araLetterClass(uint8_t code);

}  // namespace dictwriter
