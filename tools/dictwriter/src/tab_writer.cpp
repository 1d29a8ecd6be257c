// Writes the table module's section (all numbers big-endian).
#include "tab_writer.h"

#include <algorithm>
#include <map>
#include <memory>

namespace dictwriter {
namespace {

void append(Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }

}  // namespace

uint32_t TabSection::addLabel(const Bytes& codes) {
  uint32_t at = uint32_t(pool.size());
  pool.insert(pool.end(), codes.begin(), codes.end());
  pool.push_back(0);
  return at;
}

void TabSection::identityMaps() {
  for (int i = 0; i < 256; ++i)
    inputNoRules[i] = inputRules[i] = charToCode[i] = outputMap[i] = uint8_t(i);
}

Bytes writeTabSection(const TabSection& s) {
  const uint32_t n = uint32_t(s.symbols.size()), a = uint32_t(s.arcs.size());
  const uint32_t t = uint32_t(s.tagPrev.size());
  if (n > 256) throw WriteError("a table dictionary has at most 256 symbols");
  if (s.pool.size() > 131072) throw WriteError("the label pool is too large");
  Bytes out;
  const uint32_t counts[17] = {n, a, uint32_t(s.pool.size()), 0, s.startArc, s.finalArc,
                               uint32_t(s.dispatch.size()), 0, 0, s.nameWidth, s.ruleCount, 0, 0,
                               s.pairColumns, 0, 0, t};
  for (uint32_t c : counts) be32(out, c);
  for (const auto& arc : s.arcs) be16(out, arc.label & 0xFFFF);
  for (const auto& arc : s.arcs) be16(out, arc.target);
  for (const auto& arc : s.arcs) out.push_back(uint8_t(arc.flags | (arc.label >= 65536 ? 0x08 : 0)));
  append(out, s.pool.data(), s.pool.size());
  for (const auto& sym : s.symbols) {
    Bytes name(s.nameWidth, 0);
    if (sym.name.size() > s.nameWidth) throw WriteError("symbol name wider than the name width");
    std::copy(sym.name.begin(), sym.name.end(), name.begin());
    append(out, name.data(), name.size());
  }
  for (const auto& row : s.dispatch) append(out, row.data(), row.size());
  for (const auto& sym : s.symbols) out.push_back(sym.cls);
  for (const auto* map : {&s.inputNoRules, &s.inputRules, &s.reservedMap, &s.charToCode, &s.outputMap})
    append(out, map->data(), map->size());
  // The reserved lists are empty; their value arrays too.
  for (const auto& sym : s.symbols) be32(out, sym.feature);
  for (const auto& sym : s.symbols) be32(out, sym.category);
  if (s.ruleCount != 0) {
    if (s.accept.size() != s.ruleCount) throw WriteError("one acceptance row per rule");
    if (s.pairRows.size() % s.ruleCount != 0) throw WriteError("pair rows hold one offset per rule");
    be32(out, uint32_t(s.pairRows.size() / s.ruleCount));
    be32(out, uint32_t(s.transitions.size()));
    be32(out, s.emptyColumn);
    append(out, s.transitions.data(), s.transitions.size());
    for (const auto& row : s.accept) out.push_back(uint8_t(row.size()));
    for (uint32_t i = 0; i < s.ruleCount; ++i) out.push_back(0);
    for (const auto& row : s.accept) append(out, row.data(), row.size());
    for (const auto& sym : s.symbols)
      for (uint32_t c = 0; c < s.pairColumns; ++c) be16(out, c < sym.pairs.size() ? sym.pairs[c] : 0);
    for (uint16_t v : s.pairRows) be16(out, v);
  }
  if (t != 0) {
    if (s.tagNext.size() != t) throw WriteError("one next-node list per tag");
    for (const auto& l : s.tagPrev) out.push_back(uint8_t(l.size()));
    for (const auto& l : s.tagPrev)
      for (uint16_t v : l) be16(out, v);
    for (const auto& l : s.tagNext)
      for (uint16_t v : l) be16(out, v);
    for (const auto& arc : s.arcs) be16(out, arc.tag);
  }
  append(out, s.trailer.data(), s.trailer.size());
  return out;
}

namespace {

struct Node {
  // Children by (letter code, output codes).
  std::map<std::pair<uint8_t, Bytes>, std::unique_ptr<Node>> children;
  std::vector<Bytes> ends;  // output strings of the words that end here
  Node* same = nullptr;     // the node whose arcs this one shares (itself when first of its kind)
};

class LexiconBuilder {
 public:
  LexiconBuilder(const std::vector<TabEntry>& entries, const TabLexiconOptions& o)
      : entries_(entries), compounds_(o.compounds), thai_(o.thaiSeparators), tagged_(o.tagged), compact_(o.compact) {}

