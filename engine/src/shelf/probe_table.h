// Numbers found by a hash: a power-of-two table with linear probing, for
// names kept end to end in one buffer, where a node for each name would be
// memory first written for each of thousands of books.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmkwam {

class ProbeTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return table_.size(); }
  // Empties the table and gives it `size` entries, a power of two.
  void reset(size_t size) { table_.assign(size, 0); }
  // Enters `value` in the first empty entry from `hash`.
  void place(uint64_t hash, uint32_t value) {
    const size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i]) i = (i + 1) & mask;
    table_[i] = value + 1;
  }
  // The first value from `hash` that `matches`, kNone when none does.
  template <class Matches>
  uint32_t find(uint64_t hash, Matches matches) const {
    if (table_.empty()) return kNone;
    const size_t mask = table_.size() - 1;
    for (size_t i = hash & mask; table_[i]; i = (i + 1) & mask)
      if (matches(table_[i] - 1)) return table_[i] - 1;
    return kNone;
  }
  // Removes `value`, entered from `hash`; `hashOf(v)` is the hash each
  // value was entered from. The entries after it in its run move back, so
  // that no probe stops short.
  template <class HashOf>
  void erase(uint64_t hash, uint32_t value, HashOf hashOf) {
    const size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i] != value + 1) i = (i + 1) & mask;
    for (size_t j = (i + 1) & mask; table_[j]; j = (j + 1) & mask) {
      const size_t home = hashOf(table_[j] - 1) & mask;
      // Entry j may fill the hole at i unless its home lies after i, up to j.
      const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!between) {
        table_[i] = table_[j];
        i = j;
      }
    }
    table_[i] = 0;
  }

 private:
  std::vector<uint32_t> table_;  // value + 1; 0: an empty entry
};

}  // namespace vmkwam
