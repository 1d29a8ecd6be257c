// A leaf's candidate records: from the postings (formats 1 and 2) or the
// occurrence lists (format 3), the topic restriction and the hit limit.
#include "search/candidates.h"
#include "search/search_leaf.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace vmkwam {

namespace {
constexpr uint8_t kDropped = 0x10;  // a term too common to be needed

// The records a, ascending (1 to T - 1, of one topic with a + 1), that hold
// the words of a group up to some k (0 < k < n) while record a + 1 holds
// the words from k on; `inOrder` gives each word's records in the group's
// order (none: any word, in every record). Sixty-four records at a time,
// each word's bits read once: a's beside a + 1's, the suffixes' records
// made from the back and the prefixes' from the front.
std::vector<uint32_t> acrossBreaks(Book& b, const std::vector<const std::vector<uint8_t>*>& inOrder, uint32_t T) {
  const size_t n = inOrder.size(), bytes = (T + 8) / 8;
  std::vector<uint32_t> across;
  // Each word's records from byte `at` on and from `at` + 8 on.
  std::vector<uint64_t> now(n, ~uint64_t(0)), ahead(n, ~uint64_t(0)), suffix(n);
  for (size_t k = 0; k < n; ++k)
    if (inOrder[k]) ahead[k] = bitWord(*inOrder[k], 0);
  for (size_t at = 0; at < bytes; at += 8) {
    for (size_t k = 0; k < n; ++k)
      if (inOrder[k]) now[k] = ahead[k], ahead[k] = bitWord(*inOrder[k], at + 8);
    uint64_t held = ~uint64_t(0);  // bit i: record 8 * at + i + 1 holds the words from k on
    for (size_t k = n; k-- > 1;) suffix[k] = held &= now[k] << 1 | ahead[k] >> 63;
    uint64_t found = 0, prefix = ~uint64_t(0);
    for (size_t k = 1; k < n; ++k) found |= (prefix &= now[k - 1]) & suffix[k];
    while (found) {
      const int first = std::countl_zero(found);  // the lowest record left
      found ^= uint64_t(1) << (63 - first);
      const uint32_t a = uint32_t(at * 8 + size_t(first));
      if (a > 0 && a < T && b.topicOfRecord(a) == b.topicOfRecord(a + 1)) across.push_back(a);
    }
  }
  return across;
}
}  // namespace

// The terms of group g looked up (none when one is missing from the book).
std::vector<uint8_t> Searcher::groupCandidates(const LeafPlan& plan, size_t g, uint32_t& count, uint32_t& weighed,
                                               uint32_t& rarest, uint64_t& positions) {
  const uint32_t T = b_.recordCount();
  count = weighed = 0;
  rarest = 0;
  positions = 0;
  std::vector<CandidateTerm> terms;
  // Unranked, a leaf of one-word groups needs only its terms' records; so
  // does a book's first search of a sequence, whose records' line units are
  // not kept yet (firstWordRuns), when all its topics are searched.
  const bool recordsOnly =
      !s_.rank && (oneWordGroups(plan) || (b_.format() == 3 && !within_ && !kept_.searched()));
  for (size_t k = 0; k < plan.groups[g].size(); ++k) {
    const size_t j = plan.groups[g][k];
    const TermCodes& tc = plan.terms[j];
    if (tc.any) continue;  // any word: not looked up
    CandidateTerm tb;
    tb.at = k;
    tb.flags = plan.termFlags[j];
    tb.bits.assign((T + 8) / 8, 0);
    if (b_.format() == 3) tb.count = lists_.unitRecords(tc, tb.bits, recordsOnly, &tb.kept, within_);
    else
      for (uint32_t first : tc.firsts) tb.count += b_.postings(first, tb.bits);
    positions += tb.count;
    if (tb.count == 0) return std::vector<uint8_t>((T + 8) / 8);  // a term the book lacks: no hit
    terms.push_back(std::move(tb));
  }
  return vmkwam::groupCandidates(b_, s_, std::move(terms), plan.groups[g].size(), within_ != nullptr, count, weighed,
                                 rarest);
}

