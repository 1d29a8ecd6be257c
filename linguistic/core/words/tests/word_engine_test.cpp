// Word preparation, dictionary lookup, the word-data scan and the spelling
// aid, on small dictionaries written by the dictionary writer and on us.dic.
#include "dic_fixtures.h"
#include "dictwriter.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <utility>

using namespace yvd;
using yvdtest::Harness;
using yvdtest::latin1;

namespace {

std::vector<uint8_t> smallDictionary(bool skipPoints = true, int blockSize = 128) {
  dictwriter::DictDescription desc;
  desc.blockSize = blockSize;
  desc.keyLength = 2;
  desc.skipPoints = skipPoints;
  desc.indexMaxLength = 3;
  desc.date = skipPoints ? "12132026" : "01011990";
  for (const char* w : {"a", "an", "and", "apple", "apples", "the", "then", "there", "dog", "dogs", "Paris",
                        "McDonald", "o'clock", "receive", "received", "believe", "house", "horse", "hose",
                        "naïve", "café", "well-known"})
    desc.words.push_back({dictwriter::toInternal(w), {}});
  desc.words.push_back({dictwriter::toInternal("stop"), {{16, dictwriter::toInternal("ed")},
                                                          {16, dictwriter::toInternal("ing")},
                                                          {0, dictwriter::toInternal("s")}}});
  return dictwriter::writeDictionary(desc);
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a slot's look-ups compare with the gathered scan keys from the first
// on, or read the blocks as they are throughout (as a process's first
// look-ups do): the tests of what the keys keep run both ways.
void gatherKeys(Harness& h, bool gathered, int slot = 1) {
  h.slots[slot - 1].data->scanKeys->readFirst = gathered ? 0 : ~0u;
}

// Runs `test` on the dictionary `image` opened in slot 1, once with its scan
// keys gathered and once reading its blocks as they are.
template <class Test>
void eachWay(const std::vector<uint8_t>& image, Test test) {
  for (bool gathered : {true, false}) {
    SCOPED_TRACE(gathered ? "keys gathered" : "blocks read as they are");
    Harness h;
    ASSERT_EQ(h.open(image), 1);
    gatherKeys(h, gathered);
    test(h, *h.slots[0].data);
  }
}

}  // namespace

TEST(WordPrep, CaseFlagsAndLengthsOfPreparedWords) {
  Harness h;
  struct Case {
    const char* word;
    int length;
    uint16_t flags;
  } cases[] = {
      {"Hello", 5, kCaseLower | kCaseFirstCapital | kCaseAnyCapital},
      {"heLLo", 5, kCaseLower | kCaseLaterCapital | kCaseAnyCapital},
      {"o'clock", 7, kCaseLower | kCaseApostrophe},
      {"4x4", 3, kCaseLower | kCaseDigit},
      {"ÉTÉ", 3, kCaseFirstCapital | kCaseLaterCapital | kCaseAnyCapital},
  };
  for (auto& c : cases) {
    EXPECT_EQ(h.prepare({latin1(c.word)}, {0}), c.length) << c.word;
    EXPECT_EQ(h.e.area.caseFlags, c.flags) << c.word;
  }
  EXPECT_EQ(h.prepare({"Hello"}, {0}), 5);
  const uint8_t hello[] = {0x88, 0x05, 0x0C, 0x0C, 0x0F};
  EXPECT_TRUE(std::equal(hello, hello + 5, h.e.area.word));
  EXPECT_EQ(h.e.area.lower[0], 0x08);
}

TEST(WordPrep, WordsThatAreNotWords) {
  Harness h;
  EXPECT_EQ(h.prepare({std::string(64, 'a')}, {0}), 64);
  EXPECT_EQ(h.prepare({std::string(65, 'a')}, {0}), -kStNotWord);
  EXPECT_EQ(h.prepare({"two words"}, {0}), -kStNotWord);
  EXPECT_EQ(h.prepare({""}, {0}), -kStNotWord);
  EXPECT_EQ(h.prepare({"a\x80"}, {0}), -kStNotWord);  // a byte without an internal code
  EXPECT_EQ(h.e.wordList[0].rc, kStNotWord);
}

TEST(WordPrep, BreakMarksAndJoinedEntries) {
  Harness h;
  // In a user-dictionary request '+' is a break mark, not a letter.
  EXPECT_EQ(h.prepare({"data+base"}, {0}, 5), 8);
  ASSERT_EQ(h.e.area.breakCount, 1);
  EXPECT_EQ(h.e.area.breaks[0], 4);
  // The underscore of a page with a soft hyphen is skipped outside user dictionaries.
  EXPECT_EQ(h.prepare({"data_base"}, {0}, 8), 8);
  EXPECT_EQ(h.e.area.breakCount, 0);
  // A soft hyphen always marks a break.
  EXPECT_EQ(h.prepare({"data\xAD" "base"}, {0}, 8), 8);
  EXPECT_EQ(h.e.area.breakCount, 1);
  // A word broken at a line end: joined with its hyphen only under the joining option.
  EXPECT_EQ(h.prepare({"inter", "national"}, {0xA0, 0}, 8, true), 14);
  EXPECT_EQ(h.e.area.lower[5], 0x1C);
  EXPECT_EQ(h.e.area.status & kHitHyphen, kHitHyphen);
  EXPECT_EQ(h.e.area.entryIndex, 3);
  EXPECT_EQ(h.prepare({"inter", "national"}, {0xA0, 0}, 8, false), 5);
  EXPECT_EQ(h.e.area.entryIndex, 2);
  EXPECT_EQ(h.prepare({"inter", "national"}, {0xA8, 0}, 8, false), 13);
  // A plain join with a break mark.
  EXPECT_EQ(h.prepare({"foot", "ball"}, {0xC0, 0}, 8), 8);
  EXPECT_EQ(h.e.area.breakCount, 1);
}

TEST(WordLookup, CaseRulesOfTheHitJudge) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  struct Case {
    const char* word;
    bool found;
  } cases[] = {
      {"dog", true},     {"Dog", true},      {"DOG", true},       {"dOG", false},      {"doG", false},
      {"Paris", true},   {"PARIS", true},    {"paris", false},    {"McDonald", true},  {"MCDONALD", false},
      {"Mcdonald", false}, {"mcdonald", false}, {"o'clock", true}, {"naïve", true},     {"NAÏVE", true},
      {"naive", false},  {"café", true},     {"well-known", true}, {"apples", true},   {"apple", true},
      {"appl", false},   {"applesauce", false}, {"xylophone", false}, {"the", true},   {"The", true},
      {"THE", true},     {"tHe", false},     {"a", true},         {"an", true},        {"ants", false},
  };
  for (auto& c : cases) EXPECT_EQ(h.verify(latin1(c.word)) == 1, c.found) << c.word;
}

TEST(WordLookup, DerivedFormsAreFoundWithinTheirBounds) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  struct Case {
    const char* word;
    bool found;
  } cases[] = {{"stop", true},  {"stopped", true}, {"stopping", true}, {"stops", true},
               {"Stopped", true}, {"stoped", false}, {"stopp", false}, {"stoppeds", false}};
  for (auto& c : cases) EXPECT_EQ(h.verify(c.word) == 1, c.found) << c.word;
  EXPECT_EQ(h.verify("stopping"), 1);
  EXPECT_EQ(h.e.area.hitForm, 3);  // forms go shortest first: stops, stopped, stopping
}

