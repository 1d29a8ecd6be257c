// The table morphology of a main dictionary: the word-reading stream
// (section G), the category table and class directory (section H) and the
// inflection classes behind it. Every read is checked against the image.
#pragma once

#include "dic_file.h"

#include <cstdint>
#include <vector>

namespace yvd::morph {

// Return codes of the morphology.
constexpr int kOk = 73, kNoClass = 62, kShort = 76, kNoMorphology = 65, kUnknown = 87, kDamaged = 86,
              kNoMemory = 60, kNoSubTable = 101, kNoValues = 102;

constexpr int kMaxLetters = 64;         // a stem, an ending or a built form
constexpr int kMaxSlotEndings = 15;     // ending strings of one paradigm slot
constexpr int kMaxReadings = 15;

// Internal codes the ending strings use.
namespace op {
constexpr uint8_t kEnd = 0, kHyphen = 28, kFullStop = 63;
constexpr uint8_t kInfixGe = 74, kInfixZu = 75, kMoveFront = 76, kDouble = 79, kOperandEnd = 80;
constexpr uint8_t kLetterOp = 117, kInfixAdjust = 118, kStrings = 146, kAccent = 152;
}  // namespace op

struct Reading {
  uint16_t cls = 0, ordinal = 0, mark = 0;
};

// A category record of section H.
struct Category {
  uint8_t tag[7] = {};
  uint8_t general = 255;
};

// One inflection class in memory: its ending strings (u8 length +
// letters each) and, per paradigm slot, its 1-based ending indexes.
struct ClassData {
  unsigned number = 0;
  unsigned category = 0;
  std::vector<std::vector<uint8_t>> endings;
  std::vector<std::vector<uint16_t>> slots;
};

// The morphology tables of one loaded dictionary.
class Tables {
 public:
  // Binds to a loaded dictionary; false when it has no morphology
  // (sections G and H).
  bool bind(const LoadedDic& dic);
  // Checks the index, the category table and the directory: false when
  // they lie outside the image (a damaged dictionary).
  bool validate() const;

  // The readings of a word number and sub-position (empty: none). 73, or
  // 86 when the stream is damaged.
  int readings(uint32_t word, unsigned subPosition, std::vector<Reading>& out) const;
  // Loads a class: 73, 62 when the directory has no entry, 86 when the
  // record is damaged or outside the limits.
  int loadClass(unsigned number, ClassData& out) const;
  bool category(unsigned index, Category& out) const;
  unsigned categoryCount() const { return categories_; }
  // The value list of a category record for a paradigm slot: its 4-byte
  // values appended. 73, 101 no sub-table, 102 none matching.
  int values(unsigned categoryIndex, unsigned slot, std::vector<uint32_t>& out) const;

 private:
  ByteView image_;
  unsigned blockSize_ = 0;
  size_t gIndex_ = 0, gStream_ = 0;  // byte offsets
  unsigned streamBlocks_ = 0;
  size_t h_ = 0, hSize_ = 0, classArea_ = 0;
  unsigned categories_ = 0;
  const uint8_t* letters_ = nullptr;  // the 30 letters of the ending code
};

// A checked reader of 4-bit units (high half of a byte first).
class Nibbles {
 public:
  Nibbles(ByteView bytes, size_t firstByte) : b_(bytes), pos_(firstByte * 2) {}
  unsigned next() {
    if (pos_ / 2 >= b_.size()) {
      bad_ = true;
      return 0;
    }
    unsigned v = b_.u8(pos_ / 2);
    v = pos_ % 2 ? v & 15 : v >> 4;
    ++pos_;
    return v;
  }
  // Sum of units while each is 15.
  unsigned counted() {
    unsigned sum = 0, v;
    do sum += (v = next());
    while (v == 15 && !bad_);
    return sum;
  }
  // Sum of bytes while each is 255.
  unsigned byteCount() {
    unsigned sum = 0, v;
    do {
      v = next() << 4;
      v |= next();
      sum += v;
    } while (v == 255 && !bad_);
    return sum;
  }
  bool bad() const { return bad_; }
  size_t byteOffset() const { return (pos_ + 1) / 2; }

 private:
  ByteView b_;
  size_t pos_;
  bool bad_ = false;
};

}  // namespace yvd::morph
