// Reading a record's lines for a search (LineReader): word kinds, the
// quick look that passes over lines without a code of interest, a record's
// lines as cells, and the looks at a record's bytes that need no cells.
#include "search/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "session/bytes.h"
#include "session/errors.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
// The text page of the record the cursor stands at, which must hold the
// whole record (else kRecordPastPage).
struct RecordPage {
  Cursor::TextPage page;
  const uint8_t* p;
  explicit RecordPage(Cursor& c) : page(c, settled(c)), p(page.p) {
    const uint32_t used = be16(p + 2);
    if (used > kPageSize || c.position().recordEnd > used) raise(kRecordPastPage);
  }
  static uint32_t settled(Cursor& c) {
    c.settlePlace();
    return c.position().page;
  }
};
}  // namespace

uint8_t LineReader::kindOf(const Code& c, uint32_t code) {
  if (code < kinds_.size()) {
    if (const uint8_t known = kinds_.at(code)) return uint8_t(known - 1);
  } else if (const size_t chunk = code >> 8; chunk < wideKinds_.size() && wideKinds_[chunk]) {
    if (const uint8_t known = (*wideKinds_[chunk])[code & 0xFF]; known != 0xFF) return known;
  }
  CodeTable& t = b_.session().table();
  const std::u16string_view w = b_.wordOf(c);
  size_t i = !w.empty() && w[0] < 4 ? 1 : 0;
  uint8_t kind = 2;
  for (; i < w.size(); ++i) {
    if (t.charClass(w[i]) & 0x6) {
      kind = 1;
      break;
    }
    if (w[i] != u' ') kind = 0;
  }
  if (code < kinds_.size()) b_.learnLineKind(code, kind);
  else kept_.learnWideKind(code, kind);
  return kind;
}

uint8_t LineReader::codeKind(uint32_t code) {
  if (code == kLineTypeCell.code) return 0;
  b_.startLineKinds();
  if (code < kinds_.size() && kinds_.at(code)) return uint8_t(kinds_.at(code) - 1);
  return kindOf(Code{code, uint8_t(code > 0xFFFF ? 3 : 2)}, code);
}

void LineReader::toLineCells(const std::vector<Cell>& cells, std::vector<LineCell>& out) {
  out.clear();
  b_.startLineKinds();
  for (const Cell& c : cells) {
    if (out.empty()) {
      out.push_back(kLineTypeCell);
      continue;
    }
    uint32_t code = fullCode(b_, c.code);
    uint8_t kind = kindOf(c.code, code);
    out.push_back(LineCell{code, kind == 1, kind == 2, true});
  }
}

