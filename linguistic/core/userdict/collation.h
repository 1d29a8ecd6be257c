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

// Compares stored key a with search key b: negative, zero or positive as a
// sorts before, with or after b.
int compareKeys(const Collation& c, AddMode mode, std::string_view a, const SearchKey& b);

}  // namespace yvd
