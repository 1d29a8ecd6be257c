// Reading a table dictionary's section: every count is checked against the
// section before its table is allocated, and every arc's label and target,
// the start and final arcs and the tag nodes are checked against the tables
// they index, so that the searches never leave them.
#include <cstring>
#include <new>

#include "mod_reader.h"
#include "tab_module.h"

namespace yvd::tab {
namespace {

// The reader takes eleven trailer bytes but compares just these ten, so the last byte may hold any
// value.
constexpr uint8_t kTrailer[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr uint32_t kMaxNameWidth = 256;

bool readMap(mod::ModReader& r, std::array<uint8_t, kSymbols>& map) {
  const uint8_t* p = r.take(kSymbols);
  if (p) std::memcpy(map.data(), p, kSymbols);
  return p != nullptr;
}

// Keeps the low byte of each of n 32-bit values: 0x00000141 becomes 0x41. The caller must already
// have held n to 256, the size of `out`; entries from n on are left as they were.
bool readLowBytes(mod::ModReader& r, std::array<uint8_t, kSymbols>& out, uint32_t n) {
  if (!r.need(n, 4)) return false;
  for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(r.be32());
  return true;
}

bool readRules(mod::ModReader& r, TabDictionary& d) {
  const uint32_t n = d.count(kSymbolCount), k = d.count(kRuleCount), c = d.count(kPairColumns);
  d.pairRowCount = r.be32();
  const uint32_t size = r.be32();
  d.emptyColumn = r.be32();
  // The empty column must be an existing one, so a rule set with no columns is refused here as
  // well.
  if (!r.ok() || d.emptyColumn >= c) return false;
  if (!r.bytes(d.transitions, size) || !r.bytes(d.stateCounts, k) || !r.bytes(d.ruleReserved, k)) return false;
  d.accept.resize(k);
  for (uint32_t i = 0; i < k; ++i)
    if (!r.bytes(d.accept[i], d.stateCounts[i])) return false;
  if (!r.be16s(d.pairTable, uint64_t(n) * c)) return false;
  if (!r.be16s(d.pairRows, uint64_t(d.pairRowCount) * k)) return false;
  // A pair row names per rule an offset into the transition table.
  for (uint16_t off : d.pairRows)
    if (off >= d.transitions.size()) return false;
  // The low byte alone is tested as a pair row number: with three rows 0x0102 passes and 0x0103
  // fails.
  for (uint16_t row : d.pairTable)
    if ((row & 0xFF) >= d.pairRowCount && (row & 0xFF) != 0) return false;
  return true;
}

bool readTags(mod::ModReader& r, TabDictionary& d) {
  const uint32_t t = d.count(kTagCount), a = d.count(kArcCount);
  std::vector<uint8_t> lengths;
  // One length per tag serves both of its lists; the section holds the tagPrev lists of all tags
  // first, then the tagNext lists.
  if (!r.bytes(lengths, t)) return false;
  d.tagPrev.resize(t);
  d.tagNext.resize(t);
  for (uint32_t i = 0; i < t; ++i)
    if (!r.be16s(d.tagPrev[i], lengths[i])) return false;
  for (uint32_t i = 0; i < t; ++i)
    if (!r.be16s(d.tagNext[i], lengths[i])) return false;
  for (const auto& next : d.tagNext)
    for (uint16_t node : next)
      if (node >= t) return false;
  if (!r.be16s(d.arcTag, a)) return false;
  for (uint16_t tag : d.arcTag)
    if (tag >= t) return false;
  return true;
}

// Arcs: labels inside the pool, targets inside the arcs or dispatch rows.
bool arcsFit(const TabDictionary& d) {
  const uint32_t a = d.count(kArcCount);
  if (d.count(kStartArc) >= a || d.count(kFinalArc) >= a) return false;
  for (uint32_t i = 0; i < a; ++i) {
    // Stored offsets have 16 bits and the flag reaches the second 64K: 16 with the flag means
    // 65552. The bound is the header's pool size, not pool.size(), so no label can start in the
    // two ends added after reading.
    size_t label = d.labelOffset[i] + ((d.arcFlags[i] & kArcHighPool) ? 65536u : 0u);
    if (label >= d.count(kPoolSize)) return false;
    // The flag decides what a target counts: a row of the dispatch table, or an arc.
    uint32_t limit = (d.arcFlags[i] & kArcDispatch) ? d.count(kDispatchRows) : a;
    if (d.target[i] >= limit) return false;
  }
  return true;
}

// What the search reads of each arc (see TabDictionary::searchArcs).
void layOutSearchArcs(TabDictionary& d) {
  const uint32_t a = d.count(kArcCount);
  d.searchArcs.assign(a, {});
  for (uint32_t i = 0; i < a; ++i) {
    TabDictionary::SearchArc& s = d.searchArcs[i];
    s.label = d.labelOffset[i] + ((d.arcFlags[i] & kArcHighPool) ? 65536u : 0u);
    s.target = d.target[i];
    s.tag = d.tagged() ? d.arcTag[i] : 0;
    s.flags = d.arcFlags[i];
    // These arcs keep letter 0 and so run 0, which also ends the run of the arcs before them.
    if (i == d.count(kFinalArc) || (s.flags & kArcDispatch)) continue;
    // Symbols outside the lexical class are stepped over; a label without a lexical symbol stops
    // at its end code and keeps letter 0.
    size_t p = s.label;
    while (d.poolAt(p) != kCodeEnd && !(d.classes[d.poolAt(p)] & kClsLexical)) ++p;
    const uint8_t c = d.poolAt(p);
    // The input end fails the arc anywhere but at the end; the boundary
    // acts on its own.
    if (c == kCodeInputEnd && !(d.classes[c] & kClsLetter))  // as a letter it could abandon the node
      s.letter = kCodeInputEnd;
    else if (c != kCodeEnd && c != kCodeBoundary && (d.classes[c] & kClsLetter))
      s.letter = c;
  }
  // Goes backwards because a run is counted from the next arc's. For letters 10, 12, 12, 11
  // followed by an arc with letter 0, the runs become 3, 2, 1, 1: the fall from 12 to 11 starts a
  // new run.
  for (uint32_t i = a; i-- > 0;) {
    TabDictionary::SearchArc& s = d.searchArcs[i];
    if (s.letter == 0 || s.letter == kCodeInputEnd || (s.flags & kArcLast)) continue;
    const TabDictionary::SearchArc* next = i + 1 < a ? &d.searchArcs[i + 1] : nullptr;
    const bool more = next && next->run != 0 && next->letter >= s.letter;
    // The count must fit a byte, so the arc before one with run 255 starts again at 1. Of 300
    // rising letters the first 45 arcs form one run and the other 255 the next.
    s.run = uint8_t(more && next->run < 255 ? next->run + 1 : 1);
  }
  d.belowAt.assign(a, 0);
  d.below.clear();
  for (uint32_t i = 0; i < a; ++i) {
    TabDictionary::SearchArc& s = d.searchArcs[i];
    const TabDictionary::SearchArc* before = i > 0 ? &d.searchArcs[i - 1] : nullptr;
    // Within a run the count drops by one per arc, so an arc whose predecessor's count is not one
    // higher is the first of its run.
    const bool inside = s.run != 0 && before && before->run == s.run + 1;
    s.back = uint8_t(!inside ? 0 : before->back == 255 ? 255 : before->back + 1);
    // Just the first arc of a run of 16 to 254 gets a table; the others find it through `back`.
    if (inside || s.run < 16 || s.run == 255) continue;
    d.belowAt[i] = uint32_t(d.below.size()) + 1;
    d.below.resize(d.below.size() + 256, 0);
    // Taken after the resize, which may move the storage.
    uint8_t* table = d.below.data() + d.below.size() - 256;
    // Since the letters never fall, table[x] is also the index in the run of the first letter not
    // below x. Letters 5, 7, 7, 9 would give table[7] = 1 and table[8] = 3.
    for (uint32_t k = 0; k < s.run; ++k)
      for (uint32_t x = d.searchArcs[i + k].letter + 1u; x < 256; ++x) ++table[x];
  }
}

// What a split writes for each symbol (see TabDictionary::splitByte).
void layOutSplitBytes(TabDictionary& d) {
  // Must make the same choices as the loop in YvdTabSplitWord, because YvdTabReadSplit uses this
  // table to predict that text. The boundary is tested first, whatever its classes.
  for (uint32_t c = 0; c < kSymbols; ++c) {
    const uint8_t cls = d.classes[c];
    uint16_t b = TabDictionary::kNoSplitByte;
    if (c == kCodeBoundary)
      b = d.outputMap[uint8_t(' ')];
    else if (c != kCodeEnd && (cls & kClsSplit) && !(cls & kClsFeature) && c != kCodeInputEnd && c != kCodeSilent &&
             c < d.names.size() && d.names[c] != 0)
      b = d.outputMap[d.names[c]];
    d.splitByte[c] = b;
  }
}

int readSection(mod::ModReader& r, TabDictionary& d) {
  for (auto& c : d.counts) c = r.be32();
  if (!r.ok()) return 9;
  const uint32_t n = d.count(kSymbolCount), a = d.count(kArcCount), w = d.count(kNameWidth);
  // These limits protect fixed arrays: the symbol tables have 256 entries and a search depth holds
  // the states of 31 rules.
  if (n > kSymbols || d.count(kRuleCount) > kMaxRules || w > kMaxNameWidth || a == 0) return 9;
  if (!r.be16s(d.labelOffset, a) || !r.be16s(d.target, a) || !r.bytes(d.arcFlags, a)) return 9;
  if (!r.bytes(d.pool, d.count(kPoolSize))) return 9;
  // Two ends past the last string: a label and the output string after it
  // are read to their end without a bound check, even when the file's last
  // string has no end of its own.
  d.pool.resize(d.pool.size() + 2, kCodeEnd);
  if (!r.bytes(d.names, uint64_t(n) * w)) return 9;
  // The products are formed in 64 bits: 16777216 rows of 256 would wrap to 0 in 32 bits and pass
  // as an empty table.
  if (!r.bytes(d.dispatch, uint64_t(d.count(kDispatchRows)) * 256)) return 9;
  const uint8_t* classes = r.take(n);
  if (!classes) return 9;
  std::memcpy(d.classes.data(), classes, n);
  if (!readMap(r, d.inputNoRules) || !readMap(r, d.inputRules) || !readMap(r, d.reservedMap) ||
      !readMap(r, d.charToCode) || !readMap(r, d.outputMap))
    return 9;
  if (!r.bytes(d.list1, uint64_t(d.count(kList1Count)) * d.count(kList1Width)) ||
      !r.bytes(d.list2, uint64_t(d.count(kList2Count)) * d.count(kList2Width)))
    return 9;
  if (!r.be32s(d.list1Values, d.count(kList1Count)) || !readLowBytes(r, d.features, n) ||
      !readLowBytes(r, d.categories, n) || !r.be32s(d.list2Values, d.count(kList2Count)))
    return 9;
  // Rules and tags take up room in the section just when their counts are nonzero; otherwise the
  // next part follows directly.
  if (d.count(kRuleCount) != 0 && !readRules(r, d)) return 9;
  if (d.tagged() && !readTags(r, d)) return 9;
  const uint8_t* trailer = r.take(11);
  if (!trailer || std::memcmp(trailer, kTrailer, sizeof kTrailer) != 0) return 9;
  // Must come before the search arcs are laid out, which copy labels and targets without testing
  // them again.
  if (!arcsFit(d)) return 9;
  layOutSearchArcs(d);
  if (d.count(kNameWidth) == 1) layOutSplitBytes(d);
  return 73;
}

}  // namespace

int YvdTabLoad(const char* fileName, const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& out) {
  std::unique_ptr<TabDictionary> d(new (std::nothrow) TabDictionary);
  if (!d) return 47;
  if (!file.data || offset >= file.size) return 58;
  mod::ModReader r(file.data, file.size, offset);
  int rc;
  try {
    // The tables grow while reading, so running out of memory surfaces as an exception here; the
    // partly filled dictionary is then freed and `out` stays untouched.
    rc = readSection(r, *d);
  } catch (const std::bad_alloc&) {
    return 47;
  }
  if (rc != 73) return rc;
  // Cuts a longer name to 255 bytes; the array starts zeroed, so the last byte remains its NUL.
  if (fileName) std::strncpy(d->fileName, fileName, sizeof d->fileName - 1);
  out = std::move(d);
  return 73;
}

int YvdTabFree(std::unique_ptr<ModuleObject>& dict) {
  dict.reset();
  return 73;
}

int YvdTabInitSession(std::unique_ptr<TabWorkArea>& area) {
  std::unique_ptr<TabWorkArea> a(new (std::nothrow) TabWorkArea);
  if (!a) return 47;
  try {
    // Everything is sized for the search limits here, and `area` is replaced only once all of it
    // has succeeded.
    a->input.assign(kMaxInput + 1, 0);
    a->results.resize(kMaxResults);
    // Reserves room without adding entries; a path of more than 64 arcs makes its vectors grow.
    for (auto& p : a->results) {
      p.labels.reserve(64);
      p.flags.reserve(64);
    }
    a->stack.resize(kMaxDepth + 1);
    a->tagStack.assign(kMaxDepth + 2, 0);
  } catch (const std::bad_alloc&) {
    return 47;
  }
  area = std::move(a);
  return 73;
}

// Leaves `area` null, for which the check, analyse and split entries return 0 or false.
int YvdTabFreeSession(std::unique_ptr<TabWorkArea>& area) {
  area.reset();
  return 73;
}

}  // namespace yvd::tab
