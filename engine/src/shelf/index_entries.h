// What verification read of a shelf index's entries, and what searches
// learned of them against the index's search form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmkwam {

// An index's entries as verification matches them: for topic t, entry
// t - 1, the folded BKNAME= and SH values joined by a NUL (the key) and the
// BKDATETIME= value, blanks trimmed (read for a search). Their text is end
// to end in one buffer: a first search reads thousands of entries, and
// every allocation of its own would be memory first written.
struct IndexEntries {
  struct Entry {
    uint32_t key, keyLength, stamp, stampLength;
  };
  std::string text;
  std::vector<Entry> entries;
  size_t size() const { return entries.size(); }
  std::string_view key(size_t i) const { return std::string_view(text).substr(entries[i].key, entries[i].keyLength); }
  std::string_view name(size_t i) const { return key(i).substr(0, key(i).find('\0')); }
  std::string_view stamp(size_t i) const {
    return std::string_view(text).substr(entries[i].stamp, entries[i].stampLength);
  }

  // Learned by searches of the file these entries were read from, under
  // the engine's mutex (kept entries are shared): whether no two entries
  // name one book, and the topics whose entry names the book that the
  // search form holds under the topic's number.
  mutable std::optional<bool> namesDistinct;
  mutable std::vector<bool> namesBook;
};

}  // namespace vmkwam
