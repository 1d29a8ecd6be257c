/*
 * Drives the decoder by its status codes, handing it a new record when the current one runs dry.
 */
#include "picture_decode.h"

#include "picture_file.h"
#include "t6_decoder.h"

namespace vmkimage {

bool decodePicture(std::span<const uint8_t> file, Bitmap& bitmap) {
  T6Decoder decoder(bitmap.width, bitmap.bits.data(), bitmap.stride, bitmap.height);
  RecordChain records(file);
  auto first = records.next();
  if (!first) return false;
  decoder.setData(first->data(), first->size());
  for (;;) {
    const uint16_t status = decoder.decode();
    // Decoding goes on past the last row so that an end block can still be read.
    if (status == kBitmapFull) {
      decoder.takeBytesProduced();
      continue;
    }
    if (status == kNeedData) {
      auto next = records.next();
      if (!next) break;
      decoder.setData(next->data(), next->size());
      continue;
    }
    if (status == kEndOfFacsimile) return true;
    break;
  }
  // Missing records or a late fault are forgiven once all rows are written.
  return decoder.rowsWritten() == bitmap.height;
}

}  // namespace vmkimage
