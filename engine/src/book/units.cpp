// Format-3 units: the unit ranges of the header, the unit table (per record
// the units after which its "ST", "SI" and text units begin), and the
// identifier walks that go through them.
#include <algorithm>
#include <array>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <memory>
#include <optional>

#include "book/book.h"
#include "book/cursor.h"
#include "session/bytes.h"
#include "session/errors.h"
#include "session/fresh_pages.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
// Column of the unit table for a kind: "ST", "SI", text.
int columnOf(uint8_t kind) { return kind == kST ? 0 : kind == kSI ? 1 : kind == kText ? 2 : -1; }

// Each column's units: "ST" (u2, u3], "SI" (u1, u2], text (u3, u4].
std::array<std::pair<uint32_t, uint32_t>, 3> columnRanges(const Book::UnitRanges& u) {
  return {{{u.u2, u.u3}, {u.u1, u.u2}, {u.u3, u.u4}}};
}
}  // namespace

void Book::loadUnits() {
  if (unitsLoaded_) return;
  const UnitRanges units{hdr16(boo::header::kUnitU1), hdr16(boo::header::kUnitU2), hdr32(boo::header::kUnitU3),
                         hdr32(boo::header::kUnitU4)};
  // Nothing is kept until the whole chain is read: a page that cannot be
  // read fails this look-up and every later one alike, never leaving a
  // table cut short to answer them.
  auto table = std::make_shared<UnitTable>();
  uint32_t page = hdr16(boo::header::kUnitTable);
  // The chain is walked to its end, and its pages mostly follow one
  // another: those a table of the book's records fills are mapped with one
  // call instead of a fault at every few of them.
  if (format_ == 3) mapAhead(page, (uint32_t(h_.records) + UnitTable::kRowsPerPage) / UnitTable::kRowsPerPage);
  // Its list of pages is made at its size rather than grown page by page.
  if (format_ == 3) table->expectRows(size_t(h_.records) + 1);
  const std::shared_ptr<const FileMapping> copied;  // rows read into the pool are copied
  // A chain that loops back is refused after as many hops as the file has pages.
  for (uint32_t hops = 0; page && format_ == 3; ++hops) {
    if (hops > file_.pageCount) raise(kNumberTable);
    // A page read from the mapping stays there; one in the pool is copied.
    // A mapped page not in the pool is taken as the pool would hand it out.
    const uint8_t* p = page <= file_.pageCount && !file_.slotOf(page) ? file_.mapped(page) : nullptr;
    std::optional<PageRef> ref;
    if (!p) ref.emplace(s_, file_, page, kTextPage), p = ref->data();
    const uint32_t count = be16(p);
    if (count > UnitTable::kRowsPerPage) raise(kNumberTable);
    const bool mapped = file_.mapping && p == file_.mapped(page);
    table->addRows(p + UnitTable::kHeadBytes, count, mapped ? file_.mapping : copied);
    page = be16(p + 2);
  }
  // A row for each record: records without one would be given units of
  // their neighbours, and answer by what was looked up before. Rows past
  // the records are never the answer.
  if (format_ == 3 && table->size() < h_.records) raise(kNumberTable);
  const auto ranges = columnRanges(units);
  auto index = std::make_shared<UnitIndex>();
  for (size_t col = 0; col < 3; ++col) {
    const auto [lo, hi] = ranges[col];
    // A column's order is checked where a look-up first relies on it: a
    // first search reads a few rows, and a pass over all of them would cost
    // most of its time.
    if (hi > lo && !table->empty()) (*index)[col].order = UnitColumnIndex::kUnknown;
  }
  units_ = units;
  unitTable_ = std::move(table);
  unitIndex_ = std::move(index);
  unitsLoaded_ = true;
}

namespace {
uint32_t columnsGoingDownPlain(const uint8_t* rows, size_t n, std::array<uint32_t, 3>& last) {
  uint32_t down = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t col = 0; col < 3; ++col) {
      const uint32_t v = be32(rows + 16 * i + 4 * col);
      down |= uint32_t(v < last[col]) << col;
      last[col] = v;
    }
  return down;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four rows at a time against the four before them, each row's three
// big-endian starts byte-swapped together: a row is 16 bytes, a column a
// 32-bit lane.
__attribute__((target("avx2"))) uint32_t columnsGoingDownWide(const uint8_t* rows, size_t n,
                                                              std::array<uint32_t, 3>& last) {
  if (n < 9) return columnsGoingDownPlain(rows, n, last);
  uint32_t down = columnsGoingDownPlain(rows, 1, last);
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                        11, 10, 9, 8, 15, 14, 13, 12);
#define LL_ROWS_AT(i) _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + 16 * (i))), swap)
  __m256i keep = _mm256_set1_epi32(-1);  // lanes whose rows never went down
  size_t i = 1;
  for (; i + 4 <= n; i += 4) {
    const __m256i a = LL_ROWS_AT(i), b = LL_ROWS_AT(i + 2), pa = LL_ROWS_AT(i - 1), pb = LL_ROWS_AT(i + 1);
    keep = _mm256_and_si256(keep, _mm256_cmpeq_epi32(_mm256_max_epu32(pa, a), a));
    keep = _mm256_and_si256(keep, _mm256_cmpeq_epi32(_mm256_max_epu32(pb, b), b));
  }
#undef LL_ROWS_AT
  const uint32_t kept = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
  down |= ~(kept & (kept >> 4)) & 7;
  for (size_t col = 0; col < 3; ++col) last[col] = be32(rows + 16 * (i - 1) + 4 * col);
  return down | columnsGoingDownPlain(rows + 16 * i, n - i, last);
}

