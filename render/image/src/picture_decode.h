// Decoding the coded data of a picture file into its bitmap.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap.h"

namespace vmkimage {

// Feeds the records to the decoder; true when the picture is complete: the
// end-of-facsimile block was read or every row of the bitmap was filled.
// Rows decoded before a fault stay in the bitmap either way.
bool decodePicture(std::span<const uint8_t> file, Bitmap& bitmap);

}  // namespace vmkimage
