// The class codes of a main dictionary (sections A and F), read from a
// hand-made image whose bytes are worked out below.
#include <gtest/gtest.h>

#include "compound_class.h"
#include "dic_file.h"
#include "dic_fixtures.h"

using namespace yvd;
using yvdtest::put16;

namespace {

// The tiny dictionary (abc = word 1, abd = 2, stop = 3 with its form
// stopped) with class sections behind its ten blocks of 64 bytes.
std::vector<uint8_t> withClasses() {
  std::vector<uint8_t> d = yvdtest::tinyDictionary();
  d.resize(14 * 64, 0);
  d[1] = 0x12;  // sub-kind: compound classes and word classes
  // ---- section A at block 10, one block: the class index ----
  put16(d, 74, 10);
  put16(d, 76, 1);
  const size_t a = 640;
  put16(d, a + 0, 1);   // one code block
  put16(d, a + 2, 11);  // reading table at 11
  put16(d, a + 4, 12);  // sub-index at 12
  d[a + 8] = 0; d[a + 9] = 0; d[a + 10] = 1;  // the code block starts at word 1
  d[a + 11] = 0x65;     // reading table: entry 0 = 6, entry 1 = 5
  // sub-index: 2 entries per block, then block 0's entries
  put16(d, a + 12, 2);
  d[a + 16] = 0x00; d[a + 17] = 0x00; d[a + 18] = 0x00;  // word 1 at unit 0
  d[a + 19] = 0x00; d[a + 20] = 0x20; d[a + 21] = 0x03;  // word 1 + 2 = 3 at unit 3
  // ---- code block 0 (block 11): word 1: 2, 8+4 (class 2, form 1 class 4);
  // word 2: 8+3; word 3: 8+7 (its form has no code: the reading table) ----
  d[704] = 0x2C; d[705] = 0xBF;
  // ---- section F at block 12, one block ----
  put16(d, 62, 12);
  put16(d, 64, 1);
  const size_t f = 768;
  put16(d, f + 0, 1);
  d[f + 8] = 0; d[f + 9] = 0; d[f + 10] = 1;
  // ---- code block 0 (block 13): word 1: code 2; word 2: 0, count 15+1
  // (17 readings), codes 4 5 then fifteen 1s; word 3: code 1 ----
  const uint8_t fb[] = {0x20, 0xF1, 0x45, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  for (size_t i = 0; i < sizeof fb; ++i) d[832 + i] = fb[i];
  return d;
}

}  // namespace

TEST(ClassData, CompoundClassesByWordFormAndReadingTable) {
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(withClasses(), false, dic), 73);
  struct Case {
    uint32_t word;
    unsigned form, reading;
    int cls;
  } cases[] = {
      {1, 0, 0, 2}, {1, 1, 0, 4},  // two codes of their own
      {1, 2, 1, 5},                // beyond them: reading-table entry 1
      {2, 0, 0, 3},
      {3, 0, 0, 7},                // reached through the sub-index
      {3, 1, 0, 6},                // the form: entry 0
  };
  for (const auto& c : cases) EXPECT_EQ(YvdWrdReadClass(dic, c.word, c.form, c.reading), c.cls) << c.word;
  // Past the codes of the block.
  EXPECT_EQ(YvdWrdReadClass(dic, 600, 0, 0), kClassDamaged);

  // The walk starts where the sub-index says: one pointing word 3 at unit 2
  // (word 2's code) reads class 3 for it.
  auto img = withClasses();
  img[640 + 21] = 0x02;
  LoadedDic moved;
  ASSERT_EQ(loadMainImage(img, false, moved), 73);
  EXPECT_EQ(YvdWrdReadClass(moved, 3, 0, 0), 3);
  EXPECT_EQ(YvdWrdReadClass(moved, 2, 0, 0), 3);
}

TEST(ClassData, WordClassBytesOfCode26) {
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(withClasses(), false, dic), 73);
  EXPECT_EQ(YvdWrdWordClass(dic, 1, 0), 3);   // code 2 gives 3
  EXPECT_EQ(YvdWrdWordClass(dic, 2, 0), 5);   // first reading: 4
  EXPECT_EQ(YvdWrdWordClass(dic, 2, 1), 6);   // second reading: 5
  EXPECT_EQ(YvdWrdWordClass(dic, 2, 17), 5);  // beyond the readings: the first
  EXPECT_EQ(YvdWrdWordClass(dic, 3, 0), 0);   // code 1 gives 0
}

TEST(ClassData, MissingOrDamagedSections) {
  LoadedDic plain;
  ASSERT_EQ(loadMainImage(yvdtest::tinyDictionary(), false, plain), 73);
  EXPECT_EQ(YvdWrdReadClass(plain, 1, 0, 0), kClassNone);
  EXPECT_EQ(YvdWrdWordClass(plain, 1, 0), kClassNone);

  // Each damage alone: the answer is "damaged", never a read outside the image.
  struct Damage {
    const char* what;
    size_t at;
    unsigned value;
  } damages[] = {
      {"block count past the section", 640, 0x0FFF},
      {"no block", 640, 0},
      {"first number after the word", 648, 0x00FF},
      {"sub-index count past the section", 652, 0x7FFF},
      {"reading table past the section", 642, 0x7FFF},
  };
  for (const auto& dmg : damages) {
    auto img = withClasses();
    put16(img, dmg.at, dmg.value);
    LoadedDic dic;
    ASSERT_EQ(loadMainImage(img, false, dic), 73) << dmg.what;
    int worst = 0;
    for (uint32_t w = 1; w <= 3; ++w)
      for (unsigned form = 0; form < 3; ++form) worst = std::min(worst, YvdWrdReadClass(dic, w, form, 1));
    EXPECT_EQ(worst, kClassDamaged) << dmg.what;
  }
  // Code blocks cut off by the end of the image.
  auto cut = withClasses();
  cut.resize(13 * 64 + 2);
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(cut, false, dic), 73);
  EXPECT_EQ(YvdWrdWordClass(dic, 3, 0), kClassDamaged);
}
