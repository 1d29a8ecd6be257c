/*
 * Rewrites a word letter by letter, using rules read straight from the bytes of a dictionary
 * section. Each pass finds the rules filed under the current letter, applies the first one whose
 * set, following letters and both contexts fit, and copies the letter unchanged if none does.
 * Contexts are tested against the pass's input, not its output, so a replacement becomes visible
 * only to the next pass. A rule may also switch the set in force for the rest of its pass.
 */
#include "rewrite_rules.h"

#include <cstring>

namespace yvd {
namespace {

// Codes with a special meaning in a context item list. There 63, 112 and 117 cannot ask for the
// letter of the same code: 63 is also '.' (0x3F), which a rule can name only through a class.
constexpr uint8_t kClassItem = 255, kAnyLetter = 63, kBoundary = 112, kEdge = 117;
// Byte offsets in the section: four set numbers at 6 to 9, the index entry count at 11, then
// 16-bit offsets of the class table and the letter index.
constexpr size_t kSetList = 6, kIndexCount = 11, kClassTable = 12, kLetterIndex = 16;

bool isBoundaryLetter(uint8_t c) {
  // apostrophe, hyphen, '.', '(', soft hyphen, '"', space
  return c == 0x1B || c == 0x1C || c == 0x3F || c == 0x4B || c == 0x70 || c == 0x7F || c == 0xBF;
}

struct Rules {
  ByteView s;
  // Class k: flags, single letters, strings. False when it lies outside.
  bool classAt(unsigned k, size_t& at) const {
    if (k == 0) return false;
    // Classes count from 1, so class 3 has its offset 4 bytes into the table.
    const size_t entry = s.u16(kClassTable) + 2 * size_t(k - 1);
    if (!s.has(entry, 2)) return false;
    at = s.u16(entry);
    return s.has(at, 2);
  }
  // Whether class k may match nothing; asked at the word's edge too,
  // where nothing is matched.
  bool optional(unsigned k) const {
    size_t at;
    return classAt(k, at) && (s.u8(at) & 1);
  }
  // Lengths of the matches of class k at word[pos] going right (or ending
  // at pos - 1 going left).
  bool matchClass(unsigned k, const std::vector<uint8_t>& w, long pos, bool right, long& moved) const {
    size_t at;
    moved = 0;
    if (!classAt(k, at)) return false;
    const unsigned letters = s.u8(at + 1);
    const size_t strings = at + 2 + letters;
    if (!s.has(strings, 1)) return false;
    // The strings first, in order.
    size_t p = strings + 1;
    for (unsigned i = 0, n = s.u8(strings); i < n; ++i) {
      const unsigned len = s.u8(p);
      if (!s.has(p + 1, len)) return false;
      const uint8_t* str = s.data() + p + 1;
      // An empty string is passed over; it would otherwise match anywhere with a length of 0.
      if (len > 0) {
        const long from = right ? pos : pos - long(len);
        if (from >= 0 && from + long(len) <= long(w.size()) && std::memcmp(&w[size_t(from)], str, len) == 0) {
          moved = long(len);
          return true;
        }
      }
      p += 1 + len;
    }
    const long cur = right ? pos : pos - 1;
    if (cur >= 0 && cur < long(w.size()))
      for (unsigned i = 0; i < letters; ++i)
        if (s.u8(at + 2 + i) == w[size_t(cur)]) {
          moved = 1;
          return true;
        }
    return false;
  }
};

// Matching never backtracks: a class takes its first match, and a later item that then fails
// rejects the whole context. The order of strings in a class therefore matters.
bool rightContext(const Rules& r, const uint8_t* items, size_t n, const std::vector<uint8_t>& w, long pos) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t it = items[i];
    const bool end = pos >= long(w.size());
    if (it == kClassItem && i + 1 < n) {
      long moved;
      const unsigned k = items[++i];
      if (!end && r.matchClass(k, w, pos, true, moved)) pos += moved;
      else if (!r.optional(k)) return false;
      continue;
    }
    if (it == kBoundary) {
      if (end) return true;
      if (!isBoundaryLetter(w[size_t(pos)])) return false;
      ++pos;
    } else if (it == kEdge) {
      return end;
    } else if (it == kAnyLetter) {
      if (end) return false;
      ++pos;
    } else {
      if (end || w[size_t(pos)] != it) return false;
      ++pos;
    }
  }
  return true;
}

