// Evaluation of a parsed request over a book: term codes, candidate
// records from the postings, line verification of word sequences, rank
// weights, the set algebra of the operators and the final order; and the
// walks over the result (hit topics, hit lines, hit masks).
#include "search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "errors.h"
#include "occurrence_reader.h"
#include "pageref.h"
#include "wordforms.h"

namespace vmkwam {

namespace {
constexpr uint8_t kDropped = 0x10;

bool bit(const std::vector<uint8_t>& v, uint32_t r) { return r / 8 < v.size() && (v[r / 8] >> (7 - r % 8)) & 1; }
void setBit(std::vector<uint8_t>& v, uint32_t r) {
  if (r / 8 < v.size()) v[r / 8] |= uint8_t(0x80 >> (r % 8));
}
uint16_t saturate16(uint64_t v) { return v > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(v); }

// The rank order of hits: by weight, then topic. Hits hold a topic once
// each, so the order is total.
uint64_t rankKey(const Hit& h) { return uint64_t(h.weight) << 32 | h.topic; }
constexpr auto rankedBefore = [](const Hit& a, const Hit& b) { return rankKey(a) < rankKey(b); };

// Record and topic bit sets are walked by their set bits, eight bytes at a
// time: a byte's first bit is its highest, so the bytes read as one
// big-endian word keep the bits' order.
uint64_t bitWord(const std::vector<uint8_t>& v, size_t at) {
  uint64_t w = 0;
  if (at + 8 <= v.size()) {
    std::memcpy(&w, v.data() + at, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  for (size_t k = 0; k < 8; ++k) w = w << 8 | (at + k < v.size() ? v[at + k] : 0);
  return w;
}

// The first set bit from `from` up to `last`; last + 1 when none.
[[gnu::always_inline]] inline uint32_t nextSetBit(const std::vector<uint8_t>& v, uint32_t from, uint32_t last) {
  const uint64_t limit = std::min<uint64_t>(uint64_t(last) + 1, uint64_t(v.size()) * 8);
  if (from >= limit) return last + 1;
  size_t at = from / 8;
  uint64_t w = bitWord(v, at) & (~uint64_t(0) >> (from % 8));  // the bits before `from` cleared
  while (!w) {
    at += 8;
    if (uint64_t(at) * 8 >= limit) return last + 1;
    w = bitWord(v, at);
  }
  const uint64_t r = uint64_t(at) * 8 + uint64_t(std::countl_zero(w));
  return r < limit ? uint32_t(r) : last + 1;
}

// The first place from `at` on of the pairs `v` (ascending by their first
// values) whose first value is not below `key`: the pairs are passed over
// in steps that double, then halved back, so that a walk that skips most
// of a long list costs the steps it takes, not the list.
size_t seekPairFar(const std::vector<std::pair<uint32_t, uint32_t>>& v, size_t at, uint32_t key) {
  if (at > v.size()) at = v.size();
  if (at > 0 && v[at - 1].first >= key) at = 0;  // asked again, or back: from the start
  size_t step = 1, lo = at;
  while (at < v.size() && v[at].first < key) lo = at + 1, at += step, step *= 2;
  const size_t hi = std::min(at, v.size());
  return size_t(std::lower_bound(v.begin() + long(lo), v.begin() + long(hi), key,
                                 [](const auto& e, uint32_t k) { return e.first < k; }) -
                v.begin());
}

// Walks in ascending order mostly ask for the place they stand on or the
// one after it: those are answered without a call.
[[gnu::always_inline]] inline size_t seekPair(const std::vector<std::pair<uint32_t, uint32_t>>& v, size_t at,
                                               uint32_t key) {
  if (at < v.size() && (at == 0 || v[at - 1].first < key)) {
    if (v[at].first >= key) return at;
    if (at + 1 < v.size() && v[at + 1].first >= key) return at + 1;
  }
  return seekPairFar(v, at, key);
}

// `to` |= `from` over the bits lo up to hi (excluded), a byte at a time
// between a partial first and last byte.
[[gnu::always_inline]] inline void orBitRange(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, uint32_t lo,
                                              uint32_t hi) {
  hi = uint32_t(std::min<uint64_t>({hi, uint64_t(to.size()) * 8, uint64_t(from.size()) * 8}));
  if (lo >= hi) return;
  const size_t first = lo / 8, last = (hi - 1) / 8;
  const uint8_t head = uint8_t(0xFF >> (lo % 8)), tail = uint8_t(0xFF << (7 - (hi - 1) % 8));
  if (first == last) {
    to[first] |= from[first] & head & tail;
    return;
  }
  to[first] |= from[first] & head;
  for (size_t i = first + 1; i < last; ++i) to[i] |= from[i];
  to[last] |= from[last] & tail;
}

// `to` |= `from`, eight bytes at a time (sets of one size).
void orBits(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  const size_t n = std::min(to.size(), from.size());
  size_t i = 0;
  for (uint64_t a, b; i + 8 <= n; i += 8) {
    std::memcpy(&a, to.data() + i, 8);
    std::memcpy(&b, from.data() + i, 8);
    a |= b;
    std::memcpy(to.data() + i, &a, 8);
  }
  for (; i < n; ++i) to[i] |= from[i];
}

uint64_t countBits(const std::vector<uint8_t>& v) {
  uint64_t n = 0;
  size_t i = 0;
  auto bits = [](uint64_t w) {  // set bits of a word, without asking the processor for a count
    w -= (w >> 1) & 0x5555555555555555ull;
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (w * 0x0101010101010101ull) >> 56;
  };
  for (uint64_t w; i + 8 <= v.size(); i += 8) {
    std::memcpy(&w, v.data() + i, 8);
    n += bits(w);
  }
  for (; i < v.size(); ++i) n += bits(v[i]);
  return n;
}
}  // namespace

// ---- Term codes ------------------------------------------------------------

void Searcher::resolveTerm(const QueryTerm& term, uint8_t number, TermCodes& out) {
  const bool exact = s_.option == 1 || s_.option == 5;
  auto add = [&](uint32_t code, uint8_t flags) {
    out.codes.push_back(code);
    s_.codeList.push_back(MarkedCode{code, number, flags, b_.wordOf(Code{code, uint8_t(code > 0xFFFF ? 3 : 2)})});
  };
  if (term.flags & kTermLoneWildcard) {
    out.any = true;
    return;
  }
  if (term.flags & kTermWildcard) {
    PatternWalk walk;
    const std::u16string* pattern = &term.text;
    while (auto g = b_.matchNext(walk, pattern, exact)) {
      pattern = nullptr;
      bool any = false;
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        bool unused = false;
        if (exact && !b_.matches(b_.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)}), term.text, unused)) {
          out.wholeGroups = false;
          continue;
        }
        add(c, uint8_t((c == g->first ? 0x80 : 0) | 0x01));
        any = true;
      }
      if (any) out.firsts.push_back(g->first);
    }
  } else {
    auto g = b_.groupOf(term.text);
    if (!g && s_.option >= 3) {
      // Not a word of the book: its forms that are. The forms dictionary
      // is opened on this first need, not for every search.
      if (!b_.session().table().dbcs()) prepareForms(b_.session(), b_);
      FormExpander* forms = b_.session().forms.get();
      if (forms && forms->ready() && !b_.session().table().dbcs())
        for (const std::u16string& form : forms->expand(b_.session(), term.text)) {
          auto fg = b_.groupOf(form);
          if (!fg || std::find(out.firsts.begin(), out.firsts.end(), fg->first) != out.firsts.end()) continue;
          for (uint32_t c = fg->first; c < fg->first + fg->count; ++c)
            add(c, uint8_t((c == fg->first ? 0x80 : 0) | (c == fg->exact ? 0x01 : 0)));
          out.firsts.push_back(fg->first);
        }
    }
    if (g) {
      if (exact) {
        if (g->exact) add(g->exact, g->exact == g->first ? 0x81 : 0x01), out.firsts.push_back(g->first);
        if (g->exact && g->count > 1) out.wholeGroups = false;
      } else {
        for (uint32_t c = g->first; c < g->first + g->count; ++c)
          add(c, uint8_t((c == g->first ? 0x80 : 0) | (c == g->exact ? 0x01 : 0)));
        out.firsts.push_back(g->first);
      }
    }
  }
  addRelated(number, out);
  std::sort(out.codes.begin(), out.codes.end());
  out.codes.erase(std::unique(out.codes.begin(), out.codes.end()), out.codes.end());
}

// Format 3: the groups related to the term's groups join the term, each
// with all its forms (at most 50 related codes for each group; with the
// exact options only when the request has a single term).
void Searcher::addRelated(uint8_t number, TermCodes& out) {
  if (b_.format() != 3 || out.firsts.empty()) return;
  if ((s_.option == 1 || s_.option == 2 || s_.option == 5) && s_.query.termCount != 1) return;
  const std::vector<uint32_t> own = out.firsts;
  for (uint32_t first : own)
    for (uint32_t rc : b_.relatedCodes(first, 50)) {
      if (std::find(out.firsts.begin(), out.firsts.end(), rc) != out.firsts.end()) continue;
      const std::u16string word = b_.wordOf(Code{rc, uint8_t(rc > 0xFFFF ? 3 : 2)});
      auto g = b_.groupOf(word);
      if (!g || g->first != rc) continue;  // not the first code of a group: passed over
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        out.codes.push_back(c);
        s_.codeList.push_back(MarkedCode{c, number, uint8_t(c == g->first ? 0x80 : 0),
                                         b_.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)})});
      }
      out.firsts.push_back(rc);
    }
}

void Searcher::resolve() {
  s_.plans.assign(s_.query.nodes.size(), LeafPlan{});
  s_.codeList.clear();
  uint8_t number = 0;
  for (size_t n = 0; n < s_.query.nodes.size(); ++n) {
    const QueryNode& node = s_.query.nodes[n];
    if (node.kind != kLeaf) continue;
    LeafPlan& plan = s_.plans[n];
    plan.terms.resize(node.terms.size());
    for (size_t j = 0; j < node.terms.size(); ++j) {
      plan.termFlags.push_back(node.terms[j].flags);
      resolveTerm(node.terms[j], ++number, plan.terms[j]);
      uint8_t g = node.terms[j].group;
      if (plan.groups.size() < g) plan.groups.resize(g);
      plan.groups[g - 1].push_back(j);
    }
    plan.groups.erase(std::remove_if(plan.groups.begin(), plan.groups.end(), [](auto& v) { return v.empty(); }),
                      plan.groups.end());
  }
}

// ---- Format-3 units --------------------------------------------------------

namespace {
// Lists as long as a common word's occurrences or hits keep their memory
// for the next search of the thread: the first touch of fresh pages costs
// more than filling them.
constexpr size_t kSpareLists = 8;
// A leaf whose runs are fewer than the book's records (or topics) over this
// keeps what it knows of them as sorted pairs: sorting a few costs less
// than clearing a table the size of the book.
constexpr size_t kFewRuns = 16;
constexpr size_t kSpareBytes = size_t(32) << 20;  // bytes kept in one list at most
// Decoded lists one book keeps for later searches, at most (the
// directories together keep more of them only for a while).
constexpr size_t kKeptListBytes = size_t(32) << 20;
// A search still open when the process ends is closed by the statics'
// destructors, after the thread's spare lists are gone: it then keeps
// nothing. The flag has no destructor, so it can be read after them.
template <class T>
struct SpareLists {
  std::vector<std::vector<T>> lists;
  ~SpareLists() { gone() = true; }
  static bool& gone() {
    thread_local bool g = false;
    return g;
  }
};
template <class T>
std::vector<std::vector<T>>* spareLists() {
  if (SpareLists<T>::gone()) return nullptr;
  thread_local SpareLists<T> spares;
  return &spares.lists;
}
}  // namespace

