// Writer of the tree module's data: the section as a record (every array in
// file order) and a small builder that makes a lexicon of continuation
// classes over Latin letters for the tests, the benchmarks and the sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

struct TreSection {
  std::string name = "TESTDATA";
  uint32_t nodeCount() const { return uint32_t(nodeFlags.size()); }
  uint16_t surface = 0, lexical = 0, rootClass = 0, endClass = 0, categoryCount = 0;
  uint8_t nullSurface = 0, freeLexical = 0, endSurface = 0, endLexical = 0, boundary[3] = {};
  // Automata.
  uint16_t automata = 0, pairCodes = 0;
  std::vector<uint16_t> finalOffsets, pairTable, altOffsets, ruleOffsets, indirectTags, indirectOffsets,
      citationEndings, columns;
  std::vector<uint32_t> classStarts;
  Bytes transitions, finals, initial, alternatives, spelling, output, input, surfaceOf;
  Bytes nodeFlags, nodeLetter, nodeHigh, nodeLow, tails, glosses, ruleText;
  Bytes classFlags, classTags, citationCut, endingText;
  std::string version = std::string("10.23.96", 8);
  Bytes trailer = {'s', 'a', 'v', 'e', 'c', 'o', 'n', 't', 'r', 'o', 'l', 0};
  uint16_t classCount() const { return uint16_t(classStarts.size()); }
};

Bytes writeTreSection(const TreSection& s);

// A lexicon of continuation classes. Every word starts in the root class
// (0), whose only entry leads to class 1 (flagged: a component begins
// after it), which holds the stems; entries name the class they continue
// in; `end` names the end class. Letters are a-z and the Finnish ä, ö; the
// module letters are their Latin-1 bytes.
struct TreEntry {
  std::string letters;       // UTF-8; may be empty
  int next = 0;              // the class the entry continues in
  std::vector<uint8_t> categories;  // gloss categories (the entry's node becomes indirect)
  uint8_t kind = 0;          // gloss kind byte (tag = kind - 1); 0: no gloss
};
struct TreClass {
  std::vector<TreEntry> entries;
  uint8_t flags = 0;         // 0x01 a component begins after it, 0x02 another break follows
  uint8_t tag = 0;
  uint8_t cut = 0;           // lexical symbols dropped before the citation ending
  std::string ending;        // citation ending (UTF-8)
  bool noForms = false;      // ending offset 0xFFFF
};
struct TreLexicon {
  std::vector<TreClass> classes;  // class 0 is the root; its entries are made by the builder
  int end = 0;
  uint16_t categoryCount = 8;
  std::vector<std::string> rules;  // "left=right" in UTF-8
  // Extra feasible pairs (lexical letter realised as nothing): UTF-8 letters.
  std::string deletable;
};
TreSection buildTreLexicon(const TreLexicon& lex);

}  // namespace dictwriter
