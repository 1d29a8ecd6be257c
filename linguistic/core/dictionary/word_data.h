// The binary word data of a dictionary or an embedded word list: index
// area (character tables, collation, letter index, block keys, stored
// suffixes, derived-form sets) and word blocks of 4-bit units.
#pragma once

#include "dic_format.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace yvd {

constexpr int kMaxWord = 64;
constexpr unsigned kEntryStart = 6;  // first entry position (4-bit units) in a block

struct LetterEntry {
  uint8_t letter = 0;
  unsigned block = 0, position = 0, wordNumber = 0;
};

// The blocks of the words of one letter entry: from `first`, at entry
// position `startPos` (whose word is numbered `wordNumber`), to `last`.
struct LetterBlocks {
  bool found = false;
  unsigned first = 0, last = 0, startPos = 0;
  uint32_t wordNumber = 0;
};

// A checked view of one word list, from its header on; block numbers
// count from that header.
struct WordData {
  ByteView all;            // from the list header to the end of the image
  unsigned blockSize = 0;
  unsigned indexBlocks = 0;
  unsigned keyLength = 0;
  unsigned longest = 0;
  unsigned blockCount = 0;  // whole blocks in `all`
  const uint8_t* table1 = nullptr;
  const uint8_t* table2 = nullptr;
  const uint8_t* collation = nullptr;  // 256 sort values
  unsigned lettersAt = 0, letterCount = 0;
  unsigned keysAt = 0;
  unsigned suffixesAt = 0, setsAt = 0;
  bool empty = true;
  // For each first letter, the blocks of the letter entry a search takes
  // (its own, else one of the same sort value); filled once the list opens.
  bool lettersIndexed = false;
  std::array<LetterBlocks, 256> byLetter{};

  ByteView indexArea() const { return all.sub(0, size_t(indexBlocks) * blockSize); }
  // A block of the list, or null when it lies outside the image.
  const uint8_t* block(unsigned n) const;
  LetterEntry letter(unsigned k) const;
  // The blocks of letter entry k (k + 1 < letterCount).
  LetterBlocks blocksOf(unsigned k) const;
  // The letter of entry k alone, as letter(k).letter.
  uint8_t letterOf(unsigned k) const { return indexArea().u8(lettersAt + size_t(8) * k); }
  // Key of block n (a word block), or null when the table does not hold it.
  const uint8_t* key(unsigned n) const;
  // Stored suffix n: its step code and characters. False when damaged.
  bool storedSuffix(unsigned n, unsigned& step, const uint8_t*& chars, unsigned& count) const;
  // Derived-form set v: form count, least and greatest letters added, suffix numbers.
  bool formSet(unsigned v, unsigned& n, unsigned& least, unsigned& greatest, const uint8_t*& nums) const;
};

// Opens the word data whose list header starts at `list`. 73, 9 when the
// header's tables lie outside the data, 65 for an empty list.
int openWordData(ByteView list, WordData& out);

// Applies a stored suffix to word (of length len, at most kMaxWord):
// false when the result would not fit or the step is impossible.
bool applySuffix(uint8_t* word, unsigned& len, unsigned step, const uint8_t* chars, unsigned count);

enum class EntryKind { Word, End, Marker };

// One decoded entry.
struct Entry {
  EntryKind kind = EntryKind::End;
  unsigned prefix = 0;   // letters shared with the previous word
  unsigned count = 0;    // new letters, or the stored suffix number
  bool inlineChars = false;
  int formSet = -1;      // derived-form set, -1 when none
  unsigned position = 0; // where the entry started (4-bit units)
};

// Reads the entries of one block in 4-bit units, rebuilding each word from
// the previous one. Anything damaged (a count past the word, a read past the
// block) ends the block.
class BlockReader {
 public:
  BlockReader(const WordData& wd, const uint8_t* block, unsigned position, unsigned endPosition);
  // Decodes the next entry into word/len (word keeps the previous word's
  // letters in front). End at the end of the entries.
  EntryKind next(uint8_t* word, unsigned& len, Entry& e);
  // Reads a skip-point entry (a whole word) at the current position: its
  // letters, up to max of them.
  unsigned position() const { return pos_; }
  void seek(unsigned position) { pos_ = position; }
  unsigned end() const { return end_; }
  void setEnd(unsigned endPosition) { end_ = endPosition; }

 private:
  const WordData& wd_;
  const uint8_t* block_;
  unsigned pos_, end_;
};

// Skip points at the end of a block: up to 3 of {word-number offset, entry
// position}; count 0..3.
struct SkipPoint {
  unsigned wordOffset = 0, position = 0;
};
unsigned readSkipPoints(const uint8_t* block, unsigned blockSize, SkipPoint out[3]);

inline BlockReader::BlockReader(const WordData& wd, const uint8_t* block, unsigned position, unsigned endPosition)
    : wd_(wd), block_(block), pos_(position), end_(endPosition) {
  if (end_ > wd.blockSize * 2) end_ = wd.blockSize * 2;
}