template <class T>
std::vector<T> borrowList() {
  auto* spares = spareLists<T>();
  if (!spares || spares->empty()) return {};
  std::vector<T> v = std::move(spares->back());
  spares->pop_back();
  v.clear();
  return v;
}

template <class T>
void returnList(std::vector<T>& v) {
  if (!v.capacity()) return;  // nothing to keep: the thread's store is not looked up
  auto* spares = spareLists<T>();
  if (spares && v.capacity() && v.capacity() * sizeof(T) <= kSpareBytes && spares->size() < kSpareLists)
    spares->push_back(std::move(v));
  v = {};
}

template std::vector<Hit> borrowList<Hit>();
template std::vector<RecordRun> borrowList<RecordRun>();
template void returnList<RecordRun>(std::vector<RecordRun>&);
template void returnList<Hit>(std::vector<Hit>&);

Search::~Search() { returnList(hits); }

Searcher::~Searcher() {
  for (auto& [tc, tu] : termUnits_) returnList(tu.own);
  returnList(unitsByRecord_);
}

uint32_t Searcher::decodeGroup(uint32_t first, std::vector<RecordRun>& runs, const UnitSpans* useful) {
  const Book::UnitRanges& ur = b_.unitRanges();
  const Book::UnitTable& table = *b_.unitTable_;
  const size_t records = b_.recordCount();
  std::array<bool, 3> ascends{};
  for (size_t col = 0; col < 3; ++col) ascends[col] = b_.unitIndex_ && (*b_.unitIndex_)[col].ascends;
  {
    std::array<size_t, 3> hints{};  // each list ascends: each look-up goes on from the last
    RecordRun* run = nullptr;       // the run of this group's last unit
    // The step under way: the units that follow its first, while they
    // ascend, up to the step's last lie in its record and are taken by the
    // reader without a call; each adds `weight` (0 for a unit in no record)
    // to `run` when the step ends: they are the units from the list's place
    // `stepFrom` on.
    uint32_t weight = 0, stepFrom = 0;
    uint32_t count = 0;
    size_t at = 0;  // the first interval that may hold the next unit
    uint32_t lastLooked = 0;
    b_.readOccurrences(
        first, &count, [](uint32_t) {},
        // A unit that starts a step (a damaged list that stops ascending
        // starts one too): returns the step's last unit, 0 for none.
        [&](const uint32_t u, const uint32_t place) __attribute__((always_inline)) -> uint32_t {
          if (run) run->weight += (place - stepFrom) * weight;
          stepFrom = place + 1;
          weight = 0;
          if (u <= ur.u1 || u > ur.u4) return 0;  // in no record
          if (useful) {
            const UnitSpans& a = *useful;
            if (u < lastLooked) at = 0;  // a damaged list going back
            lastLooked = u;
            while (at < a.size() && a[at].second < u) ++at;
            if (at == a.size() || u <= a[at].first) {
              // Of no use: so are the units up to the next interval.
              return at == a.size() ? UINT32_MAX : a[at].first;
            }
          }
          const size_t col = u <= ur.u2 ? 1 : u <= ur.u3 ? 0 : 2;  // the table's "SI", "ST", text columns
          const uint32_t kindEnd = u <= ur.u2 ? ur.u2 : u <= ur.u3 ? ur.u3 : ur.u4;
          const uint32_t w = u <= ur.u2 ? 8 : u <= ur.u3 ? 5 : 1;
          // Most units of a common word lie in the record of the unit before.
          size_t h = hints[col];
          uint32_t rec;
          if (h < table.size() && table[h][col] >= u) {
            rec = h <= records ? uint32_t(h) : 0;
          } else if (ascends[col] && h + 1 < table.size() && table[h][col] < u && table[h + 1][col] >= u) {
            // Or in the next record, in a table whose starts ascend.
            h = ++hints[col];
            rec = h <= records ? uint32_t(h) : 0;
          } else {
            rec = b_.recordOfUnit(u, hints);
            h = hints[col];
          }
          // The units up to the record's last one of the kind share its record.
          const uint32_t last = h < table.size() ? std::min(table[h][col], kindEnd) : kindEnd;
          if (!rec) return last;
          weight = w;
          if (run && run->record == rec) {
            run->weight += w;
          } else {
            runs.push_back(RecordRun{rec, u, w});
            run = &runs.back();
          }
          return last;
        });
    if (run) run->weight += (count - stepFrom) * weight;
    return count;
  }
}

