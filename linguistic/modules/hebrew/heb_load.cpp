// Opening and closing the Hebrew speller area: the module data's header,
// directory and data block, the sections decoded through the checked
// reader, and the frequency table.
#include <algorithm>
#include <cstring>
#include <new>

#include "heb_module.h"
#include "mod_reader.h"

namespace yvd::heb {

using mod::ModReader;

namespace detail {

// Offsets count from the module's start inside the file, not from the file's start. The start is
// checked first, so the subtraction in the length check cannot wrap; a start exactly at the end
// passes and only a read of 0 bytes succeeds there.
int readModule(const YvdHebArea& a, uint64_t at, size_t n, std::vector<uint8_t>& out) {
  const uint64_t from = uint64_t(a.moduleOffset) + at;
  if (from > a.file.size) return kSeekFailed;
  if (n > a.file.size - from) return kShortRead;
  out.assign(a.file.data + from, a.file.data + from + n);
  return kFound;
}

}  // namespace detail

namespace {

// A section's bytes: from its offset to the next section's (or the block's end).
ModReader sectionReader(const YvdHebArea& a, int i) {
  // Needs sectionAt and sectionEnd filled by openArea and the block already loaded; positions used
  // with the reader then count from the section's start.
  return ModReader(a.block.data() + a.sectionAt[i], a.sectionEnd[i] - a.sectionAt[i]);
}

// An affix or stem-index table: u16 offsets by length (maxLength + 1 of
// them, from the section's start), each group of entries of `length`
// letters and a u16.
template <typename Entry, size_t N>
bool readByLength(const YvdHebArea& a, int section, int maxLength, std::vector<Entry> (&out)[N]) {
  ModReader r = sectionReader(a, section);
  std::vector<uint16_t> offsets;
  if (!r.be16s(offsets, uint64_t(maxLength) + 1)) return false;
  for (int n = 1; n <= maxLength; ++n) {
    const uint16_t from = offsets[size_t(n - 1)], to = offsets[size_t(n)];
    // An entry of n letters takes n + 2 bytes, so a group must be a whole number of them: for n =
    // 2, offsets 12 and 24 span 12 bytes and give 3 entries. Offsets that run backwards or leave
    // the section reject the whole table. The range is checked here because the loop below uses
    // what take returns without a null test.
    if (to < from || (to - from) % (n + 2) != 0 || !r.seek(from) || !r.fits(to - from, 1)) return false;
    auto& group = out[n];
    group.resize((to - from) / size_t(n + 2));
    for (auto& e : group) {
      const uint8_t* p = r.take(size_t(n));
      std::string letters(reinterpret_cast<const char*>(p), size_t(n));
      if constexpr (std::is_same_v<Entry, Affix>) {
        e.letters = letters;
        e.value = r.be16();
      } else {
        e.skeleton = letters;
        e.offset = r.be16();
      }
    }
    if (!r.ok()) return false;
  }
  return true;
}

// A counted table of fixed-width records: u16 count, then the records.
template <size_t W, typename T>
bool readCounted(const YvdHebArea& a, int section, std::vector<std::array<T, W>>& out) {
  ModReader r = sectionReader(a, section);
  const uint16_t n = r.be16();
  // The count is checked against the bytes left before anything is sized or copied; a count of 0
  // gives an empty table and is valid.
  if (!r.fits(n, W)) return false;
  out.resize(n);
  for (auto& rec : out) std::memcpy(rec.data(), r.take(W), W);
  return r.ok();
}

bool readSections(YvdHebArea& a) {
  for (int n = 0; n < 7; ++n) a.prefixes[n].clear();
  if (!readByLength(a, 0, 6, a.prefixes) || !readByLength(a, 1, 2, a.shortEndings) ||
      !readByLength(a, 2, 4, a.longEndings) || !readByLength(a, 7, 4, a.stemIndex))
    return false;
  ModReader r3 = sectionReader(a, 3);
  for (auto& c : a.categories) c = r3.be16();
  if (!r3.ok() || !readCounted(a, 4, a.affixCodes) || !readCounted(a, 5, a.endingCodes) ||
      !readCounted(a, 8, a.combinations))
    return false;
  ModReader r6 = sectionReader(a, 6);
  for (auto& b : a.stemBase) b = r6.be32();
  // Four code digits per combination record.
  ModReader r9 = sectionReader(a, 9);
  // combinationCodes runs parallel to combinations, so section 8 has to be read before this one:
  // record i there owns the four digits at i here.
  if (!r9.fits(a.combinations.size(), 4)) return false;
  a.combinationCodes.resize(a.combinations.size());
  for (auto& c : a.combinationCodes) std::memcpy(c.data(), r9.take(4), 4);
  ModReader r10 = sectionReader(a, 10);
  if (!r6.ok() || !r10.be16s(a.combinationIndex, 980)) return false;
  // The resident stem list: n + 1 entries {three skeleton letters, u16 block offset}.
  ModReader r11 = sectionReader(a, 11), r12 = sectionReader(a, 12);
  // The stored number is the last index, not the count: 0 still means one entry of 5 bytes.
  const uint16_t n = r11.be16();
  if (!r11.ok() || !r12.fits(uint64_t(n) + 1, 5)) return false;
  a.residentStems.resize(size_t(n) + 1);
  for (auto& e : a.residentStems) {
    e.skeleton.assign(reinterpret_cast<const char*>(r12.take(3)), 3);
    e.offset = r12.be16();
  }
  // Resident lexicon pages: the first two entries of section 16.
  ModReader r16 = sectionReader(a, 16);
  // Each entry takes 12 bytes: size 2, skipped 2, key 3, skipped 1, offset 4. All three are read,
  // but only the first two get a page, from sections 13 and 14.
  for (int i = 0; i < 3; ++i) {
    ResidentPage& p = a.resident[i];
    p.size = r16.be16();
    r16.skip(2);
    const uint8_t* k = r16.take(3);
    if (k) std::memcpy(p.key, k, 3);
    r16.skip(1);
    p.offset = r16.be32();
    if (i < 2) {
      // This points into the block itself, so the block must not be reallocated or replaced while
      // the area is open; openArea moves the final block into place before it calls readSections.
      p.page = a.block.data() + a.sectionAt[13 + i];
      p.available = a.sectionEnd[13 + i] - a.sectionAt[13 + i];
      // fetchPage hands out size as the page's length without looking at available, so a size
      // beyond the section has to be refused here.
      if (p.size > p.available) return false;
    }
  }
  if (!r16.ok()) return false;
  // Keys, their page offsets, the letter list and the first-letter bases.
  ModReader r17 = sectionReader(a, 17), r18 = sectionReader(a, 18), r19 = sectionReader(a, 19);
  a.keyCount = r17.be16();
  // Keys and offsets are parallel: offset k belongs to key k. fetchPage finds a key by binary
  // search, which relies on the module storing the keys in ascending byte order.
  if (!r17.ok() || !r18.fits(a.keyCount, 3) || !r19.be16s(a.keyOffsets, a.keyCount)) return false;
  a.keys.resize(a.keyCount);
  for (auto& k : a.keys) std::memcpy(k.data(), r18.take(3), 3);
  ModReader r20 = sectionReader(a, 20);
  a.letterList.clear();
  // The list ends at a 0 byte; the ok() test also ends the loop when the section runs out before
  // one is found.
  for (uint8_t c; (c = r20.u8()) != 0 && r20.ok();) a.letterList.push_back(char(c));
  // A letter's position in this list is its index into letterBase in fetchPage, so the list's
  // length has to stay bounded.
  if (!r20.ok() || a.letterList.size() > 26) return false;
  ModReader r21 = sectionReader(a, 21);
  for (auto& b : a.letterBase) b = r21.be32();
  return r21.ok();
}

int openArea(YvdHebArea& a) {
  if (a.open) return kOpenAlready;
  std::vector<uint8_t> head;
  int rc = detail::readModule(a, 0, 12, head);
  // Whatever kept the 12 header bytes from being read, the caller sees a short read.
  if (rc != kFound) return kShortRead;
  ModReader h(head.data(), head.size());
  const uint32_t d = h.be32(), x = h.be32(), y = h.be32();
  // The first test keeps the unsigned subtraction from wrapping; the second bounds the block
  // before memory is taken for it.
  if (d < kDirectoryBytes || d - kDirectoryBytes > kMaxBlock) return kShortRead;
  const uint32_t size = d - kDirectoryBytes;
  std::vector<uint8_t> directory;
  // d covers the block and the directory behind it: the block starts at byte 12, the directory at
  // 12 + size, and both end at 12 + d, where the lookup's x and y ranges begin.
  if (detail::readModule(a, 12 + uint64_t(size), kDirectoryBytes, directory) != kFound) return kShortRead;
  try {
    a.block.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  ModReader dir(directory.data(), directory.size());
  for (int i = 0; i < kSections; ++i) {
    dir.seek(size_t(i) * kDirectoryEntryBytes + 20);
    // Only the low 16 bits of the field at byte 20 of a directory entry are used as the section's
    // offset.
    const uint32_t at = dir.be32() & 0xFFFF;
    if (at > size) return kShortRead;  // a section outside the block
    a.sectionAt[i] = at;
  }
  // The directory's order need not be the order in the block, so a section ends at the nearest
  // larger start, or at the block's end. With starts 0, 40, 40 and 100, both sections at 40 end at
  // 100. All starts must be known first, hence the second loop.
  for (int i = 0; i < kSections; ++i) {
    uint32_t end = size;
    for (int j = 0; j < kSections; ++j)
      if (a.sectionAt[j] > a.sectionAt[i]) end = std::min(end, a.sectionAt[j]);
    a.sectionEnd[i] = end;
  }
  std::vector<uint8_t> block;
  if (detail::readModule(a, 12, size, block) != kFound) return kShortRead;
  a.block = std::move(block);
  a.d = d;
  a.x = x;
  a.y = y;
  if (!readSections(a)) {
    // The area stays closed, so the tables already decoded cannot be reached by the other
    // operations, and a later open reads everything again.
    a.block.clear();
    return kShortRead;
  }
  a.open = true;
  return kFound;
}

int readFrequencies(const YvdHebArea& a, HebFrequencies& f) {
  // The table lies directly behind the lexicon, whose y bytes start at 12 + d + x.
  const uint64_t at = 12 + uint64_t(a.d) + a.x + a.y;
  if (uint64_t(a.moduleOffset) + at > a.file.size) return kShortRead;
  ModReader r(a.file.data + a.moduleOffset + at, a.file.size - a.moduleOffset - at);
  for (int i = 0; i < kFrequencySlots; ++i) {
    f.key[size_t(i)] = r.be32();
    r.skip(4);
    // Slots vary in width: an empty one (key 0xFFFFFFFF) takes 8 bytes, a used one 16. A slot's
    // position therefore depends on those before it, and the table has to be read in order.
    if (f.key[size_t(i)] != 0xFFFFFFFF) {
      f.count[size_t(i)] = r.be32();
      r.skip(4);
    }
    if (!r.ok()) return kShortRead;
  }
  return kOk;
}

}  // namespace

// Open addressing with linear probing: the search starts at k modulo the table size, steps on past
// other keys and wraps at the end. An empty slot proves the key absent and gives 0; the probe
// limit ends the search in a table without empty slots.
uint32_t HebFrequencies::countOf(uint32_t k) const {
  size_t at = k % kFrequencySlots;
  for (int probes = 0; probes < kFrequencySlots; ++probes) {
    if (key[at] == k) return count[at];
    if (key[at] == 0xFFFFFFFF) return 0;
    at = (at + 1) % kFrequencySlots;
  }
  return 0;
}

const std::array<uint16_t, 256>& hebrewLetterTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t;
    // 256 lies outside the byte range, so it marks a character without an internal letter and
    // cannot be confused with a real mapping.
    t.fill(256);
    // Module letters 0x80-0x9A are the internal Hebrew letters 0x51-0x6B.
    for (int c = kAlef; c <= kTav; ++c) t[size_t(c)] = uint16_t(0x51 + c - kAlef);
    t[kGershayim] = 0x7F;  // the internal quotation mark
    t[kGeresh] = 0x1B;     // the internal apostrophe
    t[0x20] = 0xBF;        // the blank of a two-word suggestion
    return t;
  }();
  return table;
}

