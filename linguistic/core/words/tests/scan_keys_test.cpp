// The scan keys of a single-byte dictionary: a process's first look-ups read
// the blocks as they are, the ask after the first `readFirst` gathers the
// keys, and look-ups on several threads across that moment get the answers
// a look-up with the keys gathered gets. Small enough to run under TSan.
#include "dictwriter.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace yvd;
using yvdtest::Harness;

namespace {

// Words of a few letters, so that a letter's words fill many blocks.
std::set<std::string> randomWords(std::mt19937& rng, size_t count) {
  std::set<std::string> words;
  while (words.size() < count) {
    std::string w;
    const int len = 2 + int(rng() % 9);
    for (int k = 0; k < len; ++k) w += char('a' + rng() % 5);
    words.insert(w);
  }
  return words;
}

std::vector<uint8_t> datedDictionary(const std::set<std::string>& words) {
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 3;
  desc.skipPoints = true;
  desc.date = "12132026";
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  return dictwriter::writeDictionary(desc);
}

// What a look-up answers: the slot found and the word and form it hit.
std::string answer(Harness& h, const std::string& word) {
  const int slot = h.verify(word);
  if (slot <= 0) return std::to_string(slot);
  return std::to_string(slot) + " " + std::to_string(h.e.area.hitWordNumber) + " " +
         std::to_string(h.e.area.hitForm);
}

}  // namespace

// Each narrowing asks for the keys once: the first `readFirst` asks are
// answered from the blocks, the next one gathers, and the range is the same
// throughout.
TEST(ScanKeys, TheAskAfterTheFirstOnesGathers) {
  std::mt19937 rng(7);
  Harness h;
  ASSERT_EQ(h.open(datedDictionary(randomWords(rng, 3000))), 1);
  const LoadedDic& dic = *h.slots[0].data;
  ScanKeys& keys = *dic.scanKeys;
  ASSERT_GT(h.prepare({"cabbed"}, {0}), 0);
  for (int i = 0; i < h.e.area.length; ++i) h.e.area.third[i] = dic.words.collation[h.e.area.lower[i]];
  unsigned letterFirst, letterLast, letterPos;
  uint32_t number;
  ASSERT_TRUE(YvdWrdLetterRange(h.e, dic, h.e.area.lower[0], letterFirst, letterLast, letterPos, number));
  ASSERT_LT(letterFirst + 4, letterLast);
  constexpr unsigned kFirst = 3;
  keys.readFirst = kFirst;
  std::vector<unsigned> ranges;
  for (unsigned ask = 1; ask <= kFirst + 2; ++ask) {
    unsigned first = letterFirst, last = letterLast, pos = letterPos;
    YvdWrdNarrowBlocks(h.e, dic, first, last, pos, h.e.area.length);
    ranges.insert(ranges.end(), {first, last, pos});
    EXPECT_EQ(keys.ready.load(), ask > kFirst) << ask;
    EXPECT_EQ(keys.asked.load(), std::min(ask, kFirst)) << ask;
  }
  EXPECT_TRUE(keys.pointsRead && keys.orderRead);
  for (size_t i = 3; i < ranges.size(); ++i) EXPECT_EQ(ranges[i], ranges[i % 3]) << i;
  EXPECT_LT(ranges[1] - ranges[0], letterLast - letterFirst);
}

