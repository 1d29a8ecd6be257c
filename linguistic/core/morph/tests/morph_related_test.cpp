// Related words (code 25) through the request entry, on zuvengl.dic: the
// second word inflected like each analysis of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "request_words.h"
#include "test_session.h"

namespace {

// u8 + the first word, u8 + the second word, u8 count, counted forms: read
// within `used`; ok when the list ends exactly there.
struct Related {
  bool ok = false;
  std::string first, second;
  std::vector<std::string> forms;
};

Related parse(const uint8_t* b, size_t used) {
  Related r;
  size_t at = 0;
  auto counted = [&](std::string& out) {
    if (at >= used || at + 1 + b[at] > used) return false;
    out.assign(reinterpret_cast<const char*>(b + at + 1), b[at]);
    at += 1 + b[at];
    return true;
  };
  if (!counted(r.first) || !counted(r.second) || at >= used) return r;
  const int n = b[at++];
  for (int i = 0; i < n; ++i) {
    std::string f;
    if (!counted(f)) return r;
    r.forms.push_back(f);
  }
  r.ok = at == used;
  return r;
}

struct Relater : TestSession {
  uint8_t buffer[4096] = {};
  RequestWords words;
  uint8_t slot = 0;
  Relater() {
    openDictionary(systemFile("zuvengl.dic"), buffer, sizeof buffer);
    slot = buffer[0];
  }
  uint16_t relate(std::vector<std::string> texts, std::vector<uint8_t> joins = {}, uint32_t length = 4096) {
    words.put(rq, std::move(texts), {slot}, buffer, length, joins);
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    return call(25);
  }
  Related list() const { return parse(buffer, rq.bytesUsed); }
};

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(RelatedWords, TheSecondWordTakesTheFormsOfTheFirstWordsAnalyses) {
  Relater r;
  ASSERT_NE(r.slot, 0);
  EXPECT_EQ(r.relate({"printed", "walk"}), 73);
  Related l = r.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.first, "printed");
  EXPECT_EQ(l.second, "walk");
  EXPECT_EQ(asSet(l.forms), (std::set<std::string>{"walk", "walks", "walked", "walking"}));
  // A noun inflects a noun: the noun forms only.
  EXPECT_EQ(r.relate({"months", "car"}), 73);
  l = r.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(asSet(l.forms), (std::set<std::string>{"car", "cars"}));
}

TEST(RelatedWords, FormsOfSeveralAnalysesAreListedOnce) {
  Relater r;
  // prints: a verb form and a noun plural; walk is both as well.
  ASSERT_EQ(r.relate({"prints", "walk"}), 73);
  Related l = r.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.forms.size(), asSet(l.forms).size());
  EXPECT_TRUE(asSet(l.forms).count("walked"));
}

TEST(RelatedWords, RefusalsAndWordsThatCannotBeInflectedAlike) {
  Relater r;
  EXPECT_EQ(r.relate({"printed"}), 25);
  // A noun has no verb forms: nothing related, nothing written.
  EXPECT_EQ(r.relate({"printed", "car"}), 62);
  EXPECT_EQ(r.rq.bytesUsed, 0u);
  EXPECT_EQ(r.relate({"qzxv", "walk"}), 87);
  EXPECT_EQ(r.rq.bytesUsed, 0u);
  // A buffer too small for the lists: refused, nothing written.
  const uint16_t rc = r.relate({"printed", "walk"}, {}, 20);
  EXPECT_TRUE(rc == 76 || rc == 93) << rc;
  EXPECT_EQ(r.rq.bytesUsed, 0u);
  r.rq.dataBuffer = nullptr;
  r.rq.functionCode = 25;
  NlpEntry(&r.rq);
  EXPECT_EQ(r.rq.returnCode, 69);
}

TEST(RelatedWords, AFirstWordInPiecesIsJoined) {
  Relater r;
  // "prin" continued by "ted" (flag 0x80) is the word printed.
  ASSERT_EQ(r.relate({"prin", "ted", "walk"}, {0x80, 0, 0}), 73);
  Related l = r.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.first, "printed");
  EXPECT_EQ(l.second, "walk");
  EXPECT_TRUE(asSet(l.forms).count("walked"));
  // The second word in pieces as well.
  ASSERT_EQ(r.relate({"printed", "wa", "lk"}, {0, 0x80, 0}), 73);
  l = r.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.second, "walk");
  EXPECT_EQ(asSet(l.forms), (std::set<std::string>{"walk", "walks", "walked", "walking"}));
}