const LineReader::QuickLook& LineReader::quickLook(const SoughtCodes& sought) {
  const std::vector<uint8_t>& interesting = sought.prefixes();
  const std::unordered_map<uint32_t, bool>& wide = sought.wide();
  if (quick_.interesting == &interesting) return quick_;
  quick_.interesting = &interesting;
  quick_.usable = true;
  const uint32_t t1 = b_.header().t1;
  for (uint32_t c = 0; c < 256; ++c) {
    quick_.oneByte[c] = 0;
    if (c >= t1) continue;
    // Expanded as expandCode does, without its error: such a byte is left
    // to the exact look.
    if (c > b_.header().oneByteHigh || uint32_t(b_.header().oneByteTable) + 2 * c + 2 > kPageSize) {
      quick_.usable = false;
      continue;
    }
    const uint32_t code = fullCode(b_, Code{c, 1});
    quick_.oneByte[c] = code < 0x10000 && ((interesting[code / 8] >> (code % 8)) & 1);
  }
  for (uint32_t c = 0; c < 256; ++c) {
    const uint8_t* lead = interesting.data() + c * 32;  // the codes c << 8 up to c << 8 | 0xFF
    quick_.maybe[c] = quick_.oneByte[c] || std::any_of(lead, lead + 32, [](uint8_t b) { return b != 0; });
  }
  quick_.fewBytes = 0;
  uint32_t many = 0;
  for (uint32_t c = 0; c < 256; ++c)
    if (quick_.maybe[c] && many++ < quick_.byteWords.size())
      quick_.byteWords[many - 1] = 0x0101010101010101ull * c;
  if (many <= quick_.byteWords.size()) quick_.fewBytes = uint8_t(many);
  // The codes themselves, when few: every two-byte value of interest as a
  // byte pair, whatever its lead, and the one-byte codes of interest.
  quick_.pairs = quick_.singles = 0;
  bool few = quick_.usable;
  const bool threeByte = b_.format() == 3 && b_.header().threeByteWords;
  for (uint32_t c = 0; c < 256 && few; ++c)
    if (quick_.oneByte[c]) {
      if (quick_.singles == QuickLook::kScanCodes) few = false;
      else quick_.single[quick_.singles++] = uint8_t(c);
    }
  for (uint32_t i = 0; i < 0x10000 / 64 && few; ++i) {
    uint64_t w;
    std::memcpy(&w, interesting.data() + i * 8, 8);
    for (; w && few; w &= w - 1) {
      // Bit b of byte k stands for code 8k + b: a little-endian word keeps that order.
      const uint32_t code = i * 64 + uint32_t(std::countr_zero(w));
      auto add = [&](uint8_t third, uint8_t any) {
        if (quick_.pairs == QuickLook::kScanCodes) return void(few = false);
        const uint8_t k = quick_.pairs++;
        quick_.pairHigh[k] = uint8_t(code >> 8), quick_.pairLow[k] = uint8_t(code);
        quick_.pairThird[k] = third, quick_.pairAny[k] = any;
      };
      // A lead of three-byte codes starts no two-byte code: such a pair
      // stands for the three-byte codes of interest it begins.
      if (threeByte && (code >> 8) >= b_.header().t3) {
        for (const auto& c : wide)
          if (c.first >> 8 == code) add(uint8_t(c.first), 0);
      } else {
        add(0, 0xFF);
      }
    }
  }
  if (!few || (!quick_.pairs && !quick_.singles)) quick_.pairs = quick_.singles = 0;
  quick_.thirds = false;
  for (size_t k = 0; k < quick_.pairs; ++k) {
    quick_.thirds |= !quick_.pairAny[k];
    quick_.highLanes[k].fill(quick_.pairHigh[k]), quick_.lowLanes[k].fill(quick_.pairLow[k]);
    quick_.thirdLanes[k].fill(quick_.pairThird[k]), quick_.anyLanes[k].fill(quick_.pairAny[k]);
  }
  for (size_t k = 0; k < quick_.singles; ++k) quick_.singleLanes[k].fill(quick_.single[k]);
  return quick_;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// The look of firstMaybeOf over thirty-two offsets at a time, each byte
// broadcast once for the call; what is left of the range is handed back
// (the offset it reached), for the look of sixteen at a time.
template <bool thirds>
__attribute__((target("avx2"))) uint32_t firstMaybeWide(const std::array<uint8_t, 8>& high,
                                                        const std::array<uint8_t, 8>& low,
                                                        const std::array<uint8_t, 8>& third,
                                                        const std::array<uint8_t, 8>& any, uint8_t pairs,
                                                        const std::array<uint8_t, 8>& single, uint8_t singles,
                                                        const uint8_t* p, uint32_t from, uint32_t end, bool& found) {
  __m256i h[8], l[8], t[8], a[8], s[8];
  for (uint8_t k = 0; k < pairs; ++k) {
    h[k] = _mm256_set1_epi8(char(high[k])), l[k] = _mm256_set1_epi8(char(low[k]));
    t[k] = _mm256_set1_epi8(char(third[k])), a[k] = _mm256_set1_epi8(char(any[k]));
  }
  for (uint8_t k = 0; k < singles; ++k) s[k] = _mm256_set1_epi8(char(single[k]));
  uint32_t j = from;
  // A pair's second byte (and third) may lie one (two) past the offsets,
  // which stays on the page; offsets from `end` on are read but not taken.
  for (; j < end && j + (thirds ? 34 : 33) <= kPageSize; j += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 1));
    __m256i v2 = v1;
    if constexpr (thirds) v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 2));
    __m256i m = _mm256_setzero_si256();
    for (uint8_t k = 0; k < pairs; ++k) {
      __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(v0, h[k]), _mm256_cmpeq_epi8(v1, l[k]));
      if constexpr (thirds) both = _mm256_and_si256(both, _mm256_or_si256(_mm256_cmpeq_epi8(v2, t[k]), a[k]));
      m = _mm256_or_si256(m, both);
    }
    for (uint8_t k = 0; k < singles; ++k) m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v0, s[k]));
    uint32_t bits = uint32_t(_mm256_movemask_epi8(m));
    if (end - j < 32) bits &= (uint32_t(1) << (end - j)) - 1;
    if (bits) {
      found = true;
      return j + uint32_t(std::countr_zero(bits));
    }
  }
  return std::min(j, end);
}
}  // namespace
#endif

