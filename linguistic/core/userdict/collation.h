// Key collation of a compact store: primary weights, alphabet positions as
// the exact tie-break, and optional rewrite rules applied before comparing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "compact_store.h"

namespace yvd {

struct Collation {
  std::array<uint8_t, 256> weights{};
  std::array<uint8_t, 256> positions{};  // place in the alphabet, 255 when absent
  std::string rules;                     // first byte is the delimiter; empty: none

  // Identity weights 0-254 (255 weighs 0) and an empty alphabet.
  static Collation identity();
  void setAlphabet(std::string_view alphabet);
};

// Applies the rewrite rules to key into out. True when any rule changed it.
bool rewriteKey(std::string_view rules, std::string_view key, std::string& out);

// A search key with its rewritten form, computed once per search.
struct SearchKey {
  std::string_view key;
  std::string rewritten;
  bool applied = false;
  SearchKey(const Collation& c, std::string_view k);
};

// Weights over the common length (in prefix mode a is cut to b's length),
// then the lengths, then in exact mode the alphabet positions.
inline int compareRaw(const Collation& c, AddMode mode, std::string_view a, std::string_view b) {
  size_t la = a.size();
  const size_t lb = b.size();
  if (mode == AddMode::Prefix && lb < la) la = lb;
  const size_t n = la < lb ? la : lb;
  const uint8_t* w = c.weights.data();
  for (size_t i = 0; i < n; ++i) {
    const int d = int(w[uint8_t(a[i])]) - int(w[uint8_t(b[i])]);
    if (d != 0) return d;
  }
  if (la != lb) return la < lb ? -1 : 1;
  if (mode == AddMode::Exact) {
    for (size_t i = 0; i < la; ++i) {
      const int d = int(c.positions[uint8_t(a[i])]) - int(c.positions[uint8_t(b[i])]);
      if (d != 0) return d;
    }
  }
  return 0;
}

int compareWithRules(const Collation& c, AddMode mode, std::string_view a, const SearchKey& b);

// Compares stored key a with search key b: negative, zero or positive as a
// sorts before, with or after b.
inline int compareKeys(const Collation& c, AddMode mode, std::string_view a, const SearchKey& b) {
  if (c.rules.empty()) return compareRaw(c, mode, a, b.key);
  return compareWithRules(c, mode, a, b);
}

}  // namespace yvd
