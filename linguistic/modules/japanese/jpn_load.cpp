// Reading a Japanese dictionary's module data: the header, the category
// index and word rules, the state rules, the pattern automaton and the two
// text blocks. Every count, offset, state and node is checked against the
// data before it is used, so that the search never leaves its tables.
#include <cctype>
#include <map>
#include <new>
#include <string_view>

#include "jpn_module.h"
#include "mod_reader.h"

namespace yvd::jpn {
namespace {

// Reads the category index, then as many whole 16-byte rules as the block has room for, and lays
// each category's linked chain out flat in `chains`. `stateCount` and `wordBlock` must already be
// set from the header. With a block of 60 bytes and 3 categories, 60 - 4 - 6 leaves 50 bytes: 3
// rules, and 2 bytes passed over.
bool readWordRules(mod::ModReader& r, YvdJpnArea& a) {
  const uint32_t c = r.be16();
  r.skip(2);
  if (!r.ok() || uint64_t(a.wordBlock) < 4 + 2ull * c) return false;
  const uint64_t n = (a.wordBlock - 4 - 2ull * c) / 16;
  if (!r.fits(c, 2) || !r.fits(uint64_t(c) * 2 + n * 16, 1)) return false;
  // Entry 0 keeps its -1, so category 0 has no rules; a negative number read for another category
  // likewise means an empty chain.
  a.categoryFirst.assign(size_t(c) + 1, -1);
  for (uint32_t i = 1; i <= c; ++i) a.categoryFirst[i] = int16_t(r.be16());
  a.wordRules.resize(size_t(n));
  for (auto& w : a.wordRules) {
    w.prev = r.be16();
    w.next = r.be16();
    w.info = r.be32();
    w.cost = r.be32();
    w.nextRule = int16_t(r.be16());
    r.skip(2);
  }
  // Whatever the block holds past its last whole rule.
  r.skip(a.wordBlock - 4 - 2ull * c - n * 16);
  // The links must be known to be in range before the walk below uses them as indexes.
  for (int16_t f : a.categoryFirst)
    if (f >= 0 && size_t(f) >= n) return false;
  for (const auto& w : a.wordRules)
    if (w.prev > a.stateCount || w.next > a.stateCount || w.info >= kInfoCount ||
        (w.nextRule >= 0 && size_t(w.nextRule) >= n))
      return false;
  // Chains must end: each category's chain visits a rule at most once.
  std::vector<uint32_t> seen(size_t(n), 0);
  // One entry more than `categoryFirst`, because the last category needs an end too; a category
  // without rules gets equal start and end.
  a.chainStart.assign(a.categoryFirst.size() + 1, 0);
  a.chains.clear();
  for (size_t cat = 1; cat < a.categoryFirst.size(); ++cat) {
    a.chainStart[cat] = uint32_t(a.chains.size());
    for (int32_t k = a.categoryFirst[cat]; k >= 0; k = a.wordRules[size_t(k)].nextRule) {
      // `seen` holds the last category that reached a rule, and categories count from 1, so 0
      // stands for none yet. Two categories may share a tail, which is then copied into both
      // chains; only a repeat within one category is a loop.
      if (seen[size_t(k)] == cat) return false;
      seen[size_t(k)] = uint32_t(cat);
      a.chains.push_back(a.wordRules[size_t(k)]);
    }
  }
  a.chainStart.back() = uint32_t(a.chains.size());
  return r.ok();
}

// Reads a first rule and a count for each state, then the 12-byte rules they point into. With 2
// states and a block of 40 bytes, 40 - 4 - 8 leaves 28: 2 rules and 4 bytes over, which are
// skipped so that the next table is read from its own start.
bool readStateRules(mod::ModReader& r, YvdJpnArea& a) {
  const uint64_t s = a.stateCount;
  if (a.stateBlock < 4 + 4 * s) return false;
  const uint64_t n = (a.stateBlock - 4 - 4 * s) / 12;
  if (!r.fits(a.stateBlock, 1)) return false;
  r.skip(4);
  a.stateFirst.assign(size_t(s) + 1, {0, 0});
  for (uint64_t i = 1; i <= s; ++i) {
    a.stateFirst[i].first = r.be16();
    a.stateFirst[i].second = r.be16();
    // A sum equal to n is allowed: with 10 rules, first 8 and count 2 pass, while 8 and 3 do not.
    if (uint64_t(a.stateFirst[i].first) + a.stateFirst[i].second > n) return false;
  }
  a.stateRules.resize(size_t(n));
  for (auto& x : a.stateRules) {
    x.next = r.be16();
    r.skip(2);
    x.info = r.be32();
    x.cost = r.be32();
    if (x.next > s || x.info >= kInfoCount) return false;
  }
  r.skip(a.stateBlock - 4 - 4 * s - n * 12);
  return r.ok();
}

// Works in two passes, since a child or failure offset may name a node that comes later: the first
// reads the nodes in order and notes their offsets, the second turns these into node indexes.
bool readAutomaton(mod::ModReader& r, YvdJpnArea& a) {
  const uint32_t size = r.be32();
  const uint8_t* base = r.take(size);
  if (!base) return false;
  // The nodes lie one after the other; offsets name their starts.
  std::map<uint32_t, uint32_t> indexOf;
  std::vector<std::vector<std::pair<uint16_t, uint32_t>>> childOffsets;
  std::vector<uint32_t> failureOffsets;
  mod::ModReader n(base, size);
  while (n.remaining() > 0) {
    const uint32_t at = uint32_t(n.pos());
    const uint16_t outputs = n.be16(), children = n.be16(), length = n.be16();
    n.skip(2);
    const uint32_t failure = n.be32();
    // Checked before the vectors are sized, so that the two counts cannot ask for more entries
    // than the data holds.
    if (!n.ok() || !n.fits(uint64_t(outputs) * 12 + uint64_t(children) * 8, 1)) return false;
    AutomatonNode node;
    node.patternLength = length;
    node.outputs.resize(outputs);
    for (auto& o : node.outputs) {
      o.prev = n.be16();
      o.next = n.be16();
      o.info = n.be32();
      o.cost = n.be32();
      if (o.prev > a.stateCount || o.next > a.stateCount || o.info >= kInfoCount) return false;
    }
    // Nothing reaches back further than the rows kept, so a pattern with outputs has at most 39
    // characters.
    if (outputs && (length == 0 || length >= kRows)) return false;
    std::vector<std::pair<uint16_t, uint32_t>> kids(children);
    for (auto& k : kids) {
      k.first = n.be16();
      n.skip(2);
      k.second = n.be32();
    }
    // The order is strict, so a character given twice is refused as well.
    for (size_t i = 1; i < kids.size(); ++i)
      if (kids[i].first <= kids[i - 1].first) return false;
    indexOf[at] = uint32_t(a.nodes.size());
    a.nodes.push_back(std::move(node));
    childOffsets.push_back(std::move(kids));
    failureOffsets.push_back(failure);
  }
  if (a.nodes.empty()) a.nodes.emplace_back();  // an empty automaton: the root alone
  for (size_t i = 0; i < childOffsets.size(); ++i) {
    auto f = indexOf.find(failureOffsets[i]);
    // Only exact node starts are in the map, so an offset into the middle of a node fails here.
    if (f == indexOf.end()) return false;
    a.nodes[i].failure = f->second;
    for (const auto& [ch, off] : childOffsets[i]) {
      auto c = indexOf.find(off);
      if (c == indexOf.end() || c->second == 0) return false;
      a.nodes[i].children.push_back({ch, c->second});
    }
  }
  // A failure link leads to a shorter pattern, so that every chain ends at the root.
  for (size_t i = 1; i < a.nodes.size(); ++i)
    if (a.nodes[a.nodes[i].failure].patternLength >= a.nodes[i].patternLength) return false;
  return true;
}

// Cuts at every single blank: two blanks in a row give an empty field between them, and a trailing
// blank gives an empty last one.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t blank = line.find(' ', at);
    if (blank == std::string_view::npos) blank = line.size();
    out.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return out;
}

// Nine digits at most keep the value below 10^9, so it cannot overflow. `v` may be changed even
// when the result is false: "12a" leaves 12 in it.
bool number(std::string_view s, uint64_t& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (!std::isdigit(uint8_t(c))) return false;
    v = v * 10 + uint64_t(c - '0');
  }
  return true;
}