uint32_t LineReader::firstMaybe(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && end > from) {
    bool found = false;
    const uint32_t j = q.thirds ? firstMaybeWide<true>(q.pairHigh, q.pairLow, q.pairThird, q.pairAny, q.pairs,
                                                       q.single, q.singles, p, from, end, found)
                                : firstMaybeWide<false>(q.pairHigh, q.pairLow, q.pairThird, q.pairAny, q.pairs,
                                                        q.single, q.singles, p, from, end, found);
    if (found || j == end) return j;
    from = j;
  }
#endif
  return q.thirds ? firstMaybeOf<true>(q, p, from, end) : firstMaybeOf<false>(q, p, from, end);
}

template <bool thirds>
uint32_t LineReader::firstMaybeOf(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end) {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  uint32_t j = from;
  // Sixteen offsets at a time; a pair's second byte (and third) may lie one
  // (two) past them, which stays on the page.
  for (; j + 16 <= end && j + (thirds ? 18 : 17) <= kPageSize; j += 16) {
    Bytes v0, v1, v2, m{}, a, b, c, any;
    std::memcpy(&v0, p + j, 16);
    std::memcpy(&v1, p + j + 1, 16);
    if constexpr (thirds) std::memcpy(&v2, p + j + 2, 16);
    for (uint8_t k = 0; k < q.pairs; ++k) {
      std::memcpy(&a, q.highLanes[k].data(), 16);
      std::memcpy(&b, q.lowLanes[k].data(), 16);
      if constexpr (thirds) {
        std::memcpy(&c, q.thirdLanes[k].data(), 16);
        std::memcpy(&any, q.anyLanes[k].data(), 16);
        m |= Bytes((v0 == a) & (v1 == b) & (Bytes(v2 == c) | any));
      } else {
        m |= Bytes((v0 == a) & (v1 == b));
      }
    }
    for (uint8_t k = 0; k < q.singles; ++k) {
      std::memcpy(&a, q.singleLanes[k].data(), 16);
      m |= Bytes(v0 == a);
    }
    uint64_t lo, hi;
    std::memcpy(&lo, &m, 8);
    std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&m) + 8, 8);
    if (lo) return j + uint32_t(std::countr_zero(lo)) / 8;
    if (hi) return j + 8 + uint32_t(std::countr_zero(hi)) / 8;
  }
  for (; j < end; ++j) {
    if (q.oneByte[p[j]]) return j;
    if (j + 2 >= kPageSize) return j;  // no second or third byte to compare: it may start one
    for (uint8_t k = 0; k < q.pairs; ++k)
      if (p[j] == q.pairHigh[k] && p[j + 1] == q.pairLow[k] && (q.pairAny[k] || p[j + 2] == q.pairThird[k]))
        return j;
  }
  return end;
}

