// The .mmr picture file as the converter reads it (big-endian):
//   0  66  not read
//  66   2  width in pixels
//  68   2  height in rows
//  70   2  not read
//  72      the first data record
// A data record is an 8-byte header, whose first two bytes give the record's
// length including the header, followed by length - 8 bytes of coded data;
// the next record follows at once. The coded data of all records form one
// bit stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vmkimage {

inline constexpr size_t kWidthOffset = 66;
inline constexpr size_t kHeightOffset = 68;
inline constexpr size_t kFirstRecordOffset = 72;
inline constexpr size_t kRecordHeaderSize = 8;

struct PictureHeader {
  uint16_t width;
  uint16_t height;
};

// The header, or nothing when the file is too short to hold it.
std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> file);

// Walks the record chain. A record whose length is below 8 or whose header
// lies past the end of the file ends the chain; a record that reaches past
// the end yields the bytes that are there and ends the chain after them.
class RecordChain {
public:
  explicit RecordChain(std::span<const uint8_t> file) : file_(file) {}
  // The next record's coded data, or nothing at the end of the chain.
  std::optional<std::span<const uint8_t>> next();

private:
  std::span<const uint8_t> file_;
  size_t offset_ = kFirstRecordOffset;
  bool ended_ = false;
};

}  // namespace vmkimage
