#include "gif_writer.h"

#include <cstring>
#include <memory>
#include <new>

namespace vmkimage {

namespace {

constexpr uint32_t kClearCode = 4;
constexpr uint32_t kEndCode = 5;
constexpr uint32_t kFirstCode = 6;
constexpr int kStartCodeSize = 3;
constexpr uint32_t kStartLimit = 8;
// Codes stop here, two short of the 4,096 entries, so codes never pass 12 bits.
constexpr uint32_t kLastCode = 4094;
constexpr uint32_t kTableEntries = 4096;
constexpr int kBlockBits = 255 * 8;

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Packs codes least significant bit first into 255-byte data sub-blocks.
class CodeOutput {
public:
  explicit CodeOutput(std::string& out) : out_(out) {}

  void emit(uint32_t code, int size) {
    acc_ |= static_cast<uint64_t>(code) << accBits_;
    accBits_ += size;
    while (accBits_ >= 8) {
      block_[blockLen_++] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      accBits_ -= 8;
      if (blockLen_ == 255) writeBlock();
    }
  }

  // The partial last byte, the last sub-block and the zero-length block.
  void flush() {
    if (accBits_ > 0) {
      block_[blockLen_++] = static_cast<uint8_t>(acc_);
      acc_ = 0;
      accBits_ = 0;
      if (blockLen_ == 255) writeBlock();
    }
    if (blockLen_ > 0) writeBlock();
    out_.push_back('\0');
  }

private:
  void writeBlock() {
    out_.push_back(static_cast<char>(blockLen_));
    out_.append(reinterpret_cast<const char*>(block_), blockLen_);
    blockLen_ = 0;
  }

  std::string& out_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
  uint8_t block_[255];
  size_t blockLen_ = 0;
};

static_assert(kBlockBits == 2040);

// The string table: each code's two extensions by one more pixel. With two
// pixel values this replaces a hashed search for (prefix, pixel) by one
// look-up and never probes, also when strings of one colour grow long.
class LzwCoder {
public:
  // False when the table cannot be had.
  bool init() {
    children_.reset(new (std::nothrow) uint16_t[kTableEntries * 2]);
    jumps_.reset(new (std::nothrow) uint16_t[kTableEntries * 2]);
    return children_ != nullptr && jumps_ != nullptr;
  }

  void code(const Bitmap& bitmap, CodeOutput& out) {
    reset();
    out.emit(kClearCode, codeSize_);
    havePrefix_ = false;
    prefix_ = 0;
    for (uint32_t y = bitmap.height; y-- > 0;) {
      const uint8_t* row = bitmap.row(y);
      for (uint32_t x = 0; x < bitmap.width;) {
        if ((x & 7) == 0 && x + 8 <= bitmap.width && skipByte(row[x >> 3])) {
          x += 8;
          continue;
        }
        step((row[x >> 3] >> (7 - (x & 7))) & 1, out);
        ++x;
      }
    }
    // A clear on the very last pixel leaves no string open.
    if (havePrefix_) out.emit(prefix_, codeSize_);
    out.emit(kEndCode, codeSize_);
    out.flush();
  }

private:
  // One more pixel: extends the open string, or emits it and starts anew.
  void step(uint32_t v, CodeOutput& out) {
    if (!havePrefix_) {
      prefix_ = v;
      havePrefix_ = true;
      return;
    }
    uint16_t& child = children_[prefix_ * 2 + v];
    if (child != 0) {
      prefix_ = child;
      return;
    }
    out.emit(prefix_, codeSize_);
    const uint32_t code = nextCode_++;
    child = static_cast<uint16_t>(code);
    prefix_ = v;
    if (code >= limit_) {
      limit_ *= 2;
      ++codeSize_;
    } else if (code >= kLastCode) {
      out.emit(v, codeSize_);
      out.emit(kClearCode, codeSize_);
      reset();
      havePrefix_ = false;
    }
  }

  // A byte of eight equal pixels whose extensions the table already holds
  // is passed in one step: nothing would be emitted on the way. Keeps large
  // blank pictures from costing a table walk per pixel.
  bool skipByte(uint8_t byte) {
    if (!havePrefix_ || (byte != 0x00 && byte != 0xFF)) return false;
    const uint32_t v = byte & 1;
    uint16_t& jump = jumps_[prefix_ * 2 + v];
    if (jump == 0) {
      uint32_t p = prefix_;
      for (int k = 0; k < 8; ++k)
        if ((p = children_[p * 2 + v]) == 0) return false;
      jump = static_cast<uint16_t>(p);
    }
    prefix_ = jump;
    return true;
  }

  void reset() {
    nextCode_ = kFirstCode;
    codeSize_ = kStartCodeSize;
    limit_ = kStartLimit;
    std::memset(children_.get(), 0, kTableEntries * 2 * sizeof(uint16_t));
    std::memset(jumps_.get(), 0, kTableEntries * 2 * sizeof(uint16_t));
  }

  std::unique_ptr<uint16_t[]> children_;  // [code * 2 + pixel]: the longer string's code, 0 for none
  std::unique_ptr<uint16_t[]> jumps_;     // [code * 2 + pixel]: the code eight such pixels on, 0 unknown
  bool havePrefix_ = false;
  uint32_t prefix_ = 0;
  uint32_t nextCode_ = kFirstCode;
  int codeSize_ = kStartCodeSize;
  uint32_t limit_ = kStartLimit;
};

}  // namespace

int writeGif(std::string& out, const Bitmap& bitmap, const uint8_t colours[6]) {
  LzwCoder coder;
  if (!coder.init()) return kGifNoMemory;
  try {
    out.append("GIF87a", 6);
    put16(out, bitmap.width);
    put16(out, bitmap.height);
    out.push_back(static_cast<char>(0x80));  // global colour table of two entries
    out.push_back('\0');                      // background colour index
    out.push_back('\0');                      // pixel aspect ratio
    out.append(reinterpret_cast<const char*>(colours), 6);
    out.push_back(static_cast<char>(0x2C));  // image separator
    put16(out, 0);
    put16(out, 0);
    put16(out, bitmap.width);
    put16(out, bitmap.height);
    out.push_back('\0');  // no local colour table, not interlaced
    out.push_back('\2');  // LZW minimum code size
    CodeOutput codes(out);
    coder.code(bitmap, codes);
    out.push_back(static_cast<char>(0x3B));
  } catch (const std::bad_alloc&) {
    return kGifNoMemory;
  }
  return kGifWritten;
}

}  // namespace vmkimage
