// Paged file helpers and the keys of double-byte words.
#include "dic_paged.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace yvd;

TEST(DicPaged, PagesAreOneBasedAndShortReadsFail) {
  TempDir dir;
  std::string path = (dir.path / "paged.add").string();
  std::FILE* f = YvdDicOpenPaged(path.c_str(), true, false);
  ASSERT_NE(f, nullptr);
  uint8_t page[kPageSize];
  // Each page is filled with its own number, so the byte read back from page 2 shows that the
  // right page was found.
  for (unsigned p = 1; p <= 3; ++p) {
    std::memset(page, int(p), sizeof page);
    EXPECT_EQ(YvdDicWritePage(page, f, p, kPageSize), 0);
  }
  EXPECT_EQ(YvdDicWritePage(page, f, 0, kPageSize), 5);
  uint8_t back[kPageSize];
  EXPECT_EQ(YvdDicReadPage(back, f, 2, 10), 0);
  EXPECT_EQ(back[0], 2);
  // Failed reads give 4 and failed writes give 5; page 0 is refused by both.
  EXPECT_EQ(YvdDicReadPage(back, f, 4, 10), 4);  // past the end
  EXPECT_EQ(YvdDicReadPage(back, f, 0, 10), 4);
  std::fclose(f);
  f = YvdDicOpenPaged(path.c_str(), false, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(YvdDicWritePage(page, f, 1, kPageSize), 5);  // read only
  std::string copy = (dir.path / "copy.add").string();
  int status = 0;
  std::FILE* out = YvdDicOpenFile(copy.c_str(), true, status, true);
  ASSERT_EQ(status, 73);
  EXPECT_EQ(YvdDicCopyFile(f, out), 73);
  std::fclose(out);
  std::fclose(f);
  EXPECT_EQ(std::filesystem::file_size(copy), 3u * kPageSize);
  // Creating refuses an existing name and leaves it alone.
  EXPECT_EQ(YvdDicOpenFile(copy.c_str(), true, status, true), nullptr);
  EXPECT_EQ(status, 43);
  EXPECT_EQ(std::filesystem::file_size(copy), 3u * kPageSize);
  EXPECT_EQ(YvdDicOpenFile((dir.path / "none").c_str(), false, status, false), nullptr);
  EXPECT_EQ(status, 50);
  std::FILE* r = YvdDicOpenFile(copy.c_str(), false, status, false);
  EXPECT_EQ(status, 73);
  std::fclose(r);
}

TEST(DbcsKey, KeyLettersAndBack) {
  const uint8_t word[] = {0x12, 0x34};
  uint8_t key[70];
  int n = 0;
  EXPECT_EQ(YvdWrdSpellDbcsKey(word, 2, key, n), 73);
  ASSERT_EQ(n, 4);
  // Each half byte plus 1 becomes a key letter. 0x12 gives its low half first, 2 + 1 and 1 + 1,
  // and 0x34 its high half first, 3 + 1 and 4 + 1.
  const uint8_t expected[] = {0x03, 0x02, 0x04, 0x05};
  EXPECT_EQ(std::memcmp(key, expected, 4), 0);
  uint8_t back[40];
  EXPECT_EQ(YvdWrdUnspellDbcsKey(key, n, back), 2);
  EXPECT_EQ(back[0], 0x12);
  EXPECT_EQ(back[1], 0x34);
  // The buffer was never set, so this zero was written after the two bytes of the word.
  EXPECT_EQ(back[2], 0);
  uint8_t longWord[19] = {};
  EXPECT_EQ(YvdWrdSpellDbcsKey(longWord, 18, key, n), 73);  // 36 letters
  EXPECT_EQ(YvdWrdSpellDbcsKey(longWord, 19, key, n), 87);  // 38 letters
  uint8_t huge[40] = {};
  // Forty bytes would need 80 letters; the count stops at 64, within the 70 bytes of the key
  // buffer.
  YvdWrdSpellDbcsKey(huge, 40, key, n);
  EXPECT_EQ(n, 64);
}