  TabSection build() {
    s_.nameWidth = 1;
    s_.symbols.resize(6);
    s_.symbols[2] = {"", 0x01, 0, 0, {}};
    s_.symbols[4] = {"", 0x01, 0, 0, {}};
    s_.symbols[5] = {"", 0x00, 0, 0, {}};
    for (const auto& e : entries_) {
      for (uint8_t c : e.word) letter(c);
      for (uint8_t c : e.base) letter(c);
    }
    for (const auto& e : entries_) {
      if (e.category) categorySymbol(e.category);
      for (uint8_t f : e.features) featureSymbol(f);
    }
    for (int i = 0; i < 256; ++i) s_.outputMap[i] = uint8_t(i);
    for (auto& [letterByte, code] : codes_) s_.outputMap[nameByte(letterByte)] = letterByte;
    if (thai_) {
      s_.outputMap[' '] = 191;
      s_.outputMap['\r'] = 255;
    }
    for (const auto& e : entries_) insert(e);
    label({}, nullptr);  // offset 0: the final arc's empty label
    s_.arcs.push_back({0, 0, 0x05, 0});
    s_.finalArc = 0;
    share(root_);
    layOut();
    if (tagged_) {
      s_.tagPrev.assign(1, {});
      s_.tagNext.assign(1, {});
    }
    return std::move(s_);
  }

 private:
  // A letter's name: the letter itself unless that is the space or the
  // carriage return, which the output map keeps for the separators.
  static uint8_t nameByte(uint8_t letterByte) {
    if (letterByte == ' ') return 0x01;
    if (letterByte == '\r') return 0x03;
    return letterByte;
  }
  uint8_t letter(uint8_t c) {
    auto it = codes_.find(c);
    if (it != codes_.end()) return it->second;
    uint8_t code = newSymbol({std::string(1, char(nameByte(c))), 0x0F, 0, 0, {}});
    codes_[c] = code;
    s_.charToCode[c] = code;
    s_.inputNoRules[code] = s_.inputRules[code] = code;
    return code;
  }
  uint8_t categorySymbol(uint8_t value) {
    auto it = categories_.find(value);
    if (it != categories_.end()) return it->second;
    return categories_[value] = newSymbol({"", 0x40, 0, value, {}});
  }
  uint8_t featureSymbol(uint8_t value) {
    auto it = features_.find(value);
    if (it != features_.end()) return it->second;
    return features_[value] = newSymbol({"", 0x20, value, 0, {}});
  }
  uint8_t newSymbol(TabSymbol sym) {
    if (s_.symbols.size() >= 256) throw WriteError("too many symbols for a table dictionary");
    s_.symbols.push_back(std::move(sym));
    return uint8_t(s_.symbols.size() - 1);
  }

  void insert(const TabEntry& e) {
    size_t common = 0;
    while (common < e.word.size() && common < e.base.size() && e.word[common] == e.base[common]) ++common;
    Node* n = &root_;
    for (size_t i = 0; i < e.word.size(); ++i) {
      Bytes out;
      if (i < common) out.push_back(codes_[e.word[i]]);
      auto& child = n->children[{codes_[e.word[i]], out}];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
    }
    Bytes tail;
    for (size_t i = common; i < e.base.size(); ++i) tail.push_back(codes_[e.base[i]]);
    if (e.category) tail.push_back(categories_[e.category]);
    for (uint8_t f : e.features) tail.push_back(features_[f]);
    if (std::find(n->ends.begin(), n->ends.end(), tail) == n->ends.end()) n->ends.push_back(tail);
  }

  // Nodes that end the same words the same way share one set of arcs, so
  // that common endings cost their arcs once (a minimal automaton, built
  // bottom-up: two nodes are alike when their ends are equal and their
  // children, letter by letter, are the same shared nodes).
  Node* share(Node& n) {
    Bytes signature;
    auto put = [&](const Bytes& b) {
      signature.push_back(uint8_t(b.size() >> 8));
      signature.push_back(uint8_t(b.size()));
      signature.insert(signature.end(), b.begin(), b.end());
    };
    for (const Bytes& tail : n.ends) put(tail);
    signature.push_back(0xFF);
    for (auto& [key, child] : n.children) {
      const Node* c = share(*child);
      const auto id = uintptr_t(c);
      signature.push_back(key.first);
      put(key.second);
      for (size_t i = 0; i < sizeof id; ++i) signature.push_back(uint8_t(id >> (8 * i)));
    }
    auto [it, added] = alike_.emplace(std::move(signature), &n);
    n.same = it->second;
    return n.same;
  }
  static const Node& arcsHolder(const Node& n) { return n.same ? *n.same : n; }

