/*
 * Packs the compound words of a book into 4096-byte pages. The entries are sorted by code and
 * checked first, then written one after another, and a page without room for the next whole entry
 * is linked to a new page. Each page starts with a two-byte entry count and a two-byte next-page
 * number, high byte first.
 */
#include "compounds.h"

#include <algorithm>

#include "bigendian.h"
#include "error.h"

namespace lumeleaf::bookwriter {

std::vector<std::array<uint8_t, 4096>> compoundPages(std::vector<CompoundEntry> entries, uint16_t firstPage) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.parts.size() < 2 || e.parts.size() > kMaxCompoundParts)
      throw BookError("a compound word needs 2 to 10 components");
    if (std::find(e.parts.begin(), e.parts.end(), e.code) != e.parts.end())
      throw BookError("a compound word cannot be its own component");
    // Sorting has made equal codes neighbours, so comparing with the previous entry finds every
    // duplicate.
    if (i && entries[i - 1].code == e.code) throw BookError("a compound word is listed twice");
  }
  std::vector<std::array<uint8_t, 4096>> pages;
  size_t at = 4096;  // no page open yet
  for (const auto& e : entries) {
    // Two parts take 10 bytes and ten take 34, so an entry always fits an empty page.
    const size_t size = 4 + 3 * e.parts.size();
    // An entry never spans pages.
    if (at + size > 4096) {
      if (!pages.empty()) {
        const uint32_t next = uint32_t(firstPage) + uint32_t(pages.size());
        if (next > 0xFFFF) throw BookError("book needs more than 65535 pages");
        pages.back()[2] = uint8_t(next >> 8), pages.back()[3] = uint8_t(next);
      }
      pages.emplace_back();
      pages.back().fill(0);
      at = 4;
    }
    auto& p = pages.back();
    put24(p.data() + at, e.code);
    p[at + 3] = uint8_t(e.parts.size());
    for (size_t k = 0; k < e.parts.size(); ++k) put24(p.data() + at + 4 + 3 * k, e.parts[k]);
    at += size;
    const uint16_t count = uint16_t((p[0] << 8 | p[1]) + 1);
    p[0] = uint8_t(count >> 8), p[1] = uint8_t(count);
  }
  return pages;
}

}  // namespace lumeleaf::bookwriter
