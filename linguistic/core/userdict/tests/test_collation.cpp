// Collation: the default weight table and alphabet, the Spanish digraph
// rules, rewrite-rule syntax, and packing of record data.
#include <algorithm>

#include "collation.h"
#include "collation_tables.h"
#include "packing.h"
#include "store_test_support.h"

namespace {

using namespace yvd;
using yvdtest::internal;

// Without the Spanish rules the rules string stays empty, so both variants share weights and
// alphabet and differ in rewriting alone.
Collation latinCollation(bool spanish) {
  Collation c;
  std::copy(defaultWeights().begin(), defaultWeights().end(), c.weights.begin());
  c.setAlphabet(defaultAlphabet());
  if (spanish) c.rules = spanishRules();
  return c;
}

TEST(Collation, DefaultWeightTableFollowsTheLetterRanks) {
  const std::string& w = defaultWeights();
  ASSERT_EQ(w.size(), 256u);
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  // The gaps in this sequence leave room for the special codes below: 0x0e falls between c and d,
  // 0x19 between l and m, and 0x21 between r and s.
  const int want[] = {0x0b, 0x0c, 0x0d, 0x0f, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1a,
                      0x1b, 0x1d, 0x1e, 0x1f, 0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29};
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(uint8_t(w[uint8_t(internal(std::string(1, letters[i]))[0])]), want[i]) << letters[i];
    EXPECT_EQ(uint8_t(w[0x81 + i]), want[i]) << "capital " << letters[i];
  }
  // Digits weigh 1 to 10, which puts them ahead of a at 0x0b.
  for (int d = 0; d < 10; ++d) EXPECT_EQ(uint8_t(w[0x40 + d]), d + 1);
  const struct { int code, weight; } special[] = {
      {0xC1, 0x0e}, {0xC2, 0x0e}, {0xC3, 0x0e}, {0xC4, 0x19}, {0xC5, 0x19},
      {0xC6, 0x19}, {0xC7, 0x21}, {0xC8, 0x21}, {0xC9, 0x21},
      {0x1D, 0x0b}, {0x9D, 0x0b},  // á Á weigh as a
      {0x35, 0x1b},                // ñ as n
      {0x3A, 0x22},                // ß as s
  };
  for (const auto& s : special) EXPECT_EQ(uint8_t(w[s.code]), s.weight) << std::hex << s.code;
  // Every other character weighs more than the letters, in code order.
  int last = 0x29;
  // Starting from the weight of z, each code must weigh more than the one before it, so a tie
  // fails as well.
  for (int c : {0x1B, 0x1C, 0x3F, 0x9B, 0xBF}) {
    EXPECT_GT(uint8_t(w[c]), last) << std::hex << c;
    last = uint8_t(w[c]);
  }
  EXPECT_EQ(defaultAlphabet().size(), 124u);
}

// Sorts words (ASCII, converted to the internal alphabet) and returns them.
std::vector<std::string> sorted(const Collation& c, std::vector<std::string> words, AddMode mode) {
  // Conversion happens inside the comparison, so the words come back in ASCII and can be compared
  // with plain literals. The right-hand key is wrapped in a SearchKey for each comparison.
  std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
    return compareKeys(c, mode, internal(a), SearchKey(c, internal(b))) < 0;
  });
  return words;
}

