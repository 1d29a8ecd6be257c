// Word generation (code 18) through the request entry: the forms of a
// word's paradigm slots, filtered by slot, class, tag and category.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "request_words.h"
#include "test_session.h"

namespace {

// NlpGenList: u8 L + word, u8 N, per entry 13 bytes (byte 12 the group
// count G), per group u16 slot (little-endian), u8 c, c counted forms, u8 n,
// n x 4 value bytes. Read within `used`; slot -> forms of every entry.
struct GenList {
  bool ok = false;
  std::string word;
  std::vector<std::vector<uint8_t>> heads;
  std::map<int, std::vector<std::string>> slots;
};

GenList parse(const uint8_t* b, size_t used) {
  GenList g;
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return g;
  g.word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return g;
  for (int e = 0, n = b[at - 1]; e < n; ++e) {
    if (!take(13)) return g;
    g.heads.emplace_back(b + at - 13, b + at);
    for (int k = 0, groups = b[at - 1]; k < groups; ++k) {
      if (!take(3)) return g;
      const int slot = b[at - 3] | b[at - 2] << 8;
      for (int f = 0, c = b[at - 1]; f < c; ++f) {
        if (!take(1)) return g;
        const size_t len = b[at - 1];
        if (!take(len)) return g;
        g.slots[slot].emplace_back(reinterpret_cast<const char*>(b + at - len), len);
      }
      if (!take(1) || !take(4 * size_t(b[at - 1]))) return g;
    }
  }
  g.ok = at == used;
  return g;
}

struct Generator : TestSession {
  uint8_t buffer[4096] = {};
  RequestWords words;
  uint8_t slot = 0;
  Generator() {
    openDictionary(systemFile("zuvengl.dic"), buffer, sizeof buffer);
    slot = buffer[0];
  }
  uint16_t generate(const std::string& w, uint32_t length = 4096) {
    words.put(rq, {w}, {slot}, buffer, length);
    return call(18);
  }
  GenList list() const { return parse(buffer, rq.bytesUsed); }
};

TEST(WordGeneration, EverySlotIsItsOwnGroup) {
  Generator g;
  ASSERT_EQ(g.rq.returnCode, 73);
  ASSERT_EQ(g.generate("printed"), 73);
  GenList l = g.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, "printed");
  // The verb print: four slots, each its own group.
  ASSERT_EQ(l.heads.size(), 1u);
  EXPECT_EQ(l.heads[0][7], 1);
  EXPECT_EQ(l.heads[0][12], 4);
  EXPECT_EQ(l.slots, (std::map<int, std::vector<std::string>>{
                         {1, {"print"}}, {2, {"prints"}}, {3, {"printed"}}, {4, {"printing"}}}));
  // for: a word of its own, one slot without a category.
  ASSERT_EQ(g.generate("for"), 73);
  l = g.list();
  ASSERT_EQ(l.heads.size(), 1u);
  EXPECT_EQ(l.heads[0][7], 255);
  EXPECT_EQ(l.heads[0][12], 1);
  EXPECT_EQ(l.slots, (std::map<int, std::vector<std::string>>{{1, {"for"}}}));
}

TEST(WordGeneration, Filters) {
  Generator g;
  struct Case {
    const char* what;
    void (*set)(NlpRequest&);
    uint16_t rc;
    std::map<int, std::vector<std::string>> slots;
  } cases[] = {
      {"slot 3", [](NlpRequest& r) { r.genSlot = 3; }, 73, {{3, {"printed"}}}},
      {"a slot past the class", [](NlpRequest& r) { r.genSlot = 9; }, 106, {}},
      {"category noun", [](NlpRequest& r) { r.genCategory = 2; }, 106, {}},
      {"category none", [](NlpRequest& r) { r.genCategory = 255; }, 106, {}},  // printed is a verb form only
      {"category verb", [](NlpRequest& r) { r.genCategory = 1; r.genSlot = 4; }, 73, {{4, {"printing"}}}},
      {"the tag of another class", [](NlpRequest& r) { std::memcpy(r.genTag, "\xD5\xD6\xE4\xD5\x40\x40\x00", 7); },
       106, {}},
      {"the verb tag", [](NlpRequest& r) { std::memcpy(r.genTag, "\xE5\xC5\xD9\xC2\x40\x40\x00", 7); r.genSlot = 2; },
       73, {{2, {"prints"}}}},
      {"another class", [](NlpRequest& r) { r.genClass = 60000; }, 106, {}},
  };
  static const uint8_t kFilter[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.rq.genSlot = 0, g.rq.genClass = 0, g.rq.genCategory = 0, g.rq.genFilter = nullptr;
    std::memset(g.rq.genTag, 0, 7);
    c.set(g.rq);
    ASSERT_EQ(g.generate("printed"), c.rc);
    if (c.rc == 73) EXPECT_EQ(g.list().slots, c.slots);
  }
  // A feature filter wants values, which the English classes do not carry.
  g.rq.genSlot = 0, g.rq.genClass = 0, g.rq.genCategory = 0;
  std::memset(g.rq.genTag, 0, 7);
  g.rq.genFilter = kFilter;
  EXPECT_EQ(g.generate("printed"), 106);
  g.rq.genFilter = nullptr;
}

TEST(WordGeneration, PossessivesAndRequestChecks) {
  Generator g;
  ASSERT_EQ(g.generate("dog's"), 73);
  GenList l = g.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, "dog's");
  EXPECT_EQ(l.slots, (std::map<int, std::vector<std::string>>{{1, {"dog's"}}, {2, {"dogs'"}}}));
  EXPECT_EQ(g.generate("xqzzyv"), 87);
  EXPECT_EQ(g.generate("printed", 4), 76);
  g.rq.listMode = 0;
  g.rq.functionCode = 18;
  EXPECT_EQ(g.call(18), 14);
}

}  // namespace