TEST(WordLookup, HandMadeDictionaryAndItsFirstLetterIndex) {
  Harness h;
  ASSERT_EQ(h.open(yvdtest::tinyDictionary()), 1);
  EXPECT_TRUE(YvdWrdFirstLetterIndexHas(*h.slots[0].data, (const uint8_t*)"\x01\x02\x03", 3));
  EXPECT_FALSE(YvdWrdFirstLetterIndexHas(*h.slots[0].data, (const uint8_t*)"\x01\x02\x04", 3));
  EXPECT_FALSE(YvdWrdFirstLetterIndexHas(*h.slots[0].data, (const uint8_t*)"\x01\x02", 2));
  for (const char* w : {"abc", "abd", "stop", "stopped", "ABD"}) EXPECT_EQ(h.verify(w), 1) << w;
  for (const char* w : {"abe", "ab", "stops", "zebra", "toolongword"}) EXPECT_EQ(h.verify(w), 0) << w;
  EXPECT_EQ(h.verify("stopped"), 1);
  EXPECT_EQ(h.e.area.hitWordNumber, 3u);
  EXPECT_EQ(h.e.area.hitForm, 1);
}

TEST(WordLookup, MarkerEntryEndsABlockInVerification) {
  std::vector<uint8_t> img = yvdtest::tinyDictionary();
  // Block 8: abc, then a marker entry (0 with the inline mark 8) before abd.
  const uint8_t b8[8] = {0x00, 0x00, 0x01, 0x0B, 0x01, 0x20, 0x82, 0x93};
  std::copy(b8, b8 + 8, img.begin() + 512);
  Harness h;
  ASSERT_EQ(h.open(img), 1);
  EXPECT_EQ(h.verify("abc"), 1);
  EXPECT_EQ(h.verify("abd"), 0);
}

// Every written word is found and near misses are not, whether the scan
// starts at skip points or reads each block from its start, with keys
// shorter and longer than many words (a skip point compares its word's
// letters up to one past the key), with the scan keys gathered or not.
TEST(WordLookup, SkipPointsAndBlockKeysFindTheSameWords) {
  std::mt19937 rng(3);
  std::set<std::string> words;
  while (words.size() < 4000) {
    std::string w;
    int len = 2 + int(rng() % 10);
    for (int k = 0; k < len; ++k) w += char('a' + rng() % 6);
    words.insert(w);
  }
  for (const auto& [skipPoints, keyLength] : {std::pair{true, 3}, {false, 3}, {true, 1}, {true, 7}}) {
    for (bool gathered : {true, false}) {
      dictwriter::DictDescription desc;
      desc.blockSize = 128;
      desc.keyLength = keyLength;
      desc.skipPoints = skipPoints;
      desc.date = skipPoints ? "12132026" : "01011990";
      for (auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
      Harness h;
      ASSERT_EQ(h.open(dictwriter::writeDictionary(desc)), 1);
      gatherKeys(h, gathered);
      EXPECT_EQ((h.slots[0].slotFlags & kSlotDated) != 0, skipPoints);
      int missing = 0, extra = 0;
      for (auto& w : words) missing += h.verify(w) != 1;
      for (int i = 0; i < 3000; ++i) {
        std::string w;
        int len = 2 + int(rng() % 10);
        for (int k = 0; k < len; ++k) w += char('a' + rng() % 6);
        if (!words.count(w)) extra += h.verify(w) != 0;
      }
      EXPECT_EQ(missing, 0) << skipPoints << " key " << keyLength;
      EXPECT_EQ(extra, 0) << skipPoints << " key " << keyLength;
      EXPECT_EQ(h.slots[0].data->scanKeys->ready.load(), gathered);
    }
  }
}

TEST(WordLookup, LanguageNumbers) {
  struct Case {
    int id, number;
  } cases[] = {{6011, 1}, {6009, 2}, {6153, 8}, {1234, 37}, {4841, 3}, {14034, 4}};
  for (auto& c : cases) EXPECT_EQ(YvdWrdLanguageNumber(c.id), c.number);
}

TEST(HitLists, OrderedHitListKeepsTheLongestTwelve) {
  Harness h;
  for (int i = 0; i < 12; ++i) {
    h.e.area.curLength = 9;
    YvdWrdInsertHit(h.e);
  }
  h.e.area.curLength = 8;
  YvdWrdInsertHit(h.e);
  EXPECT_EQ(h.e.area.hitCount, 12);
  EXPECT_EQ(h.e.area.hits[11].length, 9);
  h.e.area.curLength = 10;
  YvdWrdInsertHit(h.e);
  EXPECT_EQ(h.e.area.hits[0].length, 10);
  EXPECT_EQ(h.e.area.hits[11].length, 9);
  EXPECT_EQ(h.e.area.hitCount, 12);
}

TEST(SpellAid, EditDistanceIsBoundedOptimalStringAlignment) {
  struct Case {
    const char *a, *b;
    int limit, distance;
  } cases[] = {{"the", "hte", 4, 1}, {"kitten", "sitting", 4, 3}, {"abc", "abc", 2, 0},
               {"a", "abcdefgh", 2, 8}, {"receive", "recieve", 4, 1}, {"", "ab", 4, 2}};
  for (auto& c : cases)
    EXPECT_EQ(YvdWrdEditDistance((const uint8_t*)c.a, (const uint8_t*)c.b, c.limit), c.distance) << c.a << c.b;
}

TEST(SpellAid, RankingOrdersByDistanceScoreAndLetters) {
  Candidate list[5];
  auto set = [](Candidate& c, int d, uint32_t s, const char* w) {
    c.distance = int16_t(d);
    c.score = s;
    c.length = uint32_t(std::strlen(w));
    std::strcpy(reinterpret_cast<char*>(c.letters), w);
  };
  set(list[0], 1, 50, "b");
  set(list[1], 0, 10, "c");
  set(list[2], 0, 30, "a");
  set(list[3], 0, 30, "d");
  set(list[4], 0, 5, "a");  // a second "a" with a lower score is removed
  int n = 5;
  YvdWrdRankCandidates(list, n, 6, 6, false);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ((char*)list[0].letters, "a");
  EXPECT_EQ(list[0].score, 30u);
  EXPECT_STREQ((char*)list[1].letters, "d");
  EXPECT_STREQ((char*)list[2].letters, "c");
  EXPECT_STREQ((char*)list[3].letters, "b");
}

// German compound suggestions and the class filter cannot be asked for
// together.
TEST(SpellAid, ContradictoryOptionsAreRefused) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  h.e.area.aidOptions = 3;
  EXPECT_EQ(h.suggest("hte").status, yvd::kStContradiction);
  h.e.area.aidOptions = 0;
  EXPECT_FALSE(h.suggest("hte").words.empty());
}

TEST(SpellAid, SuggestionsForMisspellings) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  struct Case {
    const char* input;
    const char* first;
  } cases[] = {{"hte", "the"},        {"Hte", "The"},      {"HTE", "THE"},     {"recieve", "receive"},
               {"beleive", "believe"}, {"appel", "apple"}, {"dgo", "dog"},     {"hosue", "house"},
               {"Pariss", "Paris"},   {"pariss", "Paris"}, {"stoped", "stopped"}};
  for (auto& c : cases) {
    auto s = h.suggest(c.input);
    ASSERT_FALSE(s.words.empty()) << c.input;
    EXPECT_EQ(s.words[0], c.first) << c.input;
    EXPECT_EQ(s.input, c.input);
    EXPECT_EQ(s.status, kStNotFound) << c.input;
    EXPECT_EQ(s.itemCount, int(s.words.size()));
    EXPECT_EQ(s.groupSlots, std::vector<int>{1});
    EXPECT_EQ(h.e.answerSlot, 1);
  }
}

TEST(SpellAid, OneLetterCorrectWordsAndNothingNear) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  auto one = h.suggest("x");
  EXPECT_EQ(one.status, kStNothingToGive);
  EXPECT_EQ(one.bytesUsed, 0);
  auto correct = h.suggest("dog");
  EXPECT_EQ(correct.status, kStOk);
  // written back as typed: a capital first letter is no misspelling
  EXPECT_EQ(h.suggest("Dog").status, kStOk);
  EXPECT_EQ(h.suggest("DOG").status, kStOk);
  auto none = h.suggest("qqqqqq");
  EXPECT_EQ(none.status, kStNothingToGive);
  EXPECT_EQ(none.input, "qqqqqq");
  EXPECT_TRUE(none.words.empty());
  EXPECT_EQ(none.bytesUsed, 1 + 6 + 1);
  // Too small a buffer for the group: 93's status.
  auto small = h.suggest("hte", {1}, 16);
  EXPECT_EQ(small.status, kStOutputSmall);
  // A slot that is not open.
  auto bad = h.suggest("hte", {2});
  EXPECT_EQ(bad.status, kStBadSlot);
}

