// Writes the table module's section (all numbers big-endian).
#include "tab_writer.h"

#include <algorithm>
#include <map>
#include <memory>

namespace dictwriter {
namespace {

void be16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void be32(Bytes& b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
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
  uint32_t first = 0;       // index of its first arc
};

class LexiconBuilder {
 public:
  LexiconBuilder(const std::vector<TabEntry>& entries, const TabLexiconOptions& o)
      : entries_(entries), compounds_(o.compounds), thai_(o.thaiSeparators), tagged_(o.tagged) {}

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
    s_.addLabel({});  // offset 0: the final arc's empty label
    s_.arcs.push_back({0, 0, 0x05, 0});
    s_.finalArc = 0;
    number(root_);
    s_.startArc = root_.first;
    emit(root_);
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

  size_t arcsOf(const Node& n) const {
    return n.children.size() + n.ends.size() + (compounds_ && !n.ends.empty() ? 1 : 0);
  }
  void number(Node& n) {
    n.first = nextArc_;
    nextArc_ += uint32_t(arcsOf(n));
    for (auto& [key, child] : n.children) number(*child);
  }
  void emit(const Node& n) {
    std::vector<TabArc> arcs;
    for (const auto& tail : n.ends) {
      uint32_t label = s_.addLabel({2});
      s_.addLabel(tail);
      arcs.push_back({label, uint16_t(s_.finalArc), 0x00, 0});
    }
    if (compounds_ && !n.ends.empty()) arcs.push_back({s_.addLabel({4}), uint16_t(root_.first), 0x04, 0});
    for (const auto& [key, child] : n.children) {
      const auto& [code, out] = key;
      if (out.size() == 1 && out[0] == code) {
        arcs.push_back({s_.addLabel({code}), uint16_t(child->first), 0x04, 0});
      } else {
        uint32_t label = s_.addLabel({code});
        s_.addLabel(out);
        arcs.push_back({label, uint16_t(child->first), 0x00, 0});
      }
    }
    if (nextArc_ > 0xFFFF) throw WriteError("too many arcs for a table dictionary");
    if (!arcs.empty()) arcs.back().flags |= 0x01;
    for (const auto& arc : arcs) s_.arcs.push_back(arc);
    for (const auto& [key, child] : n.children) emit(*child);
  }

  const std::vector<TabEntry>& entries_;
  bool compounds_, thai_, tagged_;
  TabSection s_;
  Node root_;
  uint32_t nextArc_ = 1;
  std::map<uint8_t, uint8_t> codes_, categories_, features_;
};

}  // namespace

TabSection buildTabLexicon(const std::vector<TabEntry>& entries, const TabLexiconOptions& options) {
  return LexiconBuilder(entries, options).build();
}

}  // namespace dictwriter
