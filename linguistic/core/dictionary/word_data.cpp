/*
 * Gives access to a binary word list held in one byte image, finding blocks, letter entries, keys,
 * stored suffixes and form sets by offsets counted from the list's header. openWordData must
 * succeed first: it fills the offsets and table pointers the accessors use and, as its last step,
 * the per-letter table of block ranges. The pointers handed out lead into the image, so it has to
 * outlive them. applySuffix and readSkipPoints need no opened list and work on plain buffers.
 */
#include "word_data.h"

#include <cstring>

namespace yvd {

const uint8_t* WordData::block(unsigned n) const {
  if (n >= blockCount) return nullptr;
  return all.data() + size_t(n) * blockSize;
}

LetterEntry WordData::letter(unsigned k) const {
  ByteView ia = indexArea();
  size_t at = lettersAt + size_t(8) * k;
  return {ia.u8(at), ia.u16(at + 1), ia.u16(at + 3), ia.u24(at + 5)};
}

LetterBlocks WordData::blocksOf(unsigned k) const {
  const LetterEntry en = letter(k);
  const LetterEntry next = letter(k + 1);
  LetterBlocks b;
  b.found = true;
  b.first = en.block;
  b.startPos = en.position;
  b.wordNumber = en.wordNumber;
  // When the next letter starts a block afresh, this letter ends in the block before: a next entry
  // at block 9, position 6 gives last 8, while position 40 gives 9, the block both letters share.
  b.last = next.position <= kEntryStart && next.block > 0 ? next.block - 1 : next.block;
  if (b.last < b.first) b.last = b.first;
  return b;
}

namespace {

// A letter's own entry is the first that names it; a letter without one
// takes the first entry of a letter of the same sort value, where the
// dictionary files accented first letters with their base letter.
void indexLetters(WordData& wd) {
  std::array<int, 256> ofValue;
  ofValue.fill(-1);
  // The last entry only marks where the one before it ends, so it gets no blocks of its own.
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    const uint8_t letter = wd.letterOf(k);
    if (!wd.byLetter[letter].found) wd.byLetter[letter] = wd.blocksOf(k);
    if (letter != 0 && wd.collation && ofValue[wd.collation[letter]] < 0) ofValue[wd.collation[letter]] = int(k);
  }
  if (wd.collation)
    for (unsigned letter = 0; letter < 256; ++letter) {
      const uint8_t value = wd.collation[letter];
      if (!wd.byLetter[letter].found && value != 0 && ofValue[value] >= 0)
        wd.byLetter[letter] = wd.blocksOf(unsigned(ofValue[value]));
    }
  wd.lettersIndexed = true;
}

}  // namespace

const uint8_t* WordData::key(unsigned n) const {
  if (n < indexBlocks || n >= blockCount || keyLength == 0) return nullptr;
  // The table starts with the first word block: with indexBlocks 4 and keyLength 8, the key of
  // block 6 lies at keysAt + 16.
  size_t at = keysAt + size_t(n - indexBlocks) * keyLength;
  return indexArea().has(at, keyLength) ? all.data() + at : nullptr;
}

bool WordData::storedSuffix(unsigned n, unsigned& step, const uint8_t*& chars, unsigned& count) const {
  ByteView ia = indexArea();
  if (!suffixesAt || !ia.has(suffixesAt + size_t(2) * n, 2)) return false;
  // Each slot is a two-byte offset into the index area, leading to a count, a step code and the
  // characters. The outputs mean something only when the result is true.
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
  out.empty = list.u32(hdr::kKeyLength) == 0;
  // Blocks must hold a word number, entries and skip points.
  if (out.blockSize < 16) return kRcNotDictionary;
  out.blockCount = unsigned(list.size() / out.blockSize);
  // An empty list leaves here with its table pointers still null.
  if (out.empty) return kRcEmptyList;
  ByteView ia = out.indexArea();
  if (out.indexBlocks == 0 || ia.size() == 0 || out.keyLength > 64) return kRcNotDictionary;
  size_t tables = list.u16(hdr::kCharTables), coll = list.u16(hdr::kCollation);
  out.lettersAt = list.u16(hdr::kLetterIndex);
  out.letterCount = list.u16(hdr::kLetterIndex + 2);
  out.keysAt = list.u16(hdr::kKeyTable);
  out.suffixesAt = list.u16(hdr::kSuffixTable);
  out.setsAt = list.u16(hdr::kFormSetTable);
  if (!ia.has(tables, 30) || !ia.has(coll, 256) || out.letterCount == 0 ||
      !ia.has(out.lettersAt, size_t(8) * out.letterCount))
    return kRcNotDictionary;
  out.table1 = ia.data() + tables;
  out.table2 = out.table1 + 15;
  out.collation = ia.data() + coll;
  indexLetters(out);
  return kRcOk;
}

bool applySuffix(uint8_t* word, unsigned& len, unsigned step, const uint8_t* chars, unsigned count) {
  unsigned n = len;
  // Step 16 doubles the last letter ("stop" + "ed" gives "stopped"), 32 drops the letter before
  // the last ("center" + "al" gives "central"), and other steps cut that many letters ("make", 1,
  // "ing" gives "making"). On false len is unchanged, but the letters may already be altered.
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

unsigned readSkipPoints(const uint8_t* block, unsigned blockSize, SkipPoint out[3]) {
  unsigned n = 0;
  for (; n < 3; ++n) {
    // The points are stored backwards from the block's end, 12 bits each for offset and position:
    // bytes 02 A1 2C give offset 42, position 300.
    size_t at = size_t(blockSize) - 3 * (n + 1);
    unsigned v = unsigned(block[at]) << 16 | unsigned(block[at + 1]) << 8 | block[at + 2];
    out[n].wordOffset = v >> 12;
    out[n].position = v & 0xFFF;
    if (out[n].position == 0) break;
  }
  return n;
}

}  // namespace yvd