std::shared_ptr<const GroupRuns> Searcher::keptGroup(uint32_t first) {
  ListCache& kept = *b_.lists_;
  if (auto it = kept.groups.find(first); it != kept.groups.end()) return it->second;
  // Room for the list at its largest (a run, and a record and a topic
  // each in lists that may hold twice their entries, for each unit), asked
  // of the list only once the kept lists fill half their room.
  constexpr uint64_t kLargestPerUnit = sizeof(RecordRun) + 4 * sizeof(std::pair<uint32_t, uint32_t>);
  if (kept.bytes > kKeptListBytes / 2 &&
      kept.bytes + b_.occurrenceCount(first) * kLargestPerUnit + sizeof(GroupRuns) > kKeptListBytes)
    return nullptr;
  auto g = std::make_shared<GroupRuns>();
  g->count = decodeGroup(first, g->runs, nullptr);
  g->runs.shrink_to_fit();
  // The runs by record, then unit: a list's units ascend within each kind,
  // so its runs are a few stretches of ascending records, merged in turn.
  std::vector<RecordRun> byRecord(g->runs);
  auto before = [](const RecordRun& a, const RecordRun& b) {
    return a.record < b.record || (a.record == b.record && a.firstUnit < b.firstUnit);
  };
  std::vector<size_t> cuts{0};
  for (size_t i = 1; i < byRecord.size(); ++i)
    if (byRecord[i].record < byRecord[i - 1].record) cuts.push_back(i);
  cuts.push_back(byRecord.size());
  if (cuts.size() > 9) {
    std::sort(byRecord.begin(), byRecord.end(), before);
  } else {
    for (size_t k = 1; k + 1 < cuts.size(); ++k)
      std::inplace_merge(byRecord.begin(), byRecord.begin() + long(cuts[k]), byRecord.begin() + long(cuts[k + 1]), before);
  }
  // A record's least unit, and the weights summed by topic.
  uint32_t lastRecord = 0, t = 0;
  bool topicsAscend = true;
  for (const RecordRun& run : byRecord) {
    if (g->firstUnits.empty() || g->firstUnits.back().first != run.record) g->firstUnits.emplace_back(run.record, run.firstUnit);
    if (run.record != lastRecord) lastRecord = run.record, t = uint32_t(b_.topicOfRecord(run.record));
    if (!g->topicWeights.empty() && g->topicWeights.back().first == t) {
      g->topicWeights.back().second += run.weight;
      continue;
    }
    topicsAscend &= g->topicWeights.empty() || g->topicWeights.back().first < t;
    g->topicWeights.emplace_back(t, run.weight);
  }
  size_t n = g->topicWeights.size();
  if (!topicsAscend) {  // a topic table out of record order
    std::sort(g->topicWeights.begin(), g->topicWeights.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    n = 0;
    for (size_t i = 0; i < g->topicWeights.size(); ++i)
      if (n && g->topicWeights[n - 1].first == g->topicWeights[i].first) g->topicWeights[n - 1].second += g->topicWeights[i].second;
      else g->topicWeights[n++] = g->topicWeights[i];
    g->topicWeights.resize(n);
  }
  const size_t topicBytes = size_t(b_.lastTopic()) / 8 + 1;
  if (topicBytes <= n * sizeof(g->topicWeights[0])) {
    g->topicBits.assign(topicBytes, 0);
    for (const auto& [topic, weight] : g->topicWeights) setBit(g->topicBits, topic);
  }
  // A common word's records, as every search of it sets them.
  const size_t recordBytes = (size_t(b_.recordCount()) + 8) / 8;
  if (recordBytes <= g->runs.size() * sizeof(RecordRun)) {
    g->recordBits.assign(recordBytes, 0);
    for (const RecordRun& run : g->runs) setBit(g->recordBits, run.record);
  }
  // A list too large to keep serves this search only.
  if (kept.bytes + g->bytes() > kKeptListBytes || !kept.roomFor(g->bytes())) return g;
  kept.bytes += g->bytes();
  kept.groups.emplace(first, g);
  return g;
}

const Searcher::TermUnits& Searcher::termUnits(const TermCodes& tc) {
  if (auto it = termUnits_.find(&tc); it != termUnits_.end()) return it->second;
  TermUnits tu;
  ListCache& lists = *b_.lists_;
  for (uint32_t first : tc.firsts) {
    const bool keep = tc.firsts.size() == 1 || lists.groups.count(first) || lists.groupsDecoded.count(first);
    if (!keep && lists.bytes + ListCache::kDecodedGroupBytes <= kKeptListBytes &&
        lists.roomFor(ListCache::kDecodedGroupBytes)) {
      lists.groupsDecoded.insert(first);
      lists.bytes += ListCache::kDecodedGroupBytes;
    }
    if (auto g = keep ? keptGroup(first) : nullptr) {
      tu.count += g->count;
      if (tc.firsts.size() == 1) {
        tu.kept = std::move(g);
        break;
      }
      if (tu.own.empty()) tu.own = borrowList<RecordRun>();
      tu.own.insert(tu.own.end(), g->runs.begin(), g->runs.end());
      continue;
    }
    if (tu.own.empty()) tu.own = borrowList<RecordRun>();
    tu.count += decodeGroup(first, tu.own, usefulUnits());
  }
  return termUnits_.emplace(&tc, std::move(tu)).first->second;
}

const Searcher::UnitSpans* Searcher::usefulUnits() {
  if (!spansOf_) return nullptr;
  if (!spansMade_) spansMade_ = true, spansValid_ = unitsOfTopics(*spansOf_, spans_);
  return spansValid_ ? &spans_ : nullptr;
}

uint32_t Searcher::unitRecords(const TermCodes& tc, std::vector<uint8_t>& bits) {
  const TermUnits& tu = termUnits(tc);
  // Limited to a few topics (the other operand's): the records of each
  // are sought in the kept list's records, which leaves the others unset.
  bool spans = false;  // topics in record order: a topic's records are one span
  if (tu.kept && within_ && countBits(*within_) * 4 < tu.kept->firstUnits.size()) {
    spans = b_.topicsInRecordOrder();
  }
  if (spans) {
    const auto& records = tu.kept->firstUnits;
    const uint32_t last = uint32_t(b_.lastTopic());
    size_t at = 0;
    for (uint32_t t = nextSetBit(*within_, 1, last); t <= last; t = nextSetBit(*within_, t + 1, last)) {
      const uint32_t first = b_.topicFirstRecord(int(t)), end = b_.topicFirstRecord(int(t) + 1);
      for (at = seekPair(records, at, first); at < records.size() && records[at].first < end; ++at)
        setBit(bits, records[at].first);
    }
    return tu.count;
  }
  if (tu.kept && !tu.kept->recordBits.empty() && tu.kept->recordBits.size() == bits.size()) {
    orBits(bits, tu.kept->recordBits);
    return tu.count;
  }
  for (const RecordRun& run : tu.runs()) setBit(bits, run.record);
  return tu.count;
}

bool Searcher::unitsOfTopics(const std::vector<uint8_t>& topics, UnitSpans& out) {
  out.clear();
  const Book::UnitRanges& ur = b_.unitRanges();
  if (!b_.unitsComplete_ || !(ur.u1 <= ur.u2 && ur.u2 <= ur.u3 && ur.u3 <= ur.u4)) return false;
  if (!b_.topicsInRecordOrder()) return false;  // records are not spans
  const Book::UnitTable& table = *b_.unitTable_;
  const Book::UnitIndex* index = b_.unitIndex_.get();
  const uint32_t last = uint32_t(b_.lastTopic());
  // Worth it when the topics are few: each costs as much as a few units.
  if (countBits(topics) * 4 > last) return false;
  // The records of each topic, from its first up to the next topic's first.
  std::vector<std::pair<uint32_t, uint32_t>> records;
  for (uint32_t t = nextSetBit(topics, 1, last); t <= last; t = nextSetBit(topics, t + 1, last)) {
    const uint32_t f = b_.topicFirstRecord(int(t)), e = b_.topicFirstRecord(int(t) + 1);
    if (f != 0 && e > f && f - 1 < table.size()) records.emplace_back(f, e);
  }
  // Columns in the order of their unit ranges: "SI", "ST", text.
  const std::array<std::pair<size_t, std::pair<uint32_t, uint32_t>>, 3> columns{
      {{1, {ur.u1, ur.u2}}, {0, {ur.u2, ur.u3}}, {2, {ur.u3, ur.u4}}}};
  for (const auto& [col, range] : columns) {
    const auto [lo, hi] = range;
    if (lo == hi) continue;
    if (!index || !(*index)[col].ascends) {  // a column that does not ascend: all of it
      out.emplace_back(lo, hi);
      continue;
    }
    // Record h holds the units above entry h - 1 up to entry h.
    for (const auto& [f, e] : records) {
      const uint32_t low = std::max(table[f - 1][col], lo);
      const uint32_t high = e - 1 < table.size() ? std::min(table[e - 1][col], hi) : hi;
      if (low >= high) continue;
      if (!out.empty() && low <= out.back().second) out.back().second = std::max(out.back().second, high);
      else out.emplace_back(low, high);
    }
  }
  return true;
}

// ---- Candidate records -----------------------------------------------------

// Records that may hold group g: those holding every needed term, or a
// record pair of one topic that holds them between them.
std::vector<uint8_t> Searcher::groupCandidates(const LeafPlan& plan, size_t g, uint32_t& count, uint32_t& rarest,
                                               uint64_t& positions) {
  const uint32_t T = b_.recordCount();
  std::vector<uint8_t> hits((T + 8) / 8);
  count = 0;
  rarest = 0;
  positions = 0;
  struct TermBits {
    std::vector<uint8_t> bits;
    uint32_t count = 0;
    uint8_t flags = 0;
    const GroupRuns* kept = nullptr;  // its list as kept for the book, when it has one group
  };
  std::vector<TermBits> terms;
  std::optional<uint32_t> known;  // the candidates' count, known without counting their bits
  for (size_t j : plan.groups[g]) {
    const TermCodes& tc = plan.terms[j];
    if (tc.any) continue;  // any word: not looked up
    TermBits tb;
    tb.flags = plan.termFlags[j];
    tb.bits.assign((T + 8) / 8, 0);
    if (b_.format() == 3) tb.count = unitRecords(tc, tb.bits), tb.kept = termUnits(tc).kept.get();
    else
      for (uint32_t first : tc.firsts) tb.count += b_.postings(first, tb.bits);
    positions += tb.count;
    if (tb.count == 0) return hits;  // a term the book lacks: no hit
    terms.push_back(std::move(tb));
  }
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
  std::stable_sort(terms.begin(), terms.end(), [](const TermBits& a, const TermBits& b) { return a.count < b.count; });
  rarest = terms[0].count;
  size_t needed = terms.size();
  const uint32_t m = std::max<uint32_t>(1, terms[0].count);
  if (s_.option > 2 && s_.stopWords == 0)
    for (size_t k = 1; k < terms.size(); ++k)
      if (terms[k].count > std::max<uint32_t>(4 * m, T / 8)) terms[k].flags |= kDropped, --needed;
  if (needed == 1 && terms.size() == 1) {
    // One term: its records are the candidates (record 0 and bits past the
    // last record are none).
    hits = std::move(terms[0].bits);
    hits[0] &= 0x7F;
    if (T % 8 != 7) hits.back() &= uint8_t(0xFF << (7 - T % 8));
    // All of a kept list's records were set: they are counted in the list.
    if (terms[0].kept && !within_ && !s_.restrictCount) {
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
      if (r > 1 && b_.topicOfRecord(r - 1) == b_.topicOfRecord(r) && !bit(hits, r - 1)) {
        size_t before = holders(r - 1, r);
        if (holders(r, 0) + before >= needed) setBit(hits, before ? r - 1 : r);
      }
    }
  }
  if (s_.restrictCount)
    for (uint32_t r = 1; r <= T; ++r)
      if (bit(hits, r) && !topicAdmitted(b_.topicOfRecord(r))) hits[r / 8] &= uint8_t(~(0x80 >> (r % 8)));
  count = known ? *known : uint32_t(countBits(hits));
  return hits;
}

bool Searcher::topicAdmitted(int topic) const {
  if (!s_.restrictCount) return true;
  if (topic < 0 || topic >= s_.restrictCount) return false;
  return bit(s_.restrictTopics, uint32_t(topic));
}

// ---- Lines -----------------------------------------------------------------

uint8_t Searcher::kindOf(const Code& c, uint32_t code) {
  uint8_t* slot = nullptr;
  if (code < kinds_.size()) {
    slot = &kinds_[code];
    if (*slot != 0xFF) return *slot;
  } else {
    // Three-byte codes by chunks of 256, made as their words are met.
    const size_t chunk = code >> 8;
    if (chunk >= wideKinds_.size()) wideKinds_.resize(chunk + 1);
    if (!wideKinds_[chunk]) {
      wideKinds_[chunk] = std::make_unique<std::array<uint8_t, 256>>();
      wideKinds_[chunk]->fill(0xFF);
    }
    slot = &(*wideKinds_[chunk])[code & 0xFF];
    if (*slot != 0xFF) return *slot;
  }
  CodeTable& t = b_.session().table();
  const std::u16string& w = b_.wordOf(c);
  size_t i = !w.empty() && w[0] < 4 ? 1 : 0;
  uint8_t kind = 2;
  for (; i < w.size(); ++i) {
    if (t.charClass(w[i]) & 0x6) {
      kind = 1;
      break;
    }
    if (w[i] != u' ') kind = 0;
  }
  *slot = kind;
  if (code < kinds_.size()) ++b_.kindsLearnt_;
  return kind;
}

uint32_t Searcher::fullCode(const Code& c) {
  if (c.width != 1) return c.value;
  uint32_t& e = b_.expandedOneByte_[c.value & 0xFF];
  if (!e) e = b_.expandCode(c);
  return e;
}

void Searcher::toLineCells(const std::vector<Cell>& cells, std::vector<LineCell>& out) {
  out.clear();
  b_.startLineKinds();
  for (const Cell& c : cells) {
    if (out.empty()) {
      out.push_back(kLineTypeCell);
      continue;
    }
    uint32_t code = fullCode(c.code);
    uint8_t kind = kindOf(c.code, code);
    out.push_back(LineCell{code, kind == 1, kind == 2});
  }
}

const Searcher::QuickLook& Searcher::quickLook(const std::vector<uint8_t>& interesting,
                                               const std::unordered_map<uint32_t, bool>& wide) {
  if (quick_.interesting == &interesting) return quick_;
  quick_.interesting = &interesting;
  quick_.usable = true;
  const uint32_t t1 = b_.h_.t1;
  for (uint32_t c = 0; c < 256; ++c) {
    quick_.oneByte[c] = 0;
    if (c >= t1) continue;
    // Expanded as expandCode does, without its error: such a byte is left
    // to the exact look.
    if (c > b_.h_.oneByteHigh || uint32_t(b_.h_.oneByteTable) + 2 * c + 2 > kPageSize) {
      quick_.usable = false;
      continue;
    }
    const uint32_t code = fullCode(Code{c, 1});
    quick_.oneByte[c] = code < 0x10000 && ((interesting[code / 8] >> (code % 8)) & 1);
  }
  for (uint32_t c = 0; c < 256; ++c) {
    const uint8_t* lead = interesting.data() + c * 32;  // the codes c << 8 up to c << 8 | 0xFF
    quick_.maybe[c] = quick_.oneByte[c] || std::any_of(lead, lead + 32, [](uint8_t b) { return b != 0; });
  }
  quick_.fewBytes = 0;
  uint32_t many = 0;
  for (uint32_t c = 0; c < 256; ++c)
    if (quick_.maybe[c] && many++ < quick_.byteWords.size())
      quick_.byteWords[many - 1] = 0x0101010101010101ull * c;
  if (many <= quick_.byteWords.size()) quick_.fewBytes = uint8_t(many);
  // The codes themselves, when few: every two-byte value of interest as a
  // byte pair, whatever its lead, and the one-byte codes of interest.
  quick_.pairs = quick_.singles = 0;
  bool few = quick_.usable;
  const bool threeByte = b_.format() == 3 && b_.h_.threeByteWords;
  for (uint32_t c = 0; c < 256 && few; ++c)
    if (quick_.oneByte[c]) {
      if (quick_.singles == QuickLook::kScanCodes) few = false;
      else quick_.single[quick_.singles++] = uint8_t(c);
    }
  for (uint32_t i = 0; i < 0x10000 / 64 && few; ++i) {
    uint64_t w;
    std::memcpy(&w, interesting.data() + i * 8, 8);
    for (; w && few; w &= w - 1) {
      // Bit b of byte k stands for code 8k + b: a little-endian word keeps that order.
      const uint32_t code = i * 64 + uint32_t(std::countr_zero(w));
      auto add = [&](uint8_t third, uint8_t any) {
        if (quick_.pairs == QuickLook::kScanCodes) return void(few = false);
        const uint8_t k = quick_.pairs++;
        quick_.pairHigh[k] = uint8_t(code >> 8), quick_.pairLow[k] = uint8_t(code);
        quick_.pairThird[k] = third, quick_.pairAny[k] = any;
      };
      // A lead of three-byte codes starts no two-byte code: such a pair
      // stands for the three-byte codes of interest it begins.
      if (threeByte && (code >> 8) >= b_.h_.t3) {
        for (const auto& c : wide)
          if (c.first >> 8 == code) add(uint8_t(c.first), 0);
      } else {
        add(0, 0xFF);
      }
    }
  }
  if (!few || (!quick_.pairs && !quick_.singles)) quick_.pairs = quick_.singles = 0;
  quick_.thirds = false;
  for (size_t k = 0; k < quick_.pairs; ++k) {
    quick_.thirds |= !quick_.pairAny[k];
    quick_.highLanes[k].fill(quick_.pairHigh[k]), quick_.lowLanes[k].fill(quick_.pairLow[k]);
    quick_.thirdLanes[k].fill(quick_.pairThird[k]), quick_.anyLanes[k].fill(quick_.pairAny[k]);
  }
  for (size_t k = 0; k < quick_.singles; ++k) quick_.singleLanes[k].fill(quick_.single[k]);
  return quick_;
}

uint32_t Searcher::firstMaybe(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end) {
  return q.thirds ? firstMaybeOf<true>(q, p, from, end) : firstMaybeOf<false>(q, p, from, end);
}

template <bool thirds>
uint32_t Searcher::firstMaybeOf(const QuickLook& q, const uint8_t* p, uint32_t from, uint32_t end) {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  uint32_t j = from;
  // Sixteen offsets at a time; a pair's second byte (and third) may lie one
  // (two) past them, which stays on the page.
  for (; j + 16 <= end && j + (thirds ? 18 : 17) <= kPageSize; j += 16) {
    Bytes v0, v1, v2, m{}, a, b, c, any;
    std::memcpy(&v0, p + j, 16);
    std::memcpy(&v1, p + j + 1, 16);
    if constexpr (thirds) std::memcpy(&v2, p + j + 2, 16);
    for (uint8_t k = 0; k < q.pairs; ++k) {
      std::memcpy(&a, q.highLanes[k].data(), 16);
      std::memcpy(&b, q.lowLanes[k].data(), 16);
      if constexpr (thirds) {
        std::memcpy(&c, q.thirdLanes[k].data(), 16);
        std::memcpy(&any, q.anyLanes[k].data(), 16);
        m |= Bytes((v0 == a) & (v1 == b) & (Bytes(v2 == c) | any));
      } else {
        m |= Bytes((v0 == a) & (v1 == b));
      }
    }
    for (uint8_t k = 0; k < q.singles; ++k) {
      std::memcpy(&a, q.singleLanes[k].data(), 16);
      m |= Bytes(v0 == a);
    }
    uint64_t lo, hi;
    std::memcpy(&lo, &m, 8);
    std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&m) + 8, 8);
    if (lo) return j + uint32_t(std::countr_zero(lo)) / 8;
    if (hi) return j + 8 + uint32_t(std::countr_zero(hi)) / 8;
  }
  for (; j < end; ++j) {
    if (q.oneByte[p[j]]) return j;
    if (j + 2 >= kPageSize) return j;  // no second or third byte to compare: it may start one
    for (uint8_t k = 0; k < q.pairs; ++k)
      if (p[j] == q.pairHigh[k] && p[j + 1] == q.pairLow[k] && (q.pairAny[k] || p[j + 2] == q.pairThird[k]))
        return j;
  }
  return end;
}

