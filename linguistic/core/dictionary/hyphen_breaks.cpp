/*
 * Decodes the break points stored for a numbered word and turns them into letter positions.
 * BreakTableReader finds the data block that covers the word and replays its 2-bit codes from the
 * block's start, since each list is written as a change to the one before. breakPositionsOf makes
 * the breaks that applyBreakKinds and applyBreakExceptions then work on. Exception patterns
 * rewrite breaks at the word's end, and a direct spelling replaces them all when no pattern fits.
 */
#include "hyphen_breaks.h"

#include "wordlist_writer.h"

namespace yvd {
namespace {

// 2-bit codes of one data block, the most significant pair of a byte first.
class CodeStream {
 public:
  CodeStream(ByteView block, unsigned startBits) : block_(block), bits_(startBits) {}
  bool code(unsigned& v) {
    if (bits_ / 8 >= block_.size()) return false;
    v = (block_.u8(bits_ / 8) >> (6 - bits_ % 8)) & 3u;
    bits_ += 2;
    return true;
  }
  // A number: the codes up to and including the first that is not 3.
  bool number(unsigned& n) {
    // Codes 3, 3, 1 give 7 and 3, 0 gives 3; a run of 3s that reaches 4096 is given up as damaged.
    n = 0;
    unsigned v;
    do {
      if (!code(v)) return false;
      n += v;
    } while (v == 3 && n < 4096);
    return v != 3;
  }
  bool byteValue(unsigned& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned c;
      if (!code(c)) return false;
      v = v << 2 | c;
    }
    return true;
  }
  // The list of the next word from the list of the word before it.
  bool list(std::vector<uint8_t>& l) {
    // This number says how much of the old list stays: 1 repeats it whole, 0 empties it, 2 appends
    // to it, and from 3 up first - 3 codes are dropped from its end. With 1, 2, 0, 2 before, a 5
    // and one new code 3 make 1, 2, 3.
    unsigned first;
    if (!number(first)) return false;
    if (first == 1) return true;
    unsigned m;
    if (!number(m)) return false;
    if (first == 0) l.clear();
    else if (first >= 3) l.resize(first - 3 >= l.size() ? 0 : l.size() - (first - 3));
    for (unsigned i = 0; i < m; ++i) {
      unsigned v;
      if (!code(v) || l.size() >= kMaxBreakCodes) return false;
      l.push_back(uint8_t(v));
    }
    return true;
  }

 private:
  ByteView block_;
  unsigned bits_;
};

bool vowel(uint8_t c, int language) { return letterClassOf(language, c) == 4; }

}  // namespace

BreakTableReader::BreakTableReader(ByteView image, unsigned blockSize, unsigned firstBlock,
                                   unsigned indexBlocks)
    : image_(image), blockSize_(blockSize) {
  // A zero here means that there is no table, which leaves the reader neither present nor damaged.
  if (firstBlock == 0 || indexBlocks == 0 || blockSize == 0) return;
  index_ = image.sub(size_t(firstBlock) * blockSize, size_t(indexBlocks) * blockSize);
  // The index holds the block count at byte 0, the offset of the exception table at byte 2 and,
  // from byte 8, the 3-byte number of the first word of each data block.
  const unsigned count = index_.u16(0);
  if (!index_.data() || !index_.has(8, size_t(count) * 3)) {
    damaged_ = true;
    return;
  }
  for (unsigned i = 0; i < count; ++i) starts_.push_back(index_.u24(8 + size_t(i) * 3));
  dataFirst_ = firstBlock + indexBlocks;
  if (count > 0 && !image.has(size_t(dataFirst_ + count - 1) * blockSize, blockSize)) {
    damaged_ = true;
    return;
  }
  present_ = true;
}

int BreakTableReader::blockOf(uint32_t w) const {
  int found = -1;
  // The scan relies on ascending starts: with 10, 40 and 90, word 57 falls in block 1.
  for (size_t i = 0; i < starts_.size() && starts_[i] <= w; ++i) found = int(i);
  return found;
}