// What recordLines looks at a record's lines with: the sought codes, the
// book's code widths and, made once per call, which one-byte codes are of
// interest and how many bytes a code takes by its first byte.
struct LineReader::LineLook {
  const SoughtCodes& sought;
  const std::vector<uint8_t>& interesting;  // two-byte codes of interest, as bits
  const std::vector<uint8_t>& looked;       // the quick look's byte pairs, as bits
  const bool everyCode;
  const LineCodes codes;
  const uint8_t t1;
  // Leads of three-byte codes (none: no byte reaches the bound).
  const uint32_t t3;
  // Three-byte codes of interest are seen by their first two bytes, which
  // start no two-byte code: such a pair only sends its line to the exact look.
  const QuickLook* quick = nullptr;
  // Whether each one-byte code is of interest (2: not looked at yet).
  // Bytes from the book's first two-byte lead on start no one-byte code.
  uint8_t oneByteWanted[256];
  // The bytes a code takes by its first byte (below t3).
  uint8_t step[256];
  bool previousWanted = false;  // the line before holds a code of interest

  LineLook(LineReader& reader, const SoughtCodes& s)
      : sought(s), interesting(s.bits()), looked(s.prefixes()), everyCode(s.every()), codes(reader.b_.lineCodes()),
        t1(uint8_t(codes.t1)), t3(codes.t3) {
    std::fill(std::begin(oneByteWanted), std::end(oneByteWanted), uint8_t(2));
    std::fill(std::begin(oneByteWanted) + t1, std::end(oneByteWanted), uint8_t(0));
    if (const QuickLook& q = reader.quickLook(s); q.usable) quick = &q;
    std::fill(std::begin(step), std::end(step), uint8_t(2));
    std::fill(std::begin(step), std::begin(step) + t1, uint8_t(1));
  }
  bool scans() const { return quick && (quick->pairs || quick->singles); }
};

[[gnu::always_inline]] inline bool LineReader::bytesMayHold(const QuickLook& quick, const uint8_t* p, uint32_t at,
                                                            uint32_t end, const std::vector<uint8_t>& looked) {
  uint32_t any = quick.oneByte[p[end - 1]];
  uint32_t j = at;
  if (quick.fewBytes) {
    // Eight bytes at a time against each byte that may start a code
    // of interest: a zero byte of w ^ that byte is a match.
    for (uint64_t w; j + 8 < end && !any; j += 8) {
      std::memcpy(&w, p + j, 8);
      for (uint8_t k = 0; k < quick.fewBytes; ++k) {
        const uint64_t x = w ^ quick.byteWords[k];
        any |= ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
      }
    }
  }
  for (; j + 1 < end; ++j) any |= quick.maybe[p[j]];
  if (!any) return false;
  any = quick.oneByte[p[end - 1]];
  for (uint32_t j = at; j + 1 < end; ++j) {
    const uint32_t code = uint32_t(p[j]) << 8 | p[j + 1];
    any |= quick.oneByte[p[j]] | ((looked[code / 8] >> (code % 8)) & 1);
  }
  return any != 0;
}

[[gnu::always_inline]] inline void LineReader::passLinesBefore(const LineLook& look, const uint8_t* p, uint32_t& i,
                                                               uint32_t recordEnd, uint32_t maybeAt, RecordLines& out) {
  // The lines passed go into `out` together after the loop.
  size_t passed = 0;
  while (maybeAt > i && !look.previousWanted && i < recordEnd) {
    uint32_t at = i;
    const uint32_t len = prefixNumber(p, at, recordEnd, kLinePastRecord);
    const uint32_t end = at + len;
    if (end > recordEnd) raise(kLinePastRecord);
    if (maybeAt < end || len > 253) break;
    if (at < end) look.codes.next(p, at, end);
    ++passed;
    i = end;
  }
  if (passed) {
    out.starts.resize(out.starts.size() + passed, out.cells.size());
    out.types.resize(out.types.size() + passed, uint8_t(kText));
  }
}