#endif
}  // namespace

uint32_t UnitTable::columnsGoingDown(const uint8_t* rows, size_t n, std::array<uint32_t, 3>& last) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return columnsGoingDownWide(rows, n, last);
#endif
  return columnsGoingDownPlain(rows, n, last);
}

bool Book::unitColumnAscends(size_t col) const {
  if (!unitIndex_) return false;
  const UnitColumnIndex& ci = (*unitIndex_)[col];
  if (ci.order == UnitColumnIndex::kUnknown) {
    // A damaged table that does not: every look-up searches the whole
    // column. One pass finds every column's order.
    std::array<uint32_t, 3> last{};
    uint32_t down = 0;
    unitTable_->forEachRun([&](const uint8_t* rows, size_t n) { down |= UnitTable::columnsGoingDown(rows, n, last); });
    for (size_t c = 0; c < 3; ++c) {
      const UnitColumnIndex& other = (*unitIndex_)[c];
      if (other.order == UnitColumnIndex::kUnknown)
        other.order = (down >> c) & 1 ? UnitColumnIndex::kNotAscending : UnitColumnIndex::kAscends;
    }
  }
  return ci.order == UnitColumnIndex::kAscends;
}

void Book::keepUnitBuckets(std::shared_ptr<const UnitIndex>& kept) const {
  if (!unitIndex_ || unitIndex_ == kept) return;
  bool more = false;
  for (size_t col = 0; col < 3; ++col)
    more |= !(*unitIndex_)[col].first.empty() && (!kept || (*kept)[col].first.empty());
  if (!more) return;
  if (!kept || std::none_of(kept->begin(), kept->end(), [](const UnitColumnIndex& ci) { return !ci.first.empty(); })) {
    kept = unitIndex_;
    return;
  }
  // Another open of the file made buckets of other columns meanwhile: the
  // kept index gets both (made from the same table, either serves).
  auto both = std::make_shared<UnitIndex>(*unitIndex_);
  for (size_t col = 0; col < 3; ++col)
    if ((*both)[col].first.empty()) (*both)[col] = (*kept)[col];
  kept = std::move(both);
}

// A search of a few units finds their records by halving; the buckets of
// a column come once its look-ups have cost as much as they do. They cost
// a pass over the column and a fresh page for each thousand records, some
// tens of look-ups' worth of time for each record: a search that decodes
// a list of a few thousand units makes none, and one of many sparse lists
// (a wide prefix) makes them early.
void Book::noteUnitLookup(size_t col) {
  if (!unitIndex_ || ++unitLookups_[col] < 2 * unitTable_->size() + 64 || !(*unitIndex_)[col].first.empty()) return;
  makeUnitBuckets(col);
}

void Book::makeUnitBuckets(size_t col) {
  const UnitTable& t = *unitTable_;
  unitColumnAscends(col);  // every column's order known before the copy
  if ((*unitIndex_)[col].order != UnitColumnIndex::kAscends) return;
  auto index = std::make_shared<UnitIndex>(*unitIndex_);
  const auto range = columnRanges(units_)[col];
  const uint32_t lo = range.first, hi = range.second;
  // About two buckets for each record.
  const uint64_t span = uint64_t(hi) - lo;
  uint32_t shift = 0;
  while ((span >> shift) > 2 * uint64_t(t.size()) + 64) ++shift;
  UnitColumnIndex& ci = (*index)[col];
  ci.base = lo, ci.shift = shift;
  const uint64_t buckets = ((span - 1) >> shift) + 1;
  reservePresent(ci.first, size_t(buckets) + 1);  // every entry is written: its pages at once
  ci.first.resize(size_t(buckets) + 1);
  // Rows a page at a time: the first row of each bucket is the first whose
  // start is not below the bucket's first unit.
  size_t row = 0;
  uint64_t b = 0;
  t.forEachRun([&](const uint8_t* rows, size_t n) {
    for (size_t k = 0; k < n && b <= buckets; ++k, ++row) {
      const uint32_t start = be32(rows + 16 * k + 4 * col);
      for (; b <= buckets && uint64_t(lo) + 1 + (b << shift) <= start; ++b) ci.first[size_t(b)] = uint32_t(row);
    }
  });
  for (; b <= buckets; ++b) ci.first[size_t(b)] = uint32_t(row);
  unitIndex_ = std::move(index);
}

