// Ordering a shelf's records by name, title, date or document id.
#include <climits>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "shelf/shelf.h"

namespace vmkwam {

namespace {
// The records' values folded once, end to end in one buffer (a first
// search orders thousands of records, and each page it first writes costs
// more than the folding). Missing values sort after every present one;
// present ones by their folded text (the order of compareFolded: UTF-8
// keeps code-point order).
class FoldedKeys {
 public:
  static constexpr uint32_t kMissing = UINT32_MAX;
  FoldedKeys(size_t n, size_t bytes) {
    spans_.reserve(n);
    text_.reserve(bytes);
  }
  void add(const std::optional<std::string>& value) {
    if (!value) {
      spans_.push_back({0, 0, kMissing});
      return;
    }
    const size_t at = text_.size();
    appendFolded(text_, std::string_view(*value));
    const std::string_view folded = std::string_view(text_).substr(at);
    uint64_t front = 0;
    for (size_t k = 0; k < 8; ++k) front = front << 8 | (k < folded.size() ? static_cast<unsigned char>(folded[k]) : 0);
    spans_.push_back({front, uint32_t(at), uint32_t(folded.size())});
  }
  int compare(size_t a, size_t b) const {
    const Span &x = spans_[a], &y = spans_[b];
    const bool hasA = x.length != kMissing, hasB = y.length != kMissing;
    if (!hasA || !hasB) return hasA ? -1 : hasB ? 1 : 0;
    // Fronts that differ order their texts as the texts do (a shorter text
    // is padded with the lowest byte); equal ones leave it to the texts.
    if (x.front != y.front) return x.front < y.front ? -1 : 1;
    return key(a).compare(key(b));
  }

 private:
  struct Span {
    uint64_t front;  // the first 8 bytes, big-endian, zeros past the end
    uint32_t at, length;  // length kMissing: no value
  };
  std::string_view key(size_t i) const { return std::string_view(text_).substr(spans_[i].at, spans_[i].length); }
  std::string text_;
  std::vector<Span> spans_;
};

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
      // Room for the values as read: folding keeps most of them at their size.
      size_t bytes = 0;
      for (const VrkShelfBook& b : shelf.records)
        if (const auto& value = valueOf(b, key)) bytes += value->size();
      FoldedKeys folded(v.size(), bytes);
      for (size_t i = 0; i < v.size(); ++i) folded.add(valueOf(shelf.records[i], key));
      heapSort(v, [&](uint16_t a, uint16_t b) { return folded.compare(a, b) < 0; });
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
