// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#pragma once
#include <cstdint>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"

namespace vmkwam {

class LineUnits {
 public:
  explicit LineUnits(Book& b) : b_(b) {}

  // The lines of record r with their units, kept for the book (null: not
  // kept yet, or the record's units cannot be told by line).
  const std::vector<LineUnit>* recordLineUnits(uint32_t r);
  // Notes record r read, as recordLineUnits does at its first reading, so
  // that the next search that asks for its line units counts them; false
  // when there is no room to note it.
  bool noteRead(uint32_t r);

 private:
  // Counts the units of record r's lines as the writer numbers them; false
  // when the count does not end where the next record's units begin.
  bool countLineUnits(uint32_t r, std::vector<LineUnit>& lines);

  Book& b_;
  Cursor at_{b_};  // where the count stands
};

}  // namespace vmkwam