// A look-up asks for the keys up to three times (narrowing, skip points,
// the early end), so the gathering can fall between any two of its asks:
// a dictionary's first look-up answers alike wherever it falls.
TEST(ScanKeys, AFirstLookUpAnswersAlikeWhereverTheGatheringFalls) {
  std::mt19937 rng(31);
  const std::set<std::string> words = randomWords(rng, 3000);
  const std::vector<uint8_t> image = datedDictionary(words);
  const std::vector<std::string> all(words.begin(), words.end());
  std::vector<std::string> inputs;
  for (size_t i = 0; i < all.size(); i += 97) inputs.push_back(all[i]);
  for (const std::string& w : randomWords(rng, 40))
    if (!words.count(w)) inputs.push_back(w);
  Harness gathered;
  ASSERT_EQ(gathered.open(image), 1);
  gathered.slots[0].data->scanKeys->readFirst = 0;
  for (unsigned readFirst = 0; readFirst <= 3; ++readFirst) {
    size_t gatheredWithin = 0;
    for (const std::string& w : inputs) {
      Harness h;
      ASSERT_EQ(h.open(image), 1);
      const ScanKeys& keys = *h.slots[0].data->scanKeys;
      h.slots[0].data->scanKeys->readFirst = readFirst;
      EXPECT_EQ(answer(h, w), answer(gathered, w)) << w << " gathered after " << readFirst << " asks";
      gatheredWithin += keys.ready;
    }
    // Each of these look-ups asks three times: the first three bounds
    // gather within it, before or between its asks.
    EXPECT_EQ(gatheredWithin, readFirst < 3 ? inputs.size() : 0u) << readFirst;
  }
}

// Threads, each with its engine, look the same words up in one dictionary
// while one of them gathers its keys, and others once it has: every answer
// is the one a look-up with the keys gathered from the start gives.
TEST(ScanKeys, LookUpsOnSeveralThreadsAcrossTheGathering) {
  std::mt19937 rng(19);
  const std::set<std::string> words = randomWords(rng, 4000);
  const std::vector<uint8_t> image = datedDictionary(words);
  std::vector<std::string> inputs(words.begin(), words.end());
  for (const std::string& w : randomWords(rng, 1500))
    if (!words.count(w)) inputs.push_back(w);
  Harness gathered;
  ASSERT_EQ(gathered.open(image), 1);
  gathered.slots[0].data->scanKeys->readFirst = 0;
  std::vector<std::string> want;
  for (const std::string& w : inputs) want.push_back(answer(gathered, w));
  ASSERT_TRUE(gathered.slots[0].data->scanKeys->ready);

  constexpr int kThreads = 4;
  std::vector<Harness> engines(kThreads);
  ASSERT_EQ(engines[0].open(image), 1);
  LoadedDic* shared = engines[0].slots[0].data;
  // A small share of the early threads' asks: each of them looks up both
  // before and after the gathering.
  shared->scanKeys->readFirst = unsigned(inputs.size() / 4);
  // The other engines' slots hold the first one's dictionary, as the slots
  // that open one file share it.
  for (int t = 1; t < kThreads; ++t) {
    ASSERT_EQ(engines[t].open(image), 1);
    engines[t].slots[0].data = shared;
    engines[t].slots[0].image = engines[0].slots[0].image;
  }
  std::vector<std::vector<std::string>> got(kThreads);
  std::atomic<int> waiting{kThreads}, earlyDone{0};
  const ScanKeys& keys = *shared->scanKeys;
  auto lookUp = [&](int t) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
    // The later half starts once the keys are said to be gathered, as a
    // thread that never asked before would: all it knows of the gathering
    // is what `ready` tells.
    const bool late = t >= kThreads / 2;
    while (late && !keys.ready.load(std::memory_order_acquire) && earlyDone.load() < kThreads / 2)
      std::this_thread::yield();
    // Each from its own place in the list, so that they meet the gathering
    // on different words.
    const size_t n = inputs.size(), from = n * size_t(t) / kThreads;
    got[t].resize(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t k = (from + i) % n;
      got[t][k] = answer(engines[t], inputs[k]);
    }
    if (!late) earlyDone.fetch_add(1);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < kThreads; ++t) threads.emplace_back(lookUp, t);
  lookUp(0);
  for (std::thread& th : threads) th.join();
  EXPECT_TRUE(keys.ready);
  // Threads that read the count just below its bound each add one.
  EXPECT_GE(keys.asked.load(), keys.readFirst);
  EXPECT_LE(keys.asked.load(), keys.readFirst + kThreads / 2);
  size_t found = 0;
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < inputs.size(); ++i) {
      ASSERT_EQ(got[t][i], want[i]) << "thread " << t << ": " << inputs[i];
      found += got[t][i][0] == '1';
    }
  EXPECT_EQ(found, kThreads * words.size());
}
