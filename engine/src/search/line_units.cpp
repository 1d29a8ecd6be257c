// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#include "search/line_units.h"

#include <array>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/kept_bounds.h"
#include "session/pageref.h"
#include "search/line_reader.h"
#include "search/search_sets.h"
#include "search/term_lists.h"

namespace vmkwam {

const LineUnit* Book::keepLineUnits(uint32_t r, const std::vector<LineUnit>& lines) {
  ListCache& kept = *lists_;
  if (r > h_.records) return nullptr;
  std::vector<LineUnit>& pool = kept.lineUnitPool_;
  // The index by record is made with the first record kept; the array grows
  // as a vector does, by its whole capacity counted.
  const size_t indexBytes = kept.lineUnitAt_.empty() ? (size_t(h_.records) + 1) * sizeof(uint32_t) : 0;
  const size_t need = pool.size() + lines.size() + 1;
  // Doubling stops short of the bound, so that the bound is used whole.
  const size_t most = (kKeptLineUnitBytes - std::min(kKeptLineUnitBytes, kept.lineUnitBytes_)) / sizeof(LineUnit) +
                      pool.capacity();
  const size_t capacity =
      need > pool.capacity() ? std::max(need, std::min(2 * pool.capacity(), most)) : pool.capacity();
  const size_t growth = (capacity - pool.capacity()) * sizeof(LineUnit);
  if (need > UINT32_MAX || kept.lineUnitBytes_ + growth > kKeptLineUnitBytes || !kept.roomFor(indexBytes + growth))
    return nullptr;
  if (indexBytes) kept.lineUnitAt_.assign(size_t(h_.records) + 1, 0);
  pool.reserve(capacity);
  LineUnit count;
  count.last = uint32_t(lines.size());
  pool.push_back(count);
  pool.insert(pool.end(), lines.begin(), lines.end());
  kept.lineUnitAt_[r] = uint32_t(need - lines.size());
  kept.lineUnitBytes_ += growth, kept.bytes_ += indexBytes + growth;
  return &pool[need - lines.size() - 1];
}

RunStarts* Book::keepRunStarts(const GroupRuns* g, size_t runs) {
  ListCache& kept = *lists_;
  auto it = kept.runStarts_.find(g);
  if (it != kept.runStarts_.end()) return &it->second;
  // A map entry's own cost counted roughly, as for a decoded group.
  const size_t bytes = runs * sizeof(RunStart) + ListCache::kDecodedGroupBytes;
  if (runs == 0 || kept.lineUnitBytes_ + bytes > kKeptLineUnitBytes || !kept.roomFor(bytes)) return nullptr;
  RunStarts& starts = kept.runStarts_[g];
  starts.starts.resize(runs);
  kept.lineUnitBytes_ += bytes, kept.bytes_ += bytes;
  return &starts;
}

bool Book::keepRunLine(RunStarts& kept, RunStart& s, const uint8_t* line, size_t n) {
  ListCache& lists = *lists_;
  std::vector<uint8_t>& lines = kept.lines;
  if (n == 0 || n > UINT16_MAX || lines.size() + n > UINT32_MAX) return false;
  // The bytes grow as a vector does, by their whole capacity counted;
  // doubling stops short of the bound, so that the bound is used whole.
  const size_t need = lines.size() + n, room = kKeptLineUnitBytes - std::min(kKeptLineUnitBytes, lists.lineUnitBytes_);
  const size_t capacity =
      need > lines.capacity() ? std::max(need, std::min(2 * lines.capacity(), lines.capacity() + room)) : lines.capacity();
  const size_t growth = capacity - lines.capacity();
  if (growth && (growth > room || !lists.roomFor(growth))) return false;
  lines.reserve(capacity);
  s.lineAt = uint32_t(lines.size()), s.lineLength = uint16_t(n);
  lines.insert(lines.end(), line, line + n);
  lists.lineUnitBytes_ += growth, lists.bytes_ += growth;
  return true;
}

bool LineUnits::noteRead(uint32_t r) {
  const ListCache& kept = b_.keptLists();
  if (kept.recordsRead().empty()) {
    const size_t bytes = size_t(b_.recordCount()) / 8 + 1;
    if (!kept.roomFor(bytes)) return false;
    b_.startRecordsRead(bytes);
  }
  if (r / 8 >= kept.recordsRead().size()) return false;
  b_.noteRecordRead(r);
  return true;
}

std::span<const LineUnit> LineUnits::recordLineUnits(uint32_t r) {
  const ListCache& kept = b_.keptLists();
  if (const LineUnit* v = kept.lineUnits(r)) return {v + 1, v->last};
  if (kept.recordsRead().empty()) {
    const size_t bytes = size_t(b_.recordCount()) / 8 + 1;
    if (!kept.roomFor(bytes)) return {};
    b_.startRecordsRead(bytes);
  }
  if (r / 8 >= kept.recordsRead().size()) return {};
  if (!bit(kept.recordsRead(), r)) {
    b_.noteRecordRead(r);
    return {};
  }
  if (kept.lineUnitBytes() > kKeptLineUnitBytes) return {};
  std::vector<LineUnit>& lines = counted_;
  bool counted = false;
  // A record that cannot be read line by line is left to the look, which
  // reports what it finds as before.
  try {
    counted = countLineUnits(r, lines);
  } catch (const EngineError&) {
  }
  if (!counted) lines.clear();
  const LineUnit* v = b_.keepLineUnits(r, lines);
  return v ? std::span<const LineUnit>(v + 1, v->last) : std::span<const LineUnit>();
}

// As the book writer numbers them: an "SI" line adds 3 "SI" units, an "ST" or
// "SH" line 3 "ST" units and 2 text units, an "SR" line 3 text units, a
// text line one text unit and then its sentence units; the words take the
// last unit counted before them.
bool LineUnits::countLineUnits(uint32_t r, std::vector<LineUnit>& lines) {
  lines.clear();
  if (r == 0 || r >= b_.recordCount()) return false;  // the next record's entry ends the count
  std::array<int64_t, 3> f{}, next{};
  constexpr uint8_t kKinds[3] = {kSI, kST, kText};
  for (size_t k = 0; k < 3; ++k) {
    f[k] = b_.firstUnitOf(r, kKinds[k]), next[k] = b_.firstUnitOf(r + 1, kKinds[k]);
    if (f[k] < 0 || next[k] < f[k]) return false;
  }
  at_.positionAtRecord(r);
  const Position& pos = at_.position();
  PageRef ref = b_.pageRef(pos.page, kTextPage);
  const uint8_t* p = ref.data();
  const uint32_t used = be16(p + 2);
  if (used > kPageSize || pos.recordEnd > used) return false;
  std::array<uint32_t, 256> codes;
  const LineCodes lineCodes = b_.lineCodes();
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t start = i;
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) return false;
    size_t n = 0;
    uint8_t type = kText;
    for (; i < end; ++n) {
      if (n == 254) return false;
      const Code c = lineCodes.next(p, i, end);
      if (n == 0) type = b_.classOf(c);
      codes[n] = fullCode(b_, c);
    }
    LineUnit line;
    line.offset = uint16_t(start);
    switch (type) {
      case kControl: break;
      case kSI: f[0] += 3, line.kind = 0, line.last = uint32_t(f[0]); break;
      case kST:
      case kSH: f[1] += 3, f[2] += 2, line.kind = 1, line.last = uint32_t(f[1]); break;
      case kSR: f[2] += 3, line.kind = 2, line.last = uint32_t(f[2]); break;
      case kText:
        ++f[2];
        for (size_t c = 0; c < n; ++c) f[2] += unitsAfter(codes.data(), n, c);
        line.kind = 2, line.last = uint32_t(f[2]);
        break;
      default: return false;  // a line that admits hits but takes no units
    }
    lines.push_back(line);
  }
  return f == next;
}

}  // namespace vmkwam
