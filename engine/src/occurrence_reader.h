// Reading a format-3 occurrence list value by value: the byte cursor over
// the list's pages and the decoder, shared by the list readers and the
// search, which takes the values as they are decoded.
#pragma once
#include <algorithm>
#include <bit>

#include "book.h"
#include "errors.h"

namespace vmkwam {

// Reads bytes from a position on, running over page ends into the next page.
class Book::ByteCursor {
 public:
  ByteCursor(Book& b, uint32_t page, uint32_t offset) : b_(b), page_(page), off_(offset) {
    if (off_ >= kPageSize) raise(kRecordBeyondPage);
  }
  uint8_t byte() {
    if (off_ == kPageSize) ++page_, off_ = 0;
    // The page stays reserved while it is read: fetched once, not per byte.
    if (page_ != fetched_ || !data_) data_ = b_.s_.fetchPage(b_.file_, page_, kReservedPage), fetched_ = page_;
    return data_[off_++];
  }
  // The bytes left on the current page from the cursor on (the next page's
  // when this one is used up); `advance` moves past those taken.
  size_t contiguous(const uint8_t*& p) {
    if (off_ == kPageSize) ++page_, off_ = 0;
    if (page_ != fetched_ || !data_) data_ = b_.s_.fetchPage(b_.file_, page_, kReservedPage), fetched_ = page_;
    p = data_ + off_;
    return kPageSize - off_;
  }
  void advance(size_t n) { off_ += uint32_t(n); }
  // 1 byte below 0x80 (7 bits), 2 bytes from 0x80 (14 bits), 3 bytes from 0xC0 (22 bits).
  uint32_t number(uint8_t first) {
    if (first < 0x80) return first;
    if (first < 0xC0) return uint32_t(first & 0x3F) << 8 | byte();
    uint32_t v = uint32_t(first & 0x3F) << 16;
    v |= uint32_t(byte()) << 8;
    return v | byte();
  }

 private:
  Book& b_;
  uint32_t page_, off_;
  uint32_t fetched_ = 0;
  const uint8_t* data_ = nullptr;
};

// The values of the occurrence list of `code`, in ascending order: `total`
// gets their count first, then `value` each value and its place in the list.
template <class Total, class Value>
void Book::readOccurrences(uint32_t code, uint32_t* countOut, Total&& total, Value&& value) {
  if (countOut) *countOut = 0;
  auto at = occurrenceEntry(code);
  if (!at) return;
  ByteCursor cur(*this, at->first, at->second);
  const uint32_t books = 1;  // a book's presence array has one bit
  uint8_t presence[books / 8 + 1];
  for (auto& b : presence) b = cur.byte();
  uint32_t count = 0;
  for (uint32_t k = 0; k < books; ++k)
    if (presence[k / 8] & (0x80 >> (k % 8))) count += cur.number(cur.byte());
  if (countOut) *countOut = count;
  total(count);
  uint32_t v = 0;
  size_t have = 0;
  // The longest entry: a run of 32 bytes of bits after its lead byte.
  constexpr size_t kLongestEntry = 33;
  while (have < count) {
    const uint8_t* p = nullptr;
    const size_t avail = cur.contiguous(p);
    if (avail > kLongestEntry) {
      // Whole entries on this page: read straight from it.
      const uint8_t* q = p;
      const uint8_t* const stop = p + avail - kLongestEntry;
      // An entry of one to three bytes holds one value: below `limit` the
      // count cannot be reached, so that the loop tests one bound. A run of
      // bits may hold more values than bytes: the bound is set again after it.
      auto bound = [&] { return q + std::min<size_t>(q < stop ? size_t(stop - q) : 0, count - have); };
      const uint8_t* limit = bound();
      while (q < limit) {
        const uint8_t b = *q++;
        if (b < 0x80) {
          v += uint32_t(b) + 1;
        } else if (b < 0xC0) {
          v += (uint32_t(b & 0x3F) << 8 | q[0]) + 1, q += 1;
        } else if (b < 0xE0) {
          v += (uint32_t(b & 0x3F) << 16 | uint32_t(q[0]) << 8 | q[1]) + 1, q += 2;
        } else {
          for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k, v += 8) {
            for (uint32_t bits = *q++; bits && have < count;) {
              const int bit = std::countl_zero(uint8_t(bits));  // bit 0x80 is the first value
              value(v + uint32_t(bit) + 1, uint32_t(have)), ++have;
              bits &= ~(0x80u >> bit);
            }
          }
          limit = bound();
          continue;
        }
        value(v, uint32_t(have)), ++have;
      }
      cur.advance(size_t(q - p));
      continue;
    }
    // Near the page's end an entry may run on into the next page.
    uint8_t b = cur.byte();
    if (b < 0xE0) {
      v += cur.number(b) + 1;
      value(v, uint32_t(have)), ++have;
      continue;
    }
    for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k) {
      uint8_t bits = cur.byte();
      for (int bit = 0; bit < 8; ++bit) {
        ++v;
        if (bits & (0x80 >> bit) && have < count) value(v, uint32_t(have)), ++have;
      }
    }
  }
}

}  // namespace vmkwam
