/*
 * Builds the binary form of a Japanese grammar. writeJpnAutomaton turns patterns of 16-bit
 * characters into an Aho-Corasick automaton whose links are byte offsets. writeJpnSection places
 * it after the word-rule and state-rule blocks and ends with two runs of text lines, whose sizes
 * stand in the header.
 */
#include "jpn_writer.h"

#include <deque>

namespace dictwriter {
namespace {

// Nodes refer to each other by index, not by pointer, because the vector holding them moves as it
// grows. Index 0 is the root, and failure 0 means falling back to it.
struct Trie {
  std::map<uint16_t, size_t> children;
  std::vector<JpnRule> outputs;
  size_t depth = 0, failure = 0;
};

}  // namespace

Bytes writeJpnAutomaton(const std::vector<JpnPattern>& patterns) {
  std::vector<Trie> t(1);
  for (const auto& p : patterns) {
    size_t at = 0;
    for (uint16_t c : p.chars) {
      auto it = t[at].children.find(c);
      if (it == t[at].children.end()) {
        t.push_back({});
        t.back().depth = t[at].depth + 1;
        t[at].children[c] = t.size() - 1;
        at = t.size() - 1;
      } else {
        at = it->second;
      }
    }
    t[at].outputs.push_back(p.rule);
  }
  // Breadth first: the order of the nodes, and the failure links.
  std::vector<size_t> order{0};
  std::deque<size_t> queue{0};
  while (!queue.empty()) {
    const size_t at = queue.front();
    queue.pop_front();
    // Breadth-first order matters: a failure link leads to a shallower node, whose own link is
    // already set. With patterns AB and B, the node AB fails to the node B.
    for (const auto& [c, child] : t[at].children) {
      size_t f = t[at].failure;
      while (at != 0 && f != 0 && !t[f].children.count(c)) f = t[f].failure;
      // The test for the root keeps its children from failing to themselves.
      t[child].failure = (at != 0 && t[f].children.count(c)) ? t[f].children[c] : 0;
      if (at != 0 && t[child].failure == child) t[child].failure = 0;
      order.push_back(child);
      queue.push_back(child);
    }
  }
  std::vector<uint32_t> offset(t.size());
  uint32_t at = 0;
  for (size_t i : order) {
    offset[i] = at;
    // These sizes must match the fields written below. For patterns AB and B with one rule each,
    // the nodes root, A, B and AB start at 0, 28, 48 and 72.
    at += uint32_t(12 + 12 * t[i].outputs.size() + 8 * t[i].children.size());
  }
  Bytes b;
  // A second pass, because child links point forward to nodes not yet written. Just a node's own
  // rules are stored; those of shorter patterns ending here are reached through the failure
  // offset.
  for (size_t i : order) {
    const Trie& n = t[i];
    be16(b, uint32_t(n.outputs.size()));
    be16(b, uint32_t(n.children.size()));
    be16(b, uint32_t(n.depth));
    be16(b, 0);
    be32(b, offset[n.failure]);
    for (const auto& o : n.outputs) {
      be16(b, o.prev);
      be16(b, o.next);
      be32(b, o.info);
      be32(b, o.cost);
    }
    for (const auto& [c, child] : n.children) {
      be16(b, c);
      be16(b, 0);
      be32(b, offset[child]);
    }
  }
  return b;
}

Bytes writeJpnSection(const JpnGrammar& g) {
  uint32_t c = g.categoryCount;
  for (const auto& [cat, rules] : g.categories) c = std::max(c, cat);
  // Word rules: each category's chain in order.
  std::vector<int32_t> first(size_t(c) + 1, -1);
  Bytes rules;
  uint32_t n = 0;
  for (const auto& [cat, list] : g.categories)
    for (size_t i = 0; i < list.size(); ++i) {
      if (i == 0) first[cat] = int32_t(n);
      const JpnRule& r = list[i];
      be16(rules, r.prev);
      be16(rules, r.next);
      be32(rules, r.info);
      be32(rules, r.cost);
      // Number of the category's next rule, or 0xFFFF at the end. Two rules in category 1 and one
      // in category 3 give heads 0, 0xFFFF, 2 and links 1, 0xFFFF, 0xFFFF.
      be16(rules, i + 1 < list.size() ? n + 1 : 0xFFFF);
      be16(rules, 0);
      ++n;
    }
  Bytes wordBlock;
  be16(wordBlock, c);
  be16(wordBlock, 0);
  for (uint32_t k = 1; k <= c; ++k) be16(wordBlock, first[k] < 0 ? 0xFFFF : uint32_t(first[k]));
  wordBlock.insert(wordBlock.end(), rules.begin(), rules.end());
  // State rules.
  Bytes stateBlock(4, 0), steps;
  uint32_t m = 0;
  for (uint32_t s = 1; s <= g.states; ++s) {
    auto it = g.steps.find(uint16_t(s));
    const uint32_t count = it == g.steps.end() ? 0 : uint32_t(it->second.size());
    // First step and count. States with 2, 0 and 1 steps give (0,2), (0,0) and (2,1); the count
    // tells an empty state from one starting at step 0.
    be16(stateBlock, count ? m : 0);
    be16(stateBlock, count);
    if (it == g.steps.end()) continue;
    for (const JpnStep& x : it->second) {
      be16(steps, x.next);
      be16(steps, 0);
      be32(steps, x.info);
      be32(steps, x.cost);
      ++m;
    }
  }
  stateBlock.insert(stateBlock.end(), steps.begin(), steps.end());
  const Bytes automaton = writeJpnAutomaton(g.patterns);
  std::string names, lines;
  for (const auto& [s, name] : g.stateNames) names += std::to_string(s) + " " + name + "\n";
  for (const auto& i : g.information)
    lines += std::to_string(i.number) + " " + i.string + " " + i.cls + " " + i.flag + "\n";
  Bytes b;
  // 32 is the header's size and 4 that of the automaton's length field. The first number leaves
  // out the three sizes themselves, hence the 12 taken off.
  const uint32_t textAt = uint32_t(32 + wordBlock.size() + stateBlock.size() + 4 + automaton.size());
  be32(b, textAt - 12);
  be32(b, uint32_t(names.size()));
  be32(b, uint32_t(lines.size()));
  be16(b, g.start);
  be16(b, g.end);
  be32(b, g.states);
  be32(b, uint32_t(wordBlock.size()));
  be32(b, uint32_t(stateBlock.size()));
  be32(b, g.smallValue);
  b.insert(b.end(), wordBlock.begin(), wordBlock.end());
  b.insert(b.end(), stateBlock.begin(), stateBlock.end());
  be32(b, uint32_t(automaton.size()));
  b.insert(b.end(), automaton.begin(), automaton.end());
  b.insert(b.end(), names.begin(), names.end());
  b.insert(b.end(), lines.begin(), lines.end());
  return b;
}

}  // namespace dictwriter