// The first block: "state name" lines; FINAL marks a word end.
int readStates(std::string_view text, YvdJpnArea& a) {
  size_t at = 0;
  while (at < text.size()) {
    // The explicit length 2 keeps the zero byte in the set; a plain literal would end before it.
    size_t end = text.find_first_of(std::string_view("\n\0", 2), at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    auto b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    line.remove_prefix(b);
    const auto e = line.find_first_of(" \t");
    uint64_t state = 0;
    if (!number(line.substr(0, e), state)) continue;  // no state number: passed over
    if (state == 0 || state > a.stateCount) return kInternal;
    std::string_view name = e == std::string_view::npos ? std::string_view() : line.substr(e);
    const auto nb = name.find_first_not_of(" \t");
    name = nb == std::string_view::npos ? std::string_view() : name.substr(nb);
    name = name.substr(0, name.find_first_of(" \t"));
    // A line "7 FINAL" sets `wordEnd[7]`; states with another name, or none, keep 0.
    if (name == "FINAL") a.wordEnd[state] = 1;
  }
  return kOk;
}

// The second block: "information string class flag" lines.
int readInformation(std::string_view text, YvdJpnArea& a) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(std::string_view("\n\0", 2), at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Applies to every line, also to those passed over below as holding no information.
    if (line.size() > kMaxLine) return kInternal;
    const auto f = fields(line);
    uint64_t n = 0;
    if (f.size() < 4 || !number(f[0], n)) continue;  // not an information line
    if (n >= kInfoCount) return kInternal;
    // Numbers may come in any order, and gaps keep default entries. Rules are checked against
    // `kInfoCount` only, so a rule's `info` can lie past the end of this vector and must be
    // compared with its size before use.
    if (n >= a.info.size()) a.info.resize(size_t(n) + 1);
    Information& i = a.info[n];
    // A lone "." means no string, which differs from an empty field: that one sets `hasString`
    // with an empty string. For "42 . 5 N", entry 42 has no string, class "5" and flag 'N'.
    i.hasString = f[1] != ".";
    i.string = i.hasString ? std::string(f[1]) : std::string();
    i.hasClass = f[2] != ".";
    i.cls = i.hasClass ? std::string(f[2]) : std::string();
    i.flag = f[3].empty() ? 0 : f[3][0];
  }
  return kOk;
}