bool BreakTableReader::listOf(uint32_t w, std::vector<uint8_t>& codes) const {
  codes.clear();
  const int b = blockOf(w);
  if (!present_ || b < 0) return true;
  CodeStream s(image_.sub(size_t(dataFirst_ + unsigned(b)) * blockSize_, blockSize_), 0);
  // The first list of a block builds on an empty one, so blocks decode independently; in a block
  // that starts at word 40, word 57 takes 18 lists.
  for (uint32_t n = starts_[size_t(b)]; n <= w; ++n)
    if (!s.list(codes)) return false;
  return true;
}

bool BreakTableReader::sparseListOf(uint32_t w, std::vector<uint8_t>& kinds) const {
  kinds.clear();
  const int b = blockOf(w);
  if (!present_ || b < 0) return true;
  // The block's first byte is 0; the first entry is the block's first word.
  CodeStream s(image_.sub(size_t(dataFirst_ + unsigned(b)) * blockSize_, blockSize_), 8);
  uint32_t entry = starts_[size_t(b)];
  std::vector<uint8_t> list;
  if (!s.list(list)) return false;
  for (;;) {
    if (entry == w) {
      kinds = list;
      return true;
    }
    if (entry > w) return true;
    unsigned step;
    // A step of 0 (the zero bits behind the last entry) ends the block.
    if (!s.byteValue(step) || step == 0) return true;
    // Steps 1 to 254 are added to the word number; 255 announces a full number in three bytes, so
    // 0, 1, 44 means word 300.
    if (step == 255) {
      unsigned abs = 0;
      for (int i = 0; i < 3; ++i) {
        unsigned v;
        if (!s.byteValue(v)) return false;
        abs = abs << 8 | v;
      }
      if (abs <= entry) return false;  // word numbers only ascend
      entry = abs;
    } else {
      entry += step;
    }
    // Lists of words passed over are decoded too, because the next one builds on them.
    if (!s.list(list)) return false;
  }
}

// For kimpano with i, a and o as vowels, codes 2, 1 give breaks 3 and 5: code 2 plus the one
// consonant k makes 3, then the sum 3 plus the two consonants k and p makes 5.
std::vector<StoredBreak> breakPositionsOf(const uint8_t* word, int length, const std::vector<uint8_t>& codes,
                                          bool* fits, int language) {
  std::vector<StoredBreak> out;
  if (fits) *fits = true;
  int raw = 0, running = 0, letter = 0, add = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    // A code 0 makes no break but still counts in the index: codes 0, 2 move by 5 and the break
    // gets code 1, which is also its place in the kind list.
    if (codes[k] == 0) {
      add += 3;
      continue;
    }
    raw += add + codes[k];
    add = 0;
    for (int i = letter; i < length && !vowel(word[i], language); ++i) ++running;
    letter = raw + running;
    if (letter > 0 && letter < length) out.push_back({letter, int(k), 0});
    else if (fits) *fits = false;
  }
  return out;
}

void applyBreakKinds(std::vector<StoredBreak>& breaks, const std::vector<uint8_t>& kinds) {
  for (auto& b : breaks) b.kind = b.code >= 0 && size_t(b.code) < kinds.size() ? kinds[size_t(b.code)] : 0;
}

