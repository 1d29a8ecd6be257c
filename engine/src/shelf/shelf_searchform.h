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
constexpr int kNoCodeList = 12200;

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
  // Whether book `book` holds `word` (lower case) at `position`. The
  // pages read for it are not kept: looking up one word of each of many
  // books adds no memory.
  bool holds(const std::u16string& word, uint32_t book, uint32_t position);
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
  // A dictionary entry that a descent found: the bytes of its page, the
  // offsets of its key and end, and its first code.
  struct LeafSpot {
    uint32_t pageNo = 0;
    const uint8_t* p = nullptr;
    uint32_t key = 0, end = 0, code = 0;
  };
  const uint8_t* page(uint32_t k);  // index page k (1 = header page)
  // Page k as kept, else read into one of a few pages read last (the one
  // read first of them), not kept longer: valid until the next read.
  const uint8_t* pageRead(uint32_t k);
  int compare(const uint8_t* key, uint32_t w, const std::u16string& word) const;
  char16_t unitAt(const uint8_t* p) const;
  std::u16string keyOf(const std::u16string& word) const;
  std::optional<std::pair<uint32_t, uint32_t>> entryOf(uint32_t code);
  // The ordinal of the entry page that would hold `code`, none below the
  // first; the entry of `code` on that page, reading page k as `pageOf(k)`.
  std::optional<size_t> ordinalOf(uint32_t code);
  template <class PageOf>
  std::optional<std::pair<uint32_t, uint32_t>> entryOn(size_t ordinal, uint32_t code, PageOf pageOf);
  // The first codes of the entry pages, from the code list (read once):
  // raises 12200 unless they ascend.
  const std::vector<uint32_t>& listedCodes();
  // The listed codes, which the search reads: raises 12200 when the list
  // holds none, or starts above the dictionary's first code.
  const std::vector<uint32_t>& firstCodes();
  // Raises 12200 unless entry page `ordinal` (`p`) holds entries in code
  // order from the list's code for it to below the next page's; checked
  // once.
  void checkEntryPage(const uint8_t* p, size_t ordinal);
  // Raises unless the book-range chain holds a record for every book and
  // record 0, as the header's book count says.
  void checkBookRanges();
  // Descends from the root taking at each node the last entry for which
  // `notAbove(code, key, key length)` holds (the first entry in any case),
  // reading page k as `pageOf(k)`; none when the dictionary is empty.
  template <class NotAbove, class PageOf>
  std::optional<LeafSpot> descend(NotAbove notAbove, PageOf pageOf);
  template <class NotAbove>
  const Leaf* leafWhere(NotAbove notAbove);
  // Calls `f(word, i)` for the words of the entry's run in order while it
  // returns true.
  template <class F>
  void forEachWord(const LeafSpot& at, F f);
  const Leaf& decodeLeaf(const LeafSpot& at);

  int fd_ = -1;
  int cp_ = 1;
  uint32_t n_ = 0, m_ = 0, books_ = 0;
  std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;
  std::unordered_map<uint64_t, Leaf> leaves_;  // by page and offset of the entry's key
  std::optional<std::vector<uint32_t>> listedCodes_;
  bool firstCodesChecked_ = false;  // the listed codes against the dictionary
  std::vector<bool> entryPagesChecked_;  // by ordinal
  // Pages read and not kept, the one read first going first: a check of
  // many books' names reads several of them in a row, and one page (an
  // index node, an entry page) again for the next.
  struct Scratch {
    uint32_t page = 0;
    uint64_t read = 0;
    std::vector<uint8_t> bytes;
  };
  std::array<Scratch, 4> scratch_;
  uint64_t reads_ = 0;
  std::vector<uint32_t> counts_;  // the books' counts of a word, for holds()
};

}  // namespace vmkwam
