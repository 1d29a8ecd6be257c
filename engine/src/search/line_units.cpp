// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#include "search/line_units.h"

#include <algorithm>
#include <array>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/kept_bounds.h"
#include "session/pageref.h"
#include "search/line_reader.h"
#include "search/search_sets.h"
#include "search/term_lists.h"

namespace vmkwam {

std::span<const LineUnit> LineUnits::recordLineUnits(uint32_t r) {
  countedRecord_ = 0, countedPage_.reset();
  if (const LineUnit* v = kept_.lineUnits(r)) return {v + 1, v->last};
  // Counted at the record's second reading.
  if (!kept_.noteRead(r) || kept_.lineUnitBytes() > kKeptLineUnitBytes) return {};
  std::vector<LineUnit>& lines = counted_;
  bool counted = false;
  // A record that cannot be read line by line is left to the look, which
  // reports what it finds as before.
  try {
    counted = countLineUnits(r, lines);
  } catch (const EngineError&) {
  }
  if (!counted) lines.clear(), countedPage_.reset();
  if (counted) countedRecord_ = r;
  const LineUnit* v = kept_.keepLineUnits(r, lines);
  return v ? std::span<const LineUnit>(v + 1, v->last) : std::span<const LineUnit>();
}

LineUnits::MarkedCodes LineUnits::markedCodes(const Book& b) {
  MarkedCodes m;
  m.start = uint32_t(b.header().t1) << 8;
  const uint32_t* ends = b.sentenceEnds();
  m.ends[0] = m.start + 2, m.ends[1] = ends[0], m.ends[2] = ends[1], m.ends[3] = ends[2];
  return m;
}

LineUnits::Leads LineUnits::leadsOf(const Book& b, const MarkedCodes& marked) {
  const LineCodes codes = b.lineCodes();
  Leads leads;
  for (uint32_t c = 0; c < 256; ++c) leads[c] = uint8_t(c < codes.t1 ? 1 | kMaybe : c < codes.t3 ? 2 : 3);
  auto mark = [&](uint32_t code) {
    const uint32_t lead = code >> (code > 0xFFFF ? 16 : 8);
    if (lead < 256 && lead >= codes.t1) leads[lead] |= kMaybe;
  };
  mark(marked.start);
  for (uint32_t e : marked.ends) mark(e);
  return leads;
}

uint8_t LineUnits::sentenceMarks(const Code& c) {
  if (c.width != 1) return marksOf(c.value);
  const uint8_t b = uint8_t(c.value);
  if (leads_[b] & kMaybe) {
    oneByteMarks_[b] = marksOf(b_.expandOneByte(b));
    // Its word looked at: a one-byte code that marks nothing is passed over.
    if (!oneByteMarks_[b]) leads_[b] &= uint8_t(~kMaybe);
  }
  return oneByteMarks_[b];
}

const uint8_t* LineUnits::countedLine(uint32_t r, uint16_t offset, size_t& length) const {
  if (r != countedRecord_ || !countedPage_) return nullptr;
  // The count read every line of the record whole: one of them, its length
  // within the record and its codes within the line.
  auto line = std::lower_bound(counted_.begin(), counted_.end(), offset,
                               [](const LineUnit& l, uint16_t o) { return l.offset < o; });
  if (line == counted_.end() || line->offset != offset) return nullptr;
  const uint8_t* p = countedPage_->p;
  uint32_t i = offset;
  const uint32_t n = prefixNumber(p, i, countedEnd_, kLinePastRecord);
  if (n == 0) return nullptr;
  length = i + n - offset;
  return p + offset;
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
  const uint8_t* p = countedPage_.emplace(at_, pos.page).p;
  const uint32_t used = be16(p + 2);
  if (used > kPageSize || pos.recordEnd > used) return false;
  countedEnd_ = pos.recordEnd;
  const LineCodes lineCodes = b_.lineCodes();
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t start = i;
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) return false;
    size_t n = 0;
    uint8_t type = kText;
    // A text line's sentence ends, each counted as the code after it is
    // met: 2 units before a word that does not start a sentence, 1 at the
    // line's end (none at its first word, cell 1). The line's first code
    // (cell 0) gives its type.
    uint32_t sentenceUnits = 0;
    bool ended = false;
    if (i < end) {
      const Code c = lineCodes.next(p, i, end);
      type = b_.classOf(c);
      ended = sentenceMarks(c) & kEndsSentence;
      n = 1;
    }
    for (; i < end; ++n) {
      const uint8_t lead = leads_[p[i]];
      if (!((lead & kMaybe) | ended)) {  // most words
        i += lead & kWidth;
        continue;
      }
      const uint8_t marks = sentenceMarks(lineCodes.next(p, i, end));
      if (ended && !(marks & kStartsSentence)) sentenceUnits += 2;
      ended = n != 1 && (marks & kEndsSentence);
    }
    // A code running past its line, or more than a line holds: no count.
    if (i > end) raise(kLinePastRecord);
    if (n > 254) return false;
    sentenceUnits += ended;
    LineUnit line;
    line.offset = uint16_t(start);
    switch (type) {
      case kControl: break;
      case kSI: f[0] += 3, line.kind = 0, line.last = uint32_t(f[0]); break;
      case kST:
      case kSH: f[1] += 3, f[2] += 2, line.kind = 1, line.last = uint32_t(f[1]); break;
      case kSR: f[2] += 3, line.kind = 2, line.last = uint32_t(f[2]); break;
      case kText:
        f[2] += 1 + sentenceUnits;
        line.kind = 2, line.last = uint32_t(f[2]);
        break;
      default: return false;  // a line that admits hits but takes no units
    }
    lines.push_back(line);
  }
  return f == next;
}

}  // namespace vmkwam