[[gnu::always_inline]] inline bool LineReader::exactLook(LineLook& look, const uint8_t* p, uint32_t at, uint32_t end,
                                                         size_t count) {
  bool holds = false;
  while (!holds && at < end) {
    if (count++ >= 254) raise(kTooManyWords);
    const uint8_t b0 = p[at];
    if (b0 >= look.t3) {
      holds = look.sought.holds(look.codes.next(p, at, end).value);
    } else if (at + 1 < end) {
      // Both forms are read and the byte's step picks one: which one a
      // byte starts cannot be foreseen, and a missed guess costs more
      // than the read.
      uint8_t& w = look.oneByteWanted[b0];
      if (__builtin_expect(w == 2, 0)) w = look.sought.holds(fullCode(b_, Code{b0, 1}));
      const uint32_t code = uint32_t(b0) << 8 | p[at + 1];
      holds = w | ((look.step[b0] >> 1) & (look.interesting[code / 8] >> (code % 8)));
      at += look.step[b0];
    } else if (b0 < look.t1) {
      uint8_t& w = look.oneByteWanted[b0];
      if (w == 2) w = look.sought.holds(fullCode(b_, Code{b0, 1}));
      holds = w;
      ++at;
    } else {
      raise(kLinePastRecord);  // a two-byte code cut off by the line's end
    }
  }
  return holds;
}

bool LineReader::readLines(LineLook& look, const uint8_t* p, int k, uint32_t first, RecordLines& out) {
  const Position& pos = at_.position();
  uint32_t maybeAt = 0;  // where a code of interest may start next (0: not looked for)
  for (uint32_t i = first; i < pos.recordEnd;) {
    // Lines wholly before the place the quick look found next pass over
    // as the look below passes them (their first code read, no cells),
    // in a loop of their own.
    if (k == 0) passLinesBefore(look, p, i, pos.recordEnd, maybeAt, out);
    if (i >= pos.recordEnd) break;
    uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    uint32_t end = i + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    out.starts.push_back(out.cells.size());
    uint8_t type = kText;
    // A first look for a code of interest, stopping at the first; the
    // line's type from its first code.
    bool holds = false;
    size_t count = 0;
    uint32_t at = i;
    if (at < end) {
      const Code c = look.codes.next(p, at, end);
      // A line wholly before the place the quick look found next holds
      // no code of interest, and the type of a line passed over is never
      // asked (a line after a line of interest is not passed over).
      if (!(maybeAt >= end && !look.previousWanted && k == 0 && end - i <= 253)) {
        type = b_.classOf(c);
        holds = look.everyCode || look.sought.holds(fullCode(b_, c));
      }
      count = 1;
    }
    const QuickLook* quick = look.quick;
    // The quick look over a line too short for too many words: a line
    // it finds nothing in holds no code of interest. Where the codes of
    // interest are few, one look over the rest of the record passes over
    // every line before the first place one of them may start.
    if (!holds && at < end && quick && end - at <= 253 && look.scans()) {
      // The line after a line of interest is read whole and the look
      // stops after it: the rest of the record is not looked over yet.
      if (maybeAt < at) maybeAt = firstMaybe(*quick, p, at, look.previousWanted ? end : pos.recordEnd);
      if (maybeAt >= end) at = end;
    }
    // A place the look found in the line is read exactly below: the
    // byte look would only find it again.
    const bool placeFound = maybeAt >= at && maybeAt < end && look.scans();
    if (!holds && at < end && quick && end - at <= 253 && !placeFound && !bytesMayHold(*quick, p, at, end, look.looked))
      at = end;
    if (!holds) holds = exactLook(look, p, at, end, count);
    // A sequence may go on from a line of interest onto the next line.
    const bool wanted = holds || look.previousWanted || k == 1;
    look.previousWanted = holds;
    if (wanted) {
      count = 0;
      for (uint32_t at = i; at < end;) {
        if (count++ >= 254) raise(kTooManyWords);
        LineCell& cell = out.cells.emplace_back();
        cell.code = fullCode(b_, look.codes.next(p, at, end)), cell.significant = false, cell.glue = false, cell.known = false;
      }
    }
    i = end;
    out.types.push_back(type);
    if (k == 1) break;  // only the first line of the next record
    if (wanted && !holds && i < pos.recordEnd) {
      // The line after a line of interest: the lines so far can be
      // judged before the rest of the record is looked at.
      out.resumeAt = i;
      out.partial = true;
      out.starts.push_back(out.cells.size());
      return true;
    }
  }
  return false;
}

