// How a book of code page 1, 351 or 500 stores characters: UTF-16 units in
// code-page-1 books, one byte each through the in-file table otherwise, and
// the key order in which its dictionary is sorted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumeleaf::bookwriter {

class BookCharset {
 public:
  explicit BookCharset(int codePage);  // throws BookError for other code pages

  int codePage() const { return codePage_; }
  bool unicode() const { return codePage_ == 1; }
  // Bytes per stored character: 2 in code-page-1 books, else 1.
  int unitSize() const { return unicode() ? 2 : 1; }

  bool storable(char16_t u) const;
  // Appends the stored form of u (throws BookError when not storable).
  void append(std::vector<uint8_t>& out, char16_t u) const;
  // The unit that a stored byte reads as (U+FFFF when none): the engine's
  // in-file table A (code page 500 and 1 books) or B (code page 351).
  char16_t decodeByte(uint8_t b) const { return table_[b]; }

  // Sort key of a word: its units (code page 1) or its key bytes.
  std::u16string key(const std::u16string& word) const;
  // Key byte of one unit in a book of code page 351 or 500.
  uint8_t keyByte(char16_t u) const;

 private:
  int codePage_;
  std::array<char16_t, 256> table_{};
};

// The engine's in-file tables, built from ICU (code pages 500 and 037) and
// the book format's own characters.
std::array<char16_t, 256> tableA();
std::array<char16_t, 256> tableB();

}  // namespace lumeleaf::bookwriter
