#include "search/unit_spans.h"

#include "search/span_cursor.h"

namespace vmkwam {

bool unitsOfTopics(Book& b, const std::vector<uint8_t>& topics, UnitSpans& out) {
  out = UnitSpans{};
  const Book::UnitRanges& ur = b.unitRanges();
  if (!b.unitsLoaded() || !(ur.u1 <= ur.u2 && ur.u2 <= ur.u3 && ur.u3 <= ur.u4)) return false;
  if (!b.topicsInRecordOrder()) return false;  // records are not spans
  // Worth it when the topics are few: each costs as much as a few units.
  if (countBits(topics) * 4 > uint32_t(b.lastTopic())) return false;
  out.topics = &topics;
  for (size_t k = 0; k < 3; ++k) {
    const auto [col, lo, hi] = SpanCursor::column(k, ur);
    // A column that does not ascend: all of it.
    if (lo != hi) out.whole[k] = !b.unitColumnsIndexed() || !b.unitColumnAscends(col);
  }
  return true;
}

}  // namespace vmkwam