// The first entry of column col from `lo` on whose start is not below u.
uint32_t Book::unitRow(uint32_t u, size_t col, size_t lo) const {
  const UnitTable& t = *unitTable_;
  lo = std::min(lo, t.size());
  size_t hi = t.size();
  if (unitIndex_ && !(*unitIndex_)[col].first.empty()) {
    // The entry lies between the records of the bucket's first unit and
    // of the next bucket's first unit (or is `lo` itself, past them).
    const UnitColumnIndex& ci = (*unitIndex_)[col];
    const size_t b = (u - ci.base - 1) >> ci.shift;
    lo = std::max<size_t>(lo, ci.first[b]);
    hi = std::max(lo, std::min<size_t>(hi, ci.first[b + 1]));
    // The column ascends: the first entry not below u, halving without a
    // branch, as which half holds it cannot be foreseen.
    if (lo >= hi) return uint32_t(lo);
    size_t base = lo;
    for (size_t len = hi - lo; len > 1; len -= len / 2)
      base = t[base + len / 2][col] < u ? base + len / 2 : base;
    return uint32_t(base + (t[base][col] < u));
  }
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (t[mid][col] < u) lo = mid + 1;
    else hi = mid;
  }
  return uint32_t(lo);
}

const Book::UnitRanges& Book::unitRanges() {
  loadUnits();
  return units_;
}

// The record of unit u: the number of entries before the first one whose
// start for u's kind is not below u; past the table's end the last record
// when u is within its range.
uint32_t Book::recordOfUnit(uint32_t u) {
  loadUnits();
  if (u <= units_.u1 || u > units_.u4) return 0;
  const int col = columnOf(u <= units_.u2 ? kSI : u <= units_.u3 ? kST : kText);
  noteUnitLookup(size_t(col));
  const uint32_t lo = unitRow(u, size_t(col), 0);
  return lo <= h_.records ? lo : 0;
}

uint32_t Book::recordOfUnit(uint32_t u, std::array<size_t, 3>& hints) {
  loadUnits();
  if (u <= units_.u1 || u > units_.u4) return 0;
  const size_t col = size_t(columnOf(u <= units_.u2 ? kSI : u <= units_.u3 ? kST : kText));
  const UnitTable& t = *unitTable_;
  noteUnitLookup(col);
  if (unitIndex_ && !(*unitIndex_)[col].first.empty()) {
    const uint32_t lo = unitRow(u, col, hints[col]);
    hints[col] = lo;
    return lo <= h_.records ? lo : 0;
  }
  if (!unitColumnKnownToAscend(col)) {
    // Not known to ascend: the whole column is halved, as every look-up
    // does until the order is found, so that the answer does not depend on
    // the look-ups before (in a column that goes back they would).
    const uint32_t lo = unitRow(u, col, 0);
    hints[col] = lo;
    return lo <= h_.records ? lo : 0;
  }
  // Every entry before the hint starts below u: gallop on from there.
  size_t lo = std::min(hints[col], t.size()), hi = lo, step = 1;
  while (hi < t.size() && t[hi][col] < u) lo = hi + 1, hi = lo + step, step *= 2;
  hi = std::min(hi, t.size());
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (t[mid][col] < u) lo = mid + 1;
    else hi = mid;
  }
  hints[col] = lo;
  return lo <= h_.records ? uint32_t(lo) : 0;
}

int64_t Book::firstUnitOf(uint32_t record, uint8_t kind) {
  loadUnits();
  const int col = columnOf(kind);
  if (col < 0) return -433;
  if (record == 0 || record > h_.records || record > unitTable_->size()) return -1;
  return (*unitTable_)[record - 1][size_t(col)];
}

// Format 3: the units of the identifier word, up to the limit kept in the
// directory, give the records and so the topics to look in.
int Cursor::findIdentifierByUnits(char16_t kind, const std::u16string& id, const std::u16string& text,
                                bool stopAtText) {
  // "SH" words are stored as "sh." and the identifier; a word written as it
  // reads ("SHintro") is found too.
  std::optional<Group> group;
  if (kind == u'H') group = b_->groupOf(u"sh." + id);
  if (!group) group = b_->groupOf(text);
  if (!group) return -1;
  std::vector<uint32_t> units = b_->occurrences(group->first);
  if (units.empty()) return -1;
  const auto rec = b_->directoryRecord(1);
  const uint32_t limit = be32(rec.data() + (kind == u'H' ? 4 : 8));
  Position kept = at_.pos;
  int tried = -1;
  for (uint32_t u : units) {
    if (u > limit) break;
    const uint32_t r = b_->recordOfUnit(u);
    if (r == 0) continue;
    const int t = b_->topicOfRecord(r);
    if (t <= 0 || t == tried) continue;
    tried = t;
    if (searchTopicForPrefix(t, text, stopAtText)) return t;
  }
  at_.pos = kept;
  return -1;
}

}  // namespace vmkwam
