// The index writer refuses an index whose list form passes the two-byte
// word codes before it writes anything, and the shelf generator replaces
// no file, leaves no shelf naming an index it did not write, names the
// files it made and could not remove, and leaves every indexed book older
// than its index.
#include "bkiwriter.h"
#include "fs/safereplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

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

// What a folder holds: each name with its file's bytes ("<folder>" for a
// folder).
std::map<std::string, std::string> contents(const TempDir& dir) {
  std::map<std::string, std::string> held;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
    held[e.path().filename().string()] = e.is_directory() ? "<folder>" : slurp(e.path().string());
  return held;
}

// What the injected fault does just before the generator puts `faultAt` in
// place: nothing, another program's file put there, a failure, or a
// failure once another program put a file of its own in place of the
// generator's first book.
enum class Fault { kNone, kAppears, kFails, kTakesOverAndFails };
Fault fault = Fault::kNone;
std::string faultAt;
void strike(const std::string& path) {
  if (fault == Fault::kNone || fs::path(path).filename() != faultAt) return;
  if (fault == Fault::kAppears) {
    std::ofstream(path) << "another program's file";
    return;
  }
  if (fault == Fault::kTakesOverAndFails) {
    const fs::path first = fs::path(path).parent_path() / "BOOK0001.BOO", theirs = first.string() + ".new";
    std::ofstream(theirs) << "another program's file";
    fs::rename(theirs, first);
  }
  throw std::runtime_error("injected failure");
}

// A generator run that is refused, or fails once it began, leaves every
// file that stood in the folder as it was and none of its own: no
// bookshelf (none names a missing index), none of the books or the index
// it made. Refused before anything is written: an index past the list
// form's bound, and a name of the shelf's files that a file or a folder
// holds. Failing part-way: another program's file put under a book's name
// meanwhile, which is not replaced, the index or the bookshelf not
// written, and a failure once another program replaced a book the run
// made (its file stays).
TEST(GeneratedShelf, FailureLeavesEveryFileAsItWas) {
  // The books of the generator's kind whose list form passes the bound
  // (about 12,200: docs/formats.md).
  constexpr int kOver = 12'300;
  const struct {
    const char* what;
    int books;
    const char* taken;  // a name that a file (a folder when it ends in "/") holds before the run
    Fault fault;
    const char* faultAt;
    const char* said;  // in the refusal
  } cases[] = {
      {"refused by the bound", kOver, "", Fault::kNone, "", "at most 65,280 distinct words"},
      {"a book's name taken", 3, "BOOK0002.BOO", Fault::kNone, "", "BOOK0002.BOO is there already"},
      {"the index's name taken by a folder", 3, "GEN.BKI/", Fault::kNone, "", "GEN.BKI is there already"},
      {"the bookshelf's name taken", 3, "GEN.BKS", Fault::kNone, "", "GEN.BKS is there already"},
      {"a book put there meanwhile", 3, "", Fault::kAppears, "BOOK0002.BOO", "cannot write"},
      {"the index not written", 3, "", Fault::kFails, "GEN.BKI", "injected failure"},
      {"the bookshelf not written", 3, "", Fault::kFails, "GEN.BKS", "injected failure"},
      {"a book of the run's replaced by another program", 3, "", Fault::kTakesOverAndFails, "GEN.BKI",
       "injected failure"},
  };
  bk::beforeGeneratedFileSeam = strike;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir.file("BOOK.BOO")) << "a user's book beside";
    const std::string taken = c.taken;
    if (taken.ends_with("/")) fs::create_directory(dir.file(taken));
    else if (!taken.empty()) std::ofstream(dir.file(taken)) << "a file that was there";
    std::map<std::string, std::string> before = contents(dir);
    fault = c.fault;
    faultAt = c.faultAt;
    std::string refusal;
    try {
      bk::writeGeneratedShelf(dir.path.string(), "GEN", c.books, c.books, 1, 7);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
    if (c.fault == Fault::kAppears) before[c.faultAt] = "another program's file";
    if (c.fault == Fault::kTakesOverAndFails) before["BOOK0001.BOO"] = "another program's file";
    EXPECT_EQ(contents(dir), before);
  }
  fault = Fault::kNone;
  bk::beforeGeneratedFileSeam = nullptr;
  TempDir dir;
  const bk::GeneratedShelf shelf = bk::writeGeneratedShelf(dir.path.string(), "GEN", 3, 2, 1, 7);
  EXPECT_TRUE(fs::exists(shelf.shelfPath));
  EXPECT_TRUE(fs::exists(shelf.indexPath));
  EXPECT_EQ(dir.entries(), 5u);
}

