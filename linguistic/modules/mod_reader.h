// The one checked reader every module loader decodes its section through.
// A read past the end yields 0 and marks the reader failed; a loader checks
// a table's size with fits() before it allocates anything for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvd::mod {

class ModReader {
 public:
  ModReader() = default;
  ModReader(const uint8_t* data, size_t size, size_t pos = 0) : data_(data), size_(size), pos_(pos) {
    if (pos > size) fail();
  }

  bool ok() const { return ok_; }
  void fail() { ok_ = false; pos_ = size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* here() const { return data_ + pos_; }

  // Moves to an absolute position inside the data.
  bool seek(size_t at) {
    if (!ok_ || at > size_) {
      fail();
      return false;
    }
    pos_ = at;
    return true;
  }
  bool skip(uint64_t n) { return fits(n, 1) ? (pos_ += size_t(n), true) : (fail(), false); }

  // Whether count items of width bytes are left (no overflow).
  bool fits(uint64_t count, uint64_t width) const {
    if (!ok_) return false;
    if (width != 0 && count > (UINT64_MAX / width)) return false;
    return count * width <= remaining();
  }
  // Fails the reader unless they are.
  bool need(uint64_t count, uint64_t width) {
    if (fits(count, width)) return true;
    fail();
    return false;
  }

  uint8_t u8() { return need(1, 1) ? data_[pos_++] : 0; }
  uint16_t be16() {
    if (!need(1, 2)) return 0;
    uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t be32() {
    uint32_t hi = be16();
    return hi << 16 | be16();
  }
  uint16_t le16() {
    if (!need(1, 2)) return 0;
    uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t le32() {
    uint32_t lo = le16();
    return lo | uint32_t(le16()) << 16;
  }
  // A run of n bytes in place, or null (and failed) when it is not all there.
  const uint8_t* take(uint64_t n) {
    if (!need(n, 1)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += size_t(n);
    return p;
  }

  // Tables: checked against the data first, allocated only then.
  bool bytes(std::vector<uint8_t>& out, uint64_t n) {
    const uint8_t* p = take(n);
    if (!p) return false;
    out.assign(p, p + n);
    return true;
  }
  bool be16s(std::vector<uint16_t>& out, uint64_t n) {
    if (!need(n, 2)) return false;
    out.resize(size_t(n));
    for (auto& v : out) v = be16();
    return true;
  }
  bool be32s(std::vector<uint32_t>& out, uint64_t n) {
    if (!need(n, 4)) return false;
    out.resize(size_t(n));
    for (auto& v : out) v = be32();
    return true;
  }
  bool le16s(std::vector<uint16_t>& out, uint64_t n) {
    if (!need(n, 2)) return false;
    out.resize(size_t(n));
    for (auto& v : out) v = le16();
    return true;
  }
  bool le32s(std::vector<uint32_t>& out, uint64_t n) {
    if (!need(n, 4)) return false;
    out.resize(size_t(n));
    for (auto& v : out) v = le32();
    return true;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace yvd::mod
