// Writer of the table module's dictionary section: the section format as a
// plain record (tests fill it by hand), and a lexicon builder that turns a
// word list with analyses into arcs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

struct TabSymbol {
  std::string name;      // at most the name width
  uint8_t cls = 0;       // class bits: 0x01 lexical, 0x02 split, 0x04 named, 0x08 letter, 0x20 feature, 0x40 category
  uint32_t feature = 0;
  uint32_t category = 0;
  std::vector<uint16_t> pairs;  // with rules: one pair row per column
};

struct TabArc {
  uint32_t label = 0;    // pool offset (flag 0x08 is set for offsets from 65536 on)
  uint16_t target = 0;
  uint8_t flags = 0;     // 0x01 last, 0x02 dispatch, 0x04 single string
  uint16_t tag = 0;
};

struct TabSection {
  std::vector<TabSymbol> symbols;  // index = symbol code
  uint32_t nameWidth = 4;
  std::vector<TabArc> arcs;
  Bytes pool;
  uint32_t startArc = 0, finalArc = 0;
  std::vector<std::array<uint8_t, 256>> dispatch;
  std::array<uint8_t, 256> inputNoRules{}, inputRules{}, reservedMap{}, charToCode{}, outputMap{};
  // Rules (none when ruleCount is 0).
  uint32_t ruleCount = 0, pairColumns = 0, emptyColumn = 0;
  Bytes transitions;
  std::vector<Bytes> accept;           // per rule, one byte per state
  std::vector<uint16_t> pairRows;      // rows of ruleCount offsets
  // Tags (none when empty): per tag its preceding tags (ascending) and next nodes.
  std::vector<std::vector<uint16_t>> tagPrev, tagNext;
  Bytes trailer = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};

  // Adds a string of symbol codes to the pool (ended by 0): its offset.
  uint32_t addLabel(const Bytes& codes);
  // Identity maps: every character is its own code and symbol.
  void identityMaps();
};

Bytes writeTabSection(const TabSection& s);

// A lexicon entry: the word as typed (internal letters), and what its
// analysis reads: the base text (internal letters), a category code and
// feature codes.
struct TabEntry {
  Bytes word;
  Bytes base;
  uint8_t category = 0;
  Bytes features;
};

// How a lexicon is built: with `compounds` a word may be followed by
// another after a morpheme boundary (how Thai runs split); with `tagged`
// the section has a tag table (one tag, no forbidden sequences), so the
// search notes the boundaries it passed and a run can be split as far as
// it is known; `thaiSeparators` makes the output map send the space to 191
// and the carriage return to 255.
// With `compact` a run of letters that no other word branches from or ends
// in is one arc whose label holds them all, a node whose arcs are the last
// arcs of another node's starts inside them, and a label that ends another
// one shares its bytes, so that a long word list fits the 16-bit arc
// targets.
struct TabLexiconOptions {
  bool compounds = false;
  bool tagged = false;
  bool thaiSeparators = false;
  bool compact = false;
};

// A lexicon over internal letters: letters get symbols of their own
// (lexical, split, named, letter) through the character-to-code map;
// categories and features get symbols above them. In a node the word ends
// and the boundary come first, then the letters in ascending code order.
// Nodes that end alike share their arcs.
TabSection buildTabLexicon(const std::vector<TabEntry>& entries, const TabLexiconOptions& options);

}  // namespace dictwriter
