// What the searches of one book file keep for the searches after them,
// each addition counted and made only within the budget.
#include "search/search_cache.h"

#include <algorithm>

#include "search/term_lists.h"
#include "session/fresh_pages.h"

namespace vmkwam {

SearchCache& SearchCache::of(Book& b) {
  SearchKept& holder = b.searchKept();
  if (SearchLearnt* learnt = holder.learnt()) return static_cast<SearchCache&>(*learnt);  // the only kind made
  return static_cast<SearchCache&>(holder.keep(std::make_unique<SearchCache>(holder, b.recordCount())));
}

bool SearchCache::roomFor(size_t more) const {
  return bytes_ + more <= kKeptListBytes && holder_.roomFor(more);
}

size_t SearchCache::measuredLineUnitBytes() const {
  size_t n = lineUnitPool_.capacity() * sizeof(LineUnit);
  for (const auto& [first, g] : groups_) n += g.starts.starts.capacity() * sizeof(RunStart) + g.starts.lines.capacity();
  return n;
}

size_t SearchCache::measuredBytes() const {
  size_t n = measuredLineUnitBytes() + groups_.size() * kGroupNodeBytes + bucketBytes(groups_) +
             decoded_.size() * kDecodedNodeBytes + bucketBytes(decoded_);
  for (const auto& [first, g] : groups_) n += g.runs ? kSharedBlockBytes + g.runs->bytes() : 0;
  n += terms_.size() * kTermNodeBytes + bucketBytes(terms_);
  for (const auto& [firsts, runs] : terms_) n += firsts.capacity() * sizeof(firsts[0]) + kSharedBlockBytes + runs->bytes();
  n += recordsRead_.capacity() + lineUnitAt_.capacity() * sizeof(uint32_t);
  n += wideKinds_.capacity() * sizeof(wideKinds_[0]);
  for (const auto& chunk : wideKinds_) n += chunk ? sizeof(WideChunk) : 0;
  return n;
}

template <class Container, class Insert>
bool SearchCache::addEntry(Container& c, size_t nodeBytes, Insert insert) {
  const size_t buckets = bucketBytes(c);
  // Growing (from the one bucket it holds itself too), the buckets are made
  // twice as many as the entries, and the prime count taken is less than
  // twice that.
  const bool grows =
      c.bucket_count() <= 1 || double(c.size() + 1) > double(c.bucket_count()) * double(c.max_load_factor());
  if (!roomFor(nodeBytes + (grows ? 4 * (c.size() + 1) * sizeof(void*) : 0))) return false;
  if (grows) c.reserve(2 * (c.size() + 1));
  insert();
  count(nodeBytes + bucketBytes(c) - buckets);
  return true;
}

bool SearchCache::keepGroup(uint32_t first, std::shared_ptr<const GroupRuns> runs) {
  if (groups_.count(first)) return false;  // kept already: its list and starts stay as they are
  const size_t bytes = kGroupNodeBytes + kSharedBlockBytes + runs->bytes();
  return addEntry(groups_, bytes, [&] { groups_[first].runs = std::move(runs); });
}

size_t SearchCache::FirstCodesHash::operator()(const FirstCodes& firsts) const noexcept {
  uint64_t h = firsts.size();
  for (uint32_t first : firsts) h = (h ^ first) * 0x9E3779B97F4A7C15ull;
  return size_t(h ^ (h >> 32));
}

bool SearchCache::keepTermList(const std::vector<uint32_t>& firsts, std::shared_ptr<const GroupRuns> runs) {
  if (terms_.count(firsts)) return false;
  FirstCodes key(firsts.begin(), firsts.end());  // its capacity its size
  const size_t bytes = kTermNodeBytes + key.size() * sizeof(uint32_t) + kSharedBlockBytes + runs->bytes();
  return addEntry(terms_, bytes, [&] { terms_.emplace(std::move(key), std::move(runs)); });
}

bool SearchCache::noteGroupDecoded(uint32_t first) {
  if (decoded_.count(first)) return true;
  return addEntry(decoded_, kDecodedNodeBytes, [&] { decoded_.insert(first); });
}

bool SearchCache::noteGroupsDecoded(const std::vector<uint32_t>& firsts) {
  size_t fresh = 0;
  for (uint32_t first : firsts) fresh += !decoded_.count(first);
  if (!roomFor(fresh * kDecodedNodeBytes)) return false;
  for (uint32_t first : firsts)
    if (!noteGroupDecoded(first)) return false;
  return true;
}

bool SearchCache::noteRead(uint32_t r) {
  if (recordsRead_.empty()) {
    // The bits of every record, made with the first record read.
    const size_t bytes = size_t(records_) / 8 + 1;
    if (!roomFor(bytes)) return false;
    recordsRead_.assign(bytes, 0);
    count(bytes);
  }
  if (r / 8 >= recordsRead_.size()) return false;
  uint8_t& bits = recordsRead_[r / 8];
  const uint8_t bit = uint8_t(0x80 >> (r % 8));
  const bool before = bits & bit;
  bits |= bit;
  return before;
}

const LineUnit* SearchCache::keepLineUnits(uint32_t r, const std::vector<LineUnit>& lines) {
  if (r > records_) return nullptr;
  std::vector<LineUnit>& pool = lineUnitPool_;
  // The index by record is made with the first record kept, counted in the
  // book's bound alone; the array grows as a vector does, by its whole
  // capacity counted.
  const size_t indexBytes = lineUnitAt_.empty() ? (size_t(records_) + 1) * sizeof(uint32_t) : 0;
  const size_t need = pool.size() + lines.size() + 1;
  // Doubling stops short of the bound, so that the bound is used whole.
  const size_t most =
      (kKeptLineUnitBytes - std::min(kKeptLineUnitBytes, lineUnitBytes_)) / sizeof(LineUnit) + pool.capacity();
  const size_t capacity =
      need > pool.capacity() ? std::max(need, std::min(2 * pool.capacity(), most)) : pool.capacity();
  const size_t growth = (capacity - pool.capacity()) * sizeof(LineUnit);
  if (need > UINT32_MAX || lineUnitBytes_ + growth > kKeptLineUnitBytes || !roomFor(indexBytes + growth))
    return nullptr;
  // Fresh pages are made present together: a search keeps many records'
  // lines at once, and a fault for each page costs more than filling it.
  if (indexBytes) reservePresent(lineUnitAt_, size_t(records_) + 1), lineUnitAt_.assign(size_t(records_) + 1, 0);
  reservePresent(pool, capacity);
  LineUnit count;
  count.last = uint32_t(lines.size());
  pool.push_back(count);
  pool.insert(pool.end(), lines.begin(), lines.end());
  lineUnitAt_[r] = uint32_t(need - lines.size());
  this->count(indexBytes);
  this->count(growth, true);
  return &pool[need - lines.size() - 1];
}

RunStarts* SearchCache::runStarts(uint32_t first, const GroupRuns& runs) {
  auto it = groups_.find(first);
  if (it == groups_.end() || it->second.runs.get() != &runs) return nullptr;
  RunStarts& starts = it->second.starts;
  if (!starts.starts.empty()) return &starts;
  const size_t bytes = runs.runs.size() * sizeof(RunStart);
  if (bytes == 0 || !lineUnitRoomFor(bytes)) return nullptr;
  starts.starts.resize(runs.runs.size());
  count(bytes, true);
  return &starts;
}

bool SearchCache::keepRunLine(RunStarts& starts, RunStart& s, const uint8_t* line, size_t n) {
  std::vector<uint8_t>& lines = starts.lines;
  if (n == 0 || n > UINT16_MAX || lines.size() + n > UINT32_MAX) return false;
  // The bytes grow as a vector does, by their whole capacity counted;
  // doubling stops short of the bound, so that the bound is used whole.
  const size_t need = lines.size() + n, room = kKeptLineUnitBytes - std::min(kKeptLineUnitBytes, lineUnitBytes_);
  const size_t capacity =
      need > lines.capacity() ? std::max(need, std::min(2 * lines.capacity(), lines.capacity() + room)) : lines.capacity();
  const size_t growth = capacity - lines.capacity();
  if (growth && !lineUnitRoomFor(growth)) return false;
  lines.reserve(capacity);
  s.lineAt = uint32_t(lines.size()), s.lineLength = uint16_t(n);
  lines.insert(lines.end(), line, line + n);
  count(growth, true);
  return true;
}

void SearchCache::learnWideKind(uint32_t code, uint8_t kind) {
  // Three-byte codes by chunks of 256, made as their words are met (no
  // room: looked up each time).
  const size_t chunk = code >> 8;
  if (chunk >= wideKinds_.size() || !wideKinds_[chunk]) {
    // The chunks' index grows as a vector does: at most to twice its room.
    const size_t room = wideKinds_.capacity(), ptr = sizeof(wideKinds_[0]);
    const size_t grown = chunk < room ? room : std::max(chunk + 1, 2 * room);
    const size_t bytes = (grown - room) * ptr + sizeof(WideChunk);
    if (!roomFor(bytes)) return;
    wideKinds_.reserve(grown);
    if (chunk >= wideKinds_.size()) wideKinds_.resize(chunk + 1);
    wideKinds_[chunk] = std::make_unique<WideChunk>();
    wideKinds_[chunk]->fill(0xFF);
    count(bytes);
  }
  (*wideKinds_[chunk])[code & 0xFF] = kind;
}

}  // namespace vmkwam
