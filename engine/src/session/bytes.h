// Checked big-endian reads over page bytes.
#pragma once
#include <cstdint>

#include "session/errors.h"

namespace vmkwam {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// In a page of `count` 8-byte entries from byte 4, sorted by the 3-byte code
// that starts each: the entry of `code`, or null.
inline const uint8_t* findCodeEntry(const uint8_t* p, uint32_t count, uint32_t code) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (be24(p + 4 + 8 * mid) < code) lo = mid + 1;
    else hi = mid;
  }
  return lo < count && be24(p + 4 + 8 * lo) == code ? p + 4 + 8 * lo : nullptr;
}

// A length or count in prefix form: one byte below 0xF0, else
// (first - 0xF0) * 256 + second. Raises `code` when it runs past `end`.
inline uint32_t prefixNumber(const uint8_t* p, uint32_t& i, uint32_t end, int code) {
  if (i >= end) raise(code);
  uint8_t v = p[i++];
  if (v < 0xF0) return v;
  if (i >= end) raise(code);
  return uint32_t(v - 0xF0) << 8 | p[i++];
}

}  // namespace vmkwam