// The lines of record r (and after them the first line of the next record
// of the topic) as line cells, read straight from the text page.
size_t Searcher::recordLines(uint32_t r, int topic, RecordLines& out, const std::vector<uint8_t>& interesting,
                             const std::unordered_map<uint32_t, bool>& wide, const std::vector<uint8_t>& looked,
                             bool resume, uint32_t from) {
  if (resume) {
    out.starts.pop_back();  // the end of the lines so far
  } else {
    out.cells.clear(), out.raw.clear(), out.starts.clear(), out.types.clear();
    out.cells.reserve(2048), out.raw.reserve(2048);
  }
  b_.startLineKinds();
  Position& pos = b_.pos_;
  pos.topic = topic;
  size_t own = 0;
  const uint8_t t1 = b_.h_.t1;
  const bool threeByte = b_.format() == 3 && b_.h_.threeByteWords;
  auto isInteresting = [&](uint32_t code) {
    return code < 0x10000 ? ((interesting[code / 8] >> (code % 8)) & 1) != 0 : wide.count(code) > 0;
  };
  // Whether each one-byte code is of interest (2: not looked at yet).
  // Bytes from the book's first two-byte lead on start no one-byte code.
  uint8_t oneByteWanted[256];
  std::fill(std::begin(oneByteWanted), std::end(oneByteWanted), uint8_t(2));
  std::fill(std::begin(oneByteWanted) + t1, std::end(oneByteWanted), uint8_t(0));
  // Three-byte codes of interest are seen by their first two bytes, which
  // start no two-byte code: such a pair only sends its line to the exact look.
  const QuickLook* quick = nullptr;
  if (const QuickLook& q = quickLook(looked, wide); q.usable) quick = &q;
  // Leads of three-byte codes (none: no byte reaches the bound).
  const uint32_t t3 = threeByte ? std::max<uint32_t>(b_.h_.t3, t1) : 0x100;
  // The bytes a code takes by its first byte (below t3).
  uint8_t step[256];
  std::fill(std::begin(step), std::end(step), uint8_t(2));
  std::fill(std::begin(step), std::begin(step) + t1, uint8_t(1));
  bool previousWanted = false;  // the line before holds a code of interest
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !b_.nextRecord()) break;
    if (k == 0 && !resume) b_.positionAtRecord(r);
    PageRef ref(b_.s_, b_.file_, pos.page, kTextPage);
    const uint8_t* p = ref.data();
    uint32_t used = be16(p + 2);
    if (used > kPageSize || pos.recordEnd > used) raise(kRecordPastPage);
    uint32_t maybeAt = 0;  // where a code of interest may start next (0: not looked for)
    uint32_t first = pos.nextLine;
    if (k == 0 && resume) first = out.resumeAt;
    else if (k == 0 && from > first && from < pos.recordEnd) first = from;
    for (uint32_t i = first; i < pos.recordEnd;) {
      uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
      uint32_t end = i + len;
      if (end > pos.recordEnd) raise(kLinePastRecord);
      out.starts.push_back(out.cells.size());
      uint8_t type = kText;
      auto next = [&](uint32_t& at) {
        // One- and two-byte codes inline; three-byte ones through the book's reader.
        const uint8_t b0 = p[at];
        if (b0 < t1) return ++at, Code{b0, 1};
        if (!threeByte || b0 < b_.h_.t3) {
          if (at + 2 > end) raise(kLinePastRecord);
          at += 2;
          return Code{uint32_t(b0) << 8 | p[at - 1], 2};
        }
        return b_.codeAt(p, at, end);
      };
      // A first look for a code of interest, stopping at the first; the
      // line's type from its first code.
      bool holds = false;
      size_t count = 0;
      uint32_t at = i;
      if (at < end) {
        const Code c = next(at);
        // A line wholly before the place the quick look found next holds
        // no code of interest, and the type of a line passed over is never
        // asked (a line after a line of interest is not passed over).
        if (!(maybeAt >= end && !previousWanted && k == 0 && end - i <= 253)) {
          type = b_.classOf(c);
          holds = isInteresting(fullCode(c));
        }
        count = 1;
      }
      // The quick look over a line too short for too many words: a line
      // it finds nothing in holds no code of interest. Where the codes of
      // interest are few, one look over the rest of the record passes over
      // every line before the first place one of them may start.
      if (!holds && at < end && quick && end - at <= 253 && (quick->pairs || quick->singles)) {
        // The line after a line of interest is read whole and the look
        // stops after it: the rest of the record is not looked over yet.
        if (maybeAt < at) maybeAt = firstMaybe(*quick, p, at, previousWanted ? end : pos.recordEnd);
        if (maybeAt >= end) at = end;
      }
      // A place the look found in the line is read exactly below: the
      // byte look would only find it again.
      const bool placeFound = maybeAt >= at && maybeAt < end && quick && (quick->pairs || quick->singles);
      if (!holds && at < end && quick && end - at <= 253 && !placeFound) {
        uint32_t any = quick->oneByte[p[end - 1]];
        uint32_t j = at;
        if (quick->fewBytes) {
          // Eight bytes at a time against each byte that may start a code
          // of interest: a zero byte of w ^ that byte is a match.
          for (uint64_t w; j + 8 < end && !any; j += 8) {
            std::memcpy(&w, p + j, 8);
            for (uint8_t k = 0; k < quick->fewBytes; ++k) {
              const uint64_t x = w ^ quick->byteWords[k];
              any |= ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
            }
          }
        }
        for (; j + 1 < end; ++j) any |= quick->maybe[p[j]];
        if (any) {
          any = quick->oneByte[p[end - 1]];
          for (uint32_t j = at; j + 1 < end; ++j) {
            const uint32_t code = uint32_t(p[j]) << 8 | p[j + 1];
            any |= quick->oneByte[p[j]] | ((looked[code / 8] >> (code % 8)) & 1);
          }
        }
        if (!any) at = end;
      }
      while (!holds && at < end) {
        if (count++ >= 254) raise(kTooManyWords);
        const uint8_t b0 = p[at];
        if (b0 >= t3) {
          holds = isInteresting(b_.codeAt(p, at, end).value);
        } else if (at + 1 < end) {
          // Both forms are read and the byte's step picks one: which one a
          // byte starts cannot be foreseen, and a missed guess costs more
          // than the read.
          uint8_t& w = oneByteWanted[b0];
          if (__builtin_expect(w == 2, 0)) w = isInteresting(fullCode(Code{b0, 1}));
          const uint32_t code = uint32_t(b0) << 8 | p[at + 1];
          holds = w | ((step[b0] >> 1) & (interesting[code / 8] >> (code % 8)));
          at += step[b0];
        } else if (b0 < t1) {
          uint8_t& w = oneByteWanted[b0];
          if (w == 2) w = isInteresting(fullCode(Code{b0, 1}));
          holds = w;
          ++at;
        } else {
          raise(kLinePastRecord);  // a two-byte code cut off by the line's end
        }
      }
      // A sequence may go on from a line of interest onto the next line.
      const bool wanted = holds || previousWanted || k == 1;
      previousWanted = holds;
      if (wanted) {
        count = 0;
        for (uint32_t at = i; at < end;) {
          if (count++ >= 254) raise(kTooManyWords);
          const Code c = next(at);
          // Field by field: a copy of the whole would read back the two
          // fields just written as one word, which waits for them.
          Code& raw = out.raw.emplace_back();
          raw.value = c.value, raw.width = c.width;
          LineCell& cell = out.cells.emplace_back();
          cell.code = fullCode(c), cell.significant = false, cell.glue = false;
        }
      }
      i = end;
      out.types.push_back(type);
      if (k == 1) break;  // only the first line of the next record
      if (wanted && !holds && i < pos.recordEnd) {
        // The line after a line of interest: the lines so far can be
        // judged before the rest of the record is looked at.
        out.resumeAt = i;
        out.partial = true;
        out.starts.push_back(out.cells.size());
        return out.types.size();
      }
    }
    if (k == 0) own = out.types.size();
  }
  out.partial = false;
  out.starts.push_back(out.cells.size());
  return own;
}

bool Searcher::firstLineSettles(uint32_t r, int topic, uint32_t from, const LeafPlan& plan,
                                std::vector<uint8_t>& inRecord) {
  std::array<uint32_t, 254> codes;
  size_t n = 0;
  // Anything unusual is left to the look, which reports it as before.
  try {
    b_.positionAtRecord(r);
    Position& pos = b_.pos_;
    pos.topic = topic;
    if (from < pos.nextLine || from >= pos.recordEnd) return false;
    PageRef ref(b_.s_, b_.file_, pos.page, kTextPage);
    const uint8_t* p = ref.data();
    const uint32_t used = be16(p + 2);
    if (used > kPageSize || pos.recordEnd > used) return false;
    uint32_t at = from;
    const uint32_t len = prefixNumber(p, at, pos.recordEnd, kLinePastRecord);
    const uint32_t end = at + len;
    if (end > pos.recordEnd || at == end) return false;
    const uint32_t t1 = b_.h_.t1;
    const uint32_t t3 = b_.format() == 3 && b_.h_.threeByteWords ? std::max<uint32_t>(b_.h_.t3, t1) : 0x100;
    uint8_t type = kText;
    while (at < end) {
      if (n == codes.size()) return false;
      const uint32_t b0 = p[at];
      Code c;
      if (b0 < t1) {
        c = Code{b0, 1}, ++at;
      } else if (b0 < t3) {
        if (at + 2 > end) return false;
        c = Code{b0 << 8 | p[at + 1], 2}, at += 2;
      } else {
        if (at + 3 > end) return false;
        c = Code{b0 << 16 | uint32_t(p[at + 1]) << 8 | p[at + 2], 3}, at += 3;
      }
      if (n == 0) type = b_.classOf(c);
      codes[n++] = fullCode(c);
    }
    if (!admitted(type)) return false;
  } catch (const EngineError&) {
    return false;
  }
  // A match begins after the line's type cell; each term's word right
  // after the one before is a match whatever the distance allowed.
  bool all = true, any = false;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const std::vector<size_t>& terms = plan.groups[g];
    const TermCodes& lead = plan.terms[terms[0]];
    bool found = false;
    if (!lead.any && !lead.codes.empty()) {
      // Most words lie outside the first word's codes: two compares tell.
      const uint32_t low = lead.codes.front(), span = lead.codes.back() - low;
      for (size_t c = 1; c + terms.size() <= n && !found; ++c) {
        if (codes[c] - low > span) continue;
        size_t k = 0;
        for (; k < terms.size(); ++k) {
          const TermCodes& tc = plan.terms[terms[k]];
          if (tc.any || !std::binary_search(tc.codes.begin(), tc.codes.end(), codes[c + k])) break;
        }
        found = k == terms.size();
      }
    }
    inRecord[g] = found;
    all &= found, any |= found;
  }
  return all || (!s_.rank && any);
}