  // Where an arc to this child leads: when compact, past every node that
  // has one letter and no word end, collecting their letters and output
  // codes.
  struct Step {
    const Node* to;
    Bytes letters, out;
  };
  Step follow(uint8_t code, const Bytes& out, const Node& child) const {
    Step st{&arcsHolder(child), {code}, out};
    while (compact_ && st.to->ends.empty() && st.to->children.size() == 1) {
      const auto& [key, next] = *st.to->children.begin();
      st.letters.push_back(key.first);
      st.out.insert(st.out.end(), key.second.begin(), key.second.end());
      st.to = &arcsHolder(*next);
    }
    return st;
  }

  // A node's arcs before they have places: a target is a node, or null for
  // the final arc.
  using PlannedArc = std::tuple<uint32_t, const Node*, uint8_t>;  // label, target, flags
  using ArcList = std::vector<PlannedArc>;

  ArcList plan(const Node& n) {
    ArcList arcs;
    for (const auto& tail : n.ends) arcs.emplace_back(label({2}, &tail), nullptr, 0x00);
    if (compounds_ && !n.ends.empty()) arcs.emplace_back(label({4}, nullptr), &root_, 0x04);
    for (const auto& [key, child] : n.children) {
      const Step st = follow(key.first, key.second, *child);
      if (st.out == st.letters)
        arcs.emplace_back(label(st.letters, nullptr), st.to, 0x04);
      else
        arcs.emplace_back(label(st.letters, &st.out), st.to, 0x00);
    }
    if (!arcs.empty()) std::get<2>(arcs.back()) |= 0x01;
    return arcs;
  }

  // The nodes that hold arcs, depth first from the root, each once.
  void collect(const Node& n, std::vector<const Node*>& order, std::map<const Node*, ArcList>& lists) {
    const Node* h = &arcsHolder(n);
    if (lists.count(h)) return;
    ArcList& arcs = lists[h] = plan(*h);
    order.push_back(h);
    for (const PlannedArc& a : arcs)
      if (const Node* to = std::get<1>(a); to && to != &root_) collect(*to, order, lists);
  }

  // Gives each node its first arc and writes the arcs. When compact, the
  // longest lists go first and a node whose arcs are the last arcs of a
  // list already written starts inside it (a node's arcs run to the one
  // flagged last, so they need not stand alone).
  void layOut() {
    std::vector<const Node*> order;
    std::map<const Node*, ArcList> lists;
    collect(root_, order, lists);
    if (compact_)
      std::stable_sort(order.begin(), order.end(),
                       [&](const Node* a, const Node* b) { return lists[a].size() > lists[b].size(); });
    std::map<ArcList, uint32_t> written;  // with compact, every tail of every list written
    std::map<const Node*, uint32_t> firstOf;
    std::vector<const ArcList*> laid;
    uint32_t next = 1;
    for (const Node* h : order) {
      const ArcList& arcs = lists[h];
      if (compact_) {
        auto it = written.find(arcs);
        if (it != written.end()) {
          firstOf[h] = it->second;
          continue;
        }
        for (size_t i = 0; i < arcs.size(); ++i) written.emplace(ArcList(arcs.begin() + long(i), arcs.end()), next + i);
      }
      firstOf[h] = next;
      laid.push_back(&arcs);
      next += uint32_t(arcs.size());
      if (next > 0xFFFF) throw WriteError("too many arcs for a table dictionary");
    }
    for (const ArcList* arcs : laid)
      for (const auto& [lab, to, flags] : *arcs)
        s_.arcs.push_back({lab, uint16_t(to ? firstOf[to] : s_.finalArc), flags, 0});
    s_.startArc = firstOf[&root_];
  }

  // A label's offset in the pool: its string, or its two strings one after
  // the other. Equal labels share their bytes; when compact, so do labels
  // that end another one.
  uint32_t label(const Bytes& first, const Bytes* second) {
    Bytes text = first;
    text.push_back(0);
    if (second) {
      text.insert(text.end(), second->begin(), second->end());
      text.push_back(0);
    }
    auto it = labels_.find(text);
    if (it != labels_.end()) return it->second;
    const uint32_t at = uint32_t(s_.pool.size());
    s_.pool.insert(s_.pool.end(), text.begin(), text.end());
    const size_t tails = compact_ ? text.size() - 1 : 1;
    for (size_t i = 0; i < tails; ++i) labels_.emplace(Bytes(text.begin() + long(i), text.end()), at + i);
    return at;
  }

  const std::vector<TabEntry>& entries_;
  bool compounds_, thai_, tagged_, compact_;
  TabSection s_;
  Node root_;
  std::map<Bytes, Node*> alike_;
  std::map<Bytes, uint32_t> labels_;
  std::map<uint8_t, uint8_t> codes_, categories_, features_;
};

}  // namespace

TabSection buildTabLexicon(const std::vector<TabEntry>& entries, const TabLexiconOptions& options) {
  return LexiconBuilder(entries, options).build();
}

}  // namespace dictwriter