// A folder that turns read-only part-way: the third book's temporary file
// cannot be created, and the files already made cannot be removed (or one
// of them cannot). The refusal names each file the run made and could not
// remove, with the reason, as a later run in the folder refuses their
// names; a file it removed is gone and not named, and no bookshelf is
// written.
std::string removalError;  // a file whose removal fails with EROFS; "" for every file
int failRemoval(const std::string& path) {
  if (removalError.empty() || fs::path(path).filename() == removalError) return EROFS;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

TEST(GeneratedShelf, NamesTheFilesItCouldNotRemove) {
  const struct {
    const char* failing;
    std::vector<std::string> left;
  } cases[] = {{"", {"BOOK0001.BOO", "BOOK0002.BOO"}}, {"BOOK0002.BOO", {"BOOK0002.BOO"}}};
  bk::removeGeneratedFileSeam = failRemoval;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    TempDir dir;
    removalError = c.failing;
    llfs::failNextForTesting(llfs::Step::Create, EROFS, 2);
    std::string refusal;
    try {
      bk::writeGeneratedShelf(dir.path.string(), "GEN", 3, 3, 1, 7);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    llfs::clearFailureForTesting();
    EXPECT_NE(refusal.find("cannot write " + dir.file("BOOK0003.BOO")), std::string::npos) << refusal;
    std::map<std::string, std::string> left;
    for (const std::string& name : c.left) {
      EXPECT_NE(refusal.find(dir.file(name) + " (Read-only file system)"), std::string::npos) << refusal;
      left[name] = slurp(dir.file(name));
    }
    const size_t named = refusal.find("could not be removed");
    for (const char* name : {"BOOK0001.BOO", "BOOK0002.BOO", "BOOK0003.BOO"}) {
      if (left.count(name)) continue;
      EXPECT_EQ(refusal.find(name, named), std::string::npos) << refusal;
    }
    EXPECT_EQ(contents(dir).size(), left.size());
    for (const auto& [name, bytes] : left) EXPECT_FALSE(bytes.empty()) << name;
  }
  removalError.clear();
  bk::removeGeneratedFileSeam = nullptr;
}

// Books stamped with the index's tick of the clock, or after it, would be
// searched alone (a tie is not older): the generator sets them back. The
// seam dates the books an hour ahead just before the index is written, so
// that a tie or worse is there whatever the clock's resolution.
void booksAhead(const std::string& path) {
  if (fs::path(path).extension() != ".BKI") return;
  const timespec ahead{std::time(nullptr) + 3600, 0}, times[2] = {ahead, ahead};
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(path).parent_path()))
    if (e.path().extension() == ".BOO") ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
}

TEST(GeneratedShelf, EveryIndexedBookIsOlderThanTheIndex) {
  bk::beforeGeneratedFileSeam = booksAhead;
  TempDir dir;
  const bk::GeneratedShelf shelf = bk::writeGeneratedShelf(dir.path.string(), "GEN", 4, 3, 1, 7);
  bk::beforeGeneratedFileSeam = nullptr;
  struct stat index {};
  ASSERT_EQ(::stat(shelf.indexPath.c_str(), &index), 0);
  for (size_t i = 0; i < 3; ++i) {
    struct stat book {};
    ASSERT_EQ(::stat(shelf.bookPaths[i].c_str(), &book), 0);
    EXPECT_LT(std::tie(book.st_mtim.tv_sec, book.st_mtim.tv_nsec), std::tie(index.st_mtim.tv_sec, index.st_mtim.tv_nsec))
        << shelf.bookPaths[i];
  }
}

}  // namespace
