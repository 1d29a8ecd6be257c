// The table morphology of a main dictionary: the word-reading stream
// (section G), the category table and class directory (section H) and the
// inflection classes behind it. Every read is checked against the image.
#pragma once

#include "dic_file.h"
#include "zeroed_array.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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

// The parse of one ending string.
struct EndingParse {
  int length = 0;
  int lastPlain = -1;     // index of the last plain letter
  int operandEnd = 0;     // end of the operand of code 117
  int firstOp = -1;       // index of the first operator code
  int count = 0;          // recorded operator positions
  int positions[kMaxLetters] = {};
  bool doubled = false, letterOp = false, moved = false;  // codes 79, 117, 76
  // plainCount of the parsed ending, and its last plain letter (when it has
  // one): a stem search turns most endings away on these without reading
  // the ending itself.
  int plain = 0;
  uint8_t lastLetter = 0;
  int plainCount(const uint8_t* s) const;
};
EndingParse parseEnding(const uint8_t* s, int length);

// One inflection class in memory: its ending strings (u8 length +
// letters each) and, per paradigm slot, its 1-based ending indexes.
struct ClassData {
  unsigned number = 0;
  unsigned category = 0;
  std::vector<std::vector<uint8_t>> endings;
  std::vector<std::vector<uint16_t>> slots;
  // The parse of each ending, made when the class is loaded, since every
  // stem search and every built form reads it (empty: parsed where used).
  std::vector<EndingParse> parses;
  // The parse of ending e (0-based); `scratch` holds it when not kept. It
  // is made only then: a room made ready for a parse is cleared at every
  // stem search and every slot built.
  const EndingParse& parseOf(size_t e, std::unique_ptr<EndingParse>& scratch) const;
};

// Pointers filled once each, on first use, by whichever thread gets there
// first; a loser's copy is dropped.
template <class T>
class FilledOnce {
 public:
  explicit FilledOnce(size_t n) : n_(n), items_(std::make_unique<std::atomic<const T*>[]>(n)) {}
  ~FilledOnce() {
    for (size_t i = 0; i < n_; ++i) delete items_[i].load(std::memory_order_relaxed);
  }
  FilledOnce(const FilledOnce&) = delete;
  FilledOnce& operator=(const FilledOnce&) = delete;
  size_t size() const { return n_; }
  const T* find(size_t i) const { return items_[i].load(std::memory_order_acquire); }
  const T* put(size_t i, std::unique_ptr<T> made) const {
    const T* earlier = nullptr;
    if (items_[i].compare_exchange_strong(earlier, made.get(), std::memory_order_acq_rel)) return made.release();
    return earlier;
  }

 private:
  size_t n_;
  std::unique_ptr<std::atomic<const T*>[]> items_;
};

// What a word's readings need, one 16-bit code per word number, so that a
// look-up costs one read of a small table rather than a walk of its stream
// block: most words have one reading, which the code then holds. A block's
// codes are made on first use, by whichever thread gets there first (each
// code stands alone: a thread that makes them again stores the same).
struct WordCodes {
  static constexpr uint16_t kUnknown = 0;       // the block is not walked yet
  static constexpr uint16_t kNoEntry = 0x4000;  // a word the entries skip
  static constexpr uint16_t kDamaged = 0x4001;  // the walk meets an entry that runs off the block
  static constexpr uint16_t kWalk = 0x4002;     // the entry lies too far in: walk to it
  static constexpr uint16_t kAtFlag = 0x8000;   // with the entry's start (4-bit units, below 0x4000)
  static constexpr uint16_t kOneFlag = 0xC000;  // with the one reading the whole entry gives
  static constexpr unsigned kMaxAt = 0x3FFF;
  static uint16_t kind(uint16_t code) { return code & 0xC000; }

  // The one reading in 14 bits: the ordinal (3) and the class (11); 0 for
  // one that does not fit.
  static uint16_t packReading(const Reading& r) {
    return r.cls < 2048 && r.ordinal < 8 && r.mark == 0 ? uint16_t(kOneFlag | r.ordinal << 11 | r.cls) : 0;
  }
  static Reading unpackReading(uint16_t v) {
    Reading r;
    r.cls = uint16_t(v & 0x7FF);
    r.ordinal = uint16_t((v >> 11) & 7);
    return r;
  }
};

// What the tables of one loaded dictionary decode once and keep (its image
// does not change while it is loaded): the stream blocks' first word
// numbers, a code per word number and the inflection classes, each on first
// use.
class TableCache {
 public:
  // `blockFirst`: each stream block's first word number, from the index.
  TableCache(std::vector<uint32_t> blockFirst, size_t classes);
  TableCache(const TableCache&) = delete;
  TableCache& operator=(const TableCache&) = delete;
  std::vector<uint32_t> blockFirst;
  // Codes of the word numbers [0, wordCount); none when the index does not
  // rise from block to block or names more words than the stream can hold
  // (a damaged dictionary): its look-ups walk.
  ZeroedArray<uint16_t> words;  // read and written through code()
  std::atomic_ref<uint16_t> code(size_t word) const { return std::atomic_ref<uint16_t>(words[word]); }
  size_t wordCount = 0;
  size_t streamAt = 0;     // byte offset of the first stream block in the image
  unsigned blockSize = 0;
  FilledOnce<ClassData> classes;

  // The stream block of a word number the codes cover (the index rises):
  // the last whose first word is not above it, -1 for none. Found from
  // where an even spread of the words puts it, a step or two away.
  int blockNear(uint32_t word) const;
};

// Asks early for the line that holds a word's code, so that the look-up of
// its readings that follows finds it at hand.
inline void prefetchReadings(const TableCache* cache, uint32_t word) {
  if (cache && word < cache->wordCount) __builtin_prefetch(&cache->words[word]);
}
// As that, once the code has had time to come: it is read, and when it
// names where the word's entry begins (a word of several readings), the
// entry's bytes are asked for.
void prefetchEntry(const LoadedDic& dic, uint32_t word);

// The morphology tables of one loaded dictionary.
class Tables {
 public:
  // Binds to a loaded dictionary; false when it has no morphology
  // (sections G and H).
  bool bind(const LoadedDic& dic);
  // Checks the index, the category table and the directory: false when
  // they lie outside the image (a damaged dictionary).
  bool validate() const;
  // A cache for the dictionary these tables were bound to (validated).
  std::shared_ptr<TableCache> makeCache() const;

  // The readings of a word number and sub-position (empty: none). 73, or
  // 86 when the stream is damaged.
  int readings(uint32_t word, unsigned subPosition, std::vector<Reading>& out) const;
  // Loads a class: 73, 62 when the directory has no entry, 86 when the
  // record is damaged or outside the limits.
  int loadClass(unsigned number, ClassData& out) const;
  // As loadClass, the class kept by the dictionary's cache where it has
  // one, else loaded into `scratch`: `out` points to it.
  int classOf(unsigned number, ClassData& scratch, const ClassData*& out) const;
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
  const TableCache* cache_ = nullptr;

  unsigned directoryEntries() const;
  // The stream block of a word number (-1: before the first) and its first word.
  int blockOf(uint32_t word, uint32_t& first) const;
  // Makes the codes of a stream block's words.
  void keepCodes(unsigned block, uint32_t first) const;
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
  size_t unit() const { return pos_; }
  void seek(size_t unit) { pos_ = unit; }

 private:
  ByteView b_;
  size_t pos_;
  bool bad_ = false;
};

}  // namespace yvd::morph
