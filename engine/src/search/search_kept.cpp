// Lists kept beyond one search: the thread's spare lists and a book's
// decoded occurrence lists of format-3 groups.
#include "search/rank.h"
#include "search/search_sets.h"

#include <algorithm>
#include <array>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/fresh_pages.h"
#include "session/kept_bounds.h"
#include "session/pageref.h"

namespace vmkwam {

namespace {
// Lists as long as a common word's occurrences or hits keep their memory
// for the next search of the thread (within kSpareLists and kSpareBytes):
// the first touch of fresh pages costs more than filling them.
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
template std::vector<uint32_t> borrowList<uint32_t>();
template std::vector<RecordRun> borrowList<RecordRun>();
template void returnList<RecordRun>(std::vector<RecordRun>&);
template void returnList<Hit>(std::vector<Hit>&);

Search::~Search() { returnList(hits); }

HitRanks::~HitRanks() { returnList(unitsByRecord); }

TermLists::~TermLists() {
  for (auto& [tc, tu] : termUnits_) returnList(tu.own);
}

std::shared_ptr<const GroupRuns> TermLists::keptGroup(uint32_t first) {
  const ListCache& kept = b_.keptLists();
  if (auto g = kept.group(first)) return g;
  // Room for the list at its largest (a run, and a record and a topic
  // each in lists that may hold twice their entries, for each unit), asked
  // of the list only once the kept lists fill half their room.
  constexpr uint64_t kLargestPerUnit = sizeof(RecordRun) + 4 * sizeof(std::pair<uint32_t, uint32_t>);
  if (kept.bytes() > kKeptListBytes / 2 &&
      kept.bytes() + b_.occurrenceCount(first) * kLargestPerUnit + sizeof(GroupRuns) > kKeptListBytes)
    return nullptr;
  auto g = std::make_shared<GroupRuns>();
  g->count = decodeGroup(first, g->runs, nullptr);
  // Room was made for a run a unit: given back only when much of it is
  // left, as a copy costs fresh pages too.
  if (g->runs.capacity() - g->runs.size() > g->runs.size() / 8 + 64) g->runs.shrink_to_fit();
  // The runs by record, then unit: a list's units ascend within each kind,
  // so its runs are a few stretches of ascending records, merged in turn
  // (a copy only when there are more than one).
  auto before = [](const RecordRun& a, const RecordRun& b) {
    return a.record < b.record || (a.record == b.record && a.firstUnit < b.firstUnit);
  };
  std::vector<size_t> cuts{0};
  for (size_t i = 1; i < g->runs.size(); ++i)
    if (g->runs[i].record < g->runs[i - 1].record) cuts.push_back(i);
  cuts.push_back(g->runs.size());
  std::vector<RecordRun> merged;
  if (cuts.size() > 2) {
    merged = g->runs;
    if (cuts.size() > 9) {
      std::sort(merged.begin(), merged.end(), before);
    } else {
      for (size_t k = 1; k + 1 < cuts.size(); ++k)
        std::inplace_merge(merged.begin(), merged.begin() + long(cuts[k]), merged.begin() + long(cuts[k + 1]), before);
    }
  }
  const std::vector<RecordRun>& byRecord = cuts.size() > 2 ? merged : g->runs;
  // A record's least unit, and the weights summed by topic: at most one
  // of each a run, a record and a topic.
  reservePresent(g->firstUnits, std::min<size_t>(byRecord.size(), b_.recordCount()));
  reservePresent(g->topicWeights, std::min<size_t>(byRecord.size(), size_t(std::max(b_.lastTopic(), 0)) + 1));
  uint32_t lastRecord = 0, t = 0;
  bool topicsAscend = true;
  // In a topic table in record order, the runs' topics are sought each from
  // the one before, in the table itself.
  const bool walk = byRecord.size() > 64 && !b_.recordTopicsMade() && b_.flatTopicFirsts();
  size_t at = 0;
  for (const RecordRun& run : byRecord) {
    if (g->firstUnits.empty() || g->firstUnits.back().first != run.record) g->firstUnits.emplace_back(run.record, run.firstUnit);
    if (run.record != lastRecord) {
      lastRecord = run.record;
      t = walk ? uint32_t(at = upperBoundFrom(b_.topicFirsts(), b_.topicCount(), at, run.record))
               : uint32_t(b_.topicOfRecord(run.record));
    }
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
  if (kept.bytes() + g->bytes() > kKeptListBytes || !kept.roomFor(g->bytes())) return g;
  b_.keepGroup(first, g, g->bytes());
  return g;
}

}  // namespace vmkwam