TEST(Collation, SpanishDigraphsSortAsLettersAfterTheirFirstLetter) {
  const Collation es = latinCollation(true), plain = latinCollation(false);
  // Under the plain order chico precedes cuna because h weighs less than u; the Spanish order puts
  // ch after every other c word but before d. The last row has equal weights throughout, so the
  // alphabet positions decide between its case variants.
  const struct { std::vector<std::string> in, spanish, plain; } cases[] = {
      {{"dado", "chico", "cuna"}, {"cuna", "chico", "dado"}, {"chico", "cuna", "dado"}},
      {{"mama", "llama", "luz"}, {"luz", "llama", "mama"}, {"llama", "luz", "mama"}},
      {{"pesa", "perro", "pero"}, {"pero", "perro", "pesa"}, {"pero", "perro", "pesa"}},
      {{"Chile", "cuna", "dama"}, {"cuna", "Chile", "dama"}, {"Chile", "cuna", "dama"}},
      {{"CHAL", "Chal", "chal"}, {"chal", "Chal", "CHAL"}, {"chal", "Chal", "CHAL"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted(es, c.in, AddMode::Exact), c.spanish);
    EXPECT_EQ(sorted(plain, c.in, AddMode::Exact), c.plain);
  }
  // Primary mode: the digraph's case variants are one letter.
  EXPECT_EQ(compareKeys(es, AddMode::Primary, internal("Chal"), SearchKey(es, internal("chal"))), 0);
  // The same pair that is equal in Primary mode must still differ in Exact mode, with the small
  // letters first.
  EXPECT_LT(compareKeys(es, AddMode::Exact, internal("chal"), SearchKey(es, internal("Chal"))), 0);
}

TEST(Collation, RewriteRules) {
  const char D = char(0xBE);
  const auto rule = [&](std::string pat, std::string rep, std::string count = "") {
    // A rule is a delimiter, the pattern, a delimiter, the replacement, a delimiter and an
    // optional count.
    return std::string(1, D) + pat + D + rep + D + count;
  };
  // This byte ties the pattern to the start of the key when it comes first and to the end when it
  // comes last.
  const std::string A = "\xFF";
  // An empty count and 0 both replace every match, and blanks around a count are ignored. An empty
  // pattern or a cut rule changes nothing.
  const struct { std::string rules, key, want; bool applied; } cases[] = {
      {rule("ab", "X"), "ababab", "XXX", true},
      {rule("ab", "X", "2"), "ababab", "XXab", true},
      {rule("ab", "X", " 1 "), "ababab", "Xabab", true},
      {rule("ab", "X", "0"), "ababab", "XXX", true},
      {rule(A + "ab", "X"), "ababab", "Xabab", true},
      {rule(A + "ab", "X"), "cabab", "cabab", false},
      {rule("ab" + A, "X"), "ababab", "ababX", true},
      {rule("a", "aa"), "aba", "aabaa", true},            // goes on after the replacement
      {rule("ab", "X") + rule("Xc", "Y"), "abc", "Y", true},  // each rule sees the last result
      {rule("zz", "X"), "abc", "abc", false},
      {"", "abc", "abc", false},
      {rule("", "X"), "abc", "abc", false},
      {std::string(1, D) + "ab", "abc", "abc", false},    // cut rule
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(rewriteKey(c.rules, c.key, out), c.applied) << c.key;
    // The output is checked for unapplied rules too: it must then equal the key.
    EXPECT_EQ(out, c.want) << c.key;
  }
}

std::string table30() {
  std::string t;
  for (int i = 0; i < 30; ++i) t += char('a' + i);
  return t;
}

TEST(Packing, CodesAndRoundTrips) {
  const std::string t = table30();
  // Output is written in 4-bit halves. Positions 0-14 become one half, position + 1; positions
  // 15-29 become a 0 and then position - 14; other bytes become two 0 halves and their own two
  // halves. So "a" followed by 0xAB gives 1, 0, 0, A, B and a filling 0, which is 10 0A B0.
  const struct { std::string data, packed; } cases[] = {
      {"a", "\x10"},                // position 0: code 1, then a 0 half
      {"ab", "\x12"},
      {std::string(1, 'a' + 15), std::string("\x01", 1)},  // position 15: 0, 1
      {std::string(1, 'a' + 29), std::string("\x0F", 1)},  // position 29: 0, 15
      {"\xAB", std::string("\x00\xAB", 2)},                // not in the table: 0 0 A B
      {"a\xAB", std::string("\x10\x0A\xB0", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string packed, back;
    ASSERT_EQ(packData(t, c.data, packed), kAddOk);
    EXPECT_EQ(packed, c.packed);
    // The plain size must be passed in, because a filling half at the end cannot be told from the
    // start of another code.
    ASSERT_EQ(unpackData(t, packed, c.data.size(), back), kAddOk);
    EXPECT_EQ(back, c.data);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  std::string packed, back;
  ASSERT_EQ(packData(t, all, packed), kAddOk);
  ASSERT_EQ(unpackData(t, packed, all.size(), back), kAddOk);
  EXPECT_EQ(back, all);
  // The 256 bytes take 15 + 30 + 904 = 949 halves, or 475 bytes with one filling half, too little
  // for a 257th byte.
  EXPECT_EQ(unpackData(t, packed, all.size() + 1, back), kAddStructure) << "ran out of codes";
  // 0xFF is not in the table and takes two packed bytes, so 40000 of them would need 80000.
  EXPECT_EQ(packData(t, std::string(40000, '\xFF'), packed), kAddStructure) << "over 65535 bytes";
}

class PackedStore : public yvdtest::StoreTest {};

TEST_F(PackedStore, PackedRecordsReadBackAfterReopening) {
  const std::string path = file("packed.adb");
  const std::string t = table30();
  YvdAddStoreDesc d = latin();
  d.packing = t;
  YvdAddHandle h = create(path, d);
  // "abcabc" packs to three bytes and stays in the leaf. Each q, at position 16, takes one full
  // byte, so the 4000 bytes go to overflow pages and both storage forms are read back.
  const std::string small = "abcabc", big(4000, 'q');
  ASSERT_EQ(YvdAddInsert(reg, h, internal("s"), small), kAddOk);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("b"), big), kAddOk);
  // The refused insert must leave the store usable, as the close and the reads below show.
  EXPECT_EQ(YvdAddInsert(reg, h, internal("x"), std::string(40000, '\xFF')), kAddStructure);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const std::string f = yvdtest::readFileBytes(path);
  EXPECT_EQ(f.find(big.substr(0, 100)), std::string::npos) << "stored packed";
  h = open(path);
  std::string data;
  uint32_t len = 0;
  // The reported length is that of the plain data. This call also selects the record, since
  // YvdAddReadData is given no key.
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("s"), nullptr, nullptr, &len), kAddOk);
  EXPECT_EQ(len, small.size());
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, small);
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("b"), nullptr, nullptr, &len), kAddOk);
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, big);
}

