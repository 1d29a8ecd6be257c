/*
 * Has the man-page reader cut the pages into lines, telling it which CP932 bytes begin a two-byte
 * character, and moves them into Line.
 */
#include "man_text.h"

#include "man_pages.h"

namespace jpnbench {
namespace {

bool cp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

std::vector<Line> manLines(const std::string& root, size_t bytes) {
  std::vector<Line> out;
  for (llbench::ManLine& m : llbench::manLines(root, bytes, "CP932", cp932Lead))
    out.push_back({std::move(m.encoded), std::move(m.utf16), std::move(m.charAt)});
  return out;
}

}  // namespace jpnbench
