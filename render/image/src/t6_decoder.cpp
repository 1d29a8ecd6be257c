#include "t6_decoder.h"

#include <algorithm>
#include <cstring>

#include "t6_codes.h"

namespace vmkimage {

namespace {
constexpr int kSentinels = 3;
// Two end-of-line codes in a row.
constexpr uint32_t kEofb = (t6::kEol << t6::kEolBits) | t6::kEol;
constexpr int kEofbBits = 2 * t6::kEolBits;
}  // namespace

T6Decoder::T6Decoder(uint32_t width, uint8_t* bitmap, size_t stride, uint32_t rows)
    : width_(width), bitmap_(bitmap), stride_(stride), rows_(rows) {
  if (width_ <= kMaxWidth) {
    ref_.reserve(width_ + kSentinels + 1);
    cur_.reserve(width_ + kSentinels + 1);
    // The first row is coded against an all-white row.
    ref_.assign(kSentinels, static_cast<int32_t>(width_));
  }
}

void T6Decoder::setData(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  pos_ = 0;
  freshPiece_ = true;
}

size_t T6Decoder::takeBytesProduced() {
  size_t n = bytesProduced_;
  bytesProduced_ = 0;
  return n;
}

bool T6Decoder::fill() {
  while (accBits_ <= 56 && pos_ < size_) {
    acc_ |= static_cast<uint64_t>(data_[pos_++]) << (56 - accBits_);
    accBits_ += 8;
  }
  return pos_ < size_;
}

uint16_t T6Decoder::decode() {
  if (width_ > kMaxWidth) return kTooWide;
  if (finished_) return finalStatus_;
  if (freshPiece_) {
    freshPiece_ = false;
    if (size_ == 0) {
      finished_ = true;
      finalStatus_ = kNoData;
      return kNoData;
    }
  }
  for (;;) {
    fill();
    uint16_t status = inHorizontal_ ? stepRun() : step();
    if (status == 0) continue;
    if (status != kNeedData && status != kBitmapFull) {
      finished_ = true;
      finalStatus_ = status;
    }
    return status;
  }
}

// Reads one mode code and carries it out; 0 to go on.
uint16_t T6Decoder::step() {
  const t6::ModeEntry& m = t6::modeTable()[peek(t6::kModeBits)];
  if (m.mode == t6::Mode::ZeroPrefix) {
    // Only the end-of-facsimile block may start here; a lone end-of-line
    // code, or no code at all, is a fault as soon as the bits differ.
    const int n = std::min(accBits_, kEofbBits);
    if (n == 0 || peek(n) != kEofb >> (kEofbBits - n)) return n < t6::kModeBits ? kNeedData : kBadCode;
    if (n < kEofbBits) return kNeedData;
    consume(kEofbBits);
    return kEndOfFacsimile;
  }
  if (m.mode == t6::Mode::Invalid) return accBits_ < t6::kModeBits ? kNeedData : kBadCode;
  if (m.length > accBits_) return kNeedData;
  consume(m.length);

  const int32_t width = static_cast<int32_t>(width_);
  switch (m.mode) {
    case t6::Mode::Pass: {
      findB1();
      int32_t b2 = ref_[bIndex_ + 1];
      if (b2 >= width) return kBadPass;
      a0_ = b2;
      return 0;
    }
    case t6::Mode::Horizontal:
      inHorizontal_ = true;
      hPhase_ = 0;
      hAccum_ = 0;
      return 0;
    case t6::Mode::Vertical: {
      int32_t a1 = findB1() + m.offset;
      if (a1 < std::max(a0_, 0) || a1 > width) return kBadCode;
      addChange(a1);
      a0_ = a1;
      color_ ^= 1;
      return a0_ >= width ? finishRow() : 0;
    }
    default:
      return kBadCode;
  }
}

// Reads one run-length code of the horizontal mode in progress.
uint16_t T6Decoder::stepRun() {
  const int runColor = hPhase_ == 0 ? color_ : color_ ^ 1;
  const t6::RunEntry& e = (runColor == 0 ? t6::whiteTable() : t6::blackTable())[peek(t6::kRunBits)];
  if (e.run < 0) return accBits_ < t6::kRunBits ? kNeedData : kBadCode;
  if (e.length > accBits_) return kNeedData;
  consume(e.length);

  const int32_t width = static_cast<int32_t>(width_);
  const int32_t start = std::max(a0_, 0);
  hAccum_ += e.run;
  if (start + (hPhase_ == 1 ? hRun1_ : 0) + hAccum_ > width) return kBadCode;
  if (e.run >= 64) return 0;  // a make-up code: the run goes on
  if (hPhase_ == 0) {
    hRun1_ = hAccum_;
    hAccum_ = 0;
    hPhase_ = 1;
    return 0;
  }
  int32_t a1 = start + hRun1_;
  int32_t a2 = a1 + hAccum_;
  addChange(a1);
  addChange(a2);
  a0_ = a2;
  inHorizontal_ = false;
  return a0_ >= width ? finishRow() : 0;
}

// The first changing element of the reference row right of a0 whose colour
// is the opposite of the current one; its index stays in bIndex_.
int32_t T6Decoder::findB1() {
  // Elements before bIndex_ - 1 lie at or left of every later a0.
  size_t i = bIndex_ > 0 ? bIndex_ - 1 : 0;
  while (ref_[i] <= a0_) ++i;  // the sentinels stop it
  if (static_cast<int>(i & 1) != color_) ++i;
  bIndex_ = i;
  return ref_[i];
}

void T6Decoder::addChange(int32_t position) {
  if (position >= static_cast<int32_t>(width_)) return;
  // A change at the same place as the last one undoes it (a run of 0).
  if (!cur_.empty() && cur_.back() == position)
    cur_.pop_back();
  else
    cur_.push_back(position);
}

uint16_t T6Decoder::finishRow() {
  const uint32_t rowIndex = rowsDecoded_++;
  if (rowIndex < rows_) {
    uint8_t* row = bitmap_ + static_cast<size_t>(rowIndex) * stride_;
    for (size_t k = 0; k < cur_.size(); k += 2) {
      uint32_t from = static_cast<uint32_t>(cur_[k]);
      uint32_t to = k + 1 < cur_.size() ? static_cast<uint32_t>(cur_[k + 1]) : width_;
      // Black pixels from..to-1: partial first byte, whole bytes, partial last.
      while (from < to && (from & 7)) {
        row[from >> 3] |= static_cast<uint8_t>(0x80u >> (from & 7));
        ++from;
      }
      if (to - from >= 8) {
        size_t bytes = (to - from) >> 3;
        std::memset(row + (from >> 3), 0xFF, bytes);
        from += static_cast<uint32_t>(bytes << 3);
      }
      while (from < to) {
        row[from >> 3] |= static_cast<uint8_t>(0x80u >> (from & 7));
        ++from;
      }
    }
    ++rowsWritten_;
    bytesProduced_ += stride_;
  }
  ref_.swap(cur_);
  ref_.insert(ref_.end(), kSentinels, static_cast<int32_t>(width_));
  cur_.clear();
  a0_ = -1;
  color_ = 0;
  bIndex_ = 0;
  return rowIndex + 1 == rows_ ? kBitmapFull : 0;
}

}  // namespace vmkimage
