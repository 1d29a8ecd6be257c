#include "morph_tables.h"

#include <algorithm>
#include <cstring>

namespace yvd::morph {
namespace {

constexpr size_t kCategoryRecord = 8;
constexpr size_t kDirectoryEntry = 4;
constexpr size_t kClassRecordHead = 12;
constexpr uint8_t kAliasMark = 255;
constexpr size_t kWordsPastLastFirst = 4096;  // words the kept codes cover past the last block's first

}  // namespace

bool Tables::bind(const LoadedDic& dic) {
  *this = Tables{};
  cache_ = dic.morphCache.get();
  image_ = ByteView(dic.image.data(), dic.image.size());
  blockSize_ = image_.u16(hdr::kBlockSize);
  const unsigned gFirst = image_.u16(hdr::kSectionG), gCount = image_.u16(hdr::kSectionG + 2);
  const unsigned hFirst = image_.u16(hdr::kSectionH), hCount = image_.u16(hdr::kSectionH + 2);
  if (blockSize_ < 16 || gCount == 0 || hCount == 0) return false;
  gIndex_ = size_t(gFirst) * blockSize_;
  gStream_ = size_t(gFirst + gCount) * blockSize_;
  streamBlocks_ = image_.u16(gIndex_);
  h_ = size_t(hFirst) * blockSize_;
  hSize_ = size_t(hCount) * blockSize_;
  classArea_ = size_t(hFirst + hCount) * blockSize_;
  categories_ = image_.u16(h_ + 2);
  const unsigned letters = image_.u16(hdr::kCharTables);
  if (image_.has(letters, 30)) letters_ = image_.data() + letters;
  return true;
}

bool Tables::validate() const {
  if (!letters_) return false;
  const size_t gSize = gStream_ - gIndex_;
  if (8 + size_t(streamBlocks_) * 3 > gSize) return false;
  if (!image_.has(gStream_, size_t(streamBlocks_) * blockSize_)) return false;
  if (!image_.has(h_, hSize_)) return false;
  // The category records and at least the directory's entry 0.
  return 4 + size_t(categories_) * kCategoryRecord + kDirectoryEntry <= hSize_;
}

namespace {

// One item list: its readings kept in `keep` (when given), up to the limit.
void readItems(Nibbles& n, std::vector<Reading>* keep) {
  unsigned flags;
  do {
    flags = n.next();
    unsigned code = flags & 3;
    if (code == 3) {
      unsigned x = n.next();
      code += x == 15 ? 15 + n.byteCount() : x;
    }
    Reading r;
    r.cls = uint16_t(code + 1);
    if (flags & 4) r.ordinal = uint16_t(n.counted());
    if (keep && keep->size() < kMaxReadings) keep->push_back(r);
  } while ((flags & 8) && !n.bad());
}

// One word's entry: its own items, the word numbers skipped after it and
// the items of its sub-positions; `keep` (when given) takes those of
// `subPosition`, and `elsewhere` (when given) is set when the entry has
// items at a sub-position other than 0. False when the entry runs off the
// block.
bool readEntry(Nibbles& n, std::vector<Reading>* keep, unsigned subPosition, uint32_t& skipped,
               bool* elsewhere = nullptr) {
  readItems(n, keep && subPosition == 0 ? keep : nullptr);
  unsigned flags = n.next();
  skipped = 0;
  if ((flags & 12) == 12) {
    unsigned k = flags & 3;
    if (k == 3) k += n.counted();
    skipped = k + 1;
    flags = n.next();
  }
  unsigned position = 0;
  while (flags != 0 && !n.bad()) {
    position += (flags & 1) ? n.counted() : 1;
    if (flags & 12) {
      readItems(n, keep && position == subPosition ? keep : nullptr);
      if (elsewhere && position != 0) *elsewhere = true;
    }
    if (!(flags & 2)) break;
    flags = n.next();
  }
  return !n.bad();
}

}  // namespace

std::shared_ptr<TableCache> Tables::makeCache() const {
  std::vector<uint32_t> firsts(streamBlocks_);
  for (unsigned b = 0; b < streamBlocks_; ++b) firsts[b] = image_.u24(gIndex_ + 8 + size_t(b) * 3);
  auto cache = std::make_shared<TableCache>(std::move(firsts), directoryEntries());
  const std::vector<uint32_t>& f = cache->blockFirst;
  // An entry takes a byte at least and a skip some thousand words: an
  // index whose last block starts past four words a stream byte is damaged,
  // and gets no table of that many codes.
  const size_t words = f.empty() ? 0 : size_t(f.back()) + kWordsPastLastFirst;
  bool rising = words <= size_t(streamBlocks_) * blockSize_ * 4 + kWordsPastLastFirst;
  for (size_t b = 1; b < f.size() && rising; ++b) rising = f[b - 1] < f[b];
  cache->streamAt = gStream_;
  cache->blockSize = blockSize_;
  if (rising && words) {
    cache->words = ZeroedArray<uint16_t>(words);
    cache->wordCount = words;
    for (uint32_t w = 0; w < f[0]; ++w) cache->code(w).store(WordCodes::kNoEntry, std::memory_order_relaxed);
  }
  return cache;
}

unsigned Tables::directoryEntries() const {
  const size_t directory = 4 + size_t(categories_) * kCategoryRecord;
  return hSize_ > directory ? unsigned((hSize_ - directory) / kDirectoryEntry) : 0;
}

TableCache::TableCache(std::vector<uint32_t> firsts, size_t classCount)
    : blockFirst(std::move(firsts)), classes(classCount) {}

int TableCache::blockNear(uint32_t word) const {
  const size_t n = blockFirst.size();
  if (n == 0) return -1;
  size_t b = size_t(uint64_t(word) * n / (uint64_t(blockFirst.back()) + 1));
  if (b >= n) b = n - 1;
  while (b + 1 < n && blockFirst[b + 1] <= word) ++b;
  while (b > 0 && blockFirst[b] > word) --b;
  return blockFirst[b] <= word ? int(b) : -1;
}

void prefetchEntry(const LoadedDic& dic, uint32_t word) {
  const TableCache* cache = dic.morphCache.get();
  if (!cache || word >= cache->wordCount) return;
  const uint16_t code = cache->code(word).load(std::memory_order_relaxed);
  if (WordCodes::kind(code) != WordCodes::kAtFlag) return;
  const int block = cache->blockNear(word);
  if (block < 0) return;
  const size_t at = cache->streamAt + size_t(block) * cache->blockSize + (code & WordCodes::kMaxAt) / 2;
  if (at < dic.image.size()) __builtin_prefetch(dic.image.data() + at);
}

// The last stream block whose first word number is not above the word.
int Tables::blockOf(uint32_t word, uint32_t& first) const {
  int block = -1;
  first = 0;
  const uint32_t* kept = cache_ && cache_->blockFirst.size() == streamBlocks_ ? cache_->blockFirst.data() : nullptr;
  unsigned lo = 0, hi = streamBlocks_;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    uint32_t f = kept ? kept[mid] : image_.u24(gIndex_ + 8 + size_t(mid) * 3);
    if (f <= word) {
      block = int(mid);
      first = f;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return block;
}

// Every entry of the block from its start, as the walk to any word reads
// them, until one runs off the block or the words reach the next block's
// (which the look-up never takes from this one): each entry takes two units
// at least, so the walk ends.
void Tables::keepCodes(unsigned block, uint32_t first) const {
  const size_t end = std::min<size_t>(block + 1 < streamBlocks_ ? cache_->blockFirst[block + 1] : cache_->wordCount,
                                      cache_->wordCount);
  auto put = [&](size_t w, uint16_t code) {
    if (w < end) cache_->code(w).store(code, std::memory_order_relaxed);
  };
  ByteView bytes = image_.sub(gStream_ + size_t(block) * blockSize_, blockSize_);
  std::vector<Reading> own;  // the entry's readings at sub-position 0
  Nibbles n(bytes, 0);
  size_t cursor = first;
  while (cursor < end) {
    const size_t at = n.unit();
    uint32_t skipped;
    bool elsewhere = false;
    own.clear();
    if (!readEntry(n, &own, 0, skipped, &elsewhere)) break;
    uint16_t code = own.size() == 1 && !elsewhere ? WordCodes::packReading(own[0]) : uint16_t(0);
    if (!code) code = at <= WordCodes::kMaxAt ? uint16_t(WordCodes::kAtFlag | at) : WordCodes::kWalk;
    put(cursor, code);
    for (uint32_t k = 1; k <= skipped && cursor + k < end; ++k) put(cursor + k, WordCodes::kNoEntry);
    cursor += 1 + size_t(skipped);
  }
  for (; cursor < end; ++cursor) put(cursor, WordCodes::kDamaged);
}

int Tables::readings(uint32_t word, unsigned subPosition, std::vector<Reading>& out) const {
  out.clear();
  uint16_t code = WordCodes::kWalk;
  if (cache_ && word < cache_->wordCount) {
    code = cache_->code(word).load(std::memory_order_relaxed);
    if (code == WordCodes::kUnknown) {
      uint32_t first;
      const int block = blockOf(word, first);
      if (block >= 0) keepCodes(unsigned(block), first);
      code = cache_->code(word).load(std::memory_order_relaxed);
    }
    switch (WordCodes::kind(code)) {
      case WordCodes::kOneFlag:
        if (subPosition == 0) out.push_back(WordCodes::unpackReading(code));
        return kOk;
      case WordCodes::kAtFlag:
        break;
      default:
        if (code == WordCodes::kNoEntry) return kOk;
        if (code == WordCodes::kDamaged) return kDamaged;
        code = WordCodes::kWalk;
    }
  }
  uint32_t first = 0;
  int block;
  if (code != WordCodes::kWalk) {
    block = cache_->blockNear(word);  // the codes are kept: the index rises
    if (block >= 0) first = cache_->blockFirst[size_t(block)];
  } else {
    block = blockOf(word, first);
  }
  if (block < 0) return kOk;
  ByteView bytes = image_.sub(gStream_ + size_t(block) * blockSize_, blockSize_);
  if (!bytes.data()) return kDamaged;
  Nibbles n(bytes, 0);
  uint32_t skipped;
  if (code != WordCodes::kWalk) {
    n.seek(code & WordCodes::kMaxAt);
    if (!readEntry(n, &out, subPosition, skipped)) {
      out.clear();
      return kDamaged;
    }
    return kOk;
  }
  for (uint32_t cursor = first; cursor <= word; cursor += 1 + skipped) {
    const bool here = cursor == word;
    if (!readEntry(n, here ? &out : nullptr, subPosition, skipped)) {
      out.clear();
      return kDamaged;
    }
    if (here) return kOk;
  }
  return kOk;
}

bool Tables::category(unsigned index, Category& out) const {
  if (index >= categories_) return false;
  const size_t at = h_ + 4 + size_t(index) * kCategoryRecord;
  if (!image_.has(at, kCategoryRecord)) return false;
  std::memcpy(out.tag, image_.data() + at, 7);
  out.general = image_.u8(at + 7);
  return true;
}

int Tables::loadClass(unsigned number, ClassData& out) const {
  out = ClassData{};
  out.number = number;
  const size_t directory = h_ + 4 + size_t(categories_) * kCategoryRecord;
  auto entry = [&](unsigned k) { return directory + size_t(k) * kDirectoryEntry; };
  if (entry(number) + kDirectoryEntry > h_ + hSize_) return kNoClass;
  size_t e = entry(number);
  bool alias = false;
  if (image_.u8(e) == kAliasMark) {
    // An alias: its own category, the record of another class.
    out.category = image_.u8(e + 1);
    const unsigned target = image_.u16(e + 2);
    e = entry(target);
    if (e + kDirectoryEntry > h_ + hSize_ || image_.u8(e) == kAliasMark) return kDamaged;
    alias = true;
  }
  const unsigned block = image_.u16(e), offset = image_.u16(e + 2);
  if (block == 0) return kNoClass;
  const size_t record = classArea_ + size_t(block - 1) * blockSize_ + offset;
  if (!image_.has(record, kClassRecordHead)) return kDamaged;
  const unsigned listBlock = image_.u16(record), listOffset = image_.u16(record + 2);
  if (!alias) out.category = image_.u16(record + 4);
  const unsigned slots = image_.u16(record + 6), endings = image_.u16(record + 8);
  // Ending strings: a length unit (15 extended by a counted number), then
  // letters of the letter table, or whole bytes.
  Nibbles n(image_, record + kClassRecordHead);
  for (unsigned i = 0; i < endings; ++i) {
    unsigned length = n.next();
    if (length == 15) length += n.counted();
    if (length == 0 || length > unsigned(kMaxLetters) || n.bad()) return kDamaged;
    std::vector<uint8_t> s;
    bool whole = false;
    for (unsigned k = 0; k < length; ++k) {
      uint8_t c;
      if (whole) {
        c = uint8_t(n.next() << 4);
        c |= uint8_t(n.next());
      } else {
        unsigned v = n.next();
        if (v < 15) {
          c = letters_[v];
        } else if ((v = n.next()) < 15) {
          c = letters_[15 + v];
        } else {
          c = uint8_t(n.next() << 4);
          c |= uint8_t(n.next());
        }
      }
      if (c == op::kLetterOp || c == op::kStrings || c == op::kAccent) whole = true;
      s.push_back(c);
    }
    if (n.bad()) return kDamaged;
    out.parses.push_back(parseEnding(s.data(), int(s.size())));
    out.endings.push_back(std::move(s));
  }
  // Slot lists, byte-wise: 6-bit codes (63 extended by a byte count); 192
  // and above: another code of the slot follows; below 64: the last one; a
  // lone 0: an empty slot.
  size_t at = classArea_ + size_t(listBlock ? listBlock - 1 : 0) * blockSize_ + listOffset;
  if (listBlock == 0 && slots != 0) return kDamaged;
  for (unsigned k = 0; k < slots; ++k) {
    std::vector<uint16_t> list;
    for (;;) {
      if (!image_.has(at, 1)) return kDamaged;
      const uint8_t b = image_.u8(at++);
      if (b == 0 && list.empty()) break;
      if (b >= 64 && b < 192) return kDamaged;
      unsigned code = b & 0x3F;
      if (code == 63) {
        uint8_t x;
        do {
          if (!image_.has(at, 1)) return kDamaged;
          code += (x = image_.u8(at++));
        } while (x == 255);
      }
      if (list.size() == size_t(kMaxSlotEndings)) return kDamaged;
      list.push_back(uint16_t(code > 0xFFFF ? 0xFFFF : code));
      if (b < 64) break;
    }
    out.slots.push_back(std::move(list));
  }
  return kOk;
}

int Tables::classOf(unsigned number, ClassData& scratch, const ClassData*& out) const {
  if (!cache_ || number >= cache_->classes.size()) {
    out = &scratch;
    return loadClass(number, scratch);
  }
  if ((out = cache_->classes.find(number))) return kOk;
  auto made = std::make_unique<ClassData>();
  const int rc = loadClass(number, *made);
  if (rc != kOk) {
    out = &scratch;
    scratch = std::move(*made);
    return rc;
  }
  out = cache_->classes.put(number, std::move(made));
  return kOk;
}

int Tables::values(unsigned categoryIndex, unsigned slot, std::vector<uint32_t>& out) const {
  if (categoryIndex >= categories_) return kNoSubTable;
  const size_t record = h_ + 4 + size_t(categoryIndex) * kCategoryRecord;
  // Bytes 6-7 name a sub-table only when byte 6 is set; the substitution
  // marker ("FF0" in bytes 4-6) names none.
  if (image_.u8(record + 6) == 0 || (image_.has(record + 4, 3) && std::memcmp(image_.data() + record + 4, kTagFF0, 3) == 0))
    return kNoSubTable;
  const size_t table = record + image_.u16(record + 6);
  if (table >= h_ + hSize_) return kNoSubTable;
  const unsigned count = image_.u8(table);
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = table + 1 + size_t(i) * 9;
    if (e + 9 > h_ + hSize_) return kNoValues;
    if (std::memcmp(image_.data() + e, image_.data() + record, 7) != 0) continue;
    for (size_t v = table + image_.u16(e + 7); v + 6 <= h_ + hSize_ && image_.u8(v) != 255; v += 6) {
      const unsigned s = image_.u16(v);
      if (s == slot) out.push_back(image_.u32(v + 2));
      if (s > slot) break;
    }
    return kOk;
  }
  return kNoValues;
}

}  // namespace yvd::morph
