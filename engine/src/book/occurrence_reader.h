// Reading a format-3 occurrence list value by value: the byte cursor over
// the list's pages and the decoder, shared by the list readers and the
// search, which takes the values as they are decoded.
#pragma once
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "book/book.h"
#include "session/errors.h"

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

// Takes the one-byte entries at `q` (at most `room` of them) whose values
// stay up to `upTo`, adding them to `v` and counting them in `have`. Sixteen
// entries are judged at once: a list's values run in steps whose ends no
// branch predicts, and a step of a common word holds a few of them.
inline size_t takeOneByteEntries(const uint8_t*& q, size_t room, uint32_t& v, uint32_t upTo, size_t& have) {
#if defined(__SSE2__)
  // Sums of up to 16 entries of at most 128 each fit 16-bit lanes.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const unsigned oneByte = unsigned(std::countr_zero(unsigned(_mm_movemask_epi8(bytes)) | 0x10000u));
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero), one);
  __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(bytes, zero), one);
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
  const __m128i loLast = _mm_shufflehi_epi16(lo, 0xFF);
  hi = _mm_add_epi16(hi, _mm_unpackhi_epi64(loLast, loLast));
  const __m128i gap = _mm_set1_epi16(int16_t(std::min<uint32_t>(upTo - v, 0x7FFF)));
  const unsigned over = unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(lo, gap), _mm_cmpgt_epi16(hi, gap))));
  const size_t n = std::min<size_t>(std::min(oneByte, unsigned(std::countr_zero(over | 0x10000u))), room);
  if (!n) return 0;
  alignas(16) uint16_t sums[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(sums + 8), hi);
  v += sums[n - 1], q += n, have += n;
  return n;
#else
  size_t n = 0;
  for (; n < room && q[n] < 0x80 && uint32_t(q[n]) + 1 <= upTo - v; ++n) v += uint32_t(q[n]) + 1;
  q += n, have += n;
  return n;
#endif
}

// The values of the occurrence list of `code`, in ascending order: `total`
// gets their count first, then `value` each value and its place in the
// list. `value` returns a value up to which the values that follow it, while
// each is above the one before, are taken without a call (0: none): the
// caller counts them from the places it is given.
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
  uint32_t v = 0;      // the entries' running value
  uint32_t prev = 0;   // the last value given or taken
  uint32_t upTo = 0;   // values above `prev` up to it are taken without a call
  size_t have = 0;
  auto give = [&](const uint32_t x) __attribute__((always_inline)) {
    if (!(x > prev && x <= upTo)) upTo = value(x, uint32_t(have));
    prev = x, ++have;
  };
  // Runs of bits and entries across a page end are few: one copy of the
  // caller's code serves them.
  auto giveRarely = [&](const uint32_t x) __attribute__((noinline)) { give(x); };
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
        // In a step whose next entry is taken too: most of a common word's are.
        if (upTo > v && v >= prev && *q < 0x80 && uint32_t(*q) < upTo - v &&
            takeOneByteEntries(q, size_t(limit - q), v, upTo, have))
          prev = v;
        if (q == limit) break;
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
              giveRarely(v + uint32_t(bit) + 1);
              bits &= ~(0x80u >> bit);
            }
          }
          limit = bound();
          continue;
        }
        give(v);
      }
      cur.advance(size_t(q - p));
      continue;
    }
    // Near the page's end an entry may run on into the next page.
    uint8_t b = cur.byte();
    if (b < 0xE0) {
      v += cur.number(b) + 1;
      giveRarely(v);
      continue;
    }
    for (uint32_t k = 0, n = uint32_t(b - 0xE0) + 1; k < n; ++k) {
      uint8_t bits = cur.byte();
      for (int bit = 0; bit < 8; ++bit) {
        ++v;
        if (bits & (0x80 >> bit) && have < count) giveRarely(v);
      }
    }
  }
}

}  // namespace vmkwam
