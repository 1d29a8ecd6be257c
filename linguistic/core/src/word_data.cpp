/*
 * Opens a compressed word list held in memory and decodes its blocks into words. openWordData
 * checks the header and notes where the tables lie in the index area; the WordData accessors then
 * read those tables, and BlockReader walks a block in half-byte units. Each word is built on the
 * one before it, so a caller passes the same buffer and length to successive next() calls. Nothing
 * is copied out of the list, so its bytes must outlive the WordData and the pointers it returns.
 */
#include "word_data.h"

#include <cstring>

namespace yvd {

const uint8_t* WordData::block(unsigned n) const {
  if (n >= blockCount) return nullptr;
  return all.data() + size_t(n) * blockSize;
}

// Entries are 8 bytes long, split 1, 2, 2 and 3. k is not checked here and must stay below
// letterCount, the range openWordData has verified.
LetterEntry WordData::letter(unsigned k) const {
  ByteView ia = indexArea();
  size_t at = lettersAt + size_t(8) * k;
  return {ia.u8(at), ia.u16(at + 1), ia.u16(at + 3), ia.u24(at + 5)};
}

// Only blocks after the index blocks have keys: with 3 index blocks and keys of 4 bytes, block 5
// has its key at keysAt + 8.
const uint8_t* WordData::key(unsigned n) const {
  if (n < indexBlocks || n >= blockCount || keyLength == 0) return nullptr;
  size_t at = keysAt + size_t(n - indexBlocks) * keyLength;
  return indexArea().has(at, keyLength) ? all.data() + at : nullptr;
}

// The table holds 16-bit offsets to records made of a character count, a step and the characters;
// a table offset of 0 means there is none.
bool WordData::storedSuffix(unsigned n, unsigned& step, const uint8_t*& chars, unsigned& count) const {
  ByteView ia = indexArea();
  if (!suffixesAt || !ia.has(suffixesAt + size_t(2) * n, 2)) return false;
  size_t at = ia.u16(suffixesAt + size_t(2) * n);
  if (!ia.has(at, 2)) return false;
  count = ia.u8(at);
  step = ia.u8(at + 1);
  if (!ia.has(at + 2, count)) return false;
  chars = ia.data() + at + 2;
  return true;
}

bool WordData::formSet(unsigned v, unsigned& n, unsigned& least, unsigned& greatest,
                       const uint8_t*& nums) const {
  ByteView ia = indexArea();
  if (!setsAt || !ia.has(setsAt + size_t(2) * v, 2)) return false;
  size_t at = ia.u16(setsAt + size_t(2) * v);
  if (!ia.has(at, 3)) return false;
  n = ia.u8(at);
  least = ia.u8(at + 1);
  greatest = ia.u8(at + 2);
  if (!ia.has(at + 3, n)) return false;
  nums = ia.data() + at + 3;
  return true;
}

int openWordData(ByteView list, WordData& out) {
  out = WordData{};
  if (!list.has(0, hdr::kHeaderBytes - 40)) return kRcNotDictionary;
  out.all = list;
  out.blockSize = list.u16(hdr::kBlockSize);
  out.indexBlocks = list.u16(hdr::kIndexBlocks);
  out.keyLength = list.u16(hdr::kKeyLength);
  out.longest = list.u16(hdr::kLongestWord);
  // All four bytes from the key length field on must be zero, and the table offsets are then left
  // unset.
  out.empty = list.u32(hdr::kKeyLength) == 0;
  // Blocks must hold a word number, entries and skip points.
  if (out.blockSize < 16) return kRcNotDictionary;
  out.blockCount = unsigned(list.size() / out.blockSize);
  if (out.empty) return kRcEmptyList;
  ByteView ia = out.indexArea();
  if (out.indexBlocks == 0 || ia.size() == 0 || out.keyLength > 64) return kRcNotDictionary;
  size_t tables = list.u16(hdr::kCharTables), coll = list.u16(hdr::kCollation);
  out.lettersAt = list.u16(hdr::kLetterIndex);
  out.letterCount = list.u16(hdr::kLetterIndex + 2);
  out.keysAt = list.u16(hdr::kKeyTable);
  out.suffixesAt = list.u16(hdr::kSuffixTable);
  out.setsAt = list.u16(hdr::kFormSetTable);
  // The 30 bytes are two character tables of 15. The key, suffix and form-set tables are not
  // checked here because their accessors check each access.
  if (!ia.has(tables, 30) || !ia.has(coll, 256) || out.letterCount == 0 ||
      !ia.has(out.lettersAt, size_t(8) * out.letterCount))
    return kRcNotDictionary;
  out.table1 = ia.data() + tables;
  out.table2 = out.table1 + 15;
  out.collation = ia.data() + coll;
  return kRcOk;
}

// Step 16 doubles the last letter (run + ing gives running), step 32 drops the last but one
// (wonder + ous gives wondrous), and other values cut that many letters. len changes only on
// success.
bool applySuffix(uint8_t* word, unsigned& len, unsigned step, const uint8_t* chars, unsigned count) {
  unsigned n = len;
  if (step == 16) {
    if (n == 0 || n + 1 > unsigned(kMaxWord)) return false;
    word[n] = word[n - 1];
    ++n;
  } else if (step == 32) {
    if (n < 2) return false;
    word[n - 2] = word[n - 1];
    --n;
  } else {
    if (step > n) return false;
    n -= step;
  }
  if (n + count > unsigned(kMaxWord)) return false;
  std::memcpy(word + n, chars, count);
  len = n + count;
  return true;
}

BlockReader::BlockReader(const WordData& wd, const uint8_t* block, unsigned position, unsigned endPosition)
    : wd_(wd), block_(block), pos_(position), end_(endPosition) {
  // Positions count half bytes, two to each byte of the block.
  if (end_ > wd.blockSize * 2) end_ = wd.blockSize * 2;
}

bool BlockReader::unit(unsigned& v) {
  if (pos_ >= end_) return false;
  uint8_t b = block_[pos_ / 2];
  v = (pos_ & 1) ? (b & 15u) : unsigned(b >> 4);
  ++pos_;
  return true;
}

// A count continues after the value 7 with units of 15 until one below 15.
bool BlockReader::count(unsigned first, unsigned& v) {
  v = first;
  // A first value of 7 needs at least one more unit: 7, 0 is 7 and 7, 15, 2 is 24.
  if (first < 7) return true;
  unsigned u;
  do {
    if (!unit(u)) return false;
    v += u;
    if (v > 4096) return false;
  } while (u == 15);
  return true;
}

// One unit covers the first table and 15 leads to the second; 15, 15, 4, 1 spells out the code
// 0x41.
bool BlockReader::character(uint8_t& c) {
  unsigned u;
  if (!unit(u)) return false;
  if (u < 15) {
    c = wd_.table1[u];
    return true;
  }
  if (!unit(u)) return false;
  if (u < 15) {
    c = wd_.table2[u];
    return true;
  }
  unsigned hi, lo;
  if (!unit(hi) || !unit(lo)) return false;
  c = uint8_t(hi << 4 | lo);
  return true;
}

// In each of the first two units the top bit is a flag and the rest starts a count: 11, 9 means a
// form set, a prefix of 3 and one inline character. Cut-off or inconsistent data also gives End,
// with len unchanged.
EntryKind BlockReader::next(uint8_t* word, unsigned& len, Entry& e) {
  e = Entry{};
  e.position = pos_;
  unsigned u;
  if (!unit(u)) return e.kind = EntryKind::End;
  const bool extra = u >= 8;
  if (!count(extra ? u - 8 : u, e.prefix)) return e.kind = EntryKind::End;
  if (!unit(u)) return e.kind = EntryKind::End;
  e.inlineChars = u >= 8;
  if (!count(e.inlineChars ? u - 8 : u, e.count)) return e.kind = EntryKind::End;
  // Units 0, 8 form a marker, which leaves the word as it was; 0, 0 ends the block.
  if (e.prefix == 0 && e.count == 0)
    return e.kind = (e.inlineChars && !extra) ? EntryKind::Marker : EntryKind::End;
  if (extra) {
    unsigned v = 0;
    do {
      if (!unit(u)) return e.kind = EntryKind::End;
      v += u;
    } while (u == 15 && v < 4096);
    e.formSet = int(v);
  }
  if (e.prefix > len) return e.kind = EntryKind::End;
  unsigned n = e.prefix;
  if (e.inlineChars) {
    if (n + e.count > unsigned(kMaxWord)) return e.kind = EntryKind::End;
    for (unsigned i = 0; i < e.count; ++i)
      if (!character(word[n++])) return e.kind = EntryKind::End;
  } else {
    // Here the count is the number of a stored suffix, not a length, and its step applies to the
    // kept prefix.
    unsigned step, cnt;
    const uint8_t* chars;
    if (!wd_.storedSuffix(e.count, step, chars, cnt) || !applySuffix(word, n, step, chars, cnt))
      return e.kind = EntryKind::End;
  }
  if (n == 0) return e.kind = EntryKind::End;
  len = n;
  return e.kind = EntryKind::Word;
}

// Points lie backwards from the block's end, 3 bytes each: 01 20 34 gives word offset 18 and
// position 52. A zero position ends the list and is not counted.
unsigned readSkipPoints(const uint8_t* block, unsigned blockSize, SkipPoint out[3]) {
  unsigned n = 0;
  for (; n < 3; ++n) {
    size_t at = size_t(blockSize) - 3 * (n + 1);
    unsigned v = unsigned(block[at]) << 16 | unsigned(block[at + 1]) << 8 | block[at + 2];
    out[n].wordOffset = v >> 12;
    out[n].position = v & 0xFFF;
    if (out[n].position == 0) break;
  }
  return n;
}

}  // namespace yvd
