// Writes a bi-level bitmap as a GIF87a picture: one image, a two-entry global
// colour table, LZW-coded with a minimum code size of 2.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap.h"

namespace vmkimage {

enum GifResult : int {
  kGifWritten = 0,
  kGifNoMemory = 1,   // the string table could not be had
  kGifWriteFailed = 8,
};

// White for pixel value 0, black for 1.
inline constexpr uint8_t kWhiteBlack[6] = {255, 255, 255, 0, 0, 0};

// Appends the GIF file's bytes to out. The last row of the bitmap becomes the
// top row of the image.
int writeGif(std::string& out, const Bitmap& bitmap, const uint8_t colours[6] = kWhiteBlack);

}  // namespace vmkimage
