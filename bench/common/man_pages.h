// Text nobody here wrote: the lines of Debian's manual pages in a language,
// their roff markup stripped, in a double-byte code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace llbench {

struct ManLine {
  std::string encoded;   // the line's bytes in the code page
  std::u16string utf16;  // the same text, one UTF-16 unit per character
  std::vector<size_t> charAt;  // per byte, the character it lies in; one more entry: the count
};

// Lines of the pages under `root` (man1 .. man8, by name) until `bytes`
// bytes of the code page (an iconv name) whose lead bytes `lead` tells;
// lines the code page cannot hold, or whose characters are not one UTF-16
// unit each, are passed over.
std::vector<ManLine> manLines(const std::string& root, size_t bytes, const char* encoding, bool (*lead)(uint8_t));

// The ASCII lines of the pages in one directory (by name), markup stripped,
// joined by blanks, until `bytes` bytes.
std::string asciiManText(const std::string& dir, size_t bytes);

// The UTF-8 text of a roff source, markup stripped, one text line a line.
std::vector<std::string> stripRoff(const std::string& source);

}  // namespace llbench
