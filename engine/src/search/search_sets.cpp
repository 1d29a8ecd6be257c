// The operators: AND, OR and NOT over their operands' hit topics and
// records (an operand evaluated only in the topics that can count), or
// the weight-merging form.
#include "search/search_sets.h"

#include <cxxabi.h>

namespace vmkwam {

NodeResult Searcher::evalWithin(int16_t node, const std::vector<uint8_t>& topics) {
  struct Restore {
    const std::vector<uint8_t>*& within;
    const std::vector<uint8_t>* outer;
    ~Restore() { within = outer; }
  } restore{within_, within_};
  within_ = &topics;
  return evalNode(node);
}

bool Searcher::leafTopics(int16_t node, std::vector<uint8_t>& topics) {
  if (b_.format() != 3 || s_.query.nodes[size_t(node)].kind != kLeaf) return false;
  std::vector<std::shared_ptr<const GroupRuns>> groups;
  try {
    for (const TermCodes& tc : s_.plans[size_t(node)].terms)
      for (uint32_t first : tc.firsts) {
        auto g = lists_.keptGroup(first);
        if (!g) return false;
        groups.push_back(std::move(g));
      }
  } catch (const abi::__forced_unwind&) {
    throw;  // a cancellation's unwinding goes on to the caller
  } catch (...) {
    return false;  // a damaged list: reported where the leaf itself reads it, if it does
  }
  topics.assign(size_t(b_.lastTopic()) / 8 + 1, 0);
  for (const auto& g : groups) {
    if (g->topicBits.size() == topics.size()) {
      orBits(topics, g->topicBits);
      continue;
    }
    for (const auto& [topic, weight] : g->topicWeights) setBit(topics, topic);
  }
  return true;
}

bool leafListsAsked(const SearchCache& lists, const LeafPlan& plan) {
  for (const TermCodes& tc : plan.terms)
    for (uint32_t first : tc.firsts)
      if (!lists.groupAsked(first)) return false;
  return true;
}

uint64_t leafOccurrences(Book& b, const LeafPlan& plan) {
  uint64_t n = 0;
  for (const TermCodes& tc : plan.terms)
    for (uint32_t first : tc.firsts) n += b.occurrenceCount(first);
  return n;
}

bool Searcher::andTopics(int16_t left, int16_t right, std::vector<uint8_t>& topics) {
  const auto& nodes = s_.query.nodes;
  // The right side's lists, not asked for yet and much longer than the
  // left side's: only their units in the left side's topics are decoded
  // (its lists kept for the book), and a second search keeps them whole.
  if (b_.format() == 3 && !s_.rank && nodes[size_t(left)].kind == kLeaf && nodes[size_t(right)].kind == kLeaf &&
      !leafListsAsked(kept_, s_.plans[size_t(right)])) {
    bool anyWord = false;
    for (const TermCodes& tc : s_.plans[size_t(right)].terms) anyWord |= tc.any;
    std::vector<uint8_t> leftTopics;
    try {
      if (!anyWord && leafOccurrences(b_, s_.plans[size_t(left)]) * 4 < leafOccurrences(b_, s_.plans[size_t(right)]) &&
          leafTopics(left, leftTopics)) {
        if (within_)
          for (size_t i = 0; i < leftTopics.size(); ++i) leftTopics[i] &= i < within_->size() ? (*within_)[i] : 0;
        const auto limit = lists_.unitsOf(&leftTopics);
        topics.assign(leftTopics.size(), 0);
        for (const TermCodes& tc : s_.plans[size_t(right)].terms)
          for (const RecordRun& run : lists_.termUnits(tc).runs()) setBit(topics, uint32_t(b_.topicOfRecord(run.record)));
        for (size_t i = 0; i < topics.size(); ++i) topics[i] &= leftTopics[i];
        return true;
      }
    } catch (const EngineError&) {
      // A damaged list: reported where the leaf itself reads it.
    }
  }
  return leafTopics(right, topics);
}

NodeResult Searcher::evalNode(int16_t node) {
  const QueryNode& n = s_.query.nodes[size_t(node)];
  if (n.kind == kLeaf) return evalLeaf(node);
  const int16_t leftNode = n.child, rightNode = s_.query.nodes[size_t(leftNode)].next;
  NodeResult l;
  std::vector<uint8_t> narrowed;
  if (s_.setAlgebra && n.kind == kAnd && andTopics(leftNode, rightNode, narrowed)) {
    // AND keeps only the left side's topics where the right side has hits:
    // the left side is verified in the topics that hold the right side's words.
    if (within_)
      for (size_t i = 0; i < narrowed.size(); ++i) narrowed[i] &= i < within_->size() ? (*within_)[i] : 0;
    l = evalWithin(leftNode, narrowed);
  } else {
    l = evalNode(leftNode);
  }
  NodeResult r;
  // AND with an empty left side needs nothing of the right side (in the
  // set form: merging weights keeps every topic of either side). For AND
  // and NOT only the right side's topics that the left side holds count,
  // so the right side is verified in those topics only.
  if (s_.setAlgebra && n.kind != kOr) {
    if (!l.hits.empty()) {
      std::vector<uint8_t> topics(size_t(b_.lastTopic()) / 8 + 1, 0);
      for (const Hit& h : l.hits)
        if (!within_ || bit(*within_, h.topic)) setBit(topics, h.topic);
      r = evalWithin(rightNode, topics);
    }
  } else {
    r = evalNode(rightNode);
  }
  if (!s_.setAlgebra) return mergeWeights(n.kind, std::move(l), std::move(r));
  return combineSets(n.kind, std::move(l), std::move(r), b_);
}

NodeResult combineSets(int16_t kind, NodeResult l, NodeResult r, Book& b) {
  NodeResult out;
  const uint32_t T = b.recordCount();
  auto copyTopicRecords = [&](const std::vector<uint8_t>& from, uint32_t topic) {
    uint32_t end = std::min<uint32_t>(b.topicFirstRecord(int(topic) + 1), T + 1);
    orBitRange(out.records, from, b.topicFirstRecord(int(topic)), end);
  };
  // The hits are kept in an operand's own list where they fit (AND and NOT
  // keep some of the left side's, in order): a new list of a common word's
  // size costs as much memory touched again.
  std::vector<Hit>& lh = l.hits;
  const std::vector<Hit>& rh = r.hits;
  size_t i = 0, j = 0, k = 0;
  if (kind == kAnd) {
    out.records.assign((T + 8) / 8, 0);
    while (i < lh.size() && j < rh.size()) {
      if (lh[i].topic < rh[j].topic) ++i;
      else if (rh[j].topic < lh[i].topic) ++j;
      else {
        const Hit a = lh[i];
        const Hit& b = rh[j];
        Hit h = a.weight >= b.weight ? a : b;  // the larger weight and its score
        h.position = a.weight <= b.weight ? a.position : b.position;
        lh[k++] = h;
        copyTopicRecords(l.records, a.topic);
        copyTopicRecords(r.records, a.topic);
        ++i, ++j;
      }
    }
    lh.resize(k);
    out.hits = std::move(lh);
  } else if (kind == kOr) {
    out.hits = orHits(std::move(l.hits), std::move(r.hits));
    // Both sides' record sets are of the book's size.
    out.records = std::move(l.records);
    out.records.resize((T + 8) / 8, 0);
    orBits(out.records, r.records);
  } else {
    out.records.assign((T + 8) / 8, 0);
    for (; i < lh.size(); ++i) {
      const Hit a = lh[i];
      while (j < rh.size() && rh[j].topic < a.topic) ++j;
      if (j < rh.size() && rh[j].topic == a.topic) continue;
      lh[k++] = a;
      copyTopicRecords(l.records, a.topic);
    }
    lh.resize(k);
    out.hits = std::move(lh);
  }
  return out;
}

// Merged from the end into the longer side's list when its room holds
// them all.
std::vector<Hit> orHits(std::vector<Hit> l, std::vector<Hit> r) {
  auto both = [](const Hit& a, const Hit& b) {
    Hit h = a;
    if (b.weight < h.weight) h.weight = b.weight, h.position = b.position, h.score = saturate16(uint32_t(h.score) + b.score);
    return h;
  };
  size_t n = 0;
  for (size_t i = 0, j = 0; i < l.size() || j < r.size(); ++n) {
    if (j == r.size() || (i < l.size() && l[i].topic < r[j].topic)) ++i;
    else if (i == l.size() || r[j].topic < l[i].topic) ++j;
    else ++i, ++j;
  }
  const bool intoLeft = l.size() >= r.size();
  std::vector<Hit>& big = intoLeft ? l : r;
  const std::vector<Hit>& small = intoLeft ? r : l;
  if (big.capacity() >= n) {
    size_t bi = big.size(), si = small.size(), k = n;
    big.resize(n);
    // Until the shorter side is placed; the longer side's hits before
    // then are in place already.
    while (si > 0) {
      const Hit& s = small[si - 1];
      if (bi > 0 && big[bi - 1].topic > s.topic) {
        big[--k] = big[--bi];
      } else if (bi > 0 && big[bi - 1].topic == s.topic) {
        const Hit h = intoLeft ? both(big[bi - 1], s) : both(s, big[bi - 1]);
        big[--k] = h, --bi, --si;
      } else {
        big[--k] = s, --si;
      }
    }
    std::vector<Hit> out = std::move(big);
    returnList(intoLeft ? r : l);
    return out;
  }
  std::vector<Hit> out = borrowList<Hit>();
  out.reserve(n);
  size_t i = 0, j = 0;
  while (i < l.size() || j < r.size()) {
    if (j == r.size() || (i < l.size() && l[i].topic < r[j].topic)) out.push_back(l[i++]);
    else if (i == l.size() || r[j].topic < l[i].topic) out.push_back(r[j++]);
    else out.push_back(both(l[i++], r[j++]));
  }
  returnList(l);
  returnList(r);
  return out;
}

// The weight-merging form: every topic of either side stays; a side
// without the topic counts 0x7FFF. AND and NOT lean to the largest weight,
// OR to the smallest; NOT counts the right side's weight f as 0x7FFF - f.
NodeResult mergeWeights(int16_t kind, NodeResult l, NodeResult r) {
  constexpr uint32_t kNone = 0x7FFF;
  NodeResult out;
  out.records = std::move(l.records);
  orBits(out.records, r.records);
  size_t i = 0, j = 0;
  while (i < l.hits.size() || j < r.hits.size()) {
    const bool li = i < l.hits.size(), rj = j < r.hits.size();
    const Hit* a = li && (!rj || l.hits[i].topic <= r.hits[j].topic) ? &l.hits[i] : nullptr;
    const Hit* b = rj && (!li || r.hits[j].topic <= l.hits[i].topic) ? &r.hits[j] : nullptr;
    i += a != nullptr, j += b != nullptr;
    const uint32_t wa = a ? a->weight : kNone;
    uint32_t wb = b ? b->weight : kNone;
    if (kind == kNot) wb = wb >= kNone ? 0 : kNone - wb;
    const uint32_t sum = wa + wb, lo = std::min(wa, wb), hi = std::max(wa, wb);
    // Two children: the mean is sum / 2; the result is truncated.
    const double mean = sum / 2.0;
    const uint32_t w = uint32_t(kind == kOr ? mean * 0.25 + lo * 0.75 : mean * 0.75 + hi * 0.25);
    Hit h = a && (!b || a->weight <= b->weight) ? *a : *b;  // position of the better side
    h.weight = saturate16(w);
    h.score = saturate16(uint32_t(a ? a->score : 0) + (b ? b->score : 0));
    out.hits.push_back(h);
  }
  return out;
}

}  // namespace vmkwam
