/*
 * Reads the analysis lists of a dictionary, a stream of 4-bit units that runs on over blocks of
 * fixed size. bind checks the tables and keeps the first word number of each block; findEntry
 * picks a block by these numbers and steps over lists until it stands at the first item of the
 * wanted one, and readItem then takes the items from there in order. All reading shares one
 * position and the bad_ mark: once it is set, nibble gives 0, so the loops come to an end.
 */
#include "morph_stream.h"
#include "morph_tables.h"

namespace yvd::morph {
namespace {

constexpr unsigned kContinuation = 0xFFFF;  // a block that only continues the stream before it
constexpr size_t kListCount = 30, kListEntries = 38;  // the index list the analysis reads


}  // namespace

// The match is one-sided: wanted 1 accepts category 10, but wanted 10 does not accept 1.
bool categoryFits(unsigned category, unsigned wanted) {
  if (wanted == 255 || category == wanted) return true;
  if (wanted == 1) return category == 10 || category == 11 || category == 12;
  if (wanted == 2) return category == 8 || category == 9 || category == 13;
  return false;
}

bool AnalysisStream::bind(const LoadedDic& dic, bool& damaged) {
  damaged = false;
  image_ = ByteView(dic.image.data(), dic.image.size());
  blockSize_ = image_.u16(hdr::kBlockSize);
  const unsigned first = image_.u16(hdr::kSectionE), count = image_.u16(hdr::kSectionE + 2);
  if (count == 0 || blockSize_ < 16) return false;
  const size_t at = size_t(first) * blockSize_, size = size_t(count) * blockSize_;
  const unsigned n = image_.u16(at + kListCount);
  const size_t lettersAt = image_.u16(hdr::kCharTables);
  if (!image_.has(at, size) || kListEntries + 3 * size_t(n) > size || !image_.has(lettersAt, 30)) {
    damaged = true;
    return false;
  }
  // The stream starts right behind the index blocks and has one block for each index entry: a
  // first block of 6 and a count of 2 put it at block 8.
  firstStream_ = first + count;
  streamBlocks_ = n;
  if (!image_.has(size_t(firstStream_) * blockSize_, size_t(n) * blockSize_)) {
    damaged = true;
    return false;
  }
  firstWords_.clear();
  for (unsigned i = 0; i < n; ++i) firstWords_.push_back(image_.u24(at + kListEntries + 3 * size_t(i)));
  letters_ = image_.data() + lettersAt;
  return true;
}

void AnalysisStream::nextBlock() {
  ++block_;
  // Positions count nibbles, so 4 steps over the two-byte start field of the block.
  pos_ = 4;
  if (block_ >= firstStream_ + streamBlocks_) bad_ = true;
}

unsigned AnalysisStream::nibble() {
  if (bad_) return 0;
  if (pos_ >= size_t(blockSize_) * 2) {
    nextBlock();
    if (bad_) return 0;
  }
  const uint8_t b = image_.u8(size_t(block_) * blockSize_ + pos_ / 2);
  const unsigned v = pos_ % 2 ? b & 15u : unsigned(b >> 4);
  ++pos_;
  return v;
}

// A nibble of 15 says that another follows and is added: 15 15 3 is 33, and 15 0 is 15.
unsigned AnalysisStream::counted() {
  unsigned sum = 0, v;
  do {
    v = nibble();
    sum += v;
  } while (v == 15 && !bad_);
  return sum;
}

bool AnalysisStream::seekBlock(unsigned index) {
  block_ = firstStream_ + index;
  const unsigned start = image_.u16(size_t(block_) * blockSize_);
  if (start == kContinuation) return false;
  if (start < 4 || start >= blockSize_ * 2u) {
    bad_ = true;
    return false;
  }
  pos_ = start;
  return true;
}

int AnalysisStream::itemCore(StreamItem& out) {
  out = StreamItem{};
  unsigned k = nibble();
  // Since 15 is the escape, an item of kind 7 that is also the last one has to be written 15 15.
  if (k == 15) k = nibble();  // an extended item: the real kind follows
  out.last = (k & 8) != 0;
  const unsigned kind = k & 7;
  auto letters = [&](StreamItem::Kind as) {
    out.kind = as;
    const unsigned x = counted();
    if (x > unsigned(kMaxLetters)) bad_ = true;
    for (unsigned i = 0; i < x && !bad_; ++i) {
      unsigned c = nibble();
      // Letters 0 to 14 of the table take one nibble, 15 to 29 take 15 and another nibble, and 15
      // 15 brings a letter code written out in two more nibbles.
      if (c == 15) {
        c = nibble();
        c = c < 15 ? letters_[15 + c] : twoNibbles();
      } else {
        c = letters_[c];
      }
      out.letters.push_back(uint8_t(c));
    }
  };
  if (kind <= 3) {
    out.kind = StreamItem::ClassRef;
    out.classCode = kind;
    out.block = twoNibbles() << 8;
    out.block |= twoNibbles();
    out.place = counted();
  } else if (kind == 4) {
    out.kind = StreamItem::ClassRef;
    const unsigned flags = nibble();
    out.block = twoNibbles() << 8;
    out.block |= twoNibbles();
    if (flags & 8) out.place = counted();
    if (flags & 4) counted();  // a trailing number the analysis does not use
  } else if (kind == 5) {
    twoNibbles();
    if (twoNibbles() & 0x80) counted();
  } else if (kind == 6) {
    letters(StreamItem::Letters);
  } else {
    const unsigned sub = nibble();
    if (sub == 8) {
      letters(StreamItem::Letters);
    } else if (sub == 10) {
      letters(StreamItem::CompoundPart);
    } else if (sub == 12) {
      out.kind = StreamItem::GroupEnd;
    } else if (sub == 14) {
      out.kind = StreamItem::EntryEnd;
    } else {
      out.kind = StreamItem::WordRef;
      uint32_t w = 0;
      for (int i = 0; i < 6; ++i) w = w << 4 | nibble();
      out.wordNumber = w;
      out.position = counted();
      counted();
    }
  }
  return bad_ ? kDamaged : kOk;
}

int AnalysisStream::readItem(StreamItem& out) { return itemCore(out); }

void AnalysisStream::skipItem() {
  StreamItem tmp;
  // Items carry no length, so passing one over means decoding it in full.
  itemCore(tmp);
}

void AnalysisStream::skipList(bool firstOfWord) {
  bool first = true;
  while (!bad_) {
    unsigned g = counted();
    if (g == 0) {
      if (firstOfWord && first) return;  // an empty list
      nextBlock();                       // the list goes on in the next block
      first = false;
      continue;
    }
    first = false;
    const unsigned head = nibble();
    if ((head & 7) == 7) nibble();
    for (unsigned i = 0; i < g && !bad_; ++i) skipItem();
    if (head & 8) return;
  }
}

// kOk with items at 0 means that nothing was found. With items above 0 the stream stands at the
// first item, and the caller has to read on from there before any other search.
int AnalysisStream::findEntry(uint32_t word, unsigned position, unsigned wanted, unsigned& items,
                              unsigned& category) {
  items = 0;
  category = 0;
  bad_ = false;
  int index = -1;
  for (unsigned i = 0; i < firstWords_.size(); ++i)
    if (firstWords_[i] != 0 && firstWords_[i] <= word) index = int(i);
  if (index < 0) return kOk;
  if (!seekBlock(unsigned(index))) return bad_ ? kDamaged : kOk;
  // Words before the one wanted: their lists passed over, their gaps skipped.
  uint32_t current = firstWords_[size_t(index)];
  while (current < word && !bad_) {
    unsigned n = counted();
    skipList(true);
    while (n > 0 && !bad_) {
      // The gap tells how many positions have no list: with n at 3, gaps 0 and 1 belong to
      // positions 1 and 3.
      const unsigned k = counted();
      skipList(false);
      n = k + 1 >= n ? 0 : n - (k + 1);
    }
    current += counted() + 1;
  }
  if (bad_) return kDamaged;
  if (current != word) return kOk;
  const unsigned last = counted();
  if (position > last) return bad_ ? kDamaged : kOk;
  if (position > 0) {
    skipList(true);
    long m = long(position);
    for (;;) {
      m -= long(counted());
      if (bad_) return kDamaged;
      // m is 1 just before the wanted list: position 3 with gaps 0 and 1 goes 3, 2, 1, while
      // position 2 goes 2, 1, 0 and has no list.
      if (m == 1) break;
      skipList(false);
      if (--m < 1) return bad_ ? kDamaged : kOk;
    }
  }
  bool first = true;
  while (!bad_) {
    unsigned c = counted();
    if (c == 0) {
      if (first && position == 0) return kOk;
      nextBlock();
      first = false;
      continue;
    }
    first = false;
    const unsigned head = nibble();
    unsigned cat = head & 7;
    // Categories from 7 up need a second nibble: 7 and 3 make 10.
    if (cat == 7) cat += nibble();
    if (bad_) break;
    if (categoryFits(cat, wanted)) {
      items = c;
      category = cat;
      return kOk;
    }
    for (unsigned i = 0; i < c && !bad_; ++i) skipItem();
    if (head & 8) break;
  }
  return bad_ ? kDamaged : kOk;
}

}  // namespace yvd::morph
