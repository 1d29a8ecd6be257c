// llbkiwriter: writes shelf indexes (.BKI) and generated shelves of books
// with their bookshelf files. docs/formats.md, "Shelf indexes", gives the
// layout.
#pragma once

#include "bookwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumeleaf::bkiwriter {

using bookwriter::BookDescription;

// One book of the index: the values of its bookshelf record and its text.
struct IndexedBook {
  std::string docId;  // SH value
  std::string name;   // BKNAME= value
  std::string date;   // BKDATETIME= value, "MM/DD/YY HH:MM:SS": the book's build date while the entry is current
  std::string title;
  BookDescription book;  // topics whose lines the index carries
};

struct IndexDescription {
  int codePage = 1;             // 1 (level 1.3) or 500 (level 1.2)
  std::string lexis;            // BKILEXIS= value; empty writes no line
  std::string date = "01/01/26";  // MM/DD/YY
  std::string time = "00:00:00";  // HH:MM:SS
  std::vector<IndexedBook> books;
};

// The list form is a format-2 book: its dictionary (the books' document
// ids, names, dates and titles, each case form a word) holds at most
// kMaxListFormWords words. listFormWords counts them; checkIndexBound
// refuses an index past the bound, in words that name it. The writers
// below check it before they write anything.
constexpr uint32_t kMaxListFormWords = bookwriter::kMaxTwoByteWords;
uint32_t listFormWords(const IndexDescription& index);
void checkIndexBound(const IndexDescription& index);

// The index as bytes: a format-2 book container whose header page carries
// the shelf-index field layout.
std::vector<uint8_t> writeIndex(const IndexDescription& index);
void writeIndexFile(const IndexDescription& index, const std::string& path);

// A generated shelf in `dir`: `bookCount` books NAME0001.BOO ... (each
// `topics` topics), the bookshelf `<shelf>.BKS` and, when `indexed` > 0,
// the index `<shelf>.BKI` over the first `indexed` books. Book i carries the
// word "shelfgroup<i % 20>", so that a request can hit a known few books;
// its build date is the stamp of its record and index entry.
// The same seed gives the same shelf. An index past the list form's bound,
// and a name of the shelf's files that a file (of any kind) holds already,
// are refused before any file is written; each file goes in place only
// where no file of its name stands, so that no file is ever replaced. When
// a later step fails, the files this call made are removed again and no
// bookshelf is written, so that no shelf names an index that is not there;
// the refusal names each file it made and could not remove, with the
// reason.
struct GeneratedShelf {
  std::string shelfPath, indexPath;
  std::vector<std::string> bookPaths;
};
GeneratedShelf writeGeneratedShelf(const std::string& dir, const std::string& shelf, int bookCount, int indexed,
                                   int topics, uint32_t seed);
// Test seam, never set by the tools: called with each file of a generated
// shelf just before it is put in place.
inline void (*beforeGeneratedFileSeam)(const std::string& path) = nullptr;
// Test seam, never set by the tools: removes a file that a failed
// generation made, in place of unlink(2); 0 or the error number.
inline int (*removeGeneratedFileSeam)(const std::string& path) = nullptr;

// Field offsets of the shelf-index header page.
namespace bki {
constexpr uint32_t kLevel = 0x04, kDate = 0x08, kTime = 0x10, kCodePage = 0x18, kPages = 0x1A, kT1 = 0x20,
                   kOneByteTable = 0x22, kOneByteHigh = 0x24, kDictRoot = 0x26, kC2 = 0x2C, kPageTable = 0x2E,
                   kRecords = 0x30, kP0 = 0x32, kPageTableCount = 0x34, kTopicTable = 0x36, kTopics = 0x38,
                   kSearchRoot = 0x40, kRelated = 0x58, kRelatedBase = 0x5A, kSpecialItems = 0x5E,
                   kBookRanges = 0x60, kBooksPlusOne = 0x62, kOccurrences = 0x70, kOccurrencePages = 0x74;
}  // namespace bki

}  // namespace lumeleaf::bkiwriter