// Each path goes through answer, so res.code and the return value agree. Everything but opening
// needs an open area, the word lists included.
int YvdHebService(YvdHebArea* area, int operation, HebRequest& rq, HebResult& res) {
  auto answer = [&](int code) {
    res.code = uint16_t(code);
    return code;
  };
  if (!area) return answer(kInternal);
  YvdHebArea& a = *area;
  if (operation != 1 && !a.open) return answer(kNotOpen);
  switch (operation) {
    case 1: return answer(openArea(a));
    case 2:
      // The resident pages point into this block and dangle from here on; clearing open is what
      // keeps later lookups away from them.
      a.block.clear();
      a.block.shrink_to_fit();
      a.open = false;
      return answer(kFound);
    case 3:
    case 4: {
      const size_t n = strnlen(reinterpret_cast<const char*>(rq.word), kWordBytes);
      if (n >= kText || n == kWordBytes) return answer(kUnknown);
      // The lookup's record writers test a.operation, not the argument: 3 stores the readings, 4
      // only judges the word. The count is reset because addRecord appends, and readings of the
      // previous word would otherwise remain.
      a.operation = operation;
      a.recordCount = 0;
      return answer(detail::lookupWord(a, std::string(reinterpret_cast<const char*>(rq.word), n), rq.mode, operation));
    }
    case 6: {
      const size_t n = strnlen(reinterpret_cast<const char*>(rq.word), kWordBytes);
      if (n == kWordBytes) return answer(kUnknown);
      return answer(detail::suggest(a, std::string(reinterpret_cast<const char*>(rq.word), n), res));
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: return answer(detail::wordListOperation(a, operation, rq, res));
    default: return answer(kBadOperation);  // the batch check has no caller and no defined results
  }
}

// Both outputs are assigned only after the area and the frequency table have loaded; on any error
// they keep what they held and the new area is destroyed.
int YvdHebLoad(const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& out,
               std::unique_ptr<HebFrequencies>& frequencies, uint32_t* flagWord) {
  if (flagWord) *flagWord = 0;
  if (!file.data) return kNoFile;
  std::unique_ptr<YvdHebArea> area(new (std::nothrow) YvdHebArea);
  if (!area) return kEntryNoMemory;
  // Lexicon pages are still read through this during lookups, so the file's bytes must stay valid
  // as long as the area lives.
  area->file = file;
  area->moduleOffset = offset;
  HebRequest rq;
  HebResult res;
  int rc = YvdHebService(area.get(), 1, rq, res);
  if (rc != kFound) return rc;
  std::unique_ptr<HebFrequencies> f(new (std::nothrow) HebFrequencies);
  if (!f) return kEntryNoMemory;
  rc = readFrequencies(*area, *f);
  if (rc != kOk) return rc;
  out = std::move(area);
  frequencies = std::move(f);
  if (flagWord) *flagWord = 0;
  return kOk;
}

void YvdHebFree(std::unique_ptr<ModuleObject>& area, std::unique_ptr<HebFrequencies>& frequencies) {
  auto* a = dynamic_cast<YvdHebArea*>(area.get());
  HebRequest rq;
  HebResult res;
  // The close has to run before the area is destroyed. A null area or one of another type counts
  // as a failed close.
  const int rc = a ? YvdHebService(a, 2, rq, res) : kInternal;
  area.reset();
  // A close that failed leaves the frequency table as it was.
  if (rc == kFound) frequencies.reset();
}

// The return value tells whether the check ran, *code what it found: an unknown word returns kOk
// with kUnknown in *code. Words must have 2 to 19 bytes; for other lengths *code is not written.
int YvdHebCheckWord(ModuleObject* area, const uint8_t* word, char modeLetter, uint16_t* code) {
  auto* a = dynamic_cast<YvdHebArea*>(area);
  if (!word || !code || !a) return kInternal;
  const size_t n = strnlen(reinterpret_cast<const char*>(word), kWordBytes);
  if (n < 2 || n > 19) return kBadLength;
  HebRequest rq;
  std::memcpy(rq.word, word, n);
  HebResult res;
  const int rc = YvdHebService(a, 4, rq, res);
  switch (rc) {
    case kFound: *code = kOk; return kOk;
    // Mode letter 'a' accepts a variant spelling as correct; any other letter reports it as a
    // variant.
    case kVariant: *code = modeLetter == 'a' ? kOk : kVariant; return kOk;
    case kUnknown: *code = kUnknown; return kOk;
    default: *code = kUnknown; return rc;
  }
}

int YvdHebSuggest(ModuleObject* area, const uint8_t* word, uint16_t* count, uint8_t* block) {
  auto* a = dynamic_cast<YvdHebArea*>(area);
  if (!word || !count || !block || !a) return kInternal;
  *count = 0;
  const size_t n = strnlen(reinterpret_cast<const char*>(word), kWordBytes);
  if (n < 2 || n > 19) return kBadLength;
  HebRequest rq;
  std::memcpy(rq.word, word, n);
  rq.mode = kMaxCandidates;
  HebResult res;
  const int rc = YvdHebService(a, 6, rq, res);
  // Here the count stays 0 and the caller's block is not touched.
  if (rc == kTooMany) return kTooMany;
  *count = res.count;
  // The full candidate array is copied whatever the count, so the caller's block must be at least
  // that large.
  std::memcpy(block, res.candidates, sizeof res.candidates);
  // Finding no suggestion is a successful answer; other errors are passed on, with count and block
  // already filled from the result.
  return rc == kFound || rc == kNoSuggestion ? kOk : rc;
}

int YvdHebAnalyse(ModuleObject* area, const uint8_t* word, int threshold, const HebFrequencies* frequencies,
                  uint32_t* count, int flag, uint8_t* block) {
  auto* a = dynamic_cast<YvdHebArea*>(area);
  if (!word || !count || !a || !block) return kInternal;
  *count = 0;
  const size_t n = strnlen(reinterpret_cast<const char*>(word), kWordBytes);
  if (n < 2 || n > 19) return kBadLength;
  HebRequest rq;
  std::memcpy(rq.word, word, n);
  HebResult res;
  const int rc = YvdHebService(a, 3, rq, res);
  // An unknown word ends here too, with its code returned and a count of 0.
  if (rc != kFound && rc != kVariant) return rc;
  *count = YvdHebCollectAnalyses(std::string(reinterpret_cast<const char*>(word), n), a->records, a->recordCount,
                                 threshold, frequencies, flag, block);
  return kOk;
}

}  // namespace yvd::heb
