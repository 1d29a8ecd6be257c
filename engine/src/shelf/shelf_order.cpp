// Ordering a shelf's records by name, title, date or document id.
#include <new>

#include "shelf/shelf.h"

namespace vmkwam {

namespace {
// Missing values sort after every present one; present ones by their text
// folded once (the order of compareFolded: UTF-8 keeps code-point order).
int compareFoldedKeys(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return a ? -1 : b ? 1 : 0;
  return a->compare(*b);
}

const std::optional<std::string>& valueOf(const VrkShelfBook& b, int key) {
  return key == kByName ? b.name : key == kByTitle ? b.title : b.docId;
}

template <class Less>
void heapSort(std::vector<uint16_t>& v, Less less) {
  auto sift = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(v[child], v[child + 1])) ++child;
      if (!less(v[root], v[child])) return;
      std::swap(v[root], v[child]);
      root = child;
    }
  };
  size_t n = v.size();
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end > 1; --end) {
    std::swap(v[0], v[end - 1]);
    sift(0, end - 1);
  }
}
}  // namespace

int sortShelf(VrkShelf& shelf, int key) {
  shelf.sortKey = key;
  if (key < kByName || key > kByDocId) return 0;
  auto& order = shelf.order[size_t(key - 1)];
  if (order) return 0;
  try {
    std::vector<uint16_t> v(shelf.records.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i);
    if (key == kByDate) {  // later dates first
      std::vector<uint64_t> when(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        const auto& stamp = shelf.records[i].stamp;
        when[i] = stamp ? stampValue(*stamp) : 0;
      }
      heapSort(v, [&](uint16_t a, uint16_t b) { return when[a] > when[b]; });
    } else {
      std::vector<std::optional<std::string>> folded(v.size());
      for (size_t i = 0; i < v.size(); ++i)
        if (const auto& value = valueOf(shelf.records[i], key)) folded[i] = foldCase(*value);
      heapSort(v, [&](uint16_t a, uint16_t b) { return compareFoldedKeys(folded[a], folded[b]) < 0; });
    }
    order = std::move(v);
  } catch (const std::bad_alloc&) {
    return kShelfNoMemory;
  }
  return 0;
}

const VrkShelfBook* recordInOrder(const VrkShelf& shelf, int key, size_t position) {
  if (key < kByName || key > kByRank) return nullptr;
  const auto& order = shelf.order[size_t(key - 1)];
  if (!order || position >= order->size() || position >= shelf.records.size()) return nullptr;
  return &shelf.records[(*order)[position]];
}

}  // namespace vmkwam