TEST(SpellAid, TwoDictionariesEachListTheWordInTheirGroup) {
  Harness h;
  ASSERT_EQ(h.open(smallDictionary()), 1);
  ASSERT_EQ(h.open(smallDictionary(false)), 2);
  auto s = h.suggest("hte", {1, 2});
  EXPECT_EQ(s.groupSlots, (std::vector<int>{1, 2}));
  EXPECT_EQ(std::count(s.words.begin(), s.words.end(), "the"), 2);
}

TEST(EnglishDictionary, VerifiesAndSuggestsFromUsDic) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  Harness h;
  ASSERT_EQ(h.open(readFile(std::string(sys) + "/us.dic")), 1);
  for (const char* w : {"the", "dogs", "Dogs", "house", "running", "quickly", "isn't", "America", "zebra",
                        "unbelievable", "well", "The", "NASA", "Zurich"})
    EXPECT_EQ(h.verify(w), 1) << w;
  for (const char* w : {"teh", "recieve", "dgos", "houze", "america", "qwzx"}) EXPECT_EQ(h.verify(w), 0) << w;
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {{"teh", "the"}, {"recieve", "receive"}, {"beleive", "believe"}, {"acommodate", "accommodate"},
               {"wierd", "weird"}, {"Teh", "The"},
               // A mistyped first letter: a neighbouring key, a letter that sounds alike.
               {"qnyone", "anyone"}, {"Qnyone", "Anyone"}, {"kommittee", "committee"}, {"fhone", "phone"}};
  for (auto& c : cases) {
    auto s = h.suggest(c.input);
    EXPECT_NE(std::find(s.words.begin(), s.words.end(), c.expected), s.words.end()) << c.input;
  }
}

// Lookups and suggestions in randomly damaged dictionaries end with a code,
// never outside the image (run under the sanitizers).
TEST(WordLookupFuzz, DamagedDictionariesAreSearchedSafely) {
  const std::vector<uint8_t> good = smallDictionary();
  std::mt19937 rng(27);
  const char* words[] = {"apple", "the", "stopped", "Paris", "hose", "zzz", "a", "well-known"};
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> img = good;
    int hits = 1 + int(rng() % 6);
    for (int i = 0; i < hits; ++i) img[rng() % img.size()] = uint8_t(rng());
    Harness h;
    if (h.open(img) != 1) continue;
    for (const char* w : words) h.verify(w);
    h.suggest(words[rng() % 8]);
  }
}

// The letter index is read once when the dictionary opens: every first
// letter gets the blocks that searching the index entry by entry gives (its
// own entry, else the first of a letter of the same sort value), also where
// a damaged index names a letter twice, names 0 or points anywhere.
TEST(WordLookup, EveryFirstLetterGetsTheBlocksOfItsIndexEntry) {
  struct Range {
    bool found;
    unsigned first, last, pos;
    uint32_t number;
    bool operator==(const Range&) const = default;
  };
  auto searched = [](const WordData& wd, uint8_t letter) {
    auto take = [&](unsigned k) {
      const LetterEntry en = wd.letter(k), next = wd.letter(k + 1);
      unsigned last = next.position <= kEntryStart && next.block > 0 ? next.block - 1 : next.block;
      return Range{true, en.block, std::max(last, en.block), en.position, en.wordNumber};
    };
    for (unsigned k = 0; k + 1 < wd.letterCount; ++k)
      if (wd.letter(k).letter == letter) return take(k);
    const uint8_t value = wd.collation ? wd.collation[letter] : 0;
    for (unsigned k = 0; value != 0 && k + 1 < wd.letterCount; ++k)
      if (wd.letter(k).letter != 0 && wd.collation[wd.letter(k).letter] == value) return take(k);
    return Range{false, 0, 0, 0, 0};
  };
  const std::vector<uint8_t> good = smallDictionary();
  const unsigned letters = unsigned(good[28]) << 8 | good[29];
  std::mt19937 rng(31);
  int compared = 0, fallbacks = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> img = good;
    for (int i = 0; round > 0 && i < 1 + round % 4; ++i) img[letters + rng() % 64] = uint8_t(rng() % 3 ? rng() % 40 : rng());
    Harness h;
    if (h.open(img) != 1) continue;
    const WordData& wd = h.slots[0].data->words;
    ASSERT_TRUE(wd.lettersIndexed);
    for (unsigned letter = 0; letter < 256; ++letter) {
      Range got{};
      got.found = YvdWrdLetterRange(h.e, *h.slots[0].data, uint8_t(letter), got.first, got.last, got.pos, got.number);
      if (!got.found) got = Range{false, 0, 0, 0, 0};
      const Range want = searched(wd, uint8_t(letter));
      ASSERT_EQ(got, want) << "round " << round << " letter " << letter;
      ++compared;
      if (want.found) {
        bool own = false;
        for (unsigned k = 0; k + 1 < wd.letterCount; ++k) own = own || wd.letter(k).letter == letter;
        fallbacks += !own;
      }
    }
  }
  EXPECT_GT(compared, 256 * 100);
  EXPECT_GT(fallbacks, 0);
}

namespace {

// The blocks' range narrowed by comparing the prepared input with every
// block key in turn: what halving must give.
void narrowKeyByKey(Harness& h, const LoadedDic& dic, unsigned& first, unsigned& last, unsigned& pos) {
  const int n = std::min(int(dic.words.keyLength), h.e.area.length - 1);
  for (unsigned b = first; b < last && n > 0; ++b) {
    const uint8_t* key = dic.words.key(b + 1);
    int c = int(key[0] & 0x7F) - int(h.e.area.third[1]);
    for (int j = 1; c == 0 && j < n; ++j) c = int(key[j]) - int(h.e.area.third[1 + j]);
    if (c > 0) {
      last = b;
      break;
    }
    if (c < 0 || (n == int(dic.words.keyLength) && !(key[0] & 0x80))) {
      first = b + 1;
      pos = kEntryStart;
    }
  }
}

// Prepares `w`, takes its first letter's blocks and narrows them both by
// halving and key by key, which must agree; `letter` and `narrowed` get the
// first and last block of each.
struct BlockRange {
  unsigned first = 0, last = 0;
};
void narrowBothWays(Harness& h, const LoadedDic& dic, const std::string& w, BlockRange& letter, BlockRange& narrowed) {
  ASSERT_GT(h.prepare({w}, {0}), 0);
  for (int i = 0; i < h.e.area.length; ++i) h.e.area.third[i] = dic.words.collation[h.e.area.lower[i]];
  unsigned first, last, pos;
  uint32_t number;
  ASSERT_TRUE(YvdWrdLetterRange(h.e, dic, h.e.area.lower[0], first, last, pos, number));
  letter = {first, last};
  unsigned f2 = first, l2 = last, p2 = pos;
  YvdWrdNarrowBlocks(h.e, dic, first, last, pos, h.e.area.length);
  narrowKeyByKey(h, dic, f2, l2, p2);
  EXPECT_EQ(first, f2) << w;
  EXPECT_EQ(last, l2) << w;
  EXPECT_EQ(pos, p2) << w;
  narrowed = {first, last};
}

}  // namespace