// Works on copies of the reader's position and of the entry: the letters
// written through `word` could otherwise alias them, and every letter would
// store and reload them.
inline EntryKind BlockReader::next(uint8_t* word, unsigned& len, Entry& e) {
  const uint8_t* const block = block_;
  const unsigned end = end_;
  const uint8_t* const table1 = wd_.table1;
  const uint8_t* const table2 = wd_.table2;
  unsigned pos = pos_;
  Entry x;
  x.position = pos;
  // The unit at p: the high half of a byte first.
  auto at = [block](unsigned p) { return unsigned(block[p / 2] >> ((~p & 1) << 2)) & 15u; };
  auto unit = [&](unsigned& v) {
    if (pos >= end) return false;
    v = at(pos++);
    return true;
  };
  // A count continues after the value 7 with units of 15 until one below 15.
  auto count = [&](unsigned first, unsigned& v) {
    v = first;
    if (first < 7) return true;
    unsigned u;
    do {
      if (!unit(u)) return false;
      v += u;
      if (v > 4096) return false;
    } while (u == 15);
    return true;
  };
  auto character = [&](uint8_t& c) {
    unsigned u;
    if (!unit(u)) return false;
    if (u < 15) {
      c = table1[u];
      return true;
    }
    if (!unit(u)) return false;
    if (u < 15) {
      c = table2[u];
      return true;
    }
    unsigned hi, lo;
    if (!unit(hi) || !unit(lo)) return false;
    c = uint8_t(hi << 4 | lo);
    return true;
  };
  auto done = [&](EntryKind kind) {
    x.kind = kind;
    pos_ = pos;
    e = x;
    return kind;
  };
  unsigned u, head;
  bool extra = false;
  if (pos + 2 <= end && (u = at(pos)) < 7 && (head = at(pos + 1)) != 7 && head != 15) {
    // The usual head, both counts below 7 and no form set: read at once.
    x.prefix = u;
    x.inlineChars = head >= 8;
    x.count = head & 7;
    pos += 2;
  } else {
    if (!unit(u)) return done(EntryKind::End);
    extra = u >= 8;
    if (!count(extra ? u - 8 : u, x.prefix)) return done(EntryKind::End);
    if (!unit(u)) return done(EntryKind::End);
    x.inlineChars = u >= 8;
    if (!count(x.inlineChars ? u - 8 : u, x.count)) return done(EntryKind::End);
  }
  if (x.prefix == 0 && x.count == 0) return done((x.inlineChars && !extra) ? EntryKind::Marker : EntryKind::End);
  if (extra) {
    unsigned v = 0;
    do {
      if (!unit(u)) return done(EntryKind::End);
      v += u;
    } while (u == 15 && v < 4096);
    x.formSet = int(v);
  }
  if (x.prefix > len) return done(EntryKind::End);
  unsigned n = x.prefix;
  if (x.inlineChars) {
    if (n + x.count > unsigned(kMaxWord)) return done(EntryKind::End);
    unsigned i = 0;
    // A letter takes four units at most: while the block surely holds them
    // all, no unit is checked. The place and the length are kept in locals
    // that the letters written cannot alias.
    if (pos + 4 * x.count <= end) {
      unsigned q = pos, m = n;
      for (const unsigned stop = m + x.count; m < stop;) {
        unsigned u = at(q++);
        uint8_t c;
        if (u < 15) {
          c = table1[u];
        } else if ((u = at(q++)) < 15) {
          c = table2[u];
        } else {
          u = at(q++) << 4;
          c = uint8_t(u | at(q++));
        }
        word[m++] = c;
      }
      pos = q, n = m, i = x.count;
    }
    // A letter of the first table is one unit: while the block surely holds
    // all the letters, those are read without checking each unit.
    if (i < x.count && pos + x.count <= end) {
      if ((pos & 1) && i < x.count) {
        const unsigned v = block[pos / 2] & 15u;
        if (v < 15) {
          word[n++] = table1[v];
          ++pos, ++i;
        }
      }
      // From a byte's start on, both of its units at once.
      while (!(pos & 1) && i + 2 <= x.count) {
        const uint8_t b = block[pos / 2];
        if (b >= 0xF0 || (b & 15u) == 15) break;
        word[n] = table1[b >> 4];
        word[n + 1] = table1[b & 15u];
        n += 2, i += 2, pos += 2;
      }
    }
    for (; i < x.count; ++i)
      if (!character(word[n++])) return done(EntryKind::End);
  } else {
    unsigned step, cnt;
    const uint8_t* chars;
    if (!wd_.storedSuffix(x.count, step, chars, cnt) || !applySuffix(word, n, step, chars, cnt))
      return done(EntryKind::End);
  }
  if (n == 0) return done(EntryKind::End);
  len = n;
  return done(EntryKind::Word);
}


}  // namespace yvd
