/*
 * Reads big-endian fields from the file's bytes and steps through its records, keeping an offset
 * that moves past each record returned.
 */
#include "picture_file.h"

namespace vmkimage {

namespace {
uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
}  // namespace

std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> file) {
  if (file.size() < kFirstRecordOffset) return std::nullopt;
  return PictureHeader{be16(file, kWidthOffset), be16(file, kHeightOffset)};
}

std::optional<std::span<const uint8_t>> RecordChain::next() {
  // The offset is compared first because the unsigned subtraction would wrap if it lay past the
  // end.
  if (ended_ || offset_ > file_.size() || file_.size() - offset_ < kRecordHeaderSize) {
    ended_ = true;
    return std::nullopt;
  }
  const size_t length = be16(file_, offset_);
  // A smaller length would wrap the subtraction below.
  if (length < kRecordHeaderSize) {
    ended_ = true;
    return std::nullopt;
  }
  const size_t dataStart = offset_ + kRecordHeaderSize;
  size_t dataLength = length - kRecordHeaderSize;
  if (dataLength > file_.size() - dataStart) {
    dataLength = file_.size() - dataStart;
    // The shortened data is still returned; the next call finds the chain ended.
    ended_ = true;
  }
  offset_ = dataStart + dataLength;
  return file_.subspan(dataStart, dataLength);
}

}  // namespace vmkimage
