// The search form of a shelf index: the three-byte dictionary, the
// book-range chain and the occurrence pages, appended to an index written
// in list form. docs/formats.md, "Shelf indexes", gives the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bkiwriter.h"

namespace lumeleaf::bkiwriter {

// One word of an indexed book as the search finds it: lower-cased, and
// whether it holds a letter or digit (punctuation words do not).
struct IndexWord {
  std::u16string word;
  bool significant = true;
};

// The words of one indexed book by position class, in text order: the words
// of `name` (class 1), of the book's "SI" lines (indexed words, class 2), of
// its "ST" lines (titles, class 4) and of every other line of its topics
// (text, "SH", "SR" and control lines, class 8).
struct BookPositions {
  std::vector<IndexWord> name, indexed, title, text;
};
BookPositions positionsOf(const IndexedBook& b);

// The searchable words of one book line, cut as the book writer cuts it:
// runs of letters and digits, runs of one punctuation character, and a
// prefix or control line's first word whole. Join cells and blanks are left
// out.
std::vector<IndexWord> wordsOf(const bookwriter::BookLine& line);

// Appends the search-form pages to `file` (a list-form index whose header
// page is file page 1) and fills header fields 0x40, 0x60, 0x70 and 0x74.
void appendSearchForm(std::vector<uint8_t>& file, const std::vector<BookPositions>& books, int codePage);

}  // namespace lumeleaf::bkiwriter
