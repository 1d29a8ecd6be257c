// llbookwriter: builds a book (.BOO, formats 1, 2 and 3) in memory and writes it
// as bytes. docs/formats.md, "Books", lists every layout decision.
#pragma once

#include "error.h"
#include "pictures.h"
#include "words.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumeleaf::bookwriter {

// One book line: its text, cut into words by splitLine, or the words
// themselves (any words, join cells included; used by byte fixtures).
struct BookLine {
  std::u16string text;
  std::shared_ptr<const std::vector<Word>> words;  // none: cut from the text

  static BookLine fromText(const std::string& utf8);
  static BookLine fromWords(std::vector<Word> words);
};

struct BookTopic {
  std::vector<BookLine> lines;
};

struct BookDescription {
  int format = 2;           // 1, 2 or 3 (3: code page 1 only)
  int codePage = 1;         // 1 (UTF-16), 351 or 500
  std::string language = "US";
  std::string date = "01/01/26";  // MM/DD/YY
  std::string time = "00:00:00";  // HH:MM:SS
  // Lines of the header topic after its first line ("LANG" + language):
  // profile lines ("CTITLE=...") and control records ("CCONTENTS=...").
  std::vector<BookLine> header;
  std::vector<BookTopic> topics;  // topics 1, 2, ...
  // Format 3: related words, each pair (word, related word) listed in that
  // direction only; both must be words of the book (any case form).
  std::vector<std::pair<std::string, std::string>> related;
  // Compound words that a search in a double-byte session splits: the word
  // and its components, all words of the book (any case form).
  std::vector<std::pair<std::string, std::vector<std::string>>> compounds;
  // The picture directory, in front of the header page (none: N = 1).
  std::vector<BookPicture> pictures;
};

// Limits a caller may lower to get small, hand-checkable structures.
struct WriterLimits {
  int maxRunWords = 64;       // words in one leaf entry
  int maxRunBytes = 512;      // bytes of one leaf entry before a new one starts
  int maxHeaderListEntries = 100;  // number-table entries kept in the header page
  int maxOneByteCodes = 192;  // at most this many one-byte codes
  int maxRecordBytes = 4092;  // record size (prefix included) limit
  int maxNodeEntries = 0;     // entries of one dictionary node (0 = as fit)
  int maxTwoByteCodes = 0;    // format 3: words of two-byte codes before three-byte ones (0 = as fit)
};

std::vector<uint8_t> writeBook(const BookDescription& book, const WriterLimits& limits = {});
// The same, releasing each topic's lines once they are taken in, so that a
// large description and the book's own tables are not held at once.
std::vector<uint8_t> writeBook(BookDescription&& book, const WriterLimits& limits = {});
// Replaces the file safely (temporary file in the same folder, then rename).
void writeBookFile(const BookDescription& book, const std::string& path, const WriterLimits& limits = {});
void writeBookFile(BookDescription&& book, const std::string& path, const WriterLimits& limits = {});

// The words a book's dictionary holds (each case form, the reserved words
// included): at most kMaxTwoByteWords in a book of format 1 or 2, whose
// word codes are one or two bytes (255 lead bytes of 256 codes).
constexpr uint32_t kMaxTwoByteWords = 255 * 256;
uint32_t dictionaryWords(const BookDescription& book);

// Building blocks, exposed for the byte fixtures.
void appendPrefix(std::vector<uint8_t>& out, uint32_t value);      // 1 or 2 bytes, value <= 4095
void appendListNumber(std::vector<uint8_t>& out, uint32_t value);  // 0xFD escapes, then a prefix
// Content of one postings record for a code found in `records` (ascending,
// 1-based) of a book of `recordCount` records.
std::vector<uint8_t> postingsContent(const std::vector<uint32_t>& records, uint32_t recordCount);
// A leaf entry body after its code: the words of one run, front-coded.
// The first word must be a base (lower-case) word; `charsetCodePage` decides
// how characters are stored.
std::vector<uint8_t> encodeRun(const std::vector<Word>& words, int charsetCodePage);

}  // namespace lumeleaf::bookwriter
