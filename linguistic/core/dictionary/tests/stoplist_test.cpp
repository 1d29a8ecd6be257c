// A stop-word list opened by name is written beside its main dictionary; a
// word list stored in binary form is written as text beside itself.
#include "dictwriter.h"
#include "fs/safereplace.h"
#include "nlp.h"
#include "temp_dir.h"
#include "test_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string dictionary(const std::string& description) {
  std::istringstream in(description);
  auto b = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return std::string(b.begin(), b.end());
}

// The private folder of a test: TMPDIR set to it while it lives.
struct PrivateFolder {
  explicit PrivateFolder(const TempDir& d) { setenv("TMPDIR", d.path.c_str(), 1); }
  ~PrivateFolder() { unsetenv("TMPDIR"); }
};

uint16_t open(TestSession& t, const char* name, uint8_t* buffer) {
  t.rq.dictName = name;
  t.rq.dataBuffer = buffer;
  t.rq.dataLength = 64;
  return t.call(NLP_OPEN_DICT);
}

}  // namespace

TEST(StopList, WrittenBesideItsMainDictionaryAndNeverOverAFile) {
  TestSession t;
  TempDir dir;
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  dir.file("x.dic", dictionary("blocksize 128\n[words]\nhouse\n[stopwords]\nthe\nand\n"));
  dir.file("y.dic", dictionary("blocksize 128\n[words]\nhouse\n"));
  uint8_t buffer[64];
  // The written list opens as a user dictionary, in the dictionary's language.
  EXPECT_EQ(open(t, "x.stw", buffer), 73);
  EXPECT_EQ(buffer[4] | buffer[5] << 8, 6011) << "English (U.S.)";
  t.rq.slotCount = 1;
  t.rq.slotList[0] = buffer[0];
  EXPECT_EQ(t.call(NLP_CLOSE_DICT), 73);
  std::ifstream list(dir.path / "x.stw");
  std::stringstream text;
  text << list.rdbuf();
  EXPECT_EQ(text.str(), "KWD v1.0 t5-EnglishUS\nand\nthe\n");
  // Without an embedded list the name is not found and nothing is written.
  EXPECT_EQ(open(t, "y.stw", buffer), 49);
  EXPECT_EQ(open(t, "z.stw", buffer), 49);
  int files = 0;
  for (auto& f : std::filesystem::directory_iterator(dir.path)) files += f.is_regular_file();
  EXPECT_EQ(files, 3);
  // Once written, the list is found by its name and left as it is.
  dir.file("x.stw", "KWD v1.0 t5-\nmine\n");
  EXPECT_EQ(open(t, "x.stw", buffer), 73);
  std::ifstream again(dir.path / "x.stw");
  std::stringstream kept;
  kept << again.rdbuf();
  EXPECT_EQ(kept.str(), "KWD v1.0 t5-\nmine\n");
}

// A word list in binary form (kind 4 in its first byte) opens as the text
// list written from it, named with the kind's extension; an existing file
// of that name is left alone and the list goes to a private file, which
// goes when the list closes.
TEST(StopList, BinaryWordListOpensAsTheTextWrittenFromIt) {
  TestSession t;
  TempDir dir, tmp;
  const PrivateFolder privateFolder(tmp);
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  std::string bin = dictionary("blocksize 128\n[words]\nhouse\nmouse\n");
  bin[0] = 4;
  dir.file("words.lst", bin);
  dir.file("mine.lst", bin);
  dir.file("mine.add", "KWD v1.0 t4-\nkept\n");
  uint8_t buffer[64];
  struct Case {
    const char* name;
    const char* text;  // the file of the kind's name afterwards
  } cases[] = {{"words.lst", "KWD v1.0 t4-EnglishUS\nhouse\nmouse\n"}, {"mine.lst", "KWD v1.0 t4-\nkept\n"}};
  for (const auto& c : cases) {
    ASSERT_EQ(open(t, c.name, buffer), 73) << c.name;
    EXPECT_EQ(buffer[1], 4) << "a word list";
    EXPECT_EQ(buffer[4] | buffer[5] << 8, 6011) << c.name;
    const std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
    std::ifstream list(dir.path / (stem + ".add"));
    std::stringstream text;
    text << list.rdbuf();
    EXPECT_EQ(text.str(), c.text) << c.name;
  }
  // The private copy of mine.lst holds its words until the list closes.
  auto privateCopies = [&] {
    int n = 0;
    for (auto& f : std::filesystem::directory_iterator(tmp.path)) {
      if (f.path().filename().string().rfind("yvdmine.add.", 0) != 0) continue;
      std::ifstream in(f.path());
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), "KWD v1.0 t4-EnglishUS\nhouse\nmouse\n");
      ++n;
    }
    return n;
  };
  EXPECT_EQ(privateCopies(), 1);
  t.rq.slotCount = 1;
  t.rq.slotList[0] = buffer[0];
  EXPECT_EQ(t.call(NLP_CLOSE_DICT), 73);
  EXPECT_EQ(privateCopies(), 0);
}

// The list is saved through the one safe save: a step that fails beside
// the source sends it to the private file, and one that fails there too
// refuses the conversion; neither leaves a file behind.
TEST(StopList, AListThatCannotBeSavedIsRefusedAndLeavesNothing) {
  TestSession t;
  TempDir dir, tmp;
  const PrivateFolder privateFolder(tmp);
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  std::string bin = dictionary("blocksize 128\n[words]\nhouse\n");
  bin[0] = 4;
  dir.file("words.lst", bin);
  // The list's files (not the source, nor an open list's working copy).
  auto count = [](const TempDir& d) {
    int n = 0;
    for (auto& f : std::filesystem::directory_iterator(d.path)) n += f.path().filename().string().find("words.add") != std::string::npos;
    return n;
  };
  uint8_t buffer[64];
  // Beside the source the sync fails: the private file takes the list.
  llfs::failNextForTesting(llfs::Step::Sync, EIO);
  ASSERT_EQ(open(t, "words.lst", buffer), 73);
  EXPECT_EQ(count(dir), 0);
  EXPECT_EQ(count(tmp), 1);
  t.rq.slotCount = 1;
  t.rq.slotList[0] = buffer[0];
  EXPECT_EQ(t.call(NLP_CLOSE_DICT), 73);
  // The name taken beside the source, and the private save's write fails:
  // refused, nothing left anywhere.
  dir.file("words.add", "KWD v1.0 t4-\nkept\n");
  llfs::failNextForTesting(llfs::Step::Write, ENOSPC, 1);
  EXPECT_NE(open(t, "words.lst", buffer), 73);
  llfs::clearFailureForTesting();
  EXPECT_EQ(count(dir), 1);  // words.add, as it was
  EXPECT_EQ(count(tmp), 0);
}

// A text word list of a kind that no service opens (7) is refused as not
// openable here.
TEST(StopList, TextListOfKindSevenIsNotOpenable) {
  TestSession t;
  TempDir dir;
  NlpSetSearchPath(t.rq.handle, dir.path.c_str());
  dir.file("seven.add", "KWD v1.0 t7-EnglishUS\nword\n");
  uint8_t buffer[64];
  EXPECT_EQ(open(t, "seven.add", buffer), 9);
}