namespace {
// Line units kept by one book at most.
constexpr size_t kKeptLineUnitBytes = size_t(2) << 20;
// What a record's entry costs besides its lines.
constexpr size_t kLineUnitEntryBytes = 64;
}  // namespace

const std::vector<LineUnit>* Searcher::recordLineUnits(uint32_t r) {
  ListCache& kept = *b_.lists_;
  if (auto it = kept.lineUnits.find(r); it != kept.lineUnits.end()) return it->second.empty() ? nullptr : &it->second;
  if (r / 8 >= kept.recordsRead.size()) kept.recordsRead.resize(size_t(b_.recordCount()) / 8 + 1, 0);
  if (r / 8 >= kept.recordsRead.size()) return nullptr;
  if (!bit(kept.recordsRead, r)) {
    setBit(kept.recordsRead, r);
    return nullptr;
  }
  if (kept.lineUnitBytes > kKeptLineUnitBytes || !kept.roomFor(kLineUnitEntryBytes)) return nullptr;
  std::vector<LineUnit> lines;
  bool counted = false;
  // A record that cannot be read line by line is left to the look, which
  // reports what it finds as before.
  try {
    counted = countLineUnits(r, lines);
  } catch (const EngineError&) {
  }
  if (!counted) lines.clear();
  lines.shrink_to_fit();
  const size_t bytes = lines.capacity() * sizeof(LineUnit) + kLineUnitEntryBytes;
  if (!kept.roomFor(bytes)) return nullptr;
  kept.lineUnitBytes += bytes, kept.bytes += bytes;
  const std::vector<LineUnit>& v = kept.lineUnits.emplace(r, std::move(lines)).first->second;
  return v.empty() ? nullptr : &v;
}

// As locateUnit counts them: an "SI" line adds 3 "SI" units, an "ST" or
// "SH" line 3 "ST" units and 2 text units, an "SR" line 3 text units, a
// text line one text unit and then its sentence units; the words take the
// last unit counted before them.
bool Searcher::countLineUnits(uint32_t r, std::vector<LineUnit>& lines) {
  lines.clear();
  if (r == 0 || r >= b_.recordCount()) return false;  // the next record's entry ends the count
  std::array<int64_t, 3> f{}, next{};
  constexpr uint8_t kKinds[3] = {kSI, kST, kText};
  for (size_t k = 0; k < 3; ++k) {
    f[k] = b_.firstUnitOf(r, kKinds[k]), next[k] = b_.firstUnitOf(r + 1, kKinds[k]);
    if (f[k] < 0 || next[k] < f[k]) return false;
  }
  b_.positionAtRecord(r);
  const Position& pos = b_.pos_;
  PageRef ref(b_.s_, b_.file_, pos.page, kTextPage);
  const uint8_t* p = ref.data();
  const uint32_t used = be16(p + 2);
  if (used > kPageSize || pos.recordEnd > used) return false;
  const uint32_t s0 = uint32_t(b_.h_.t1) << 8, s1 = s0 + 2;
  const uint32_t* ends = b_.sentenceEnd_;
  auto endsSentence = [&](uint32_t code) { return code == s1 || code == ends[0] || code == ends[1] || code == ends[2]; };
  std::array<uint32_t, 256> codes;
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t start = i;
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) return false;
    size_t n = 0;
    uint8_t type = kText;
    for (; i < end; ++n) {
      if (n == 254) return false;
      const Code c = b_.codeAt(p, i, end);
      if (n == 0) type = b_.classOf(c);
      codes[n] = fullCode(c);
    }
    LineUnit line;
    line.offset = uint16_t(start);
    switch (type) {
      case kControl: break;
      case kSI: f[0] += 3, line.kind = 0, line.last = uint32_t(f[0]); break;
      case kST:
      case kSH: f[1] += 3, f[2] += 2, line.kind = 1, line.last = uint32_t(f[1]); break;
      case kSR: f[2] += 3, line.kind = 2, line.last = uint32_t(f[2]); break;
      case kText:
        ++f[2];
        for (size_t c = 0; c < n; ++c) {
          if (c == 1 || !endsSentence(codes[c])) continue;
          if (c + 1 == n) f[2] += 1;
          else if (codes[c + 1] != s0) f[2] += 2;
        }
        line.kind = 2, line.last = uint32_t(f[2]);
        break;
      default: return false;  // a line that admits hits but takes no units
    }
    lines.push_back(line);
  }
  return f == next;
}

// The groups (bits of `wanted`) whose codes record r holds on an admitted
// line after the line's first cell, read straight from the text page. Stops
// once every group of `enough` is found (0: at the first group found).
uint64_t Searcher::recordWords(uint32_t r, const std::unordered_map<uint32_t, uint64_t>& groupsOf, uint64_t wanted,
                               uint64_t enough) {
  b_.positionAtRecord(r);
  Position& pos = b_.pos_;
  PageRef ref(b_.s_, b_.file_, pos.page, kTextPage);
  const uint8_t* p = ref.data();
  const uint32_t used = be16(p + 2);
  if (used > kPageSize || pos.recordEnd > used) raise(kRecordPastPage);
  const uint8_t t1 = b_.h_.t1;
  const bool threeByte = b_.format() == 3 && b_.h_.threeByteWords;
  uint64_t found = 0;
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    bool first = true;
    for (uint32_t cells = 0; i < end; first = false) {
      if (++cells > 254) raise(kTooManyWords);
      Code c;
      const uint8_t b0 = p[i];
      if (b0 < t1) {
        c = Code{b0, 1}, ++i;
      } else if (!threeByte || b0 < b_.h_.t3) {
        if (i + 2 > end) raise(kLinePastRecord);
        c = Code{uint32_t(b0) << 8 | p[i + 1], 2}, i += 2;
      } else {
        c = b_.codeAt(p, i, end);
      }
      if (first) {
        if (!admitted(b_.classOf(c))) i = end;  // a line that cannot hold hits
        continue;
      }
      auto it = groupsOf.find(fullCode(c));
      if (it == groupsOf.end()) continue;
      found |= it->second & wanted;
      if (enough ? (found & enough) == enough : found != 0) return found;
    }
  }
  return found;
}

bool Searcher::plainRecord(uint32_t r, const std::vector<uint8_t>& codes,
                           const std::unordered_map<uint32_t, bool>& wide) {
  b_.positionAtRecord(r);
  Position& pos = b_.pos_;
  PageRef ref(b_.s_, b_.file_, pos.page, kTextPage);
  const uint8_t* p = ref.data();
  const uint32_t used = be16(p + 2);
  if (used > kPageSize || pos.recordEnd > used) raise(kRecordPastPage);
  // Only the first code of each line is read: the lengths lead from line to line.
  for (uint32_t i = pos.nextLine; i < pos.recordEnd;) {
    const uint32_t len = prefixNumber(p, i, pos.recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > pos.recordEnd) raise(kLinePastRecord);
    if (len == 0) continue;
    uint32_t at = i;
    const Code c = b_.codeAt(p, at, end);
    if (!admitted(b_.classOf(c))) return false;
    const uint32_t code = fullCode(c);
    if (code < 0x10000 ? (codes[code / 8] >> (code % 8)) & 1 : wide.count(code) > 0) return false;
    i = end;
  }
  return true;
}

namespace {
uint32_t windowOf(uint8_t option) { return option == 3 ? 5 : option == 4 ? 4096 : 1; }
}  // namespace

bool Searcher::matchFrom(const LeafPlan& plan, const std::vector<size_t>& terms, size_t k, size_t at,
                         const std::vector<LineCell>& cells, std::vector<size_t>& path) {
  if (k == terms.size()) return true;
  const size_t ti = terms[k];
  const TermCodes& tc = plan.terms[ti];
  auto fits = [&](const LineCell& c) {
    return tc.any ? c.significant : std::binary_search(tc.codes.begin(), tc.codes.end(), c.code);
  };
  const uint8_t f = plan.termFlags[ti];
  if ((f & kTermPart) && !(f & kTermFirstPart)) {
    // The parts of a compound word are consecutive words.
    size_t i = at + 1;
    while (i < cells.size() && cells[i].glue && !fits(cells[i])) ++i;
    if (i >= cells.size() || !fits(cells[i])) return false;
    path.push_back(i);
    if (matchFrom(plan, terms, k + 1, i, cells, path)) return true;
    path.pop_back();
    return false;
  }
  const uint32_t window = windowOf(s_.option);
  uint32_t between = 0;
  for (size_t i = at + 1; i < cells.size(); ++i) {
    if (fits(cells[i])) {
      path.push_back(i);
      if (matchFrom(plan, terms, k + 1, i, cells, path)) return true;
      path.pop_back();
    }
    if (cells[i].significant && ++between >= window) return false;
  }
  return false;
}

int Searcher::groupMatches(const LeafPlan& plan, size_t g, const std::vector<LineCell>& cells, size_t firstCount,
                           std::vector<uint8_t>* marks) {
  const auto& terms = plan.groups[g];
  const TermCodes& first = plan.terms[terms[0]];
  int found = 0;
  std::vector<size_t>& path = path_;  // kept: a search asks for every candidate line
  for (size_t c = 0; c < firstCount && c < cells.size(); ++c) {
    const LineCell& cell = cells[c];
    bool fits = first.any ? cell.significant : std::binary_search(first.codes.begin(), first.codes.end(), cell.code);
    if (!fits) continue;
    path.assign(1, c);
    if (!matchFrom(plan, terms, 1, c, cells, path)) continue;
    ++found;
    if (marks)
      for (size_t p : path)
        if (p < marks->size()) (*marks)[p] = 1;
  }
  return found;
}

bool Searcher::lineHits(int16_t node, const std::vector<LineCell>& cells, size_t firstCount,
                        std::vector<uint8_t>* marks) {
  const QueryNode& n = s_.query.nodes[size_t(node)];
  if (n.kind == kLeaf) {
    const LeafPlan& plan = s_.plans[size_t(node)];
    bool any = false;
    for (size_t g = 0; g < plan.groups.size(); ++g) {
      any |= groupMatches(plan, g, cells, firstCount, marks) > 0;
      if (any && !marks) return true;
    }
    return any;
  }
  int16_t left = n.child, right = s_.query.nodes[size_t(left)].next;
  bool l = lineHits(left, cells, firstCount, marks);
  if (n.kind == kNot) return l;
  if (l && !marks) return true;
  bool r = lineHits(right, cells, firstCount, marks);
  return l || r;
}

// ---- Leaves and operators --------------------------------------------------

// A leaf with more candidates than the hit limit stops the search: more
// candidate topics than the limit, or in format 3 more positions than five
// eighths of it.
void Searcher::checkLimit(const std::vector<uint8_t>& candidates, uint64_t positions) {
  const uint32_t L = uint32_t(s_.hitLimit);
  uint64_t n = 0;
  bool over;
  if (b_.format() == 3) {
    n = positions;
    over = n > uint64_t(L) * 5 / 8;
  } else {
    int last = -1;
    const uint32_t T = b_.recordCount();
    for (uint32_t r = nextSetBit(candidates, 1, T); r <= T; r = nextSetBit(candidates, r + 1, T)) {
      const int t = b_.topicOfRecord(r);
      if (t != last && t != 0) ++n;
      last = t;
    }
    over = n > L;
  }
  if (over) throw LimitExceeded{int32_t(std::min<uint64_t>(n, INT32_MAX))};
}

