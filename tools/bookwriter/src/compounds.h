// Compound-word table of a book (header 0x58 and 0x5A): which dictionary
// words a search in a double-byte session splits into component words.
// docs/formats.md, "Books", gives the layout.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumeleaf::bookwriter {

inline constexpr size_t kMaxCompoundParts = 10;

// A compound word's group code and the group codes of its components.
struct CompoundEntry {
  uint32_t code = 0;
  std::vector<uint32_t> parts;  // 2 to kMaxCompoundParts
};

// The table's pages, the first to be book page `firstPage`, the others
// following it: each page holds count, next page (0 = last), then the
// entries sorted by code. Throws BookError for an entry with fewer than 2
// or more than 10 components, one listing itself, or a code listed twice.
std::vector<std::array<uint8_t, 4096>> compoundPages(std::vector<CompoundEntry> entries, uint16_t firstPage);

}  // namespace lumeleaf::bookwriter
