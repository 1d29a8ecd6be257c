// A shelf index's search form made by hand, byte by byte: what the reader
// expects, pinned apart from the writer (which is checked against it), and
// a variant whose entries lie on two pages.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace handmade {

inline constexpr size_t kPage = 4096;

inline void put(std::vector<uint8_t>& file, size_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
}

// The dictionary leaf of "apple", "apples", "pear" (code page 1): node
// header {level 0, 0, length 0x21}, one entry of 0x1C bytes: code 80 00 00,
// first word "apple" (count 5, UTF-16BE), then kind-1 items: 0x45 = keep 5
// units, add 1 ("s"); 0x40 = keep none, add 4 ("pear").
inline const std::vector<uint8_t> kLeaf = {0x00, 0x00, 0x00, 0x21, 0x1C, 0x80, 0x00, 0x00, 0x05, 0, 'a', 0, 'p', 0, 'p',
                                    0,    'l',  0,    'e',  0x45, 0x01, 0,    's',  0x40, 0x04, 0, 'p', 0, 'e',
                                    0,    'a',  0,    'r'};

// Two books. Book 1: name "apple" (position 1, class 1), text "pear apples
// pear" (positions 2-4, class 8): limits 1, 1, 1, 4. Book 2: text "apples"
// (position 1): limits 0, 0, 0, 1.
inline std::vector<uint8_t> handMadeIndex() {
  std::vector<uint8_t> f(5 * kPage, 0);
  put(f, 0, {0x00, 0x01});  // N = 1: index page k at file page k
  const size_t h = kPage;
  put(f, h + 0x1A, {0x00, 0x04});  // M = 4
  put(f, h + 0x40, {0x01, 0x00});  // search-form root
  put(f, h + 0x60, {0x01, 0x10});  // book ranges
  put(f, h + 0x62, {0x00, 0x03});  // books + 1
  put(f, h + 0x70, {0x01, 0x40});  // occurrence code list
  put(f, h + 0x74, {0x00, 0x03});  // occurrence entries from page 3
  // Root: level 3, length 11; one entry of 6 bytes: code 80 00 00, empty
  // key, child page 2.
  put(f, h + 0x100, {0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02});
  // Book ranges: count 3, no next page; record 0 unused, then L1 L2 (16
  // bits) L3 L4 (32 bits) of books 1 and 2.
  put(f, h + 0x110, {0x00, 0x03, 0x00, 0x00});
  put(f, h + 0x120, {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4});
  put(f, h + 0x12C, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  // Code list: one code, 80 00 00, whose entries are on page 3 + 0.
  put(f, h + 0x140, {0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00});
  std::copy(kLeaf.begin(), kLeaf.end(), f.begin() + 2 * kPage);
  // Entries: code, 0, page 4, offset.
  put(f, 3 * kPage, {0x00, 0x03, 0x00, 0x00,                          //
                     0x80, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,  // apple
                     0x80, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x03,  // apples
                     0x80, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x08}); // pear
  // Data: presence (one byte for two books), counts, positions as deltas.
  put(f, 4 * kPage, {0x80, 0x01, 0x00,               // apple: book 1 once, at 1
                     0xC0, 0x01, 0x01, 0x02, 0x00,   // apples: book 1 at 3, book 2 at 1
                     0x80, 0x02, 0xE0, 0x50});       // pear: book 1 twice; bit item 0101 0000 = 2 and 4
  return f;
}

// The hand-made index with its entries on two pages: the code list names
// 80 00 00 (page 3: apple, apples) and 80 00 02 (page 4: pear); the data
// moves to page 5, M = 5.
inline std::vector<uint8_t> twoEntryPages() {
  std::vector<uint8_t> f = handMadeIndex();
  f.resize(6 * kPage);
  std::copy(f.begin() + 4 * kPage, f.begin() + 5 * kPage, f.begin() + 5 * kPage);
  std::fill(f.begin() + 3 * kPage, f.begin() + 5 * kPage, 0);
  put(f, kPage + 0x1A, {0x00, 0x05});
  put(f, kPage + 0x140, {0x00, 0x02, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x02});
  put(f, 3 * kPage, {0x00, 0x02, 0x00, 0x00,                          //
                     0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,  // apple
                     0x80, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x03}); // apples
  put(f, 4 * kPage, {0x00, 0x01, 0x00, 0x00,                          //
                     0x80, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x08}); // pear
  return f;
}

}  // namespace handmade
