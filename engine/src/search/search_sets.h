// What the stages of a search share: record and topic bit sets walked by
// their set bits, ascending (key, value) pairs sought from a place, the rank
// order of hits, and the limits of the lists kept for later searches.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/kept_bounds.h"
#include "session/pageref.h"
#include "search/search.h"

namespace vmkwam {

inline bool bit(const std::vector<uint8_t>& v, uint32_t r) { return r / 8 < v.size() && (v[r / 8] >> (7 - r % 8)) & 1; }
inline void setBit(std::vector<uint8_t>& v, uint32_t r) {
  if (r / 8 < v.size()) v[r / 8] |= uint8_t(0x80 >> (r % 8));
}
inline uint16_t saturate16(uint64_t v) { return v > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(v); }

// The rank order of hits: by weight, then topic. Hits hold a topic once
// each, so the order is total.
inline uint64_t rankKey(const Hit& h) { return uint64_t(h.weight) << 32 | h.topic; }
inline constexpr auto rankedBefore = [](const Hit& a, const Hit& b) { return rankKey(a) < rankKey(b); };

// Record and topic bit sets are walked by their set bits, eight bytes at a
// time: a byte's first bit is its highest, so the bytes read as one
// big-endian word keep the bits' order.
// A set of `size` bytes at `v`: a walk that writes bytes keeps its sets'
// places in locals, which a byte written through memory could be.
inline uint64_t bitWord(const uint8_t* v, size_t size, size_t at) {
  uint64_t w = 0;
  if (at + 8 <= size) {
    std::memcpy(&w, v + at, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  for (size_t k = 0; k < 8; ++k) w = w << 8 | (at + k < size ? v[at + k] : 0);
  return w;
}
inline uint64_t bitWord(const std::vector<uint8_t>& v, size_t at) { return bitWord(v.data(), v.size(), at); }

// The first set bit from `from` up to `last`; last + 1 when none.
[[gnu::always_inline]] inline uint32_t nextSetBit(const uint8_t* v, size_t size, uint32_t from, uint32_t last) {
  const uint64_t limit = std::min<uint64_t>(uint64_t(last) + 1, uint64_t(size) * 8);
  if (from >= limit) return last + 1;
  size_t at = from / 8;
  uint64_t w = bitWord(v, size, at) & (~uint64_t(0) >> (from % 8));  // the bits before `from` cleared
  while (!w) {
    at += 8;
    if (uint64_t(at) * 8 >= limit) return last + 1;
    w = bitWord(v, size, at);
  }
  const uint64_t r = uint64_t(at) * 8 + uint64_t(std::countl_zero(w));
  return r < limit ? uint32_t(r) : last + 1;
}
[[gnu::always_inline]] inline uint32_t nextSetBit(const std::vector<uint8_t>& v, uint32_t from, uint32_t last) {
  return nextSetBit(v.data(), v.size(), from, last);
}

// The first place from `at` on of the pairs `v` (ascending by their first
// values) whose first value is not below `key`: the pairs are passed over
// in steps that double, then halved back, so that a walk that skips most
// of a long list costs the steps it takes, not the list.
inline size_t seekPairFar(const std::vector<std::pair<uint32_t, uint32_t>>& v, size_t at, uint32_t key) {
  if (at > v.size()) at = v.size();
  if (at > 0 && v[at - 1].first >= key) at = 0;  // asked again, or back: from the start
  size_t step = 1, lo = at;
  while (at < v.size() && v[at].first < key) lo = at + 1, at += step, step *= 2;
  const size_t hi = std::min(at, v.size());
  return size_t(std::lower_bound(v.begin() + long(lo), v.begin() + long(hi), key,
                                 [](const auto& e, uint32_t k) { return e.first < k; }) -
                v.begin());
}

// Walks in ascending order mostly ask for the place they stand on or the
// one after it: those are answered without a call.
[[gnu::always_inline]] inline size_t seekPair(const std::vector<std::pair<uint32_t, uint32_t>>& v, size_t at,
                                               uint32_t key) {
  if (at < v.size() && (at == 0 || v[at - 1].first < key)) {
    if (v[at].first >= key) return at;
    if (at + 1 < v.size() && v[at + 1].first >= key) return at + 1;
  }
  return seekPairFar(v, at, key);
}

// `to` |= `from` over the bits lo up to hi (excluded), a byte at a time
// between a partial first and last byte.
[[gnu::always_inline]] inline void orBitRange(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, uint32_t lo,
                                              uint32_t hi) {
  hi = uint32_t(std::min<uint64_t>({hi, uint64_t(to.size()) * 8, uint64_t(from.size()) * 8}));
  if (lo >= hi) return;
  const size_t first = lo / 8, last = (hi - 1) / 8;
  const uint8_t head = uint8_t(0xFF >> (lo % 8)), tail = uint8_t(0xFF << (7 - (hi - 1) % 8));
  if (first == last) {
    to[first] |= from[first] & head & tail;
    return;
  }
  to[first] |= from[first] & head;
  for (size_t i = first + 1; i < last; ++i) to[i] |= from[i];
  to[last] |= from[last] & tail;
}

// `to` |= `from`, eight bytes at a time (sets of one size).
inline void orBits(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  const size_t n = std::min(to.size(), from.size());
  size_t i = 0;
  for (uint64_t a, b; i + 8 <= n; i += 8) {
    std::memcpy(&a, to.data() + i, 8);
    std::memcpy(&b, from.data() + i, 8);
    a |= b;
    std::memcpy(to.data() + i, &a, 8);
  }
  for (; i < n; ++i) to[i] |= from[i];
}

inline uint64_t countBits(const std::vector<uint8_t>& v) {
  uint64_t n = 0;
  size_t i = 0;
  auto bits = [](uint64_t w) {  // set bits of a word, without asking the processor for a count
    w -= (w >> 1) & 0x5555555555555555ull;
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (w * 0x0101010101010101ull) >> 56;
  };
  for (uint64_t w; i + 8 <= v.size(); i += 8) {
    std::memcpy(&w, v.data() + i, 8);
    n += bits(w);
  }
  for (; i < v.size(); ++i) n += bits(v[i]);
  return n;
}

// A leaf whose runs are fewer than the book's records (or topics) over this
// keeps what it knows of them as sorted pairs: sorting a few costs less
// than clearing a table the size of the book.
constexpr size_t kFewRuns = 16;

// OR's hits (each side in topic order): every topic of either side once,
// in topic order; a topic of both keeps the left side's hit unless the
// right side's weighs less, whose weight and position it then takes, its
// score the sum.
std::vector<Hit> orHits(std::vector<Hit> l, std::vector<Hit> r);

// AND, OR or NOT (`kind`) of two operands' hits and records, in the set
// form: OR keeps every topic of either side (orHits) and both sides'
// records; AND keeps the left side's topics the right side has, with their
// records of both sides; NOT those it lacks, with the left side's records.
NodeResult combineSets(int16_t kind, NodeResult l, NodeResult r, Book& b);

// The same in the weight-merging form.
NodeResult mergeWeights(int16_t kind, NodeResult l, NodeResult r);

// Whether every list of a leaf was kept or decoded once for the book.
bool leafListsAsked(const SearchCache& lists, const LeafPlan& plan);
// The units of a leaf's lists.
uint64_t leafOccurrences(Book& b, const LeafPlan& plan);

}  // namespace vmkwam
