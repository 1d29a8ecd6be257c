#include "compound_class.h"

namespace yvd {
namespace {

// A section index: u16 block count, u16 reading-table offset, u16
// sub-index offset, then from byte 8 the u24 first word number of each
// code block; the code blocks follow the section's own blocks.
struct ClassIndex {
  ByteView index;     // the section
  ByteView image;
  size_t blocksAt = 0;  // image offset of code block 0
  unsigned blockSize = 0;
  unsigned count = 0;

  // `header` is the header whose block size counts the section's blocks:
  // the file's, or the sub-header's for a sub-dictionary's section.
  bool open(const LoadedDic& dic, const Section& s, const uint8_t* header = nullptr) {
    if (!s || dic.image.empty()) return false;
    image = ByteView(dic.image.data(), dic.image.size());
    index = ByteView(s.data, s.size);
    blockSize = header ? ByteView(header, hdr::kBlockSize + 2).u16(hdr::kBlockSize) : image.u16(hdr::kBlockSize);
    blocksAt = size_t(s.data - dic.image.data()) + s.size;
    count = index.u16(0);
    return true;
  }
  // The last block whose first number is not above `n`, or -1.
  long blockOf(uint32_t n) const {
    if (count == 0 || !index.has(8, size_t(count) * 3)) return -1;
    long lo = 0, hi = long(count);  // first block whose number passes n
    while (lo < hi) {
      long mid = (lo + hi) / 2;
      if (index.u24(8 + size_t(mid) * 3) <= n) lo = mid + 1;
      else hi = mid;
    }
    return lo - 1;
  }
  ByteView block(long k) const {
    return image.sub(blocksAt + size_t(k) * blockSize, blockSize);
  }
};

// 4-bit codes of a block, the high half of a byte first.
struct Nibbles {
  ByteView b;
  size_t pos = 0;
  bool next(unsigned& v) {
    if (pos >= 2 * b.size()) return false;
    uint8_t byte = b.u8(pos / 2);
    v = pos % 2 ? byte & 15u : byte >> 4;
    ++pos;
    return true;
  }
};

}  // namespace

int YvdWrdReadClass(const LoadedDic& dic, uint32_t wordNumber, unsigned form, unsigned reading) {
  ClassIndex ix;
  if (!ix.open(dic, dic.data.sectionA)) return kClassNone;
  const long k = ix.blockOf(wordNumber);
  if (k < 0) return kClassDamaged;
  Nibbles codes{ix.block(k)};
  if (!codes.b.data()) return kClassDamaged;
  uint32_t number = ix.index.u24(8 + size_t(k) * 3);
  // Sub-index: per block `c` entries {12-bit number offset, 12-bit unit
  // position}; the last one that does not pass the word is the start. A
  // number offset below the one before ends a block's list.
  if (unsigned at = ix.index.u16(4); at != 0) {
    const unsigned c = ix.index.u16(at);
    const size_t entries = size_t(at) + 4 + size_t(k) * c * 3;
    if (!ix.index.has(entries, size_t(c) * 3)) return kClassDamaged;
    unsigned previous = 0;
    for (unsigned i = 0; i < c; ++i) {
      const unsigned v = ix.index.u24(entries + size_t(i) * 3);
      const unsigned offset = v >> 12, position = v & 0xFFF;
      if (offset < previous || number + offset > wordNumber) break;
      previous = offset;
      if (position >= 2 * codes.b.size()) return kClassDamaged;
      if (i == 0 && offset == 0 && position == 0) continue;
      codes.pos = position;
      number = ix.index.u24(8 + size_t(k) * 3) + offset;
    }
  }
  unsigned v = 0;
  while (number < wordNumber) {
    if (!codes.next(v)) return kClassDamaged;
    if (v > 7) ++number;
  }
  for (unsigned place = 0;; ++place) {
    if (!codes.next(v)) return kClassDamaged;
    if (place == form) return int(v & 7);
    if (v > 7) break;
  }
  // The word's codes end before its place: the reading table decides.
  const unsigned table = ix.index.u16(2);
  if (table == 0 || !ix.index.has(size_t(table) + reading / 2, 1)) return kClassDamaged;
  const uint8_t byte = ix.index.u8(size_t(table) + reading / 2);
  return int((reading % 2 ? byte : byte >> 4) & 7);
}

int YvdWrdWordClass(const LoadedDic& dic, uint32_t wordNumber, unsigned reading, bool subDictionary) {
  ClassIndex ix;
  const YvdDicData* data = subDictionary ? dic.data.subHeader.get() : &dic.data;
  if (!data || !ix.open(dic, data->sectionF, subDictionary ? data->header : nullptr)) return kClassNone;
  const long k = ix.blockOf(wordNumber);
  if (k < 0) return kClassDamaged;
  Nibbles codes{ix.block(k)};
  if (!codes.b.data()) return kClassDamaged;
  unsigned v = 0;
  for (uint32_t number = ix.index.u24(8 + size_t(k) * 3);; ++number) {
    if (!codes.next(v)) return kClassDamaged;
    unsigned code = v, readings = 1;
    if (v == 0) {
      unsigned more = 0;
      do {
        if (!codes.next(v)) return kClassDamaged;
        more += v;
      } while (v == 15);
      readings = more + 1;
      for (unsigned r = 0; r < readings; ++r) {
        if (!codes.next(v)) return kClassDamaged;
        if (r == 0 || r == reading) code = v;  // beyond the readings: the first
      }
    }
    if (number == wordNumber) return code == 1 ? 0 : int(code) + 1;
  }
}

}  // namespace yvd
