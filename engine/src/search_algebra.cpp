// The operators: AND, OR and NOT over their operands' hit topics and
// records (an operand evaluated only in the topics that can count), or
// the weight-merging form.
#include "search_sets.h"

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
        auto g = keptGroup(first);
        if (!g) return false;
        groups.push_back(std::move(g));
      }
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

bool Searcher::leafListsAsked(int16_t node) {
  const ListCache& lists = *b_.lists_;
  for (const TermCodes& tc : s_.plans[size_t(node)].terms)
    for (uint32_t first : tc.firsts)
      if (!lists.groups.count(first) && !lists.groupsDecoded.count(first)) return false;
  return true;
}

uint64_t Searcher::leafOccurrences(int16_t node) {
  uint64_t n = 0;
  for (const TermCodes& tc : s_.plans[size_t(node)].terms)
    for (uint32_t first : tc.firsts) n += b_.occurrenceCount(first);
  return n;
}

bool Searcher::andTopics(int16_t left, int16_t right, std::vector<uint8_t>& topics) {
  const auto& nodes = s_.query.nodes;
  // The right side's lists, not asked for yet and much longer than the
  // left side's: only their units in the left side's topics are decoded
  // (its lists kept for the book), and a second search keeps them whole.
  if (b_.format() == 3 && !s_.rank && nodes[size_t(left)].kind == kLeaf && nodes[size_t(right)].kind == kLeaf &&
      !leafListsAsked(right)) {
    bool anyWord = false;
    for (const TermCodes& tc : s_.plans[size_t(right)].terms) anyWord |= tc.any;
    std::vector<uint8_t> leftTopics;
    try {
      if (!anyWord && leafOccurrences(left) * 4 < leafOccurrences(right) && leafTopics(left, leftTopics)) {
        if (within_)
          for (size_t i = 0; i < leftTopics.size(); ++i) leftTopics[i] &= i < within_->size() ? (*within_)[i] : 0;
        struct Restore {
          const std::vector<uint8_t>*& p;
          ~Restore() { p = nullptr; }
        } restore{spansOf_};
        spansOf_ = &leftTopics, spansMade_ = false;
        topics.assign(leftTopics.size(), 0);
        for (const TermCodes& tc : s_.plans[size_t(right)].terms)
          for (const RecordRun& run : termUnits(tc).runs()) setBit(topics, uint32_t(b_.topicOfRecord(run.record)));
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
  NodeResult out;
  const uint32_t T = b_.recordCount();
  out.records.assign((T + 8) / 8, 0);
  // Room for the most hits the operator can keep, so that the list grows
  // in one step.
  out.hits = borrowList<Hit>();
  out.hits.reserve(n.kind == kOr    ? l.hits.size() + r.hits.size()
                   : n.kind == kAnd ? std::min(l.hits.size(), r.hits.size())
                                    : l.hits.size());
  auto copyTopicRecords = [&](const std::vector<uint8_t>& from, uint32_t topic) {
    uint32_t end = std::min<uint32_t>(b_.topicFirstRecord(int(topic) + 1), T + 1);
    orBitRange(out.records, from, b_.topicFirstRecord(int(topic)), end);
  };
  size_t i = 0, j = 0;
  if (n.kind == kAnd) {
    while (i < l.hits.size() && j < r.hits.size()) {
      if (l.hits[i].topic < r.hits[j].topic) ++i;
      else if (r.hits[j].topic < l.hits[i].topic) ++j;
      else {
        const Hit& a = l.hits[i];
        const Hit& b = r.hits[j];
        Hit h = a.weight >= b.weight ? a : b;  // the larger weight and its score
        h.position = a.weight <= b.weight ? a.position : b.position;
        out.hits.push_back(h);
        copyTopicRecords(l.records, a.topic);
        copyTopicRecords(r.records, a.topic);
        ++i, ++j;
      }
    }
  } else if (n.kind == kOr) {
    while (i < l.hits.size() || j < r.hits.size()) {
      if (j == r.hits.size() || (i < l.hits.size() && l.hits[i].topic < r.hits[j].topic)) {
        out.hits.push_back(l.hits[i++]);
      } else if (i == l.hits.size() || r.hits[j].topic < l.hits[i].topic) {
        out.hits.push_back(r.hits[j++]);
      } else {
        Hit h = l.hits[i++];
        const Hit& b = r.hits[j++];
        if (b.weight < h.weight) h.weight = b.weight, h.position = b.position, h.score = saturate16(uint32_t(h.score) + b.score);
        out.hits.push_back(h);
      }
    }
    for (size_t k = 0; k < out.records.size(); ++k) out.records[k] = l.records[k] | r.records[k];
  } else {
    for (const Hit& a : l.hits) {
      while (j < r.hits.size() && r.hits[j].topic < a.topic) ++j;
      if (j < r.hits.size() && r.hits[j].topic == a.topic) continue;
      out.hits.push_back(a);
      copyTopicRecords(l.records, a.topic);
    }
  }
  return out;
}

// The weight-merging form: every topic of either side stays; a side
// without the topic counts 0x7FFF. AND and NOT lean to the largest weight,
// OR to the smallest; NOT counts the right side's weight f as 0x7FFF - f.
NodeResult Searcher::mergeWeights(int16_t kind, NodeResult l, NodeResult r) {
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
