// The index writer refuses an index whose list form passes the two-byte
// word codes before it writes anything, and the shelf generator leaves no
// shelf naming an index it did not write.
#include "bkiwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace bk = lumeleaf::bkiwriter;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/bkiwriter_test_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(path), fs::directory_iterator())); }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An index of books whose titles bring new lower-case words (one word each,
// no case form), filled up to `words` words in all.
bk::IndexDescription indexOfWords(uint32_t words) {
  constexpr int kTitleWords = 30;  // "x00000 " each: a title line within 255 characters
  bk::IndexDescription index;
  auto book = [] { return bk::IndexedBook{"D", "N", "", "", {}}; };
  index.books.push_back(book());
  index.books.back().title = "y";  // the title line's own word counted here
  const uint32_t base = bk::listFormWords(index);
  uint32_t left = words - base;
  int next = 0;
  while (left > 0) {
    bk::IndexedBook b = book();
    for (int k = 0; k < kTitleWords && left > 0; ++k, --left) {
      char word[16];
      std::snprintf(word, sizeof word, "%sx%05d", b.title.empty() ? "" : " ", next++);
      b.title += word;
    }
    index.books.push_back(std::move(b));
  }
  return index;
}

TEST(IndexWriterBound, RefusedBeforeAnythingIsWritten) {
  const uint32_t bound = bk::kMaxListFormWords;
  ASSERT_EQ(bound, 65'280u);
  struct Case {
    uint32_t words;
    bool written;
  } cases[] = {{bound - 1, true}, {bound, true}, {bound + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    TempDir dir;
    const bk::IndexDescription index = indexOfWords(c.words);
    ASSERT_EQ(bk::listFormWords(index), c.words);
    const std::string path = dir.file("S.BKI");
    {
      std::ofstream(path) << "the index before";
    }
    std::string refusal;
    try {
      // An index within the bound is written as any other (the shelf
      // generator's below): writing one of 65,000 words here would take
      // seconds, so its check is asked alone.
      if (c.written) bk::checkIndexBound(index);
      else bk::writeIndexFile(index, path);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    if (c.written) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find("at most 65,280 distinct words"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find(std::to_string(c.words)), std::string::npos) << refusal;
    }
    EXPECT_EQ(slurp(path), "the index before");
    EXPECT_EQ(dir.entries(), 1u);  // no temporary left beside it
  }
}

// The generator's index refused by its bound, or failing to be written
// after the books were: no bookshelf, and none of the books it made.
TEST(GeneratedShelf, NoShelfNamesAMissingIndex) {
  // The books of the generator's kind whose list form passes the bound
  // (about 12,200: docs/formats.md).
  constexpr int kOver = 12'300;
  struct Case {
    const char* what;
    int books, indexed;
    bool indexIsAFolder;  // the index cannot be written once the books are
  } cases[] = {
      {"refused by the bound", kOver, kOver, false},
      {"the index not written", 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string mine = dir.file("BOOK0002.BOO");
    {
      std::ofstream(mine) << "a file that was there";
    }
    if (c.indexIsAFolder) fs::create_directory(dir.file("GEN.BKI"));
    std::string refusal;
    try {
      bk::writeGeneratedShelf(dir.path.string(), "GEN", c.books, c.indexed, 1, 7);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal.find("at most 65,280 distinct words") != std::string::npos, !c.indexIsAFolder) << refusal;
    EXPECT_NE(refusal, "");
    EXPECT_FALSE(fs::exists(dir.file("GEN.BKS")));
    EXPECT_FALSE(fs::exists(dir.file("BOOK0001.BOO")));
    EXPECT_TRUE(fs::exists(mine));  // not made by the generator: kept
    // Refused by the bound before the first book was written.
    if (!c.indexIsAFolder) EXPECT_TRUE(slurp(mine) == "a file that was there");
    EXPECT_EQ(dir.entries(), c.indexIsAFolder ? 2u : 1u);
  }
  TempDir dir;
  const bk::GeneratedShelf shelf = bk::writeGeneratedShelf(dir.path.string(), "GEN", 3, 2, 1, 7);
  EXPECT_TRUE(fs::exists(shelf.shelfPath));
  EXPECT_TRUE(fs::exists(shelf.indexPath));
  EXPECT_EQ(dir.entries(), 5u);
}

}  // namespace
