// Reading a tree dictionary's module data in file order. Counts are checked
// against their limits and against the section before anything is
// allocated; node targets, tails, class starts and indirect entries are
// checked against the tables they index.
#include <cstring>
#include <new>

#include "mod_reader.h"
#include "tre_module.h"

namespace yvd::tre {
namespace {

// All 9 bytes are compared, including the closing zero.
constexpr char kVersion[9] = {'1', '0', '.', '2', '3', '.', '9', '6', 0};
constexpr char kTrailer[12] = {'s', 'a', 'v', 'e', 'c', 'o', 'n', 't', 'r', 'o', 'l', 0};

using mod::ModReader;

// A raw byte array stored in whole 4-byte units: 4 x (n div 4 + 1) bytes,
// of which the first n are kept.
bool unitBytes(ModReader& r, std::vector<uint8_t>& out, uint32_t n) {
  // There is always one unit more than the whole units in n, even when n divides evenly: 5 bytes
  // occupy 8, 8 occupy 12, and 0 still occupy 4. Skipping this padding wrongly would shift every
  // later table.
  const uint64_t stored = 4 * (uint64_t(n) / 4 + 1);
  const uint8_t* p = r.take(stored);
  if (!p) return false;
  out.assign(p, p + n);
  return true;
}

bool map256(ModReader& r, std::array<uint8_t, 256>& m) {
  const uint8_t* p = r.take(256);
  if (p) std::memcpy(m.data(), p, 256);
  return p != nullptr;
}

// The order of the two field lists is the order in the file, so moving a name assigns other bytes
// to it. The single reads are not tested one by one; the final ok() answers for them.
bool readHeader(ModReader& r, TreHeader& h) {
  const uint8_t* name = r.take(12);
  const uint8_t* version = r.take(9);
  if (!name || !version || std::memcmp(version, kVersion, 9) != 0) return false;
  std::memcpy(h.name, name, 12);
  h.a = r.be32();
  h.nodes = r.be32();
  h.aux = r.be32();
  for (uint16_t* f : {&h.automata, &h.transitionSize, &h.finalSize, &h.pairCodes, &h.r2Count, &h.sSize, &h.surface,
                      &h.lexical, &h.classes, &h.k2Size, &h.endingSize, &h.tailSize, &h.e6Size, &h.glossSize,
                      &h.e1Count, &h.e1Size, &h.ruleCount, &h.ruleTextSize, &h.e3Size, &h.e4Count,
                      &h.categoryCount, &h.b, &h.e4Size, &h.e5Size, &h.indirect, &h.rootClass, &h.endClass})
    *f = r.be16();
  for (uint8_t* f : {&h.nullSurface, &h.freeLexical, &h.endSurface, &h.endLexical, &h.boundary[0], &h.boundary[1],
                     &h.boundary[2]})
    *f = r.u8();
  return r.ok();
}

// Must pass before readArrays allocates. The automata limit also protects the work area, whose
// state vectors are kMaxAutomata bytes wide whatever the dictionary says.
bool withinLimits(const TreHeader& h) {
  return h.nodes <= kMaxNodes && h.automata <= kMaxAutomata && h.classes <= kMaxClasses && h.e4Size <= kMaxE4Size &&
         h.indirect <= kMaxIndirect;
}

// The calls follow the file order, and each starts where the previous one stopped, so none can be
// moved or dropped. The counts are widened to 64 bits because products such as Q * P can exceed
// 32-bit signed range.
bool readArrays(ModReader& r, TreDictionary& d) {
  const TreHeader& h = d.h;
  const uint64_t R = h.automata, Q = h.lexical, P = h.surface, K = h.classes, M = h.pairCodes;
  for (auto& a : d.automatonArrays)
    if (!r.be16s(a, R)) return false;
  if (!r.be16s(d.finalOffsets, R) || !r.be16s(d.pairTable, Q * P) || !r.be16s(d.altOffsets, Q) ||
      !r.be16s(d.r2, h.r2Count) || !r.be16s(d.e1Offsets, h.e1Count) || !r.be16s(d.ruleOffsets, h.ruleCount) ||
      !r.be16s(d.e4Array, h.e4Count) || !r.be16s(d.indirectTags, h.indirect) ||
      !r.be16s(d.indirectOffsets, h.indirect) || !r.be16s(d.classArray1, K) || !r.be16s(d.citationEndings, K) ||
      !r.be16s(d.columns, M * R) || !r.be16s(d.aux16, h.aux) || !r.be32s(d.classStarts, K))
    return false;
  // Tables tied to aux are stored only when it is nonzero; reading them regardless would consume
  // the bytes of the next table.
  if (h.aux != 0 && !r.be32s(d.classStarts2, K)) return false;
  if (!r.bytes(d.transitions, h.transitionSize) || !r.bytes(d.finals, h.finalSize) || !r.bytes(d.initial, R) ||
      !r.bytes(d.alternatives, Q + M) || !map256(r, d.output) || !map256(r, d.input) || !r.bytes(d.spelling, P) ||
      !r.bytes(d.symbols1, P) || !r.bytes(d.symbols2, Q) || !r.bytes(d.sBytes, h.sSize) || !map256(r, d.surfaceOf))
    return false;
  for (auto* a : {&d.nodeFlags, &d.nodeLetter, &d.nodeHigh, &d.nodeLow})
    if (!unitBytes(r, *a, h.nodes)) return false;
  if (!unitBytes(r, d.tails, h.tailSize) || !unitBytes(r, d.glosses, h.glossSize)) return false;
  if (h.e6Size != 0 && !r.bytes(d.e6, h.e6Size)) return false;
  if (h.aux != 0) {
    const uint64_t units = uint64_t(h.aux) / 4 + 1;
    // Both arrays are tested together before resizing, at 4 + 4 bytes per unit: an aux of 10 gives
    // 3 units and needs 24 bytes.
    if (!r.need(units, 8)) return false;
    d.aux37.resize(size_t(units));
    d.aux38.resize(size_t(units));
    for (auto& v : d.aux37) v = r.le32();  // raw: kept as stored
    for (auto& v : d.aux38) v = r.le32();
  }
  if (!r.bytes(d.e1Text, h.e1Size) || !r.bytes(d.ruleText, h.ruleTextSize) || !r.bytes(d.e3Text, h.e3Size) ||
      !r.bytes(d.e4Text, h.e4Size) || !r.bytes(d.e5Text, h.e5Size) || !r.bytes(d.k2Text, h.k2Size) ||
      !r.bytes(d.classFlags, K) || !r.bytes(d.classTags, K) || !r.bytes(d.citationCut, K) ||
      !r.bytes(d.endingText, h.endingSize))
    return false;
  // The trailer directly follows the last table, so a size that put the reading out of step
  // normally shows here.
  const uint8_t* trailer = r.take(12);
  return trailer && std::memcmp(trailer, kTrailer, 12) == 0;
}

// Everything the walks index, checked once here.
bool targetsFit(const TreDictionary& d) {
  const TreHeader& h = d.h;
  if (h.classes == 0 || h.rootClass >= h.classes || h.endClass >= h.classes) return false;
  if (h.nullSurface >= h.surface || h.endSurface >= h.surface || h.endLexical >= h.lexical) return false;
  for (uint32_t start : d.classStarts)
    if (start >= h.nodes) return false;
  // Decodes each node's target. High byte 1 and low byte 2 give 258, or 65793 with kNodeHigh,
  // which adds 65535 and not 65536. That sum is applied before the indirect lookup, which then
  // replaces it. A leaf's result indexes tails, while any other node's is a distance forward from
  // the node itself.
  for (uint32_t n = 0; n < h.nodes; ++n) {
    uint32_t off = uint32_t(d.nodeHigh[n]) << 8 | d.nodeLow[n];
    if (d.nodeFlags[n] & kNodeHigh) off += 65535;
    if (d.nodeFlags[n] & kNodeIndirect) {
      if (off >= h.indirect) return false;
      off = d.indirectOffsets[off];
    }
    if (d.nodeFlags[n] & kNodeLeaf) {
      if (off >= h.tailSize) return false;
    } else if (uint64_t(n) + off >= h.nodes) {
      return false;
    }
  }
  for (uint16_t at : d.altOffsets)
    if (at >= d.alternatives.size()) return false;
  for (uint16_t at : d.ruleOffsets)
    if (at >= d.ruleText.size()) return false;
  for (uint16_t at : d.citationEndings)
    if (at != 0xFFFF && at >= d.endingText.size()) return false;
  // These offsets count from 1: zero is refused and the table size itself is allowed, unlike the
  // offsets above.
  for (uint16_t at : d.finalOffsets)
    if (at == 0 || at > d.finals.size()) return false;
  return true;
}

}  // namespace

// `out` is assigned only after every check has passed, so a failed load leaves the caller's
// earlier module in place. The vectors throw when memory runs out, and the catch turns that into
// 47.
int YvdTreLoad(const char*, const ModFile& file, size_t offset, std::unique_ptr<ModuleObject>& out) {
  std::unique_ptr<TreDictionary> d(new (std::nothrow) TreDictionary);
  if (!d) return 47;
  if (!file.data || offset >= file.size) return 58;
  ModReader r(file.data, file.size, offset);
  try {
    if (!readHeader(r, d->h) || !withinLimits(d->h)) return 9;
    if (!readArrays(r, *d) || !targetsFit(*d)) return 9;
  } catch (const std::bad_alloc&) {
    return 47;
  }
  out = std::move(d);
  return 73;
}

int YvdTreFree(std::unique_ptr<ModuleObject>& dict) {
  dict.reset();
  return 73;
}

// Sized by the limits, not by a dictionary, so one area suits any module that YvdTreLoad accepts:
// 257 vectors of 60 bytes, 15420 in all. As in loading, `area` changes only on success.
int YvdTreInitSession(std::unique_ptr<TreWorkArea>& area) {
  std::unique_ptr<TreWorkArea> a(new (std::nothrow) TreWorkArea);
  if (!a) return 47;
  try {
    a->states.assign(size_t(kMaxPath + 2) * kMaxAutomata, 0);
    for (auto& rec : a->recorded) rec.reserve(kRecordBytes);
  } catch (const std::bad_alloc&) {
    return 47;
  }
  area = std::move(a);
  return 73;
}

// Returns 73 for an already empty pointer too.
int YvdTreFreeSession(std::unique_ptr<TreWorkArea>& area) {
  area.reset();
  return 73;
}

}  // namespace yvd::tre
