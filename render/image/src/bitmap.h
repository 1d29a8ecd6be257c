// A bi-level picture in memory: rows of whole 32-bit words, the most
// significant bit of a byte first, 1 for black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmkimage {

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;  // bytes per row
  std::vector<uint8_t> bits;

  static size_t strideFor(uint32_t width) { return ((static_cast<size_t>(width) + 31) / 32) * 4; }
  uint8_t* row(uint32_t y) { return bits.data() + y * stride; }
  const uint8_t* row(uint32_t y) const { return bits.data() + y * stride; }
  int pixel(uint32_t x, uint32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

}  // namespace vmkimage
