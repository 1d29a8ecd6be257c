// Random operations on a store of height up to 4 with the smallest cache,
// checked against std::map after every step and, at every reopening, the
// file against the page-format checker.
#include <map>
#include <random>

#include "collation.h"
#include "collation_tables.h"
#include "page_checker.h"
#include "store_test_support.h"

namespace {

using namespace yvd;
using yvdtest::internal;

// Ordering the map with the store's own exact comparison makes its iteration order the order that
// stepping through the store must give. It also makes both sides agree on which keys count as the
// same.
struct ExactLess {
  Collation c;
  ExactLess() {
    std::copy(defaultWeights().begin(), defaultWeights().end(), c.weights.begin());
    c.setAlphabet(defaultAlphabet());
  }
  bool operator()(const std::string& a, const std::string& b) const {
    return compareKeys(c, AddMode::Exact, a, SearchKey(c, b)) < 0;
  }
};

struct ModelCase {
  const char* name;
  bool packed;
};

class StoreModel : public yvdtest::StoreTest, public ::testing::WithParamInterface<ModelCase> {};

std::string randomKey(std::mt19937& rng) {
  // Long keys make a tall tree from few records; case variants make keys
  // that are equal under primary weights only.
  static const char letters[] = "abcdeABCDE";
  // One key in four has 1 to 12 letters and the rest 150 to 255, the most that a record's one-byte
  // key length can hold.
  const size_t len = rng() % 4 == 0 ? 1 + rng() % 12 : 150 + rng() % 106;
  std::string k;
  for (size_t i = 0; i < len; ++i) k += letters[rng() % 10];
  return internal(k);
}

std::string randomData(std::mt19937& rng) {
  // Lengths gather around 1020 and 2040, and one draw in three adds up to 6 bytes. Zero is
  // included because a record with empty data must come back as such.
  static const size_t sizes[] = {0, 1, 9, 40, 300, 700, 1019, 1020, 1021, 2040, 2500, 5000};
  const size_t n = sizes[rng() % 12] + (rng() % 3 == 0 ? rng() % 7 : 0);
  std::string d(n, '\0');
  // About two bytes in three fall in 1 to 6, values the packing string of the test also contains.
  // The others can be any byte, zero included, so data must be handled by length and not as a C
  // string.
  for (char& ch : d) ch = char(rng() % 3 == 0 ? rng() % 256 : 1 + rng() % 6);
  return d;
}

TEST_P(StoreModel, RandomOperationsMatchAMap) {
  const std::string path = file("model.adb");
  YvdAddStoreDesc desc = latin();
  const std::string packing = [] {
    std::string t;
    for (int i = 0; i < 30; ++i) t += char(i + 1);
    return t;
  }();
  if (GetParam().packed) desc.packing = packing;
  YvdAddHandle h = create(path, desc);
  ExactLess less;
  std::map<std::string, std::string, ExactLess> model(less);
  // The fixed seed repeats the same operations in each run of a build, so the op number in a
  // failure message can be reached again.
  std::mt19937 rng(20261213);
  std::vector<std::string> pool;
  // With 6000 operations over 900 keys, a key is drawn between six and seven times on average, so
  // operations meet both present and absent keys.
  for (int i = 0; i < 900; ++i) pool.push_back(randomKey(rng));
  int fifthLevel = 0, maxHeight = 0;

  // The store is closed first so that the checker reads a finished file. The handle is captured by
  // reference, and the reopened one serves the operations that follow.
  auto verifyAll = [&](const char* when) {
    ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
    const yvdtest::CheckResult check = yvdtest::checkStoreFile(path, less);
    ASSERT_TRUE(check.ok()) << when << "\n" << check.report();
    maxHeight = std::max<int>(maxHeight, check.height);
    ASSERT_EQ(check.records.size(), model.size());
    h = open(path);
    size_t n = 0;
    auto it = model.begin();
    std::string key, data;
    uint32_t ord, len;
    // Any status other than kAddOk ends this walk, so the count compared after the loop is what
    // catches a walk that stopped early.
    while (YvdAddStep(reg, h, &key, &ord, &len) == kAddOk) {
      ASSERT_NE(it, model.end());
      ASSERT_EQ(key, it->first) << when;
      ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
      ASSERT_EQ(data, it->second) << when;
      ++it;
      ++n;
    }
    ASSERT_EQ(n, model.size()) << when;
  };

  for (int op = 0; op < 6000; ++op) {
    const std::string& key = pool[rng() % pool.size()];
    const bool present = model.count(key) > 0;
    const int kind = int(rng() % 10);
    if (kind < 4) {
      const std::string data = randomData(rng);
      const AddStatus st = YvdAddInsert(reg, h, key, data);
      if (present) {
        // The store must refuse before touching the old record, so the model keeps its old data,
        // which later reads compare.
        ASSERT_EQ(st, kAddDuplicate);
      } else if (st == kAddStructure) {
        ++fifthLevel;  // the tree is full; nothing may have changed
      } else {
        ASSERT_EQ(st, kAddOk) << "op " << op;
        model[key] = data;
      }
    } else if (kind < 6) {
      const std::string data = randomData(rng);
      const AddStatus st = YvdAddReplace(reg, h, key, data);
      if (!present) {
        ASSERT_EQ(st, kAddAbsent);
      } else if (st == kAddStructure) {
        ++fifthLevel;
      } else {
        ASSERT_EQ(st, kAddOk) << "op " << op;
        model[key] = data;
      }
    } else if (kind < 8) {
      const AddStatus st = YvdAddDelete(reg, h, key);
      // Even a delete can need a new level: when a page loses its first record, the parent takes
      // the next key, which may be longer and split the parent. The record then stays, and so does
      // the model's entry.
      if (st == kAddStructure) {
        ++fifthLevel;
        continue;
      }
      ASSERT_EQ(st, present ? kAddOk : kAddAbsent) << "op " << op;
      model.erase(key);
    } else {
      std::string found, data;
      uint32_t ord, len;
      const AddStatus st = YvdAddFind(reg, h, AddMode::Exact, key, &found, &ord, &len);
      ASSERT_EQ(st, present ? kAddOk : kAddAbsent) << "op " << op;
      if (present) {
        ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
        ASSERT_EQ(data, model[key]);
      } else {
        // The position is the insertion point: the next step gives the
        // successor.
        auto next = model.upper_bound(key);
        const AddStatus s2 = YvdAddStep(reg, h, &found, &ord, &len);
        if (next == model.end()) {
          ASSERT_EQ(s2, kAddEnd);
        } else {
          ASSERT_EQ(s2, kAddOk);
          ASSERT_EQ(found, next->first);
        }
      }
    }
    if (op % 500 == 499) verifyAll(("after op " + std::to_string(op)).c_str());
    // A failed ASSERT inside verifyAll only leaves the lambda, so the test itself has to stop
    // here.
    if (HasFatalFailure()) return;
  }
  verifyAll("at the end");
  // Without this, a change to the key lengths or the pool could leave the tree low and the
  // refusals of a fifth level untested.
  EXPECT_EQ(maxHeight, 4) << "the tree should have reached four levels";
  EXPECT_GT(fifthLevel, 0) << "some change should have needed a fifth level";
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreModel,
                         ::testing::Values(ModelCase{"Plain", false}, ModelCase{"Packed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