NodeResult Searcher::evalLeaf(int16_t node) {
  LeafPlan& plan = s_.plans[size_t(node)];
  const uint32_t T = b_.recordCount();
  NodeResult out;
  out.hits = borrowList<Hit>();
  out.records.assign((T + 8) / 8, 0);
  std::vector<std::vector<uint8_t>> cand(plan.groups.size());
  std::vector<uint8_t> all((T + 8) / 8, 0);
  plan.groupWeight.assign(plan.groups.size(), 1);
  bool anything = false;
  uint64_t positions = 0;
  uint32_t firstCount = 0;  // the first group's candidates
  // Limited to the topics of the other operand and unranked: units outside
  // them are not looked up.
  struct Restore {
    const std::vector<uint8_t>*& p;
    ~Restore() { p = nullptr; }
  } restore{spansOf_};
  if (b_.format() == 3 && within_ && !s_.rank) spansOf_ = within_, spansMade_ = false;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    uint32_t count = 0, rarest = 0;
    uint64_t found = 0;
    cand[g] = groupCandidates(plan, g, count, rarest, found);
    if (g == 0) firstCount = count;
    positions += found;
    plan.groupWeight[g] = uint8_t(count ? std::min<uint32_t>(255, bitLength(T / count)) : 1);
    if (b_.format() == 3) {
      // B from the book's word count (its units), G from the rarest term.
      const auto& u = b_.unitRanges();
      const uint32_t words = u.u4 > u.u1 ? u.u4 - u.u1 : 0;
      const uint32_t B = words <= 15 ? 1 : bitLength(words / 16), G = bitLength(rarest);
      plan.groupWeight[g] = uint8_t(G < B ? (B - G > 255 ? 0 : B - G) : 1);
    }
    orBits(all, cand[g]);
    anything |= count > 0;
  }
  spansOf_ = nullptr;
  if (s_.hitLimit > 0) checkLimit(all, positions);
  if (!anything) return out;

  // A leaf of one-word groups is verified on the record's bytes: the word
  // index also lists the words of control lines and of line-type cells,
  // which hold no hits. Sequences are verified on line cells.
  bool wordsOnly = plan.groups.size() <= 64;
  for (const auto& g : plan.groups) wordsOnly &= g.size() == 1 && !plan.terms[g[0]].any;
  // The word index lists every form of each group looked up: a record
  // whose lines all admit hits need not be read word by word.
  bool indexExact = wordsOnly;
  for (const auto& g : plan.groups) indexExact &= wordsOnly && plan.terms[g[0]].wholeGroups;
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
  std::vector<TermStats> stats;
  if (s_.rank && b_.format() == 3) {
    const uint32_t topicBits = bitLength(uint32_t(b_.lastTopic()));
    for (const TermCodes& tc : plan.terms) {
      if (tc.any) continue;
      TermStats ts;
      const TermUnits& tu = termUnits(tc);
      uint32_t topics = 0, lastRecord = 0;
      size_t t = 0;
      if (tu.kept) {
        ts.kept = &tu.kept->topicWeights;
        topics = uint32_t(ts.kept->size());
      } else if (tu.runs().size() * kFewRuns < size_t(b_.lastTopic())) {
        // The kinds' units each walk the records again: sorted, then summed by topic.
        for (const RecordRun& run : tu.runs()) {
          if (run.record != lastRecord) lastRecord = run.record, t = size_t(b_.topicOfRecord(run.record));
          ts.few.emplace_back(uint32_t(t), run.weight);
        }
        std::sort(ts.few.begin(), ts.few.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < ts.few.size(); ++i)
          if (kept && ts.few[kept - 1].first == ts.few[i].first) ts.few[kept - 1].second += ts.few[i].second;
          else ts.few[kept++] = ts.few[i];
        ts.few.resize(kept);
        topics = uint32_t(kept);
      } else {
        ts.counts.assign(size_t(b_.lastTopic()) + 2, 0);
        for (const RecordRun& run : tu.runs()) {
          if (run.record != lastRecord) lastRecord = run.record, t = size_t(b_.topicOfRecord(run.record));
          if (t >= ts.counts.size()) ts.counts.resize(t + 1, 0);
          topics += ts.counts[t] == 0;
          ts.counts[t] += run.weight;
        }
      }
      const uint32_t d = bitLength(topics);
      ts.idf = topicBits >= d ? topicBits - d + 1 : 1;
      stats.push_back(std::move(ts));
    }
  }
  RecordLines lines;
  // Codes of the leaf's terms: lines without any of them are passed over.
  std::vector<uint8_t> interesting(0x10000 / 8, 0);
  quick_.interesting = nullptr;  // another leaf's codes may have lain at the same place
  std::unordered_map<uint32_t, bool> wideInteresting;
  bool anyWord = false;
  for (const auto& t : plan.terms) {
    anyWord |= t.any;
    for (uint32_t c : t.codes)
      if (c < 0x10000) interesting[c / 8] |= uint8_t(1 << (c % 8));
      else wideInteresting[c] = true;
  }
  std::vector<uint8_t> lookedWide;  // interesting and the first two bytes of each wide code
  if (!wideInteresting.empty()) {
    lookedWide = interesting;
    for (const auto& w : wideInteresting) {
      const uint32_t lead = (w.first >> 8) & 0xFFFF;
      lookedWide[lead / 8] |= uint8_t(1 << (lead % 8));
    }
  }
  const std::vector<uint8_t>& looked = wideInteresting.empty() ? interesting : lookedWide;
  // Codes of one-word groups: the groups each code stands for.
  std::unordered_map<uint32_t, uint64_t> wordGroups;
  if (wordsOnly)
    for (size_t g = 0; g < plan.groups.size(); ++g)
      for (uint32_t c : plan.terms[plan.groups[g][0]].codes) wordGroups[c] |= uint64_t(1) << g;
  const std::vector<uint8_t> everything = anyWord ? std::vector<uint8_t>(0x10000 / 8, 0xFF) : std::vector<uint8_t>();
  const std::unordered_map<uint32_t, bool> noWide;
  auto lineOfInterest = [&](size_t from, size_t to) {
    if (anyWord) return true;
    for (size_t k = from; k < to; ++k) {
      uint32_t c = lines.cells[k].code;
      if (c < 0x10000 ? (interesting[c / 8] >> (c % 8)) & 1 : wideInteresting.count(c) > 0) return true;
    }
    return false;
  };
  // Many records to judge, or the line starts read already: they say
  // which records are plain, unless a line may start with a term's code.
  const Book::LineStarts* starts = nullptr;
  uint8_t refused = 0;  // class bits of lines that admit no hits
  if (indexExact) {
    const uint64_t candidates = plan.groups.size() == 1 ? firstCount : countBits(all);
    if (b_.lineStartsKnown() || candidates * 8 >= T) {
      const Book::LineStarts& ls = b_.lineStarts();
      bool clash = false;
      for (const auto& t : plan.terms)
        for (uint32_t c : t.codes) clash |= std::binary_search(ls.codes.begin(), ls.codes.end(), c);
      if (!clash) starts = &ls;
      for (uint8_t type : {kControl, kSI, kST, kText, kSR, kSH})
        if (!admitted(type)) refused |= Book::classBit(type);
    }
  }
  auto plain = [&](uint32_t rec) {
    if (starts && rec < starts->classes.size() && !(starts->classes[rec] & Book::kLinesUnread))
      return (starts->classes[rec] & refused) == 0;
    return plainRecord(rec, interesting, wideInteresting);
  };
  std::vector<LineCell> cells;
  // The size factor of a topic of n records: bitLength(T / n), at least 1;
  // most topics have a few records, whose factors are kept.
  std::array<uint8_t, 64> sizeFactors{};
  auto sizeFactor = [&](uint32_t n) {
    if (n >= sizeFactors.size()) return std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n)));
    uint8_t& f = sizeFactors[n];
    if (!f) f = uint8_t(std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n))));
    return uint32_t(f);
  };
  bool unitsByRecordMade = false;  // format 3: unitsByRecord_, record -> first unit (0: none)
  bool fewUnits = false;           // or pairLists, each (record, first unit) ascending
  std::vector<std::pair<uint32_t, uint32_t>> ownPairs;
  std::vector<const std::vector<std::pair<uint32_t, uint32_t>>*> pairLists;
  std::vector<size_t> pairAt;  // hit records ascend: each look-up goes on from the last
  uint64_t bound = UINT64_MAX;  // with keepBest_: the rank key of the last hit kept
  const size_t groups = plan.groups.size();
  std::vector<uint32_t> found(groups);  // records of the topic holding each group
  const bool countFound = s_.rank && b_.format() != 3;  // only the older formats weigh them
  std::vector<uint8_t> inRecord(plan.groups.size());
  // Format 3, sequences: the runs of each group's first word, in stretches
  // whose records ascend, one kind of unit each. A match begins at that
  // word, so a record's lines before the first line that may hold one of
  // its units are not looked at (the lines' units kept for the book).
  struct FirstRuns {
    const std::vector<RecordRun>* runs;
    size_t begin, end, at;
    uint8_t kind;
  };
  std::vector<FirstRuns> firstRuns;
  const auto& ur = b_.unitRanges();
  auto kindOfUnit = [&](uint32_t u) { return uint8_t(u <= ur.u2 ? 0 : u <= ur.u3 ? 1 : 2); };
  if (!wordsOnly && b_.format() == 3) {
    constexpr size_t kMostStretches = 16;
    for (const auto& g : plan.groups) {
      const TermCodes& tc = plan.terms[g[0]];
      if (tc.any) {
        firstRuns.clear();
        break;
      }
      const std::vector<RecordRun>& runs = termUnits(tc).runs();
      for (size_t i = 0; i < runs.size() && firstRuns.size() <= kMostStretches; ++i) {
        const uint8_t kind = kindOfUnit(runs[i].firstUnit);
        if (i == 0 || kind != firstRuns.back().kind || runs[i].record < runs[i - 1].record)
          firstRuns.push_back(FirstRuns{&runs, i, i, i, kind});
        firstRuns.back().end = i + 1;
      }
      if (firstRuns.size() > kMostStretches) {
        firstRuns.clear();
        break;
      }
    }
  }
  // Where record r's first line that may begin a match starts (0: its first).
  auto firstLineOf = [&](uint32_t r) -> uint32_t {
    if (firstRuns.empty()) return 0;
    std::array<uint32_t, 3> least{};
    for (FirstRuns& f : firstRuns) {
      const std::vector<RecordRun>& runs = *f.runs;
      size_t step = 1, lo = f.at;
      while (f.at < f.end && runs[f.at].record < r) lo = f.at + 1, f.at += step, step *= 2;
      f.at = size_t(std::lower_bound(runs.begin() + long(lo), runs.begin() + long(std::min(f.at, f.end)), r,
                                     [](const RecordRun& run, uint32_t rec) { return run.record < rec; }) -
                    runs.begin());
      for (size_t k = f.at; k < f.end && runs[k].record == r; ++k)
        if (!least[f.kind] || runs[k].firstUnit < least[f.kind]) least[f.kind] = runs[k].firstUnit;
    }
    if (!least[0] && !least[1] && !least[2]) return 0;
    const std::vector<LineUnit>* lines = recordLineUnits(r);
    if (!lines) return 0;
    size_t first = lines->size();
    for (uint8_t kind = 0; kind < 3; ++kind) {
      if (!least[kind]) continue;
      size_t j = 0;
      while (j < lines->size() && ((*lines)[j].kind != kind || (*lines)[j].last < least[kind])) ++j;
      if (j == lines->size()) return 0;  // a unit no line holds: the lines are looked at as they are
      first = std::min(first, j);
    }
    return first < lines->size() ? (*lines)[first].offset : 0;
  };
  uint32_t r = 1;
  while ((r = nextSetBit(all, r, T)) <= T) {
    const int topic = b_.topicOfRecord(r);
    // A damaged topic table must not hold the walk in place.
    const uint32_t end = std::max(b_.topicFirstRecord(topic + 1), r + 1);
    if (topic == 0 || !topicAdmitted(topic)) {  // the header topic: profile and control records
      r = end;
      continue;
    }
    if (within_ && !bit(*within_, uint32_t(topic))) {
      // Only the topics the other operand holds: on to the next of them.
      uint32_t next = uint32_t(topic) + 1;
      while (next / 8 < within_->size() && !(*within_)[next / 8]) next = (next | 7) + 1;
      while (next / 8 < within_->size() && !bit(*within_, next)) ++next;
      if (next / 8 >= within_->size()) break;
      r = std::max(end, b_.topicFirstRecord(int(next)));
      continue;
    }
    if (countFound) std::fill(found.begin(), found.end(), 0);
    uint32_t hitRecord = 0;
    for (; r < end && r <= T; ++r) {
      if (hitRecord && !s_.rank) {
        // The topic is a hit already; its lines are verified when walked:
        // the rest of its candidates are taken as they are.
        const uint32_t stop = std::min<uint32_t>(end, T + 1);
        orBitRange(out.records, all, r, stop);
        r = stop;
        break;
      }
      if (!bit(all, r)) continue;
      if (wordsOnly) {
        // The groups as bits: a record of a one-group leaf is that group's candidate.
        uint64_t candidates = groups == 1;
        for (size_t g = 0; g < groups && groups > 1; ++g) candidates |= uint64_t(bit(cand[g], r)) << g;
        const uint64_t in = indexExact && plain(r)
                                ? candidates
                                : recordWords(r, wordGroups, candidates, s_.rank ? candidates : 0);
        if (!in) continue;
        for (uint64_t m = in; m; m &= m - 1) ++found[size_t(std::countr_zero(m))];
        setBit(out.records, r);
        if (!hitRecord) hitRecord = r;
        continue;
      }
      std::fill(inRecord.begin(), inRecord.end(), 0);
      // The next candidate's first bytes load while this one is read.
      b_.prefetchRecord(nextSetBit(all, r + 1, T));
      const uint32_t from = firstLineOf(r);
      // Mostly the line of the first word settles the record at once.
      bool judged = from && !anyWord && firstLineSettles(r, topic, from, plan, inRecord);
      if (!judged) std::fill(inRecord.begin(), inRecord.end(), 0);
      auto readLines = [&](bool resume) {
        return anyWord ? recordLines(r, topic, lines, everything, noWide, everything, resume, from)
                       : recordLines(r, topic, lines, interesting, wideInteresting, looked, resume, from);
      };
      size_t own = judged ? 0 : readLines(false), firstNew = 0;
      for (; !judged; firstNew = own, own = readLines(true)) {
        for (size_t i = firstNew; i < own; ++i) {
          const size_t from = lines.starts[i], to = lines.starts[i + 1];
          if (from == to && !anyWord) continue;  // a line passed over: none of its codes are of interest
          if (!admitted(lines.types[i])) continue;
          if (!lineOfInterest(from, to)) continue;
          size_t stop = to;
          if (lines.types[i] == kText && i + 1 < lines.types.size() && lines.types[i + 1] == kText)
            stop = lines.starts[i + 2];
          cells.assign(lines.cells.begin() + long(from), lines.cells.begin() + long(stop));
          for (size_t k = from; k < stop; ++k) {
            if (k == from || k == to) {
              cells[k - from] = kLineTypeCell;
              continue;
            }
            // Most codes' kinds are known: read in place.
            const uint32_t code = cells[k - from].code;
            uint8_t kind = code < kinds_.size() ? kinds_[code] : 0xFF;
            if (kind == 0xFF) kind = kindOf(lines.raw[k], code);
            cells[k - from].significant = kind == 1, cells[k - from].glue = kind == 2;
          }
          bool all = true;
          for (size_t g = 0; g < plan.groups.size(); ++g) {
            if (!inRecord[g]) inRecord[g] = groupMatches(plan, g, cells, to - from, nullptr) > 0;
            all &= inRecord[g] != 0;
          }
          if (all || (!s_.rank && std::find(inRecord.begin(), inRecord.end(), 1) != inRecord.end())) {
            judged = true;
            break;
          }
        }
        if (judged || !lines.partial) break;
      }
      bool verified = false;
      for (size_t g = 0; g < plan.groups.size(); ++g) found[g] += inRecord[g], verified |= inRecord[g] != 0;
      if (!verified) continue;
      setBit(out.records, r);
      if (!hitRecord) hitRecord = r;
    }
    if (!hitRecord) continue;
    Hit h;
    h.topic = uint32_t(topic);
    h.position = hitRecord;
    if (b_.format() == 3) {
      std::vector<uint32_t>& unitsByRecord = unitsByRecord_;
      if (!unitsByRecordMade) {
        unitsByRecordMade = true;
        size_t runs = 0;
        bool kept = true;
        for (const TermCodes& tc : plan.terms)
          if (!tc.any) runs += termUnits(tc).runs().size(), kept &= termUnits(tc).kept != nullptr;
        // Few runs: (record, first unit) pairs sorted, instead of a table
        // of the book's records to clear; those of terms kept for the book
        // are sorted already, a record's least unit for each term.
        fewUnits = kept || runs * kFewRuns < T;
        if (kept) {
          for (const TermCodes& tc : plan.terms)
            if (!tc.any) pairLists.push_back(&termUnits(tc).kept->firstUnits);
        } else if (fewUnits) {
          for (const TermCodes& tc : plan.terms)
            if (!tc.any)
              for (const RecordRun& run : termUnits(tc).runs())
                if (run.record < size_t(T) + 2) ownPairs.emplace_back(run.record, run.firstUnit);
          std::sort(ownPairs.begin(), ownPairs.end());  // a record's smallest unit first
          pairLists.push_back(&ownPairs);
        } else {
          if (unitsByRecord.capacity() == 0) unitsByRecord = borrowList<uint32_t>();
          unitsByRecord.assign(size_t(T) + 2, 0);
          for (const TermCodes& tc : plan.terms) {
            if (tc.any) continue;
            const TermUnits& tu = termUnits(tc);
            for (const RecordRun& run : tu.runs()) {
              if (run.record >= unitsByRecord.size()) continue;
              uint32_t& best = unitsByRecord[run.record];
              if (!best || run.firstUnit < best) best = run.firstUnit;
            }
          }
        }
        pairAt.assign(pairLists.size(), 0);  // each list's place, sized once
      }
      // The hit's word position: the first unit of the leaf's words in its
      // hit record (the record itself when none is known).
      uint32_t firstUnit = 0;
      if (fewUnits) {
        for (size_t k = 0; k < pairLists.size(); ++k) {
          const auto& v = *pairLists[k];
          pairAt[k] = seekPair(v, pairAt[k], hitRecord);
          if (pairAt[k] < v.size() && v[pairAt[k]].first == hitRecord)
            firstUnit = firstUnit ? std::min(firstUnit, v[pairAt[k]].second) : v[pairAt[k]].second;
        }
      } else if (hitRecord < unitsByRecord.size()) {
        firstUnit = unitsByRecord[hitRecord];
      }
      if (firstUnit) h.position = firstUnit;
    }
    if (s_.rank && b_.format() == 3) {
      uint32_t first = b_.topicFirstRecord(topic);
      const uint32_t sf = sizeFactor(end - first);
      uint64_t e = 0;
      uint32_t termsFound = 0;
      for (TermStats& ts : stats) {
        const uint32_t c = ts.count(uint32_t(topic));
        if (!c) continue;
        ++termsFound;
        e += uint64_t(std::min<uint32_t>(c, 4000)) * ts.idf;
      }
      // Within 32 bits from here, and divided once by sf and the terms
      // together (the same quotient as one after the other).
      const uint32_t e32 = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(e, 4000)));
      e = e32;
      h.weight = saturate16((4000 / e32) * 16 / (sf * std::max<uint32_t>(1, termsFound)));
      h.score = saturate16(e);
    } else if (s_.rank) {
      uint32_t first = b_.topicFirstRecord(topic);
      uint32_t topicRecords = std::max<uint32_t>(1, end - first);
      uint32_t sf = std::max<uint32_t>(1, bitLength(T / topicRecords));
      uint64_t d = 0;
      uint32_t groupsFound = 0;
      for (size_t g = 0; g < found.size(); ++g) d += uint64_t(plan.groupWeight[g]) * found[g], groupsFound += found[g] > 0;
      d = std::min<uint64_t>(d, 4000);
      if (sf == 0) raise(kSizeFactorZero);
      h.weight = saturate16(640000 / (d * sf) / std::max<uint32_t>(1, groupsFound));
      h.score = saturate16(d * sf);
    }
    if (keepBest_) {
      // Once keepBest_ hits are kept, one that comes after the last of them
      // cannot be among the first.
      if (rankKey(h) >= bound) continue;
      out.hits.push_back(h);
      if (out.hits.size() < 2 * keepBest_) continue;
      // Twice as many: the first keepBest_ are kept.
      std::nth_element(out.hits.begin(), out.hits.begin() + long(keepBest_ - 1), out.hits.end(), rankedBefore);
      out.hits.resize(keepBest_);
      bound = rankKey(out.hits.back());
      continue;
    }
    out.hits.push_back(h);
  }
  return out;
}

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