// Records that may hold the group: those holding every needed term, or a
// record pair of one topic that holds them between them.
std::vector<uint8_t> groupCandidates(Book& b, const Search& s, std::vector<CandidateTerm> terms, size_t groupSize,
                                     bool limited, uint32_t& count, uint32_t& weighed, uint32_t& rarest) {
  const uint32_t T = b.recordCount();
  std::vector<uint8_t> hits((T + 8) / 8);
  count = weighed = 0;
  rarest = 0;
  std::optional<uint32_t> known;  // the candidates' count, known without counting their bits
  if (terms.empty()) return hits;
  // The parts of a compound word take the smallest count of their chain.
  for (size_t i = 0; i < terms.size();) {
    size_t e = i + 1;
    if (terms[i].flags & kTermFirstPart)
      while (e < terms.size() && (terms[e].flags & kTermPart) && !(terms[e].flags & kTermFirstPart)) ++e;
    uint32_t least = terms[i].count;
    for (size_t k = i; k < e; ++k) least = std::min(least, terms[k].count);
    for (size_t k = i; k < e; ++k) terms[k].count = least;
    i = e;
  }
  std::stable_sort(terms.begin(), terms.end(),
                   [](const CandidateTerm& x, const CandidateTerm& y) { return x.count < y.count; });
  rarest = terms[0].count;
  size_t needed = terms.size();
  const uint32_t m = std::max<uint32_t>(1, terms[0].count);
  if (s.option > 2 && s.stopWords == 0)
    for (size_t k = 1; k < terms.size(); ++k)
      if (terms[k].count > std::max<uint32_t>(4 * m, T / 8)) terms[k].flags |= kDropped, --needed;
  // A sequence may run from a record's last line into the next record's
  // first line: record a is a candidate when it holds the group's words up
  // to one of them and record a + 1 the rest. Each term's own records
  // decide, a dropped one's too; any word lies in every record.
  std::vector<uint32_t> across;
  if (groupSize > 1) {
    std::vector<const std::vector<uint8_t>*> inOrder(groupSize, nullptr);  // none: any word
    for (const auto& t : terms) inOrder[t.at] = &t.bits;
    across = acrossBreaks(b, inOrder, T);
  }
  if (needed == 1 && terms.size() == 1) {
    // One term: its records are the candidates (record 0 and bits past the
    // last record are none).
    hits = std::move(terms[0].bits);
    hits[0] &= 0x7F;
    if (T % 8 != 7) hits.back() &= uint8_t(0xFF << (7 - T % 8));
    // All of a kept list's records were set: they are counted in the list.
    if (terms[0].kept && !limited && !s.restrictCount) {
      const auto& v = terms[0].kept->firstUnits;
      known = uint32_t(seekPair(v, 0, T + 1) - seekPair(v, 0, 1));
    }
  } else {
    auto holders = [&](uint32_t r, uint32_t notIn) {
      size_t n = 0;
      for (const auto& t : terms)
        if (!(t.flags & kDropped) && bit(t.bits, r) && !(notIn && bit(t.bits, notIn))) ++n;
      return n;
    };
    for (uint32_t r = nextSetBit(terms[0].bits, 1, T); r <= T; r = nextSetBit(terms[0].bits, r + 1, T)) {
      if (holders(r, 0) >= needed) {
        setBit(hits, r);
        continue;
      }
      if (r > 1 && b.topicOfRecord(r - 1) == b.topicOfRecord(r) && !bit(hits, r - 1)) {
        size_t before = holders(r - 1, r);
        if (holders(r, 0) + before >= needed) setBit(hits, before ? r - 1 : r);
      }
    }
  }
  if (s.restrictCount)
    for (uint32_t r = 1; r <= T; ++r)
      if (bit(hits, r) && !topicAdmitted(s, b.topicOfRecord(r))) hits[r / 8] &= uint8_t(~(0x80 >> (r % 8)));
  // The group's weight counts the candidates above alone: the pairs
  // across a record break leave w as the postings give it. A record they
  // find still counts where the group was found (the ranks' d).
  count = weighed = known ? *known : uint32_t(countBits(hits));
  for (uint32_t a : across)
    if (!bit(hits, a) && topicAdmitted(s, b.topicOfRecord(a))) setBit(hits, a), ++count;
  return hits;
}

bool topicAdmitted(const Search& s, int topic) {
  if (!s.restrictCount) return true;
  if (topic < 0 || topic >= s.restrictCount) return false;
  return bit(s.restrictTopics, uint32_t(topic));
}

// A leaf with more candidates than the hit limit stops the search: more
// candidate topics than the limit, or in format 3 more positions than five
// eighths of it.
void checkLimit(Book& b, int32_t hitLimit, const std::vector<uint8_t>& candidates, uint64_t positions) {
  const uint32_t L = uint32_t(hitLimit);
  uint64_t n = 0;
  bool over;
  if (b.format() == 3) {
    n = positions;
    over = n > uint64_t(L) * 5 / 8;
  } else {
    int last = -1;
    const uint32_t T = b.recordCount();
    for (uint32_t r = nextSetBit(candidates, 1, T); r <= T; r = nextSetBit(candidates, r + 1, T)) {
      const int t = b.topicOfRecord(r);
      if (t != last && t != 0) ++n;
      last = t;
    }
    over = n > L;
  }
  if (over) throw LimitExceeded{int32_t(std::min<uint64_t>(n, INT32_MAX))};
}

uint64_t LeafCandidates::count() const { return byGroup.size() == 1 ? firstCount : countBits(all); }

bool Searcher::leafCandidates(LeafWork& w) {
  LeafPlan& plan = w.plan;
  const uint32_t T = w.T;
  LeafCandidates& c = w.cand;
  c.byGroup.resize(plan.groups.size());
  c.all.assign((T + 8) / 8, 0);
  plan.groupWeight.assign(plan.groups.size(), 1);
  bool anything = false;
  uint64_t positions = 0;
  // Limited to the topics of the other operand and unranked: units outside
  // them are not looked up.
  const auto limit = lists_.unitsOf(b_.format() == 3 && within_ && !s_.rank ? within_ : nullptr);
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    uint32_t count = 0, weighed = 0, rarest = 0;
    uint64_t found = 0;
    c.byGroup[g] = groupCandidates(plan, g, count, weighed, rarest, found);
    if (g == 0) c.firstCount = count;
    positions += found;
    plan.groupWeight[g] = groupWeight(b_, weighed, rarest);
    orBits(c.all, c.byGroup[g]);
    anything |= count > 0;
  }
  if (s_.hitLimit > 0) checkLimit(b_, s_.hitLimit, c.all, positions);
  return anything;
}

}  // namespace vmkwam
