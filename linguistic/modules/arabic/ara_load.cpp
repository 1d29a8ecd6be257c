// Reading the Arabic module data into a table set. Every count, index, row
// offset and group start is checked against the data and the tables it
// names before anything is allocated for it, so the analyser and the
// spelling aid never leave a table.
#include <atomic>
#include <cstring>
#include <new>

#include "ara_masks.h"
#include "ara_module.h"
#include "mod_reader.h"

namespace yvd::ara {
namespace {

// Fills one AraTableSet from the module data and keeps count of the sets loaded in the process.
// YvdAraLoad makes the set, then Loader walks the data front to back through one ModReader, so its
// steps must run in the order the data is laid out. A step that returns false has first set
// `failure`, which becomes the load's result, while a bad_alloc thrown by a vector is caught in
// YvdAraLoad. The set belongs to the caller's `area` until that is reset.
constexpr int kLoaded = 73, kDamaged = 9, kReadFailed = 58;

std::atomic<int> loadedSets{0};
// Only the pointer is kept, not the text, so a tag must stay alive for as long as loads may
// compare against it.
const char* failingTag = nullptr;

// A table of its own, named by its tag (so a test can make one fail).
bool allocTable(std::vector<uint8_t>& t, const char* tag, size_t n) {
  if (failingTag && std::strcmp(failingTag, tag) == 0) return false;
  try {
    t.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

struct Loader {
  mod::ModReader& r;
  AraTableSet& set;
  AraGlobals& g;
  int failure = 0;

  bool damaged() {
    failure = kDamaged;
    return false;
  }
  bool noMemory() {
    failure = kAraNoMemory;
    return false;
  }

  bool rowOffsets(std::array<uint16_t, kRowOffsets>& rows, size_t width, size_t matrix) {
    if (!r.need(kRowOffsets, 2)) return damaged();
    for (auto& v : rows) {
      v = r.le16();
      // A whole row must lie inside its matrix: verb rows of 90 bytes in 288 * 90 = 25920 bytes
      // allow offsets up to 25830.
      if (size_t(v) + width > matrix) return damaged();
    }
    return true;
  }

  bool matrix(std::vector<uint8_t>& t, const char* tag, size_t n) {
    if (!r.fits(n, 1)) return damaged();
    if (!allocTable(t, tag, n)) return noMemory();
    std::memcpy(t.data(), r.take(n), n);
    return true;
  }

  // Affix records: the text NUL-terminated within 7 bytes and its length
  // byte (the last byte of the record) equal to it; the index names records.
  bool affixes(std::vector<uint8_t>& t, const char* tag, size_t width, uint16_t& count,
               std::array<uint8_t, 256>& index) {
    count = r.le16();
    // One test covers the records and the 256-byte index behind them, so both take() calls below
    // are within the data.
    if (!r.ok() || count == 0 || !r.fits(uint64_t(count) * width + 256, 1)) return damaged();
    // One record more than the count is allocated and stays zero: 3 prefixes take 4 * 28 = 112
    // bytes, of which 84 are copied.
    if (!allocTable(t, tag, width * (size_t(count) + 1))) return noMemory();
    const uint8_t* p = r.take(size_t(count) * width);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* rec = p + i * width;
      const size_t len = strnlen(reinterpret_cast<const char*>(rec), 7);
      // A length of 7 means no NUL was found, so a text has at most 6 letters.
      if (len == 7 || rec[width - 1] != len) return damaged();
      std::memcpy(t.data() + i * width, rec, width);
    }
    std::memcpy(index.data(), r.take(256), 256);
    // 255 stands for no record; any other value must be below the count, or a lookup would land
    // outside the records.
    for (uint8_t first : index)
      if (first != 255 && first >= count) return damaged();
    return true;
  }

  // A count and its offsets; those beyond `keep` are passed over.
  bool offsets(std::vector<uint16_t>& out, size_t keep) {
    const uint16_t n = r.le16();
    if (!r.ok() || !r.fits(n, 2)) return damaged();
    out.resize(n < keep ? n : keep);
    for (uint16_t i = 0; i < n; ++i) {
      // Surplus offsets are still read, because the next table begins after them: of 800 verb
      // offsets 720 are kept and 80 dropped.
      const uint16_t v = r.le16();
      if (i < keep) out[i] = v;
    }
    return true;
  }

  bool patterns(std::vector<uint8_t>& t, const char* tag) {
    // Four bytes are consumed but only the low 16 bits give the size, so a pattern table has at
    // most 65535 bytes; size 0 leaves it empty.
    const uint32_t size = r.le32() & 0xFFFF;
    if (!r.ok() || !r.fits(size, 1)) return damaged();
    if (!allocTable(t, tag, size)) return noMemory();
    if (size) std::memcpy(t.data(), r.take(size), size);
    return true;
  }

  bool masks() {
    if (!r.fits(kNounMasks * kMaskBytes + kVerbMasks * kMaskBytes, 1)) return damaged();
    for (auto& m : g.nounMasks) std::memcpy(m.data(), r.take(kMaskBytes), kMaskBytes);
    for (auto& m : g.verbMasks) std::memcpy(m.data(), r.take(kMaskBytes), kMaskBytes);
    return true;
  }

  // Jump records and the stem groups: group i holds start[i+1] - start[i]
  // stems and one record more; where each group begins in the stem records
  // follows from the starts themselves.
  bool stems() {
    const uint16_t j = r.le16();
    if (!r.ok() || j > kMaxJumps) return damaged();
    g.jumpCount = j;
    std::vector<uint16_t> starts;
    if (!r.le16s(starts, j)) return damaged();
    // Each group lies between two neighbouring starts; the test for 0 keeps the subtraction from
    // wrapping.
    const size_t groups = j > 0 ? j - 1 : 0;
    uint64_t records = 0;
    for (size_t i = 0; i < groups; ++i) {
      if (starts[i + 1] < starts[i]) return damaged();
      // Starts 0, 3, 5 make two groups of 3 and 2 stems, hence 4 + 3 = 7 records. The sum is
      // needed before the stems are read, to size their table.
      records += uint64_t(starts[i + 1] - starts[i]) + 1;
    }
    // The 2 extra bytes are the unused number that follows the jump records.
    if (!r.fits(uint64_t(j) * kStemRecord + 2, 1)) return damaged();
    if (!allocTable(set.jumps, "1STJUMP", kStemRecord * (size_t(j) + 1))) return noMemory();
    if (j) std::memcpy(set.jumps.data(), r.take(size_t(j) * kStemRecord), size_t(j) * kStemRecord);
    r.le16();  // not used
    if (!r.fits(records, kStemRecord)) return damaged();
    if (!allocTable(set.stems, "1STDAT", size_t(records) * kStemRecord)) return noMemory();
    if (records) std::memcpy(set.stems.data(), r.take(size_t(records) * kStemRecord), size_t(records) * kStemRecord);
    g.groupSize.resize(groups);
    g.groupStart.resize(groups);
    uint32_t at = 0;
    for (size_t i = 0; i < groups; ++i) {
      g.groupSize[i] = uint16_t(starts[i + 1] - starts[i]);
      // Counts the extra record of each earlier group: with starts 0, 3, 5 the groups begin at
      // records 0 and 4, not at 0 and 3.
      g.groupStart[i] = at;
      at += uint32_t(g.groupSize[i]) + 1;
    }
    return true;
  }

  bool run() {
    // The chain stops at the first step that fails, leaving `failure` as that step set it.
    return rowOffsets(g.verbRows, kVerbRow, kVerbMatrix) && matrix(set.verbMatrix, "DST_VERBS", kVerbMatrix) &&
           rowOffsets(g.noun1Rows, kNoun1Row, kNoun1Matrix) && matrix(set.noun1Matrix, "DST_NOUNS1", kNoun1Matrix) &&
           rowOffsets(g.noun2Rows, kNoun2Row, kNoun2Matrix) && matrix(set.noun2Matrix, "DST_NOUNS2", kNoun2Matrix) &&
           affixes(set.prefixes, "1ST_PREF", kPrefixRecord, g.prefixCount, g.prefixIndex) &&
           affixes(set.suffixes, "1ST_SUFF", kSuffixRecord, g.suffixCount, g.suffixIndex) &&
           offsets(g.verbOffsets, kVerbPatterns) && offsets(g.noun1Offsets, kNoun1Patterns) &&
           offsets(g.noun2Offsets, kNoun2Patterns) && patterns(set.verbPatterns, "1ST_VERB") &&
           patterns(set.noun1Patterns, "1ST_NOUN1") && patterns(set.noun2Patterns, "1ST_NOUN2") && masks() &&
           stems();
  }
};

}  // namespace

uint16_t letterClassOf(uint8_t code) {
  // Codes 1 to 10 are their own class and the listed characters take 15 to 35. Everything else,
  // code 0 included, falls to 11; 12 to 14 are not given out.
  if (code >= 0x01 && code <= 0x0A) return code;
  switch (code) {
    case 'Q': return 15; case 'R': return 16; case 'S': return 17; case 'T': return 18; case 'U': return 19;
    case 'V': return 20; case 'X': return 21; case 'Y': return 22; case '^': return 23; case '_': return 24;
    case '`': return 25; case 'b': return 26; case 'e': return 27; case 'f': return 28; case 'm': return 29;
    case 'n': return 30; case 'o': return 31; case 'z': return 32; case '{': return 33; case '|': return 34;
    case '}': return 35;
    default: return 11;
  }
}

AraTableSet::~AraTableSet() {
  // A set whose load failed before it was counted must not lower the number.
  if (counted) --loadedSets;
}

int YvdAraLoad(const ModFile& file, YvdSession*, size_t offset, std::unique_ptr<ModuleObject>& area) {
  std::unique_ptr<AraTableSet> owned(new (std::nothrow) AraTableSet);
  if (!owned) return kAraNoMemory;
  AraTableSet& set = *owned;
  // Ownership moves before anything is read, so after a failure the partly filled set stays in
  // `area`; `set` remains valid because the object itself does not move.
  area = std::move(owned);
  set.globals.reset(new (std::nothrow) AraGlobals);
  if (!set.globals || (failingTag && std::strcmp(failingTag, "ARABIC_GLOBALS") == 0)) return kAraNoMemory;
  AraGlobals& g = *set.globals;
  for (int c = 0; c < 256; ++c) g.letterClass[size_t(c)] = letterClassOf(uint8_t(c));
  // The verb mask is the union of three fixed masks, not data from the file; its byte 1 is fc | 00
  // | 00 = fc.
  for (size_t i = 0; i < kMaskBytes; ++i) g.verbCategory[i] = uint8_t(kV0[i] | kV1[i] | kV2[i]);
  if (!file.data || offset >= file.size) return kReadFailed;
  mod::ModReader r(file.data, file.size, offset);
  Loader load{r, set, g};
  try {
    if (!load.run()) return load.failure;
  } catch (const std::bad_alloc&) {
    return kAraNoMemory;
  }
  // Set together with the increment and before the last allocation, so that if this allocation
  // fails the destructor still takes the set off the count.
  set.counted = true;
  ++loadedSets;
  if (!allocTable(set.candidates, "ARABIC_FIN_ARR", kCandidateSlots * kCandidateSlot)) return kAraNoMemory;
  return kLoaded;
}

void YvdAraFree(YvdSession*, void*, std::unique_ptr<ModuleObject>& area) { area.reset(); }

int YvdAraLoadedSets() { return loadedSets.load(); }

void YvdAraFailAllocation(const char* tag) { failingTag = tag; }

}  // namespace yvd::ara
