// The search form of a shelf index: the three-byte dictionary, the
// book-range chain and the occurrence pages, appended to an index written
// in list form. docs/formats.md, "Shelf indexes", gives the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bkiwriter.h"

namespace lumeleaf::bkiwriter {

// The words of one indexed book by position class, in text order: position
// 1 is the first word of `name` (class 1), then the indexed words (class 2),
// the title (class 4) and the topic text (class 8).
struct BookPositions {
  std::vector<std::u16string> name, indexed, title, text;
};
BookPositions positionsOf(const IndexedBook& b);

// Lower-cased words of a line: runs of letters and digits.
std::vector<std::u16string> wordsOf(const std::u16string& line);

// Appends the search-form pages to `file` (a list-form index whose header
// page is file page 1) and fills header fields 0x40, 0x60, 0x70 and 0x74.
void appendSearchForm(std::vector<uint8_t>& file, const std::vector<BookPositions>& books, int codePage);

}  // namespace lumeleaf::bkiwriter