int load(const uint8_t* data, size_t size, YvdJpnArea& a) {
  mod::ModReader r(data, size);
  const uint32_t textOffset = r.be32(), firstLength = r.be32(), secondLength = r.be32();
  a.startState = r.be16();
  a.endState = r.be16();
  a.stateCount = r.be32();
  a.wordBlock = r.be32();
  a.stateBlock = r.be32();
  a.smallValue = r.be32();
  if (!r.ok()) return kDamaged;
  if (a.smallValue >= 40) return kInternal;
  // States are 16-bit; a state count the data cannot hold is damage.
  if (a.stateCount == 0 || a.stateCount > 0xFFFF || a.startState == 0 || a.startState > a.stateCount ||
      a.endState == 0 || a.endState > a.stateCount)
    return kDamaged;
  // The three readers share one cursor and must run in the order of the data; the state count they
  // check against has been verified just above.
  if (!readWordRules(r, a) || !readStateRules(r, a) || !readAutomaton(r, a)) return kDamaged;
  // The text offset counts from byte 12, after the first three header fields: 100 means byte 112.
  // The sum is 64-bit so that it cannot wrap.
  const uint64_t first = 12ull + textOffset;
  if (first > size || firstLength > size - first || secondLength > size - first - firstLength) return kDamaged;
  // Sized before `readStates`, which writes to it by state number.
  a.wordEnd.assign(size_t(a.stateCount) + 1, 0);
  // As far as the data gives numbers: most of the 16500 are never given,
  // and each session's slot loads its own area.
  a.info.clear();
  const auto* text = reinterpret_cast<const char*>(data);
  int rc = readStates(std::string_view(text + first, firstLength), a);
  if (rc != kOk) return rc;
  rc = readInformation(std::string_view(text + first + firstLength, secondLength), a);
  if (rc != kOk) return rc;
  // One cell per row and state, state 0 included, with -1 for no node: 99 states give 40 * 100 =
  // 4000 cells.
  a.rows.assign(kRows * (size_t(a.stateCount) + 1), -1);
  a.rowHeads.assign(kRows, -1);
  return kOk;
}

}  // namespace

// `area` is replaced only after a complete load; on any error code it keeps what it held, and the
// partly filled tables are freed with `a`.
int YvdJpnLoad(const uint8_t* data, size_t size, std::unique_ptr<ModuleObject>& area) {
  auto a = std::unique_ptr<YvdJpnArea>(new (std::nothrow) YvdJpnArea);
  if (!a) return kNoMemory;
  try {
    const int rc = load(data, size, *a);
    if (rc != kOk) return rc;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  area = std::move(a);
  return kOk;
}

void YvdJpnFree(std::unique_ptr<ModuleObject>& area) { area.reset(); }

}  // namespace yvd::jpn
