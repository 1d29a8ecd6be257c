// The cheapest path through a lattice of candidate words: how a text is
// cut into units, which edges each unit position gets, and the path.
#pragma once

#include <cstdint>
#include <vector>

#include "cdb_state.h"

namespace yvd::cdb {

enum class UnitKind : uint8_t { Single, Wide, Space };

struct Unit {
  uint32_t offset = 0;  // in the text
  uint8_t length = 1;
  UnitKind kind = UnitKind::Single;
  int32_t index = -1;   // character index (double-byte characters)
  char letter = 0;      // the ASCII letter of a full-width Latin letter
  int8_t digit = -1;    // value of a digit or numeral character
  bool symbol = false;  // punctuation, digit or symbol class
};

struct Edge {
  uint16_t length = 1;  // units
  uint8_t type = 0;
  uint16_t cost = 324;
  int32_t word = -1;  // dictionary word number
};

// Edge types and costs.
namespace edge {
constexpr uint8_t kNone = 0, kMisspelling = 4, kName1 = 5, kName2 = 6, kTranslit = 7, kDouble = 9, kLatin = 10,
                  kSymbol = 11, kSymbolRun = 12, kLinked = 13, kNumber = 16, kNumberYear = 17, kNumberMonth = 18,
                  kNumberDay = 19, kYearMonth = 20, kMonthDay = 21, kYearMonthDay = 22, kBadDate = 23,
                  kLatinUnknown = 25, kSpace = 26, kDoubleClass = 30, kTailA = 32, kTailB = 33, kTailC = 34;
constexpr uint32_t kUnreached = 166400;
constexpr size_t kPerPosition = 8;
}  // namespace edge

struct PathPiece {
  uint32_t from = 0;  // unit
  Edge edge;
};

// Cuts text[0, length) into pieces of units; each piece is at most
// `maxUnits` units. `limited`: stop at `maxUnits` units in all (the
// check's rule) instead of going on with a new piece. Returns whether the
// limit was reached.
bool cutUnits(const CdbDictionary& d, const uint8_t* text, uint32_t length, uint32_t options, bool limited,
              size_t maxUnits, std::vector<std::vector<Unit>>& pieces);

// The cheapest path through one piece's lattice.
void bestPath(const CdbDictionary& d, const uint8_t* text, const std::vector<Unit>& units, uint32_t options,
              bool checking, std::vector<PathPiece>& path);

// Whether a one-unit piece is an unknown character.
bool unknownPiece(const CdbDictionary& d, const std::vector<Unit>& units, const PathPiece& p);

}  // namespace yvd::cdb
