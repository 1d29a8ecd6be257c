// Rank weights: of a group from its candidates, of a format-3 term from its
// units by topic; and the hits a leaf keeps when only the first in rank
// order count.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "search_sets.h"

namespace vmkwam {

// Format 3 ranks by the units of each term: 8 for an indexed word, 5 for
// a title, 1 for text, 32 beyond; and the term's rarity among topics.
struct TermStats {
  std::vector<uint32_t> counts;  // by topic: the weighted count
  // A term of few runs: (topic, weighted count) by topic instead, so that
  // its work follows its topics and not the book's; `kept`: the same as
  // kept for the book.
  std::vector<std::pair<uint32_t, uint32_t>> few;
  const std::vector<std::pair<uint32_t, uint32_t>>* kept = nullptr;
  size_t at = 0;  // where the last look-up ended: the walk asks in topic order
  uint32_t idf = 1;
  uint32_t count(uint32_t topic) {
    if (kept || !few.empty()) {
      const auto& v = kept ? *kept : few;
      at = seekPair(v, at, topic);
      return at < v.size() && v[at].first == topic ? v[at].second : 0;
    }
    return topic < counts.size() ? counts[topic] : 0;
  }
};

// A group's weight from its candidate records (format 3: from the book's
// words and its rarest term's count).
uint8_t groupWeight(Book& b, uint32_t count, uint32_t rarest);

// Format 3, ranked: a term's weighted units by topic and its rarity, from
// its runs (`keptList`: the term's list as kept for the book).
TermStats termStats(Book& b, const std::vector<RecordRun>& runs, const GroupRuns* keptList);

// Adds a hit, keeping only the first `keepBest` in rank order when asked
// (0: all); `bound` starts at UINT64_MAX and is the rank key of the last
// hit kept once there are that many.
[[gnu::always_inline]] inline void keepHit(std::vector<Hit>& hits, const Hit& h, size_t keepBest, uint64_t& bound) {
  if (!keepBest) {
    hits.push_back(h);
    return;
  }
  // Once `keepBest` hits are kept, one that comes after the last of them
  // cannot be among the first.
  if (rankKey(h) >= bound) return;
  hits.push_back(h);
  if (hits.size() < 2 * keepBest) return;
  // Twice as many: the first `keepBest` are kept.
  std::nth_element(hits.begin(), hits.begin() + long(keepBest - 1), hits.end(), rankedBefore);
  hits.resize(keepBest);
  bound = rankKey(hits.back());
}

}  // namespace vmkwam
