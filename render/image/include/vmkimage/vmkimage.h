// The bi-level picture converter: a .mmr picture file (group 4 facsimile data
// in records) becomes a GIF file.
#pragma once

#include <cstdint>
#include <string>

namespace vmkimage {

enum ConvertResult : int {
  kConverted = 0,
  // The picture file cannot be opened or holds fewer than size bytes, the
  // picture is damaged (bad header, faulty or truncated coded data,
  // dimensions out of range), or the GIF could not be written. No GIF file is
  // left behind.
  kFailed = -2,
};

// Converts the picture file in (its first size bytes) into the GIF file out,
// replacing out safely. The fourth argument is not used. Takes the library's
// lock: one conversion at a time per process.
int cdpds_convert(const std::string& in, int64_t size, const std::string& out, int unused);

// Pictures are refused beyond these, before anything is allocated.
inline constexpr uint32_t kMaxPictureWidth = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 28;

}  // namespace vmkimage

// The same entry with C linkage, for callers that bind it by name; in and out
// are UTF-8 paths.
extern "C" int cdpds_convert(const char* in, int64_t size, const char* out, int unused);