// The lines of record r (and after them the first line of the next record
// of the topic) as line cells, read straight from the text page.
size_t LineReader::recordLines(uint32_t r, int topic, RecordLines& out, const SoughtCodes& sought, bool resume,
                               uint32_t from) {
  if (resume) {
    out.starts.pop_back();  // the end of the lines so far
  } else {
    out.cells.clear(), out.starts.clear(), out.types.clear();
    out.cells.reserve(2048);
  }
  b_.startLineKinds();
  at_.setTopic(topic);
  const Position& pos = at_.position();
  size_t own = 0;
  LineLook look(*this, sought);
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !at_.nextRecord()) break;
    if (k == 0 && !resume) at_.positionAtRecord(r);
    const RecordPage page(at_);
    uint32_t first = pos.nextLine;
    if (k == 0 && resume) first = out.resumeAt;
    else if (k == 0 && from > first && from < pos.recordEnd) first = from;
    if (readLines(look, page.p, k, first, out)) return out.types.size();
    if (k == 0) own = out.types.size();
  }
  out.partial = false;
  out.starts.push_back(out.cells.size());
  return own;
}

uint32_t LineReader::firstLineHolding(uint32_t r, int topic, const SoughtCodes& codes, uint32_t upTo) {
  at_.setTopic(topic);
  at_.positionAtRecord(r);
  const Position& pos = at_.position();
  const RecordPage page(at_);
  const uint8_t* p = page.p;
  if (upTo <= pos.nextLine || upTo >= pos.recordEnd) return pos.nextLine;
  LineLook look(*this, codes);
  // Where the quick look finds that a code may start next: the lines wholly
  // before it hold none.
  uint32_t maybeAt = pos.nextLine;
  for (uint32_t i = pos.nextLine; i < upTo;) {
    uint32_t at = i;
    const uint32_t len = prefixNumber(p, at, pos.recordEnd, kLinePastRecord);
    const uint32_t end = at + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    if (look.scans() && maybeAt < at && (maybeAt = firstMaybe(*look.quick, p, at, upTo)) >= upTo) return upTo;
    if ((!look.scans() || maybeAt < end) && exactLook(look, p, at, end, 0)) return i;
    i = end;
  }
  return upTo;
}

