// Hand-made dictionary images that pin the file layout byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvdtest {

// Main dictionary, version 23, block size 64: the words abc, abd and stop
// (with the derived form stopped), a first-letter index holding abc.
std::vector<uint8_t> tinyDictionary();

// Sets a big-endian u16 in an image.
void put16(std::vector<uint8_t>& b, size_t at, unsigned v);

}  // namespace yvdtest
