// Rewrite rules on a section written out by hand: rule sets, contexts,
// classes and the cap on the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rewrite_rules.h"

using namespace yvd;

namespace {

using Bytes = std::vector<uint8_t>;

// Letters a-z are internal 1-26; '-' the hyphen (28).
Bytes word(const std::string& s) {
  Bytes b;
  for (char c : s) b.push_back(c == '-' ? 28 : uint8_t(c - 'a' + 1));
  return b;
}
std::string text(const Bytes& b) {
  std::string s;
  for (uint8_t c : b) s += c == 28 ? '-' : char('a' + c - 1);
  return s;
}

// A rule record: {length - 1, set, switch, before << 4 | after, w, w letters,
// right items, left items, replacement}.
Bytes rule(uint8_t set, int8_t next, uint8_t before, uint8_t after, const Bytes& more, const Bytes& right,
           const Bytes& left, const Bytes& repl) {
  Bytes r{0, set, uint8_t(next), uint8_t(before << 4 | after), uint8_t(more.size())};
  r.insert(r.end(), more.begin(), more.end());
  r.push_back(uint8_t(right.size()));
  r.insert(r.end(), right.begin(), right.end());
  r.push_back(uint8_t(left.size()));
  r.insert(r.end(), left.begin(), left.end());
  r.push_back(uint8_t(repl.size()));
  r.insert(r.end(), repl.begin(), repl.end());
  r[0] = uint8_t(r.size() - 1);
  return r;
}

constexpr uint8_t kClass = 255, kBoundary = 112, kEdge = 117;

// The section: header (tag, sets first..fourth at 6-9, index count at 11,
// class table at 12, letter index at 16), class 1 = optional {a}, then the
// rules of each letter and the index {letter, u24 offset} with its end entry.
Bytes section(int8_t first, int8_t second = -1) {
  Bytes s(20, 0);
  s[0] = 0xE5, s[1] = 0xF1, s[2] = 0x4B, s[3] = 0xF0;
  s[6] = uint8_t(first), s[7] = uint8_t(second), s[8] = 0xFF, s[9] = 0xFF;
  // Class table at 20: class 1 at 22 = {flags 1 optional, 1 letter a, 0 strings}.
  s[13] = 20;
  s.insert(s.end(), {0, 22, 1, 1, 1, 0});
  struct Letter {
    char letter;
    std::vector<Bytes> rules;
  };
  const std::vector<Letter> letters = {
      {'b', {rule(0, -1, 0, 0, {}, {kClass, 1, 3}, {}, word("w"))}},  // b (a?) c -> w
      {'c', {rule(5, -1, 0, 0, {}, {}, {}, word("k"))}},              // set 5 only
      {'d', {rule(0, -1, 0, 0, {}, {kClass, 1}, {1, kClass}, word("w"))}},  // (a?) d (a?) -> w
      {'e', {rule(0, -1, 0, 0, {}, {kEdge}, {}, {})}},                // a final e goes
      {'o', {rule(0, -1, 0, 0, {}, {}, {}, word("oooo"))}},           // grows the word
      {'p', {rule(0, -1, 0, 0, word("h"), {}, {}, word("f"))}},       // ph -> f
      {'s', {rule(0, -1, 0, 0, {}, {}, {kBoundary}, word("z"))}},     // s after a boundary
      {'x', {rule(0, 5, 0, 0, {}, {}, {}, word("ks"))}},              // x -> ks, then set 5
  };
  Bytes rules;
  std::vector<size_t> at;
  const size_t rulesAt = s.size();
  for (auto& l : letters) {
    at.push_back(rulesAt + rules.size());
    for (auto& r : l.rules) rules.insert(rules.end(), r.begin(), r.end());
  }
  const size_t end = rulesAt + rules.size();
  s.insert(s.end(), rules.begin(), rules.end());
  const size_t index = s.size();
  s[16] = uint8_t(index >> 8), s[17] = uint8_t(index);
  s[11] = uint8_t(letters.size());
  for (size_t i = 0; i <= letters.size(); ++i) {
    const size_t off = i < letters.size() ? at[i] : end;
    s.insert(s.end(), {i < letters.size() ? word(std::string(1, letters[i].letter))[0] : uint8_t(0),
                       uint8_t(off >> 16), uint8_t(off >> 8), uint8_t(off)});
  }
  return s;
}

std::string rewrite(const Bytes& s, const std::string& w) {
  return text(YvdWrdRewriteWord(ByteView(s.data(), s.size()), word(w)));
}

TEST(RewriteRules, WorkedExamples) {
  const Bytes s3 = section(3);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"phase", "fas"},     // ph -> f; s is not after a boundary; the final e goes
      {"sun", "zun"},       // s at the start of the word
      {"a-sun", "a-zun"},   // and after a hyphen
      {"cat", "cat"},       // the c rule is of set 5 only
      {"xcat", "kskat"},    // x switches to set 5 for the rest of the pass
      {"bc", "wc"},         // the optional class matches nothing
      {"bac", "wac"},       // or its letter
      {"bfc", "bfc"},
      {"bee", "be"},
      {"d", "w"},           // optional classes past both edges of the word
      {"ad", "aw"},         // at its end
      {"da", "wa"},         // at its start
  };
  for (auto& c : cases) EXPECT_EQ(rewrite(s3, c.in), c.out) << c.in;
  // From set 50 on, the rules of set 0 no longer apply.
  EXPECT_EQ(rewrite(section(50), "phase"), "phase");
  // The second pass starts again from its own set: set 5 rewrites c.
  EXPECT_EQ(rewrite(section(3, 5), "phc"), "fk");
}

TEST(RewriteRules, OutputIsCutAtItsLimitAndABadTagRewritesNothing) {
  const Bytes s = section(3);
  const std::string many(100, 'o');
  EXPECT_EQ(rewrite(s, many).size(), kRewriteMaxLetters);
  Bytes bad = s;
  bad[0] = 0;
  EXPECT_EQ(rewrite(bad, "phase"), "");
  EXPECT_EQ(rewrite(Bytes(10, 0), "phase"), "");
}

TEST(RewriteRules, DamagedSectionsStayInsideTheirBytes) {
  // Every cut of the section is read without a read outside it.
  const Bytes s = section(3);
  for (size_t n = 0; n <= s.size(); ++n) {
    Bytes cut(s.begin(), s.begin() + long(n));
    (void)YvdWrdRewriteWord(ByteView(cut.data(), cut.size()), word("phase-xbac"));
  }
  // A rule whose length byte says 0 does not hang the pass.
  Bytes zero = s;
  const size_t index = size_t(s[16]) << 8 | s[17];
  zero[size_t(s[index + 1]) << 16 | size_t(s[index + 2]) << 8 | s[index + 3]] = 0;
  (void)rewrite(zero, "bbbb");
}

}  // namespace
