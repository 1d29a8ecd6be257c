/*
 * Checks that a vmkjitem derives its heading level from a tag and hands back the values it was
 * built with.
 */
#include <gtest/gtest.h>

#include "vmkjitem.h"

// The level is a final H plus a digit from 1 to 6: XYZH3 gives 3, while H7 and H3X give 0.
TEST(vmkjitem, LevelFromTag) {
  struct Case {
    const char* tag;
    int level;
  } cases[] = {
      {"H3", 3},         {"XYZH3", 3}, {"H7", 0},       {"H1", 1},  {"H6", 6},
      {"H0", 0},         {"COVER", 0}, {"PREFACE", 0},  {"", 0},    {"H3X", 0},
      {"TOCH2", 2},      {"VNOTICE", 0},
  };
  for (const Case& c : cases) {
    vmkjitem item("1.2", "Overview", QString::fromLatin1(c.tag));
    EXPECT_EQ(item.getLevel(), c.level) << c.tag;
    EXPECT_EQ(item.getTopNum(), -1);
  }
}

TEST(vmkjitem, GettersAndTitleText) {
  vmkjitem item("1.2", "Overview", 4);
  EXPECT_EQ(item.getTitle(), "1.2");
  EXPECT_EQ(item.getText(), "Overview");
  EXPECT_EQ(item.getLevel(), 4);
  EXPECT_EQ(item.getTopNum(), -1);
  EXPECT_EQ(item.getTitleText(), "1.2 Overview");
}
