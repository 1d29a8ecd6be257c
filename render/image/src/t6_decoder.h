// Resumable decoder of two-dimensional (group 4) facsimile data into a
// bitmap. The coded data arrive in pieces (the picture file's records); the
// decoder stops with a status whenever it needs the next piece, when the
// bitmap is full, at the end-of-facsimile block and at the first fault, and
// resumes exactly where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmkimage {

enum DecodeStatus : uint16_t {
  kNeedData = 0x2000,        // the current piece is used up
  kBitmapFull = 0x1500,      // the last bitmap row was written
  kEndOfFacsimile = 0x9F00,  // the end-of-facsimile block was read
  kNoData = 0x8008,          // a piece given after kNeedData was empty
  kBadCode = 0x8F0C,         // invalid code, or a change beyond the row
  kBadPass = 0x8F0D,         // a pass mode ending beyond the row
  kTooWide = 0x4F0A,         // width above kMaxWidth
};

inline constexpr uint32_t kMaxWidth = 16384;

class T6Decoder {
public:
  // The bitmap holds rows rows of stride bytes, all white (0) on entry; rows
  // are written from the top, most significant bit first, 1 for black.
  T6Decoder(uint32_t width, uint8_t* bitmap, size_t stride, uint32_t rows);

  // The next piece of coded data; it must stay valid until kNeedData.
  void setData(const uint8_t* data, size_t size);

  // Decodes until one of the statuses above. After kBitmapFull further rows
  // are decoded but not stored.
  uint16_t decode();

  uint32_t rowsWritten() const { return rowsWritten_; }
  // Bitmap bytes written since the last call.
  size_t takeBytesProduced();

private:
  bool fill();
  uint32_t peek(int bits) const { return static_cast<uint32_t>(acc_ >> (64 - bits)); }
  void consume(int bits) {
    acc_ <<= bits;
    accBits_ -= bits;
  }
  uint16_t step();
  uint16_t stepRun();
  int32_t findB1();
  void addChange(int32_t position);
  uint16_t finishRow();

  uint32_t width_;
  uint8_t* bitmap_;
  size_t stride_;
  uint32_t rows_;

  // Bit input: up to 64 bits staged, most significant bit next.
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool freshPiece_ = false;
  uint64_t acc_ = 0;
  int accBits_ = 0;

  // Changing elements of the reference row and the row being decoded, in
  // ascending order; the reference row ends with sentinels at the width.
  std::vector<int32_t> ref_;
  std::vector<int32_t> cur_;
  int32_t a0_ = -1;
  int color_ = 0;  // 0 white, 1 black
  size_t bIndex_ = 0;

  // Horizontal mode in progress: which run is being read and its length.
  bool inHorizontal_ = false;
  int hPhase_ = 0;
  int32_t hRun1_ = 0;
  int32_t hAccum_ = 0;

  uint32_t rowsDecoded_ = 0;
  uint32_t rowsWritten_ = 0;
  size_t bytesProduced_ = 0;
  bool finished_ = false;
  uint16_t finalStatus_ = 0;
};

}  // namespace vmkimage
