#include "collation_tables.h"

#include <vector>

namespace yvd {

namespace {

// One letter of the alphabet: its lower-case code and whether it has a
// capital (code + 0x80).
struct Letter {
  unsigned char code;
  bool cased;
};

// Base letters in alphabet order; each with the accented forms (and the
// Spanish digraph letters) that share or follow its rank.
struct Rank {
  unsigned char base;               // 0 for a letter with a rank of its own
  std::vector<Letter> forms;        // base letter first when there is one
};

const std::vector<Rank>& ranks() {
  static const std::vector<Rank> r = [] {
    auto L = [](unsigned char c) { return Letter{c, true}; };
    std::vector<Rank> v;
    // a b c ... with their accented forms (internal codes 0x1D-0x3D).
    v.push_back({0x01, {L(0x01), L(0x1D), L(0x23), L(0x28), L(0x2D), L(0x34), L(0x37), L(0x38)}});
    v.push_back({0x02, {L(0x02)}});
    v.push_back({0x03, {L(0x03), L(0x33)}});
    v.push_back({0, {{0xC1, false}, {0xC2, false}, {0xC3, false}}});  // ch Ch CH
    v.push_back({0x04, {L(0x04), L(0x3C)}});
    v.push_back({0, {}});  // gap kept by the table: d has two ranks' room
    v.push_back({0x05, {L(0x05), L(0x1E), L(0x24), L(0x29), L(0x2E)}});
    v.push_back({0x06, {L(0x06)}});
    v.push_back({0x07, {L(0x07)}});
    v.push_back({0x08, {L(0x08)}});
    v.push_back({0x09, {L(0x09), L(0x1F), L(0x25), L(0x2A), L(0x2F)}});
    v.push_back({0x0A, {L(0x0A)}});
    v.push_back({0x0B, {L(0x0B)}});
    v.push_back({0x0C, {L(0x0C)}});
    v.push_back({0, {{0xC4, false}, {0xC5, false}, {0xC6, false}}});  // ll Ll LL
    v.push_back({0x0D, {L(0x0D)}});
    v.push_back({0x0E, {L(0x0E), L(0x35)}});
    v.push_back({0, {}});  // ñ's place in Spanish order; ñ shares n's rank here
    v.push_back({0x0F, {L(0x0F), L(0x20), L(0x26), L(0x2B), L(0x30), L(0x36), L(0x3B)}});
    v.push_back({0x10, {L(0x10)}});
    v.push_back({0x11, {L(0x11)}});
    v.push_back({0x12, {L(0x12)}});
    v.push_back({0, {{0xC7, false}, {0xC8, false}, {0xC9, false}}});  // rr Rr RR
    v.push_back({0x13, {L(0x13), {0x3A, false}}});
    v.push_back({0x14, {L(0x14), L(0x3D)}});
    v.push_back({0x15, {L(0x15), L(0x21), L(0x27), L(0x2C), L(0x31)}});
    v.push_back({0x16, {L(0x16)}});
    v.push_back({0x17, {L(0x17)}});
    v.push_back({0x18, {L(0x18)}});
    v.push_back({0x19, {L(0x19), L(0x22), L(0x32)}});
    v.push_back({0x1A, {L(0x1A)}});
    return v;
  }();
  return r;
}

}  // namespace

// Digits weigh 1-10; a weighs 0x0B and every later rank one more, so that
// the Spanish letters take 0x0E, 0x19 and 0x21; the two empty ranks keep
// the gaps after d and n that the stored tables have. Every other code
// weighs more than the letters, in code order.
const std::string& defaultWeights() {
  static const std::string w = [] {
    std::string t(256, '\0');
    std::vector<bool> set(256, false);
    for (int d = 0; d < 10; ++d) { t[0x40 + d] = char(1 + d); set[0x40 + d] = true; }
    unsigned weight = 0x0B;
    for (const Rank& r : ranks()) {
      for (const Letter& l : r.forms) {
        t[l.code] = char(weight); set[l.code] = true;
        if (l.cased) { t[l.code + 0x80] = char(weight); set[l.code + 0x80] = true; }
      }
      ++weight;
    }
    for (int c = 0; c < 256; ++c)
      if (!set[c]) t[c] = char(weight++);
    return t;
  }();
  return w;
}

// Each lower-case form followed by its capital, base letter first.
const std::string& defaultAlphabet() {
  static const std::string a = [] {
    std::string s;
    for (const Rank& r : ranks())
      for (const Letter& l : r.forms) {
        s += char(l.code);
        if (l.cased) s += char(l.code + 0x80);
      }
    return s;
  }();
  return a;
}

const std::string& spanishRules() {
  static const std::string rules = [] {
    const char D = char(0xBE);
    const unsigned char pairs[9][3] = {
        {0x03, 0x08, 0xC1}, {0x83, 0x08, 0xC2}, {0x83, 0x88, 0xC3},
        {0x0C, 0x0C, 0xC4}, {0x8C, 0x0C, 0xC5}, {0x8C, 0x8C, 0xC6},
        {0x12, 0x12, 0xC7}, {0x92, 0x12, 0xC8}, {0x92, 0x92, 0xC9}};
    std::string s;
    for (const auto& p : pairs) {
      s += D; s += char(p[0]); s += char(p[1]);
      s += D; s += char(p[2]);
      s += D;
    }
    return s;
  }();
  return rules;
}

}  // namespace yvd