class SpanishStore : public yvdtest::StoreTest {};

TEST_F(SpanishStore, StepsInSpanishOrder) {
  YvdAddStoreDesc d = latin();
  d.weights = defaultWeights();
  d.alphabet = defaultAlphabet();
  d.rules = spanishRules();
  d.languageId = 6156;
  YvdAddHandle h = create(file("es.adb"), d);
  for (const char* w : {"dado", "chico", "cuna", "llama", "luz", "perro", "pero", "CHICO"})
    ASSERT_EQ(YvdAddInsert(reg, h, internal(w), ""), kAddOk);
  // Opening takes no description, so after this close the Spanish order has to come from what the
  // file itself holds.
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  h = open(file("es.adb"));
  std::vector<std::string> got;
  std::string key;
  uint32_t ord, len;
  while (YvdAddStep(reg, h, &key, &ord, &len) == kAddOk) got.push_back(key);
  // chico and CHICO have equal weights, so they stand together between cuna and dado, small
  // letters first.
  const std::vector<std::string> want = {internal("cuna"), internal("chico"), internal("CHICO"),
                                         internal("dado"), internal("luz"), internal("llama"),
                                         internal("pero"), internal("perro")};
  EXPECT_EQ(got, want);
  std::string found;
  // "Chico" was never inserted. In Primary mode it matches both chico and CHICO, and the first of
  // them in key order is returned.
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Primary, internal("Chico"), &found, &ord, &len), kAddOk);
  EXPECT_EQ(found, internal("chico"));
}

}  // namespace