// Left items are stored outward from last to first; a class item reads as
// 255 with its number in the byte before it.
bool leftContext(const Rules& r, const uint8_t* items, size_t n, const std::vector<uint8_t>& w, long pos) {
  for (long i = long(n) - 1; i >= 0; --i) {
    const uint8_t it = items[i];
    const bool start = pos < 0;
    if (it == kClassItem && i >= 1) {
      const unsigned k = items[--i];
      long moved;
      // matchClass wants the position after the last letter when going left. With pos 4 it gets 5,
      // a two-letter string is compared with letters 3 and 4, and pos becomes 2.
      if (!start && r.matchClass(k, w, pos + 1, false, moved)) pos -= moved;
      else if (!r.optional(k)) return false;
      continue;
    }
    if (it == kBoundary || it == kEdge) {
      if (start) return true;
      if (it == kEdge || !isBoundaryLetter(w[size_t(pos)])) return false;
      --pos;
    } else if (it == kAnyLetter) {
      if (start) return false;
      --pos;
    } else {
      if (start || w[size_t(pos)] != it) return false;
      --pos;
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> YvdWrdApplyRuleSet(ByteView section, int set, const std::vector<uint8_t>& input) {
  Rules r{section};
  std::vector<uint8_t> w(input.begin(), input.begin() + long(std::min(input.size(), kRewriteMaxLetters)));
  std::vector<uint8_t> out;
  const unsigned entries = section.u8(kIndexCount);
  const size_t index = section.u16(kLetterIndex);
  auto put = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && out.size() < kRewriteMaxLetters; ++i) out.push_back(p[i]);
  };
  int current = set;
  for (size_t f = 0; f < w.size();) {
    // The letter's rules run from its entry's offset to the next entry's.
    size_t from = 0, to = 0;
    for (unsigned e = 0; e < entries; ++e) {
      const size_t at = index + 4 * size_t(e);
      // Eight bytes are needed because a letter's rules end where the next entry's begin, so the
      // last letter needs one more entry behind it.
      if (!section.has(at, 8)) break;
      if (section.u8(at) == w[f]) {
        from = section.u24(at + 1);
        to = section.u24(at + 5);
        break;
      }
    }
    bool applied = false;
    for (size_t p = from; p < to && section.has(p, 6) && !applied;) {
      // The first byte counts the bytes after it. A rule with no further letters, contexts or
      // replacement has length 7 and ends at p + 8.
      const size_t next = p + 1 + section.u8(p);
      const int ruleSet = section.u8(p + 1);
      const int switchTo = int8_t(section.u8(p + 2));
      // Least number of letters before this one, and from this one on: 0x21 asks for two before
      // and one left, the current letter included.
      const unsigned before = section.u8(p + 3) >> 4, after = section.u8(p + 3) & 15;
      const unsigned more = section.u8(p + 4);
      size_t q = p + 5;
      // Rules of set 0 join any current set below 50: set 49 uses 0 and 49, set 50 only its own.
      const bool setOk = (ruleSet == 0 && current < 50) || ruleSet == current;
      bool ok = setOk && f >= before && w.size() - f >= after && section.has(q, more) && f + 1 + more <= w.size() &&
                (more == 0 || std::memcmp(section.data() + q, &w[f + 1], more) == 0);
      q += more;
      const unsigned rn = section.u8(q);
      const uint8_t* right = section.data() + q + 1;
      ok = ok && section.has(q + 1, rn);
      q += 1 + rn;
      const unsigned ln = section.u8(q);
      const uint8_t* left = section.data() + q + 1;
      ok = ok && section.has(q + 1, ln);
      q += 1 + ln;
      const unsigned repl = section.u8(q);
      ok = ok && section.has(q + 1, repl) && q + 1 + repl <= next;
      if (ok && rightContext(r, right, rn, w, long(f + 1 + more)) && leftContext(r, left, ln, w, long(f) - 1)) {
        put(section.data() + q + 1, repl);
        f += 1 + more;
        if (switchTo != -1) current = switchTo;
        applied = true;
      }
      if (next <= p) break;  // a rule of length 0 would never end
      p = next;
    }
    if (!applied) {
      put(&w[f], 1);
      ++f;
    }
  }
  return out;
}

std::vector<uint8_t> YvdWrdRewriteWord(ByteView section, const std::vector<uint8_t>& word) {
  if (!section.has(0, 18) || std::memcmp(section.data(), kTagV10, 4) != 0) return {};
  // The first pass runs whatever its number; with -1 it starts with the rules of set 0 alone. In
  // the later places -1 means no pass.
  std::vector<uint8_t> w = YvdWrdApplyRuleSet(section, int8_t(section.u8(kSetList)), word);
  for (size_t k = 1; k < 4; ++k) {
    const int set = int8_t(section.u8(kSetList + k));
    if (set != -1) w = YvdWrdApplyRuleSet(section, set, w);
  }
  return w;
}

}  // namespace yvd