NodeResult Searcher::evalNode(int16_t node) {
  const QueryNode& n = s_.query.nodes[size_t(node)];
  if (n.kind == kLeaf) return evalLeaf(node);
  const int16_t leftNode = n.child, rightNode = s_.query.nodes[size_t(leftNode)].next;
  NodeResult l;
  std::vector<uint8_t> narrowed;
  if (s_.setAlgebra && n.kind == kAnd && leafTopics(rightNode, narrowed)) {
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

namespace {
// Keeps the kMaxRankedHits hits that come first in the total order `before`
// (by weight, then topic), sorted: the weight that the last kept hit has is
// found by counting weights, so only the kept hits are sorted.
template <class Before>
void keepLeastWeights(std::vector<Hit>& hits, Before before) {
  std::array<uint32_t, 256> counts{};
  for (const Hit& h : hits) ++counts[h.weight >> 8];
  uint32_t below = 0, high = 0;
  while (below + counts[high] < kMaxRankedHits) below += counts[high++];
  counts.fill(0);
  for (const Hit& h : hits)
    if (uint32_t(h.weight >> 8) == high) ++counts[h.weight & 0xFF];
  uint32_t low = 0;
  while (below + counts[low] < kMaxRankedHits) below += counts[low++];
  const uint16_t last = uint16_t(high << 8 | low);  // `below` hits weigh less
  std::vector<Hit> kept, tied;
  kept.reserve(kMaxRankedHits);
  for (const Hit& h : hits) {
    if (h.weight < last) kept.push_back(h);
    else if (h.weight == last) tied.push_back(h);
  }
  // Of the hits of the last kept weight, those of the first topics.
  const size_t wanted = kMaxRankedHits - kept.size();
  std::partial_sort(tied.begin(), tied.begin() + long(wanted), tied.end(), before);
  kept.insert(kept.end(), tied.begin(), tied.begin() + long(wanted));
  std::sort(kept.begin(), kept.end(), before);
  hits.assign(kept.begin(), kept.end());
}
}  // namespace

void Searcher::evaluate() {
  Position kept = b_.pos_;
  NodeResult root;
  keepBest_ = s_.rank && s_.query.nodes[size_t(s_.query.root)].kind == kLeaf ? kMaxRankedHits : 0;
  try {
    root = evalNode(s_.query.root);
  } catch (...) {
    b_.pos_ = kept;
    throw;
  }
  b_.pos_ = kept;
  if (s_.rank) {
    // The order is total, so only the kept hits need sorting.
    if (root.hits.size() > kMaxRankedHits) {
      keepLeastWeights(root.hits, rankedBefore);
    } else {
      std::stable_sort(root.hits.begin(), root.hits.end(), rankedBefore);
    }
  }
  s_.hits = std::move(root.hits);
  s_.records = std::move(root.records);
  s_.cursor = 0;
  s_.recordCursor = 0;
}

// ---- Walks -----------------------------------------------------------------

bool Searcher::verifyCurrentLine(std::vector<uint8_t>* marks) {
  if (!s_.recordSet(b_.pos_.record) || !admitted(b_.pos_.type)) return false;
  std::vector<LineCell> cells;
  toLineCells(b_.cells_, cells);
  if (marks) marks->assign(cells.size(), 0);
  return lineHits(s_.query.root, cells, cells.size(), marks);
}

void Searcher::markReadLine() {
  s_.hitLine = false;
  b_.hitWords = 0;
  if (!s_.recordSet(b_.pos_.record) || !admitted(b_.pos_.type)) return;
  if (s_.codeIndex.empty() && !s_.codeList.empty()) {
    for (size_t k = 0; k < s_.codeList.size() && k <= 0xFFFF; ++k)
      s_.codeIndex.emplace_back(s_.codeList[k].code, uint16_t(k));
    std::stable_sort(s_.codeIndex.begin(), s_.codeIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  auto& cells = b_.cells_;
  for (size_t c = 1; c < cells.size(); ++c) {
    const uint32_t code = fullCode(cells[c].code);
    auto it = std::lower_bound(s_.codeIndex.begin(), s_.codeIndex.end(), code,
                               [](const auto& e, uint32_t v) { return e.first < v; });
    if (it == s_.codeIndex.end() || it->first != code) continue;
    cells[c].term = int16_t(it->second);
    ++b_.hitWords;
  }
}

int Searcher::nextHitLine(bool thisTopicOnly) {
  Position kept = b_.pos_;
  if (kept.topic < 0) return 1;
  const uint32_t T = b_.recordCount();
  std::u16string text;
  int topic = kept.topic;
  for (;;) {
    while (b_.getLine(text, 0) == 0)
      if (verifyCurrentLine(nullptr)) return 0;
    if (thisTopicOnly) break;
    // The next topic with a set record.
    uint32_t r = b_.topicFirstRecord(topic + 1);
    r = nextSetBit(s_.records, r, T);
    if (r > T) break;
    const int next = b_.topicOfRecord(r);
    if (next <= topic || !b_.makeCurrent(next, true)) break;
    topic = next;
  }
  b_.pos_ = kept;
  return 1;
}

int Searcher::currentTopic(Book& b, Search& s, bool first, int& topic, uint32_t& found) {
  const uint32_t T = b.recordCount();
  found = 0;
  if (s.rank) {
    if (first) s.cursor = 0;
    if (s.cursor >= s.hits.size()) return 1;
    topic = int(s.hits[s.cursor].topic);
  } else {
    if (first) s.recordCursor = 0;
    uint32_t r = std::max<uint32_t>(1, s.recordCursor);
    r = nextSetBit(s.records, r, T);
    if (r > T) {
      s.recordCursor = 0;
      return 1;
    }
    found = r;
    topic = b.topicOfRecord(r);
  }
  if (topic > b.lastTopic() || !b.makeCurrent(topic, true)) return kHitTopicLost;
  return 0;
}

void Searcher::passTopic(Book& b, Search& s, int topic, uint32_t found) {
  if (s.rank) ++s.cursor;
  else s.recordCursor = std::max(b.topicFirstRecord(topic + 1), found + 1);
}

int Searcher::nextTopicUnlocated(Book& b, Search& s, bool first) {
  int topic = 0;
  uint32_t found = 0;
  if (const int code = currentTopic(b, s, first, topic, found)) return code;
  passTopic(b, s, topic, found);
  return 0;
}

int Searcher::nextTopic(bool first, bool locate) {
  if (!locate) return nextTopicUnlocated(b_, s_, first);
  int topic = 0;
  uint32_t found = 0;
  if (const int code = currentTopic(b_, s_, first, topic, found)) return code;
  if (locate && s_.rank && s_.option == 4 && b_.format() == 3) {
    const Hit& hit = s_.hits[s_.cursor];
    const int code = locateUnit(topic, b_.recordOfUnit(hit.position), hit.position);
    if (code) raise(code);
    Position before = b_.pos_;
    b_.readLine(b_.cells_);
    std::u16string text;
    b_.assemble(b_.cells_, 0, text);
    const bool verified = verifyCurrentLine(nullptr);
    b_.pos_ = before;
    if (!verified) raise(kHitNotVerified);
  } else if (locate) {
    Position start = b_.pos_;
    if (nextHitLine(true) != 0) raise(kHitNotVerified);
    // Left before the hit line, so that the next read returns it.
    Position at = b_.pos_;
    b_.pos_ = start;
    while (b_.pos_.line + 1 < at.line) b_.stepLine();
  }
  passTopic(b_, s_, topic, found);
  return 0;
}

// Format 3: the line of topic t, record r that holds unit u. The units a
// line adds for the sought kind are counted from the record's entry in the
// unit table; a text line adds one and then its sentence units. The book is
// left before that line. 0 or a code.
int Searcher::locateUnit(int t, uint32_t r, uint32_t u) {
  const auto& ur = b_.unitRanges();
  if (u > ur.u4 || r == 0) return kUnitNotFound;
  if (u <= ur.u1) return kUnitFirstRange;
  const uint8_t kind = u <= ur.u2 ? kSI : u <= ur.u3 ? kST : kText;
  if (!b_.makeCurrent(t, true)) return kHitTopicLost;
  if (r < b_.topicFirstRecord(t) || r >= b_.topicFirstRecord(t + 1) || r > b_.recordCount()) return kRecordNotReachable;
  b_.positionAtRecord(r);
  b_.pos_.topic = t;
  const int64_t start = b_.firstUnitOf(r, kind);
  if (start < 0) return kRecordNotReachable;
  uint64_t f = uint64_t(start);
  const uint32_t s0 = uint32_t(b_.h_.t1) << 8, s1 = s0 + 2;
  const uint32_t* ends = b_.sentenceEnd_;
  std::vector<Cell> cells;
  for (;;) {
    Position before = b_.pos_;
    if (b_.readLine(cells) != 0) return kUnitNotFound;  // no further line
    const uint8_t h = b_.pos_.type;
    bool sought = false;
    uint32_t add = 0;
    switch (h) {
      case kSI: add = kind == kSI ? 3 : 0, sought = kind == kSI; break;
      case kST: add = kind == kST ? 3 : kind == kText ? 2 : 0, sought = kind == kST; break;
      case kSH: add = kind == kST ? 3 : kind == kText ? 2 : 0, sought = kind == kST; break;
      case kSR: add = kind == kText ? 3 : 0, sought = kind == kText; break;
      case kText:
        if (kind != kText) break;
        ++f;
        for (size_t i = 0; i < cells.size(); ++i) {
          if (f == u) {
            b_.pos_ = before;
            return 0;
          }
          const uint32_t code = fullCode(cells[i].code);
          if (i == 1 || (code != s1 && code != ends[0] && code != ends[1] && code != ends[2])) continue;
          if (i + 1 == cells.size()) f += 1;
          else if (fullCode(cells[i + 1].code) != s0) f += 2;
        }
        if (f > u) return kUnitNotFound;
        continue;
      default: continue;  // control lines have no units
    }
    f += add;
    if (f == u && sought) {
      b_.pos_ = before;
      return 0;
    }
    if (f > u) return kUnitNotFound;
  }
}

int Searcher::hitMask(uint8_t* mask, size_t size, uint8_t value) {
  const size_t len = b_.lastLineLength();
  mask[0] = uint8_t(len & 0xFF);
  if (value == 0) {
    for (size_t i = 1; i <= len && i < size; ++i) mask[i] = 0;
    value = 1;
  }
  std::vector<uint8_t> marks;
  if (!verifyCurrentLine(&marks)) return 1;
  const auto& cells = b_.cells_;
  bool any = false;
  for (size_t c = 0; c < cells.size() && c < marks.size(); ++c) {
    if (!marks[c]) continue;
    any = true;
    for (size_t k = 0; k < cells[c].length; ++k) {
      size_t at = size_t(1) + cells[c].column + k;
      if (at < size) mask[at] = value;
    }
  }
  return any ? 0 : 1;
}

// Compound-word table (docs/formats.md, "Books"): a chain of pages from
// the header's compound field, each count, next page, then entries sorted by code: the
// word's code (3 bytes), the component count n (2 to 10) and n codes.
bool Searcher::compoundParts(uint32_t code, std::vector<uint32_t>& parts) {
  auto code24 = [](const uint8_t* q) { return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]; };
  parts.clear();
  uint32_t page = b_.hdr16(boo::header::kCompounds);
  for (uint32_t hops = 0; page && hops <= b_.file_.pageCount; ++hops) {
    PageRef ref(b_.session(), b_.file_, page, kTextPage);
    const uint8_t* p = ref.data();
    const uint32_t count = be16(p), next = be16(p + 2);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (at + 4 > kPageSize) raise(kBadHeader);
      const uint32_t entry = code24(p + at);
      const uint32_t n = p[at + 3];
      if (n < 2 || n > kMaxCompoundParts || at + 4 + 3 * n > kPageSize) raise(kBadHeader);
      if (entry == code) {
        for (uint32_t k = 0; k < n; ++k) parts.push_back(code24(p + at + 4 + 3 * k));
        return true;
      }
      if (entry > code) return false;  // sorted: no later entry can match
      at += 4 + 3 * n;
    }
    page = next;
  }
  return false;
}

// Components that split again are replaced by their own; every split adds
// at least one word, so a chain deeper than the limit has too many words.
void Searcher::expandCompound(uint32_t code, int depth, std::vector<uint32_t>& out) {
  std::vector<uint32_t> parts;
  if (depth > int(kMaxCompoundParts)) raise(kTooManyComponents);
  if (!compoundParts(code, parts)) {
    out.push_back(code);
    if (out.size() > kMaxCompoundParts) raise(kTooManyComponents);
    return;
  }
  for (uint32_t c : parts) expandCompound(c, depth + 1, out);
}

void Searcher::splitDbcsWords() {
  if (!isDbcsCodePage(b_.session().codePage) || b_.hdr16(boo::header::kCompounds) == 0) return;
  CodeTable& t = b_.session().table();
  auto dbcsLetter = [&](char16_t u) { return u != 0x3000 && (t.charClass(u) & 0x20) != 0; };
  auto open = [](char16_t u) { return u == u' ' || u == u'*' || u == u'?'; };
  const std::u16string& r = s_.query.request;
  std::u16string out;
  bool split = false;
  for (size_t i = 0; i < r.size();) {
    if (!dbcsLetter(r[i])) {
      out += r[i++];
      continue;
    }
    size_t j = i;
    while (j < r.size() && dbcsLetter(r[j])) ++j;
    const std::u16string run = r.substr(i, j - i);
    std::vector<uint32_t> words;
    auto g = b_.groupOf(run);
    if (g) expandCompound(g->first, 0, words);
    if (words.size() < 2) {
      out += run;
    } else {
      if (!out.empty() && !open(out.back())) out += u' ';
      for (size_t k = 0; k < words.size(); ++k) {
        if (k) out += u' ';
        out += b_.wordOf(Code{words[k], uint8_t(words[k] > 0xFFFF ? 3 : 2)});
      }
      if (j < r.size() && !open(r[j])) out += u' ';
      split = true;
    }
    i = j;
  }
  if (split) {
    s_.query.request = std::move(out);
    s_.dbcsSplit = true;
  }
}

int runSearch(Book& b, Search& s, int hitLimit) {
  const std::u16string* symbols = b.session().symbols;
  Searcher(b, s).splitDbcsWords();
  int code = parseQuery(s.query, symbols, b.session().table(), isDbcsCodePage(b.session().codePage), b.format());
  if (code) return code;
  s.hitLimit = hitLimit > 0 ? hitLimit : 0;
  Searcher sr(b, s);
  sr.resolve();
  try {
    sr.evaluate();
  } catch (const LimitExceeded& e) {
    s.limitCount = e.count;
    return kHitLimit;
  }
  return 0;
}

}  // namespace vmkwam
