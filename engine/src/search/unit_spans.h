// Format 3: the unit intervals (low, high], ascending and apart, outside
// which a leaf evaluated for a set of topics only (unranked, an operand
// within the other's topics) has no use for a unit's record: the records of
// those topics lie inside them. They are made as a list's units reach them
// (SpanCursor, span_cursor.h), not kept: a first search would touch fresh
// pages for them.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vmkwam {

class Book;

struct UnitSpans {
  const std::vector<uint8_t>* topics = nullptr;
  std::array<bool, 3> whole{};  // by unit range: a column that does not ascend is all useful
};

// The spans of the topics set in `topics` (bit t of byte t / 8, 0x80
// first); false when they would not pay or cannot be told (a unit table not
// whole, unit ranges out of order, a topic table that does not ascend).
bool unitsOfTopics(Book& b, const std::vector<uint8_t>& topics, UnitSpans& out);

}  // namespace vmkwam