void LineReader::firstLinesOfKinds(uint32_t r, const SoughtCodes& codes, uint8_t kinds, std::array<uint32_t, 3>& first,
                                   std::vector<uint8_t>& line) {
  first = {};
  line.clear();
  at_.positionAtRecord(r);
  const Position& pos = at_.position();
  const RecordPage page(at_);
  const uint8_t* p = page.p;
  LineLook look(*this, codes);
  uint32_t maybeAt = pos.nextLine;
  for (uint32_t i = pos.nextLine; i < pos.recordEnd && kinds;) {
    uint32_t at = i;
    const uint32_t len = prefixNumber(p, at, pos.recordEnd, kLinePastRecord);
    const uint32_t end = at + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    if (look.scans() && maybeAt < at && (maybeAt = firstMaybe(*look.quick, p, at, pos.recordEnd)) >= pos.recordEnd) return;
    if ((!look.scans() || maybeAt < end) && exactLook(look, p, at, end, 0)) {
      const uint8_t type = b_.classOf(look.codes.next(p, at, end));
      const int kind = type == kSI ? 0 : type == kST || type == kSH ? 1 : type == kText || type == kSR ? 2 : -1;
      if (kind >= 0 && (kinds >> kind) & 1) {
        if (line.empty()) line.assign(p + i, p + end);
        first[size_t(kind)] = i, kinds &= uint8_t(~(1 << kind));
      }
    }
    i = end;
  }
}

// The groups (bits of `wanted`) whose codes record r holds on an admitted
// line after the line's first cell, read straight from the text page. Stops
// once every group of `enough` is found (0: at the first group found).
uint64_t LineReader::recordWords(uint32_t r, const std::unordered_map<uint32_t, uint64_t>& groupsOf,
                                 const SoughtCodes& sought, uint64_t wanted, uint64_t enough) {
  at_.positionAtRecord(r);
  const Position& pos = at_.position();
  const RecordPage page(at_);
  const uint8_t* p = page.p;
  const LineCodes codes = b_.lineCodes();
  uint64_t found = 0;
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    bool first = true;
    for (uint32_t cells = 0; i < end; first = false) {
      if (++cells > 254) raise(kTooManyWords);
      const Code c = codes.next(p, i, end);
      if (first) {
        if (!admitted(b_.classOf(c))) i = end;  // a line that cannot hold hits
        continue;
      }
      const uint32_t code = fullCode(b_, c);
      if (code < 0x10000 && !sought.twoByte(code)) continue;
      auto it = groupsOf.find(code);
      if (it == groupsOf.end()) continue;
      found |= it->second & wanted;
      if (enough ? (found & enough) == enough : found != 0) return found;
    }
  }
  return found;
}

void LineReader::plainLeads(const SoughtCodes& sought, std::array<uint8_t, 256>& leads) {
  const Header& h = b_.header();
  for (uint32_t c = 0; c < 256; ++c) {
    leads[c] = kLeadDecode;
    if (c >= h.t1 || c > h.oneByteHigh || uint32_t(h.oneByteTable) + 2 * c + 2 > kPageSize) continue;
    const Code one{c, 1};
    if (!admitted(b_.classOf(one))) {
      leads[c] = kLeadNotPlain;
      continue;
    }
    const uint32_t code = fullCode(b_, one);
    leads[c] = code < 0x10000 && sought.twoByte(code) ? kLeadNotPlain : kLeadPlain;
  }
}

bool LineReader::plainRecord(uint32_t r, const SoughtCodes& sought, const std::array<uint8_t, 256>& leads) {
  at_.positionAtRecord(r);
  const Position& pos = at_.position();
  const RecordPage page(at_);
  const uint8_t* p = page.p;
  const LineCodes lineCodes = b_.lineCodes();
  // Only the first code of each line is read: the lengths lead from line to
  // line. Most lines start as the line before did, which passed already.
  Code passed{UINT32_MAX, 0};
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    if (len == 0) continue;
    // Most lines start with a one-byte code: its byte tells.
    if (const uint8_t lead = leads[p[i]]; lead != kLeadDecode) {
      if (lead == kLeadNotPlain) return false;
      i = end;
      continue;
    }
    uint32_t at = i;
    const Code c = lineCodes.next(p, at, end);
    i = end;
    if (c.value == passed.value && c.width == passed.width) continue;
    if (!admitted(b_.classOf(c))) return false;
    const uint32_t code = fullCode(b_, c);
    if (sought.holds(code)) return false;
    passed = c;
  }
  return true;
}

}  // namespace vmkwam
