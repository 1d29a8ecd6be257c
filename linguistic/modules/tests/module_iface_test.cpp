// Binding main dictionaries to language modules through code 9: which
// module data loads, which is refused, and what a refusal leaves behind.
#include <gtest/gtest.h>

#include "mod_session.h"

using modtest::ModSession;
using modtest::dictionary;
using modtest::moduleHeaderAt;

namespace {

const dictwriter::Bytes kSomeData(64, 0x11);

TEST(ModuleLoad, HeaderFieldsDecideWhetherAModuleIsInvolved) {
  struct Case {
    const char* what;
    int language;
    unsigned bytes4, bytes8, bytes24;
    uint16_t rc;
  } cases[] = {
      {"module data of French (no module) is an internal error", 5, 1, 0, 1, 86},
      {"module data of Korean (reached only through morphology)", 27, 1, 0, 1, 86},
      {"data offset 0: no module is involved", 5, 0, 0, 1, 73},
      {"no data, no block count: loads", 5, 1, 0, 0, 73},
      {"a block count without data is not a dictionary", 5, 1, 2, 0, 9},
      {"a block count without data, offset 0", 5, 0, 2, 0, 9},
  };
  for (const auto& c : cases) {
    ModSession m;
    auto dic = dictionary(c.language, {"alpha", "beta"}, kSomeData);
    size_t h = moduleHeaderAt(dic);
    dic[h + 4] = uint8_t(c.bytes4 >> 8), dic[h + 5] = uint8_t(c.bytes4);
    dic[h + 8] = uint8_t(c.bytes8 >> 8), dic[h + 9] = uint8_t(c.bytes8);
    dic[h + 24] = uint8_t(c.bytes24 >> 8), dic[h + 25] = uint8_t(c.bytes24);
    m.put("x.dic", dic);
    EXPECT_EQ(m.open("x.dic"), c.rc) << c.what;
    if (c.rc == 86) {
      EXPECT_EQ(m.rq.errorLine, 1598u) << c.what;
      EXPECT_STREQ(m.rq.errorModule, "ukzmdi0a") << c.what;
    }
    if (c.rc == 73) {
      // Without a module the core's own search answers.
      m.slots({1});
      EXPECT_EQ(m.verify({"alpha", "gamma"}), (std::vector<uint16_t>{73, 87})) << c.what;
    }
  }
}

TEST(ModuleLoad, ARefusedDictionaryLeavesItsSlotFree) {
  ModSession m;
  m.put("fr.dic", dictionary(5, {"chat"}, kSomeData));
  m.put("plain.dic", dictionary(5, {"chien"}, {}));
  EXPECT_EQ(m.open("fr.dic"), 86);
  EXPECT_EQ(m.open("fr.dic"), 86);  // not "already open": nothing was kept
  ASSERT_EQ(m.open("plain.dic"), 73);
  EXPECT_EQ(m.buffer[0], 1);  // the refused one took no slot
  EXPECT_EQ(m.close(1), 73);
}

}  // namespace
