// The search form of a shelf index: words by three-byte code, the
// positions where a word occurs in each indexed book and the books'
// position-class limits. Every offset, count and length is checked against
// what was read; damage raises the engine's codes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vmkwam {

constexpr int kBookRangeBeyond = 12217;

class IndexSearchForm {
 public:
  // Reads the index open as `fd` (borrowed, open for as long as this form),
  // its page 1 at file page `firstPage`; `codePage` is the index's
  // character code page (1 or 500).
  IndexSearchForm(int fd, uint32_t firstPage, int codePage);
  IndexSearchForm(const IndexSearchForm&) = delete;
  IndexSearchForm& operator=(const IndexSearchForm&) = delete;

  // The code of a lower-case word, nullopt when the index lacks it.
  std::optional<uint32_t> codeOf(const std::u16string& word);
  // The codes of the words that match a pattern (lower-case, with the
  // wildcard marks U+E800 and U+E801), in dictionary order. The walk starts
  // at the pattern's letters before its first wildcard and ends at the
  // first word beyond them.
  std::vector<uint32_t> matchPattern(const std::u16string& pattern);
  // Positions of a code per book (books from 1), ascending.
  std::map<uint32_t, std::vector<uint32_t>> occurrences(uint32_t code);
  // L1..L4 of a book (positions up to L1 are class 1, L2 class 2, L3
  // class 4, L4 class 8); raises 12217 beyond the chain.
  std::array<uint32_t, 4> limits(uint32_t book);
  uint32_t books() const { return books_; }

 private:
  // One leaf entry of the dictionary: its run of words from its code on.
  struct Leaf {
    uint32_t firstCode = 0;
    std::vector<std::u16string> words;
  };
  const uint8_t* page(uint32_t k);  // index page k (1 = header page)
  int compare(const uint8_t* key, uint32_t w, const std::u16string& word) const;
  char16_t unitAt(const uint8_t* p) const;
  std::u16string keyOf(const std::u16string& word) const;
  std::optional<std::pair<uint32_t, uint32_t>> entryOf(uint32_t code);
  // Descends from the root taking at each node the last entry for which
  // `notAbove(code, key, key length)` holds (the first entry in any case);
  // null when the dictionary is empty.
  template <class NotAbove>
  const Leaf* leafWhere(NotAbove notAbove);
  const Leaf& decodeLeaf(uint32_t pageNo, const uint8_t* p, uint32_t key, uint32_t end, uint32_t code);

  int fd_ = -1;
  int cp_ = 1;
  uint32_t n_ = 0, m_ = 0, books_ = 0;
  std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;
  std::unordered_map<uint64_t, Leaf> leaves_;  // by page and offset of the entry's key
};

}  // namespace vmkwam
