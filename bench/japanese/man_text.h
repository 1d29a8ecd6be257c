// Japanese text nobody here wrote: the lines of Debian's Japanese manual
// pages, their roff markup stripped, in code page 932.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace jpnbench {

struct Line {
  std::string cp932;     // the line's bytes in code page 932
  std::u16string utf16;  // the same text, one UTF-16 unit per character
  std::vector<size_t> charAt;  // per byte, the character it lies in; one more entry: the count
};

// Lines of the pages under `root` (man1 .. man8, by name) until `bytes`
// bytes of code page 932; lines that code page cannot hold are passed over.
std::vector<Line> manLines(const std::string& root, size_t bytes);

}  // namespace jpnbench