// Narrowing by halving gives the range that comparing every key in turn
// gives, from the gathered keys and from the blocks themselves.
TEST(WordLookup, KeyNarrowingMatchesKeyByKeyComparison) {
  std::mt19937 rng(11);
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 2;
  std::set<std::string> words;
  while (words.size() < 3000) {
    std::string w = "b";
    int len = 1 + int(rng() % 7);
    for (int k = 0; k < len; ++k) w += char('a' + rng() % 4);
    words.insert(w);
  }
  for (auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  eachWay(dictwriter::writeDictionary(desc), [&](Harness& h, const LoadedDic& dic) {
    for (int round = 0; round < 2000; ++round) {
      std::string w = "b";
      int len = 1 + int(rng() % 6);
      for (int k = 0; k < len; ++k) w += char('a' + rng() % 4);
      BlockRange letter, narrowed;
      ASSERT_NO_FATAL_FAILURE(narrowBothWays(h, dic, w, letter, narrowed));
    }
  });
}

// With several first letters the keys sort only within a letter: narrowing
// stays inside the letter's blocks, also for inputs that sort before or
// after every word of their letter, and gives what comparing that letter's
// keys in turn gives; every word of the list is still found.
TEST(WordLookup, KeyNarrowingStaysWithinTheLettersBlocks) {
  // Keys of up to 7 bytes are compared as numbers, longer ones byte by byte.
  for (int keyLength : {2, 5, 8}) {
    SCOPED_TRACE(keyLength);
    std::mt19937 rng(23);
    dictwriter::DictDescription desc;
    desc.blockSize = 128;
    desc.keyLength = keyLength;
    desc.skipPoints = true;
    desc.date = "12132026";
    std::set<std::string> words;
    while (words.size() < 4000) {
      std::string w(1, "bcd"[rng() % 3]);
      const int len = 1 + int(rng() % 11);
      for (int k = 0; k < len; ++k) w += char('a' + rng() % 4);
      words.insert(w);
    }
    for (auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
    eachWay(dictwriter::writeDictionary(desc), [&](Harness& h, const LoadedDic& dic) {
      std::vector<std::string> probes;
      for (char letter : {'b', 'c', 'd'})
        for (const char* rest : {"a", "aaaa", "zz", "zzzzzzzzzz", "dddddddddddd", "ca"})
          probes.push_back(letter + std::string(rest));
      for (int round = 0; round < 1500; ++round) {
        std::string w(1, "bcd"[rng() % 3]);
        const int len = 1 + int(rng() % 11);
        for (int k = 0; k < len; ++k) w += char('a' + rng() % 5);
        probes.push_back(w);
      }
      int narrowed = 0;
      for (const std::string& w : probes) {
        BlockRange letter, range;
        ASSERT_NO_FATAL_FAILURE(narrowBothWays(h, dic, w, letter, range));
        EXPECT_GE(range.first, letter.first) << w;
        EXPECT_LE(range.last, letter.last) << w;
        narrowed += range.first != letter.first || range.last != letter.last;
        EXPECT_EQ(h.verify(w), words.count(w) ? 1 : 0) << w;
      }
      EXPECT_GT(narrowed, 100);
    });
  }
}

TEST(Elision, ArticlesInFrontOfAWord) {
  Harness h;
  struct Case {
    int language;
    const char* word;
    int rc, cut;
  } cases[] = {
      {5, "l'avion", 0, 2},  {5, "L'Avion", 0, 2},     {5, "l'huit", 2, 2},     {5, "l'zèbre", 1, 2},
      {5, "qU'il", 3, 3},    {5, "jusqu'ici", 0, 6},   {5, "avion", 4, 0},      {5, "aujourd'hui", 6, 0},
      {6, "l'école", 0, 2},  {7, "gl'inni", 0, 3},     {7, "gl'anni", 1, 3},    {7, "dell'anno", 0, 5},
      {19, "l'home", 0, 2},  {1, "l'avion", 6, 0},     {5, "l'yacht", 2, 2},
  };
  for (auto& c : cases) {
    ASSERT_GT(h.prepare({latin1(c.word)}, {0}), 0) << c.word;
    EXPECT_EQ(YvdWrdCheckElision(c.language, h.e), c.rc) << c.word;
    EXPECT_EQ(h.e.area.cutCount, c.cut) << c.word;
  }
  ASSERT_GT(h.prepare({"L'Avion"}, {0}), 0);
  YvdWrdCheckElision(5, h.e);
  EXPECT_EQ(h.e.area.restCase, kCaseFirstCapital | kCaseAnyCapital | kCaseLower);
}

TEST(Elision, TheRestIsLookedUpInAFrenchDictionary) {
  dictwriter::DictDescription desc;
  desc.language = 5;
  desc.blockSize = 128;
  for (const char* w : {"avion", "école", "homme", "il"}) desc.words.push_back({dictwriter::toInternal(w), {}});
  Harness h;
  ASSERT_EQ(h.open(dictwriter::writeDictionary(desc)), 1);
  EXPECT_EQ(h.verify("l'avion"), 0);  // not a word of its own
  struct Case {
    const char* word;
    bool found;
  } cases[] = {{"l'avion", true}, {"L'avion", true}, {"l'homme", true}, {"l'école", true},
               {"d'avion", true}, {"l'avions", false}, {"x'avion", false}};
  for (auto& c : cases) {
    ASSERT_GT(h.prepare({latin1(c.word)}, {0}), 0);
    const uint8_t list[1] = {1};
    h.e.slotList = list;
    h.e.slotCount = 1;
    h.e.slots = h.slots;
    h.e.currentSlot = 0;
    h.e.area.status = kHitVerify;
    h.e.area.languageNumber = 5;
    YvdWrdSearchElided(h.e);
    EXPECT_EQ((h.e.area.status & kHitFound) != 0, c.found) << c.word;
    EXPECT_EQ(h.e.area.cutCount, c.found ? (c.word[0] == 'x' ? 0 : 2) : 0) << c.word;
  }
}

TEST(Elision, SuggestionsForTheRestAfterAnArticle) {
  dictwriter::DictDescription desc;
  desc.language = 5;
  desc.blockSize = 128;
  for (const char* w : {"avion", "avions", "école", "homme", "maison"})
    desc.words.push_back({dictwriter::toInternal(w), {}});
  Harness h;
  ASSERT_EQ(h.open(dictwriter::writeDictionary(desc)), 1);
  auto s = h.suggest("l'avoin");
  ASSERT_FALSE(s.words.empty());
  EXPECT_EQ(s.words[0], "avion");
  EXPECT_EQ(s.input, "l'avoin");
  EXPECT_EQ(s.status, kStNotFound);
  // The group header counts the two letters left out.
  EXPECT_EQ(h.e.area.lists[0].elided, 2);
  EXPECT_EQ(h.suggest("l'avion").status, kStOk);
}

// The words a listing of the input finds in one slot, spelt in letters.
std::set<std::string> listedWords(Harness& h, int slot, const std::string& input) {
  std::set<std::string> out;
  if (h.prepare({input}, {}) <= 0) return out;
  const uint8_t list[] = {uint8_t(slot)};
  h.e.slotList = list;
  h.e.slotCount = 1;
  h.e.currentSlot = 0;
  h.e.area.mode = kModeListing;
  h.e.area.status = 0;
  h.e.area.foundCount = 0;
  YvdWrdSearchDict(h.e);
  for (int i = 0; i < h.e.area.foundCount; ++i) {
    std::string w;
    for (int k = 0; k < h.e.area.found[i].length; ++k) w += char('a' + h.e.area.found[i].word[k] - 1);
    out.insert(w);
  }
  EXPECT_EQ(h.e.area.length, int(input.size())) << input;  // the whole length is put back
  return out;
}

// Listing finds every stored word that begins the input, also where the
// block keys narrow the input's own range to blocks after theirs.
TEST(Listing, WordsThatBeginTheInputInEarlierBlocks) {
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 3;
  std::vector<std::string> words = {"d", "do", "dog", "dogs", "dogsled", "dogsledding"};
  // Many words between the beginnings push them into different blocks.
  for (char x = 'a'; x <= 'z'; ++x)
    for (char y = 'a'; y <= 'z'; y += 5) {
      words.push_back(std::string("do") + x + y + "er");
      words.push_back(std::string("dogs") + x + y);
    }
  for (char x = 'a'; x < 'r'; ++x)
    for (char y = 'a'; y <= 'z'; ++y) words.push_back(std::string("dog") + x + y + "z");
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  Harness h;
  const int slot = h.open(dictwriter::writeDictionary(desc));
  ASSERT_GT(slot, 0);
  ASSERT_GT(h.slots[slot - 1].data->words.blockCount, 4u);
  EXPECT_EQ(listedWords(h, slot, "dogsledding"), (std::set<std::string>{"d", "do", "dog", "dogs", "dogsled", "dogsledding"}));
  EXPECT_EQ(listedWords(h, slot, "dogsx"), (std::set<std::string>{"d", "do", "dog", "dogs"}));
  EXPECT_EQ(listedWords(h, slot, "dogaxer"), (std::set<std::string>{"d", "do", "dog"}));
}

// A double-byte dictionary's listing passes over inputs whose first four
// letters (one character) begin no entry; entries reached only through a
// derived form, and entries shorter than four letters, are still found.
TEST(Listing, DoubleByteDictionariesAndTheBeginningsOfTheirEntries) {
  auto dictionary = [](std::vector<dictwriter::WordEntry> words, int keyLength = 3) {
    dictwriter::DictDescription desc;
    desc.language = 30;
    desc.keyLength = keyLength;
    desc.blockSize = 128;
    std::sort(words.begin(), words.end(), [](const auto& x, const auto& y) { return x.codes < y.codes; });
    desc.words = std::move(words);
    return dictwriter::writeDictionary(desc);
  };
  auto word = [](const char* w, std::vector<dictwriter::Suffix> forms = {}) {
    return dictwriter::WordEntry{dictwriter::toInternal(w), std::move(forms), {}};
  };
  using Found = std::set<std::string>;
  {
    // "wxyz" gives the form "wxab": two letters cut, two added. Keys of one
    // letter let the scan judge the forms of words that differ from the
    // input after their second letter.
    Harness h;
    const int slot = h.open(dictionary({word("abcd"), word("abcdefgh"), word("wxyz", {{2, dictwriter::toInternal("ab")}})}, 1));
    ASSERT_GT(slot, 0);
    struct Case {
      const char* input;
      Found found;
    } cases[] = {{"abcdefgh", {"abcd", "abcdefgh"}}, {"abcdqrst", {"abcd"}}, {"wxabqrst", {"wxab"}},
                 {"wxyzabcd", {"wxyz"}},             {"qrstuvwx", {}},       {"abceabcd", {}},
                 {"bbcdabcd", {}}};
    for (const Case& c : cases) EXPECT_EQ(listedWords(h, slot, c.input), c.found) << c.input;
  }
  {
    Harness h;
    const int slot = h.open(dictionary({word("ab"), word("abcd"), word("wxyz")}));
    ASSERT_GT(slot, 0);
    EXPECT_EQ(listedWords(h, slot, "abqrstuv"), Found{"ab"});
    EXPECT_EQ(listedWords(h, slot, "abcdstuv"), (Found{"ab", "abcd"}));
    EXPECT_EQ(listedWords(h, slot, "qrstuvwx"), Found{});
  }
}

// Double-byte characters of four letters drawn from `letters`, and words of
// 1 to `most` of them.
std::string dbcsCharacter(std::mt19937& rng, const char* letters) {
  std::string c;
  for (int k = 0; k < 4; ++k) c += letters[rng() % std::strlen(letters)];
  return c;
}
std::set<std::string> dbcsWords(std::mt19937& rng, const char* letters, size_t count, unsigned most) {
  std::set<std::string> words;
  while (words.size() < count) {
    std::string w;
    for (int n = 1 + int(rng() % most); n > 0; --n) w += dbcsCharacter(rng, letters);
    words.insert(w);
  }
  return words;
}
// A double-byte dictionary of the words (language 30).
std::vector<uint8_t> dbcsDictionary(const std::set<std::string>& words) {
  dictwriter::DictDescription desc;
  desc.language = 30;
  desc.keyLength = 3;
  desc.blockSize = 128;
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  return dictwriter::writeDictionary(desc);
}
// The input as dictionary codes: a character's letters are its code's four
// half-bytes plus one, the first two swapped in the first.
std::vector<uint16_t> dbcsCodes(const std::string& input) {
  std::vector<uint16_t> codes;
  for (size_t at = 0; at < input.size(); at += 4) {
    uint16_t c = 0;
    for (size_t k = 0; k < 4; ++k) c = uint16_t(c << 4 | unsigned(input[at + (at == 0 && k < 2 ? 1 - k : k)] - 'a'));
    codes.push_back(c);
  }
  return codes;
}
// The words that begin the input, whole characters each.
std::set<std::string> dbcsBeginnings(const std::set<std::string>& words, const std::string& input) {
  std::set<std::string> out;
  for (size_t n = 4; n <= input.size(); n += 4)
    if (words.count(input.substr(0, n))) out.insert(input.substr(0, n));
  return out;
}

// A double-byte dictionary whose words are whole characters (four letters
// each) and come once keeps them as a tree, built a branch (the words of one
// first character) at a time; the listing that walks it, and the look-up
// from dictionary codes, find exactly the words that begin the input. A
// word of six letters leaves its branch unbuilt: the look-up from codes
// leaves the inputs of that first character to the engine, whose listing
// scans for them with the same answers.
TEST(Listing, DoubleByteWordsThatBeginTheInputThroughTheTreeOfTheWords) {
  std::mt19937 rng(11);
  auto character = [&] { return dbcsCharacter(rng, "abc"); };
  const std::set<std::string> words = dbcsWords(rng, "abc", 2500, 5);
  // Inputs that share long beginnings with the words, and some that do not.
  std::vector<std::string> inputs;
  for (const auto& w : words)
    if (rng() % 10 == 0) inputs.push_back(w + character() + character());
  for (int i = 0; i < 60; ++i) inputs.push_back(character() + character() + character());
  for (const bool whole : {true, false}) {
    std::set<std::string> list = words;
    if (!whole) list.insert("abcabc");
    Harness h;
    const int slot = h.open(dbcsDictionary(list));
    ASSERT_GT(slot, 0);
    const LoadedDic& dic = *h.slots[slot - 1].data;
    ASSERT_GT(dic.words.blockCount, 20u);
    DbcsPairMemo memo;
    for (const auto& input : inputs) {
      const std::set<std::string> expected = dbcsBeginnings(list, input);
      EXPECT_EQ(listedWords(h, slot, input), expected) << input << (whole ? "" : " (halving)");
      // The same input as dictionary codes.
      const std::vector<uint16_t> codes = dbcsCodes(input);
      DbcsBeginning found[kMaxDbcsBeginnings];
      const int n = YvdWrdDbcsBeginnings(h.e, dic, codes.data(), int(codes.size()), found);
      if (!whole && input.compare(0, 4, "abca") == 0) {
        EXPECT_EQ(n, -1) << input;
        continue;
      }
      std::set<std::string> byCodes;
      for (int k = 0; k < n; ++k) byCodes.insert(input.substr(0, 4u * found[k].chars));
      EXPECT_EQ(byCodes, expected) << input;
      for (int k = 1; k < n; ++k) EXPECT_LT(found[k - 1].chars, found[k].chars) << input;
      // Through the memo of the first two steps, kept across the inputs: the
      // first asking may fill an entry, the second reads it; the same words
      // at the same nodes either way.
      for (int round = 0; round < 2; ++round) {
        DbcsBeginning kept[kMaxDbcsBeginnings];
        ASSERT_EQ(YvdWrdDbcsBeginnings(h.e, dic, codes.data(), int(codes.size()), kept, &memo), n) << input;
        for (int k = 0; k < n; ++k) {
          EXPECT_EQ(kept[k].chars, found[k].chars) << input;
          EXPECT_EQ(kept[k].node, found[k].node) << input;
        }
      }
    }
    EXPECT_TRUE(dic.starts->branches);
  }
}

// Branches are built for the first characters asked for, and only those:
// one look-up reads the blocks of its own character. Threads that ask for
// the same characters at once share each branch, built once.
TEST(Listing, DoubleByteBranchesAreBuiltForTheCharactersAskedFor) {
  std::mt19937 rng(23);
  const std::set<std::string> words = dbcsWords(rng, "abcd", 3000, 4);
  Harness h;
  const int slot = h.open(dbcsDictionary(words));
  ASSERT_GT(slot, 0);
  const LoadedDic& dic = *h.slots[slot - 1].data;
  ASSERT_GT(dic.words.blockCount, 20u);
  const std::string input = *std::next(words.begin(), 1234) + "abcd";
  const std::vector<uint16_t> codes = dbcsCodes(input);
  auto builtBranches = [&] {
    size_t n = 0;
    for (size_t i = 0; i < dic.starts->branchState.size(); ++i) n += dic.starts->branchState[i] != WordStarts::kUnknown;
    return n;
  };
  DbcsBeginning found[kMaxDbcsBeginnings];
  const int n = YvdWrdDbcsBeginnings(h.e, dic, codes.data(), int(codes.size()), found);
  std::set<std::string> byCodes;
  for (int k = 0; k < n; ++k) byCodes.insert(input.substr(0, 4u * found[k].chars));
  EXPECT_EQ(byCodes, dbcsBeginnings(words, input));
  EXPECT_EQ(builtBranches(), 1u);
  // The nodes of the branch and their words lie in the room kept for them.
  EXPECT_LT(dic.starts->branchNodesUsed, dic.starts->nodeCount());
  // Every first character at once, on two threads.
  std::vector<std::string> inputs;
  for (const auto& w : words) inputs.push_back(w + "dcba");
  std::vector<std::set<std::string>> listed[2];
  auto list = [&](int t) {
    YvdEngineState e;
    for (const auto& in : inputs) {
      const std::vector<uint16_t> c = dbcsCodes(in);
      DbcsBeginning got[kMaxDbcsBeginnings];
      const int count = YvdWrdDbcsBeginnings(e, dic, c.data(), int(c.size()), got);
      std::set<std::string> out;
      for (int k = 0; k < count; ++k) out.insert(in.substr(0, 4u * got[k].chars));
      listed[t].push_back(out);
    }
  };
  std::thread other(list, 1);
  list(0);
  other.join();
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(listed[0][i], dbcsBeginnings(words, inputs[i])) << inputs[i];
    EXPECT_EQ(listed[1][i], listed[0][i]) << inputs[i];
  }
}

// Letters past the sixteenth have no two-byte key in the tree: its nodes of
// many children are then halved over their full keys, with the same answers.
TEST(Listing, DoubleByteWordsWithLettersPastSixteenThroughTheTree) {
  std::mt19937 rng(17);
  auto character = [&] { return dbcsCharacter(rng, "art"); };
  const std::set<std::string> words = dbcsWords(rng, "art", 1500, 4);
  std::vector<std::string> inputs;
  for (const auto& w : words)
    if (rng() % 8 == 0) inputs.push_back(w + character());
  for (int i = 0; i < 40; ++i) inputs.push_back(character() + character());
  Harness h;
  const int slot = h.open(dbcsDictionary(words));
  ASSERT_GT(slot, 0);
  for (const auto& input : inputs) EXPECT_EQ(listedWords(h, slot, input), dbcsBeginnings(words, input)) << input;
  const WordStarts& starts = *h.slots[slot - 1].data->starts;
  EXPECT_TRUE(starts.tree);
  EXPECT_TRUE(starts.keyIndex.empty());
}

// A damaged letter index can start a letter's blocks inside the index area,
// whose blocks have no keys, while the word blocks after them have: the
// narrowing passes over those blocks instead of reading their keys.
TEST(WordLookup, ABlockWithoutAKeyAmongKeyedOnesIsPassedOver) {
  std::mt19937 rng(5);
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 2;
  std::set<std::string> words;
  while (words.size() < 3000) {
    std::string w = "b";
    int len = 1 + int(rng() % 7);
    for (int k = 0; k < len; ++k) w += char('a' + rng() % 4);
    words.insert(w);
  }
  for (auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  std::vector<uint8_t> img = dictwriter::writeDictionary(desc);
  const unsigned letters = unsigned(img[28]) << 8 | img[29];
  const unsigned indexBlocks = unsigned(img[16]) << 8 | img[17];
  ASSERT_GT(indexBlocks, 2u);
  ASSERT_EQ(img[letters], 2);  // the entry of b
  img[letters + 1] = 0;        // its words start in block 1, inside the index area
  img[letters + 2] = 1;
  eachWay(img, [&](Harness& h, const LoadedDic& dic) {
    ASSERT_EQ(dic.words.key(1), nullptr);
    ASSERT_NE(dic.words.key(indexBlocks + 1), nullptr);
    int compared = 0;
    for (const auto& w : words) {
      if (++compared > 400) break;
      ASSERT_GT(h.prepare({w}, {0}), 0);
      for (int i = 0; i < h.e.area.length; ++i) h.e.area.third[i] = dic.words.collation[h.e.area.lower[i]];
      unsigned first, last, pos;
      uint32_t number;
      ASSERT_TRUE(YvdWrdLetterRange(h.e, dic, h.e.area.lower[0], first, last, pos, number));
      ASSERT_EQ(first, 1u);
      YvdWrdNarrowBlocks(h.e, dic, first, last, pos, h.e.area.length);
      EXPECT_LE(first, last) << w;
      EXPECT_LT(last, dic.words.blockCount) << w;
      // the word engine's own lookups over the same range end with an answer
      EXPECT_GE(h.verify(w), 0) << w;
      h.suggest(w);
    }
  });
}

// Language preparation of the spelling aid: Dutch and Afrikaans search
// through their letter maps (each its own), an Italian word before an
// apostrophe ends in a grave vowel; an Italian input that lacks only the
// accent of its last letter is taken as correct.
TEST(SpellAid, LanguagePreparationOfTheInput) {
  auto dictionary = [](int language, std::vector<const char*> list) {
    dictwriter::DictDescription desc;
    desc.language = language;
    desc.blockSize = 128;
    std::vector<std::string> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    for (auto& w : sorted) desc.words.push_back({dictwriter::toInternal(w), {}});
    return dictwriter::writeDictionary(desc);
  };
  struct Case {
    int language;
    const char* input;  // UTF-8
    uint8_t following;
    const char* first;  // first suggestion (UTF-8), "" none
    int status;
  } cases[] = {
      // five accents are more differing letters than a ten-letter word may have
      {4, "vóórbééldè", 0, "voorbeelde", kStNotFound},
      {22, "vóórbééldè", 0, "voorbeelde", kStNotFound},
      {16, "vóórbééldé", 0, "voorbeelde", kStNotFound},
      {16, "vòòrbèèldè", 0, "", kStNothingToGive},  // no grave vowels in the Afrikaans map
      {1, "vóórbééldé", 0, "", kStNothingToGive},
      // the grave form wins over the acute one only before an apostrophe;
      // an Italian word that lacks only its last accent counts as correct
      {7, "perche", '\'', "perchè", kStOk},
      {7, "perche", 0, "perché", kStOk},
      {7, "Perche", '\'', "Perchè", kStOk},
      {7, "perchi", 0, "perché", kStNotFound},
      {8, "perche", 0, "perché", kStNotFound},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_EQ(h.open(dictionary(c.language, {"voorbeelde", "voorbeeld", "perché", "perchè", "perciò"})), 1);
    auto s = h.suggest(latin1(c.input), {1}, 1024, c.following);
    EXPECT_EQ(s.status, c.status) << c.language << " " << c.input;
    EXPECT_EQ(s.input, latin1(c.input));
    if (*c.first) {
      ASSERT_FALSE(s.words.empty()) << c.language << " " << c.input;
      EXPECT_EQ(s.words[0], latin1(c.first)) << c.language << " " << c.input;
    } else {
      EXPECT_TRUE(s.words.empty()) << c.language << " " << c.input << " " << s.words[0];
    }
  }
}

// The hit judge where capitals may lack accents (the language flags that
// verification sets per dictionary): a dictionary word against a prepared
// input, in internal codes.
TEST(WordLookup, CapitalsThatMayLackAccentsInTheHitJudge) {
  struct Case {
    int language;
    bool elidedItalian;
    std::vector<uint8_t> input;  // as typed
    std::vector<uint8_t> cand;   // the dictionary word
    bool hit;
  } cases[] = {
      // French école (é 0x1E): ECOLE, Ecole, ÉCOLE; not ecole, Ecolé, nor in English
      {5, false, {0x85, 0x83, 0x8F, 0x8C, 0x85}, {0x1E, 0x03, 0x0F, 0x0C, 0x05}, true},
      {5, false, {0x85, 0x03, 0x0F, 0x0C, 0x05}, {0x1E, 0x03, 0x0F, 0x0C, 0x05}, true},
      {5, false, {0x9E, 0x83, 0x8F, 0x8C, 0x85}, {0x1E, 0x03, 0x0F, 0x0C, 0x05}, true},
      {5, false, {0x05, 0x03, 0x0F, 0x0C, 0x05}, {0x1E, 0x03, 0x0F, 0x0C, 0x05}, false},
      {1, false, {0x85, 0x83, 0x8F, 0x8C, 0x85}, {0x1E, 0x03, 0x0F, 0x0C, 0x05}, false},
      // été: Ete lacks a later accent, which only capitals may
      {5, false, {0x85, 0x14, 0x05}, {0x1E, 0x14, 0x1E}, false},
      {5, false, {0x85, 0x94, 0x85}, {0x1E, 0x14, 0x1E}, true},
      // Greek λόγος: ΛΟΓΟΣ (final capital sigma 0xE2 as typed), not Λογος
      {15, false, {0xDB, 0xDF, 0xD3, 0xDF, 0xE2}, {0x5B, 0x6F, 0x53, 0x5F, 0x63}, true},
      {15, false, {0xDB, 0x5F, 0x53, 0x5F, 0x63}, {0x5B, 0x6F, 0x53, 0x5F, 0x63}, false},
      // Russian ёлка: елка and ЕЛКА
      {25, false, {0x56, 0x5D, 0x5C, 0x51}, {0x57, 0x5D, 0x5C, 0x51}, true},
      {25, false, {0xD6, 0xDD, 0xDC, 0xD1}, {0x57, 0x5D, 0x5C, 0x51}, true},
      {25, false, {0x5A, 0x5D, 0x5C, 0x51}, {0x57, 0x5D, 0x5C, 0x51}, false},
      // Italian perché before an apostrophe: perche, PERCHE; not a letter before the last
      {7, true, {0x10, 0x05, 0x12, 0x03, 0x08, 0x05}, {0x10, 0x05, 0x12, 0x03, 0x08, 0x1E}, true},
      {7, true, {0x90, 0x85, 0x92, 0x83, 0x88, 0x85}, {0x10, 0x05, 0x12, 0x03, 0x08, 0x1E}, true},
      {7, false, {0x10, 0x05, 0x12, 0x03, 0x08, 0x05}, {0x10, 0x05, 0x12, 0x03, 0x08, 0x1E}, false},
      {7, true, {0x10, 0x05, 0x12, 0x03, 0x05, 0x1E}, {0x10, 0x05, 0x12, 0x03, 0x08, 0x1E}, false},
  };
  for (const auto& c : cases) {
    Harness h;
    YvdWordArea& a = h.e.area;
    a = YvdWordArea{};
    a.length = int(c.input.size());
    std::memcpy(a.word, c.input.data(), c.input.size());
    for (int i = 0; i < a.length; ++i) {
      if (isCapitalCode(a.word[i])) a.caseFlags |= i == 0 ? kCaseFirstCapital : kCaseLaterCapital;
      else if (isCasedLower(a.word[i])) a.caseFlags |= kCaseLower;
    }
    if (a.caseFlags & (kCaseFirstCapital | kCaseLaterCapital)) a.caseFlags |= kCaseAnyCapital;
    YvdWrdFoldCase(0, a);
    if (c.language == 15 && a.lower[a.length - 1] == 0x62) a.lower[a.length - 1] = 0x63;  // as the search does
    a.lackAccents = c.language == 1 ? 0 : c.language;
    a.elidedItalian = c.elidedItalian;
    a.status = kHitVerify;
    EXPECT_EQ(YvdWrdMatchCandidate(h.e, c.cand.data(), int(c.cand.size())), c.hit)
        << c.language << " " << int(c.input[0]) << int(c.input[1]);
  }
}

namespace {

// The words of the licence texts the system ships with every installation.
std::vector<std::string> licenceWords() {
  std::set<std::string> words;
  for (const char* name : {"GPL-3", "Apache-2.0", "Artistic", "BSD", "GFDL-1.3", "LGPL-2.1", "MPL-2.0"}) {
    const std::vector<uint8_t> text = readFile(std::string("/usr/share/common-licenses/") + name);
    std::string w;
    for (size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? char(text[i]) : ' ';
      if (std::isalpha(static_cast<unsigned char>(c)) || (c == '\'' && !w.empty())) {
        w += c;
      } else if (!w.empty()) {
        while (!w.empty() && w.back() == '\'') w.pop_back();
        if (!w.empty()) words.insert(w);
        w.clear();
      }
    }
  }
  return {words.begin(), words.end()};
}

// A word as it may come in a text: its cases, derived forms made by hand
// and by the usual endings, beginnings, and letters with accents (Latin-1).
std::vector<std::string> variantsOf(const std::string& w) {
  std::string lower = w, upper = w, capital = w;
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  capital = lower;
  capital[0] = char(std::toupper(static_cast<unsigned char>(capital[0])));
  std::vector<std::string> out{w, lower, upper, capital};
  for (const char* ending : {"s", "es", "ed", "d", "ing", "er", "ers", "est", "ly", "ness", "ation", "ations"})
    out.push_back(lower + ending);
  if (lower.size() > 2) {
    const std::string stem = lower.substr(0, lower.size() - 1);
    for (const char* ending : {"ied", "ies", "ier", "ing", "ion", "ive"}) out.push_back(stem + ending);
    out.push_back(lower + lower.back() + "ed");
    out.push_back(stem);
    out.push_back(lower.substr(0, lower.size() - 2));
  }
  // Accents on each vowel in turn, the letter alone and in capitals.
  static const std::pair<char, const char*> accents[] = {
      {'e', "\xE9"}, {'e', "\xE8"}, {'a', "\xE0"}, {'o', "\xF4"}, {'u', "\xFC"}, {'i', "\xEF"}, {'c', "\xE7"}};
  for (size_t i = 0; i < lower.size(); ++i)
    for (const auto& [plain, accented] : accents)
      if (lower[i] == plain) {
        std::string v = lower;
        v.replace(i, 1, accented);
        out.push_back(v);
        v[0] = char(std::toupper(static_cast<unsigned char>(v[0])));
        out.push_back(v);
      }
  return out;
}

// What a look-up leaves: the answer, the hit and the case variants kept.
std::string lookupTrace(Harness& h, const std::string& word, bool collectVariants) {
  std::string trace;
  auto& a = h.e.area;
  if (!collectVariants) {
    trace = std::to_string(h.verify(word));
  } else {
    const int prepared = h.prepare({word}, {0});
    if (prepared <= 0) return "not prepared " + std::to_string(prepared);
    const LoadedDic& dic = *h.slots[0].data;
    a.status = uint16_t((a.status & ~(kHitFound | kHitSpellAid)) | kHitVerify | kHitCollectVariants);
    a.exactHit = 0;
    a.variantCount = 0;
    a.cutCount = 0;
    a.lackAccents = 0;
    for (int i = 0; i < a.length; ++i) a.third[i] = dic.words.collation[a.lower[i]];
    YvdWrdScanWordData(h.e, dic);
  }
  auto hit = [&](const HitEntry& x) {
    return " " + std::string(reinterpret_cast<const char*>(x.word), x.length) + "/" + std::to_string(x.entryData) +
           "/" + std::to_string(x.value);
  };
  trace += " found " + std::to_string((a.status & kHitFound) != 0) + " number " + std::to_string(a.hitWordNumber) +
           " form " + std::to_string(a.hitForm);
  if (collectVariants) {
    trace += " exact " + std::to_string(a.exactHit);
    if (a.exactHit) trace += hit(a.exact);
    for (int i = 0; i < a.variantCount; ++i) trace += hit(a.variants[i]);
  }
  return trace;
}

}  // namespace

namespace {

// A Latin-1 text in UTF-8, as the writer takes it.
std::string utf8Of(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Opens the image three times, one copy searched without the early end and
// the marks, one without any gathered keys (as the first look-ups of a
// process are), and looks every input up in each: the same answers, hits
// and case variants. The most letters a form adds, as the dictionary keeps
// it.
unsigned compareWithFullWalk(const std::vector<uint8_t>& image, const std::vector<std::string>& inputs,
                             const std::string& name) {
  Harness early, full, bare;
  EXPECT_EQ(early.open(image), 1) << name;
  EXPECT_EQ(full.open(image), 1) << name;
  EXPECT_EQ(bare.open(image), 1) << name;
  ScanKeys& earlyKeys = *early.slots[0].data->scanKeys;
  ScanKeys& fullKeys = *full.slots[0].data->scanKeys;
  ScanKeys& bareKeys = *bare.slots[0].data->scanKeys;
  earlyKeys.readFirst = fullKeys.readFirst = 0;
  bareKeys.readFirst = ~0u;
  // Any long look-up reads the order of the entries.
  for (Harness* h : {&early, &full, &bare}) h->verify("stretching");
  EXPECT_TRUE(earlyKeys.ready && fullKeys.ready) << name;
  EXPECT_FALSE(bareKeys.ready) << name;
  EXPECT_TRUE(earlyKeys.orderRead) << name;
  EXPECT_FALSE(earlyKeys.marks.empty()) << name;
  // The scan takes a mark's word length from the mark itself, before its
  // letters are read: it is the length its letters are kept with.
  size_t misfit = 0;
  for (const ScanKeys::Mark& m : earlyKeys.marks)
    misfit += m.at >= earlyKeys.markLetters.size() || m.length != earlyKeys.markLetters[m.at] ||
              m.at + 1 + m.length > earlyKeys.markLetters.size();
  EXPECT_EQ(misfit, 0u) << name;
  fullKeys.orderRead = false;
  size_t compared = 0, found = 0;
  for (const std::string& v : inputs)
    for (bool collect : {false, true}) {
      const std::string got = lookupTrace(early, v, collect), want = lookupTrace(full, v, collect);
      const std::string first = lookupTrace(bare, v, collect);
      EXPECT_EQ(got, want) << name << " " << v << (collect ? " keeping case variants" : "");
      EXPECT_EQ(first, want) << name << " " << v << (collect ? " keeping case variants" : "") << " ungathered";
      if (got != want || first != want) return earlyKeys.mostAdded;
      ++compared;
      found += got.find("found 1") != std::string::npos;
    }
  EXPECT_GT(found, compared / 10) << name;
  EXPECT_LT(found, compared) << name;
  EXPECT_FALSE(bareKeys.ready) << name;
  EXPECT_GT(bareKeys.asked, compared) << name;
  return earlyKeys.mostAdded;
}

}  // namespace

// The exact scan ends once the words ahead sort past the input by more than
// any derived form adds, and starts after the last mark the input has passed
// by: it finds what reading the blocks from their skip points to their end
// finds, for the words of real texts, their cases, accents and forms.
TEST(EnglishDictionary, ExactScanFindsTheHitsOfTheFullWalk) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  const std::vector<std::string> words = licenceWords();
  ASSERT_GT(words.size(), 2000u);
  std::vector<std::string> inputs;
  for (const std::string& w : words)
    for (const std::string& v : variantsOf(w)) inputs.push_back(v);
  for (const char* name : {"us.dic", "zuvengl.dic"}) {
    const std::vector<uint8_t> image = readFile(std::string(sys) + "/" + name);
    ASSERT_FALSE(image.empty()) << name;
    compareWithFullWalk(image, inputs, name);
  }
}

// The same on words that share long beginnings, so that the words where the
// scan may start differ from the input only far into it.
TEST(WordLookup, ExactScanFindsTheLongSharedBeginningsOfTheFullWalk) {
  std::mt19937 rng(29);
  const std::string common = "stretchabilities";
  std::set<std::string> words;
  while (words.size() < 3000) {
    std::string w = common.substr(0, 1 + rng() % common.size());
    const int tail = int(rng() % 6);
    for (int k = 0; k < tail; ++k) w += "aeinst"[rng() % 6];
    words.insert(w);
  }
  dictwriter::DictDescription desc;
  desc.blockSize = 256;
  desc.keyLength = 2;
  desc.date = "12132026";
  std::vector<std::string> inputs;
  for (const std::string& w : words) {
    desc.words.push_back({dictwriter::toInternal(w), {}});
    inputs.push_back(w);
    std::string other = w;
    other[rng() % other.size()] = "aeinst"[rng() % 6];
    inputs.push_back(other);
    inputs.push_back(w + "s");
  }
  compareWithFullWalk(dictwriter::writeDictionary(desc), inputs, "long beginnings");
}

// The same on a dictionary whose words keep their forms as stored suffixes
// that drop, double and move letters, so that a word sorting after the
// input can still give it.
TEST(WordLookup, ExactScanFindsTheFormsOfTheFullWalk) {
  struct Rule {
    uint8_t step;
    const char* chars;
  } const rules[] = {{0, "s"}, {0, "ing"}, {1, "ied"}, {1, "ies"}, {2, "ation"}, {16, "ed"}, {32, "er"},
                     {2, "ies"}, {0, "ness"}, {1, "\xE9s"}};
  std::mt19937 rng(17);
  const std::string letters = "aeilnorstyc";
  std::set<std::string> stems;
  while (stems.size() < 3000) {
    std::string w;
    const int len = 3 + int(rng() % 7);
    for (int k = 0; k < len; ++k) w += letters[rng() % letters.size()];
    if (rng() % 8 == 0) w[1 + rng() % (w.size() - 1)] = '\xE9';
    stems.insert(w);
  }
  dictwriter::DictDescription desc;
  desc.blockSize = 256;
  desc.keyLength = 2;
  desc.date = "12132026";
  std::vector<std::string> inputs;
  for (const std::string& w : stems) {
    dictwriter::WordEntry entry{dictwriter::toInternal(utf8Of(w)), {}, {}};
    inputs.push_back(w);
    inputs.push_back(std::string(1, char(std::toupper(static_cast<unsigned char>(w[0])))) + w.substr(1));
    for (const Rule& r : rules) {
      if (rng() % 3) continue;
      entry.forms.push_back({r.step, dictwriter::toInternal(utf8Of(r.chars))});
      std::string form = w;
      if (r.step == 16) form += form.back();
      else if (r.step == 32) form.erase(form.size() - 2, 1);
      else form.resize(form.size() > r.step ? form.size() - r.step : 0);
      inputs.push_back(form + r.chars);
    }
    desc.words.push_back(entry);
  }
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 2 + int(rng() % 10);
    for (int k = 0; k < len; ++k) w += letters[rng() % letters.size()];
    inputs.push_back(w);
  }
  EXPECT_GT(compareWithFullWalk(dictwriter::writeDictionary(desc), inputs, "forms"), 3u);
}