namespace {

// The exception record of word w: its offset in section B, 0 when none.
unsigned recordOf(ByteView index, uint32_t w) {
  const unsigned table = index.u16(2);
  if (table == 0) return 0;
  const unsigned n = index.u16(table);
  for (unsigned i = 0; i < n; ++i) {
    const size_t at = table + 2 + size_t(i) * 5;
    // Record offsets have 16 bits, so this value for a damaged table cannot be mistaken for one.
    if (!index.has(at, 5)) return 0xFFFFFFFF;
    if (index.u24(at) == w) return index.u16(at + 3);
  }
  return 0;
}

constexpr uint8_t kItemBreak = 112, kItemConsonant = 113, kItemVowel = 114;

bool hasBreakAt(const std::vector<StoredBreak>& b, int place) {
  for (auto& x : b)
    if (x.position == place) return true;
  return false;
}

void addBreak(std::vector<StoredBreak>& b, int place) {
  if (hasBreakAt(b, place)) return;
  size_t i = 0;
  while (i < b.size() && b[i].position < place) ++i;
  // Inserting in order keeps the breaks ascending, which the search above depends on.
  b.insert(b.begin() + long(i), StoredBreak{place, -1, 0});
}

// Tries one pattern on a copy of the breaks; when every match item fits,
// the copy with the replacement's breaks becomes the word's breaks.
bool tryPattern(ByteView match, ByteView replace, bool finalBreak, const uint8_t* word, int length,
                std::vector<StoredBreak>& breaks) {
  std::vector<StoredBreak> b = breaks;
  int place = length;
  // Match items are read backward from the word's end, so place finishes where the matched ending
  // begins and the replacement runs forward from there.
  for (size_t i = match.size(); i-- > 0;) {
    const uint8_t item = match.u8(i);
    if (item == kItemBreak) {
      const bool hyphen = place > 0 && word[place - 1] == 0x1C;
      if (!hasBreakAt(b, place) && !hyphen) return false;
      for (size_t k = 0; k < b.size(); ++k)
        if (b[k].position == place) {
          b.erase(b.begin() + long(k));
          break;
        }
      continue;
    }
    // A break that the pattern does not name makes it fail.
    if (place <= 0 || hasBreakAt(b, place)) return false;
    const uint8_t c = word[place - 1];
    const bool ok = item == kItemConsonant ? standardLetterClass(c) == 1
                    : item == kItemVowel   ? standardLetterClass(c) == 4
                                           : c == item;
    if (!ok) return false;
    --place;
  }
  for (size_t i = 0; i < replace.size(); ++i) {
    // A break that was matched and is written again comes back with code -1, so it no longer has a
    // place in the kind list.
    if (replace.u8(i) == kItemBreak) addBreak(b, place);
    else ++place;
  }
  if (finalBreak) addBreak(b, place);
  breaks = b;
  return true;
}

}  // namespace

bool applyBreakExceptions(const BreakTableReader& table, uint32_t w, const uint8_t* word, int length,
                          std::vector<StoredBreak>& breaks) {
  const ByteView index = table.index();
  const unsigned at = recordOf(index, w);
  if (at == 0) return true;
  if (at == 0xFFFFFFFF || !index.has(at, 2)) return false;
  const unsigned n = index.u8(at);
  const unsigned c = index.u8(at + 1);
  const size_t direct = at + 2, directItems = c > 1 ? c - 1 : 0;
  if (!index.has(direct, directItems)) return false;
  size_t p = direct + directItems;
  for (unsigned k = 0; k < n; ++k) {
    if (!index.has(p, 1)) return false;
    // A byte 0x32 means three match items, one replacement item and a final break, five bytes in
    // all. With match 112, 113, 114 and a letter as replacement, a seven-letter word's break at 5
    // moves to 6.
    const unsigned l = index.u8(p) >> 4, m = index.u8(p) & 15;
    const size_t items = m > 1 ? m - 1 : 0;
    if (!index.has(p + 1, l + items)) return false;
    ByteView match = index.sub(p + 1, l), replace = index.sub(p + 1 + l, items);
    // The first pattern that fits ends the work, so their order matters.
    if (tryPattern(match, replace, m != 0, word, length, breaks)) return true;
    p += m == 0 ? l + 1 : l + m;
  }
  if (directItems == 0) return true;
  // The direct spelling writes the whole word: letters move on, 112 breaks.
  std::vector<StoredBreak> b;
  int place = 0;
  for (size_t i = 0; i < directItems; ++i) {
    if (index.u8(direct + i) == kItemBreak) addBreak(b, place);
    else ++place;
  }
  // The spelling may stop at the last break instead of the word's end: four letters written for a
  // seven-letter word add a break at 4.
  if (place > 0 && place < length) addBreak(b, place);
  breaks = b;
  return true;
}

}  // namespace yvd
