/*
 * Orders store keys by weight, after rewriting them when the collation has rules. rewriteKey
 * parses the rules one by one and applies each to the result of those before it. A SearchKey holds
 * the search key's rewritten form for a whole search, while compareWithRules rewrites the stored
 * key anew for each comparison.
 */
#include "collation.h"

#include <algorithm>

namespace yvd {

namespace {

constexpr uint8_t kAnchor = 0xFF;

struct Rule {
  std::string pattern, replacement;
  bool atStart = false, atEnd = false;
  unsigned count = 0;  // 0: every occurrence
};

// Reads the rule starting at the delimiter at pos; returns the position of
// the next rule's delimiter (or rules.size()).
size_t parseRule(std::string_view rules, size_t pos, Rule& r) {
  // With "/" as delimiter, "/ab/c/2/x/y/" holds two rules. The first turns ab into c at most twice
  // and returns 7, the delimiter that both ends its count and opens the second rule.
  const char d = rules[0];
  size_t p = pos + 1;
  size_t e = rules.find(d, p);
  if (e == std::string_view::npos) return rules.size();
  std::string_view pat = rules.substr(p, e - p);
  for (size_t i = 0; i < pat.size(); ++i) {
    if (uint8_t(pat[i]) == kAnchor) {
      // An anchor byte in first place ties the pattern to the start of the key, and one further on
      // ties it to the end.
      if (i == 0) r.atStart = true; else r.atEnd = true;
    } else {
      r.pattern += pat[i];
    }
  }
  p = e + 1;
  e = rules.find(d, p);
  if (e == std::string_view::npos) return rules.size();
  r.replacement = std::string(rules.substr(p, e - p));
  p = e + 1;
  size_t next = rules.find(d, p);
  if (next == std::string_view::npos) next = rules.size();
  for (size_t i = p; i < next; ++i) {
    const char ch = rules[i];
    // The cap keeps a long run of digits from overflowing the count.
    if (ch >= '0' && ch <= '9') r.count = std::min<unsigned>(r.count * 10 + unsigned(ch - '0'), 100000);
  }
  return next;
}

bool applyRule(const Rule& r, std::string& s) {
  // An empty pattern would match at every position and could keep the loop below running forever.
  if (r.pattern.empty()) return false;
  if (r.atStart) {
    if (s.compare(0, r.pattern.size(), r.pattern) != 0) return false;
    s.replace(0, r.pattern.size(), r.replacement);
    return true;
  }
  if (r.atEnd) {
    if (s.size() < r.pattern.size() ||
        s.compare(s.size() - r.pattern.size(), r.pattern.size(), r.pattern) != 0)
      return false;
    s.replace(s.size() - r.pattern.size(), r.pattern.size(), r.replacement);
    return true;
  }
  bool changed = false;
  unsigned done = 0;
  size_t at = 0;
  while ((r.count == 0 || done < r.count) && (at = s.find(r.pattern, at)) != std::string::npos) {
    s.replace(at, r.pattern.size(), r.replacement);
    // Moves past the inserted text so that it is not rewritten again: a to aa turns "ba" into
    // "baa" and stops there.
    at += r.replacement.size();
    ++done;
    changed = true;
  }
  return changed;
}

}  // namespace

Collation Collation::identity() {
  Collation c;
  for (int i = 0; i < 255; ++i) c.weights[i] = uint8_t(i);
  c.weights[255] = 0;
  c.positions.fill(255);
  return c;
}

void Collation::setAlphabet(std::string_view alphabet) {
  positions.fill(255);
  for (size_t i = 0; i < alphabet.size() && i < 255; ++i) {
    uint8_t& p = positions[uint8_t(alphabet[i])];
    // The first occurrence of a repeated character wins: in "aba", a keeps 0 and b gets 1.
    if (p == 255) p = uint8_t(i);
  }
}

bool rewriteKey(std::string_view rules, std::string_view key, std::string& out) {
  out.assign(key);
  if (rules.empty()) return false;
  bool changed = false;
  size_t pos = 0;
  while (pos < rules.size()) {
    Rule r;
    const size_t next = parseRule(rules, pos, r);
    if (applyRule(r, out)) changed = true;
    if (next <= pos) break;
    pos = next;
  }
  return changed;
}

// Only a view of the key is kept, so the caller's bytes must outlive this object.
SearchKey::SearchKey(const Collation& c, std::string_view k) : key(k) {
  if (!c.rules.empty()) applied = rewriteKey(c.rules, k, rewritten);
}

int compareWithRules(const Collation& c, AddMode mode, std::string_view a, const SearchKey& b) {
  std::string ar;
  const bool aApplied = rewriteKey(c.rules, a, ar);
  const int r = compareRaw(c, mode, aApplied ? std::string_view(ar) : a,
                           b.applied ? std::string_view(b.rewritten) : b.key);
  // Different keys can be rewritten to the same text, so an exact tie is settled on the original
  // keys. If neither key was rewritten, the second comparison would only repeat the first.
  if (r != 0 || mode != AddMode::Exact || !(aApplied || b.applied)) return r;
  return compareRaw(c, mode, a, b.key);
}

}  // namespace yvd
