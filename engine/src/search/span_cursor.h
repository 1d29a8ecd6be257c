// Format 3: the cursor over a set of topics' unit spans. It reads the
// book's unit ranges, unit table and topic table, nothing of the search.
#pragma once
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "book/book.h"
#include "search/search_sets.h"
#include "search/unit_spans.h"

namespace vmkwam {

// The spans of UnitSpans in order, made as they are reached: by unit
// range ("SI", "ST", text), the units of each topic's records, from its
// first record up to the next topic's first, those that touch merged.
class SpanCursor {
 public:
  using Span = std::pair<uint32_t, uint32_t>;
  // Unit range k's table column and units (lo, hi]: "SI", "ST", text.
  static std::tuple<size_t, uint32_t, uint32_t> column(size_t k, const Book::UnitRanges& u) {
    return k == 0 ? std::tuple<size_t, uint32_t, uint32_t>{1, u.u1, u.u2}
                  : k == 1 ? std::tuple<size_t, uint32_t, uint32_t>{0, u.u2, u.u3}
                           : std::tuple<size_t, uint32_t, uint32_t>{2, u.u3, u.u4};
  }

  SpanCursor(Book& b, const UnitSpans& spans) : b_(b), s_(spans), last_(uint32_t(std::max(b.lastTopic(), 0))) {}
  // The first span, again.
  void restart() { k_ = 0, inColumn_ = false, pending_ = false, current_ = false; }
  // Past the unit ranges below u's: their spans all lie below u.
  void reach(uint32_t u) {
    const Book::UnitRanges& ur = b_.unitRanges();
    size_t k = 0;
    while (k < 2 && u > std::get<2>(column(k, ur))) ++k;
    if (k + 1 > k_) k_ = k, inColumn_ = false, pending_ = false, current_ = false;
  }
  // The span under way (null: none left); next() moves on.
  const Span* at() {
    if (!current_ && !next()) return nullptr;
    return &span_;
  }
  bool next() {
    current_ = false;
    if (!pending_ && !raw(ahead_)) return false;
    span_ = ahead_, pending_ = false;
    while (raw(ahead_)) {
      if (ahead_.first > span_.second) {
        pending_ = true;
        break;
      }
      span_.second = std::max(span_.second, ahead_.second);
    }
    return current_ = true;
  }

 private:
  // The next span of one topic or one whole column, unmerged.
  bool raw(Span& out) {
    const Book::UnitTable& table = b_.unitTable();
    for (;;) {
      if (!inColumn_ && !enterColumn()) return false;
      if (whole_) {
        inColumn_ = false;
        out = {lo_, hi_};
        return true;
      }
      const uint32_t t = nextSetBit(*s_.topics, t_, last_);
      if (t > last_) {
        inColumn_ = false;
        continue;
      }
      t_ = t + 1;
      // Record h holds the units above entry h - 1 up to entry h.
      const uint32_t f = b_.topicFirstRecord(int(t)), e = b_.topicFirstRecord(int(t) + 1);
      if (f == 0 || e <= f || f - 1 >= table.size()) continue;
      const uint32_t low = std::max(table[f - 1][col_], lo_);
      const uint32_t high = e - 1 < table.size() ? std::min(table[e - 1][col_], hi_) : hi_;
      if (low >= high) continue;
      out = {low, high};
      return true;
    }
  }
  // On to the next unit range that holds units (false: none left).
  bool enterColumn() {
    const Book::UnitRanges& ur = b_.unitRanges();
    while (k_ < 3) {
      const size_t k = k_++;
      std::tie(col_, lo_, hi_) = column(k, ur);
      if (lo_ == hi_) continue;
      whole_ = s_.whole[k], t_ = 1, inColumn_ = true;
      return true;
    }
    return false;
  }

  Book& b_;
  const UnitSpans& s_;
  const uint32_t last_;
  size_t k_ = 0, col_ = 0;  // the next unit range; the column of the one under way
  uint32_t lo_ = 0, hi_ = 0, t_ = 1;
  bool inColumn_ = false, whole_ = false, pending_ = false, current_ = false;
  Span span_{}, ahead_{};
};

}  // namespace vmkwam
