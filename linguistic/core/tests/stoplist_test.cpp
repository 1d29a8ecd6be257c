// A stop-word list opened by name is written beside its main dictionary.
#include "dictwriter.h"
#include "nlp.h"
#include "temp_dir.h"
#include "test_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string dictionary(const std::string& description) {
  std::istringstream in(description);
  auto b = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return std::string(b.begin(), b.end());
}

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
  // The written list opens as a user dictionary.
  EXPECT_EQ(open(t, "x.stw", buffer), 73);
  t.rq.slotCount = 1;
  t.rq.slotList[0] = buffer[0];
  EXPECT_EQ(t.call(NLP_CLOSE_DICT), 73);
  std::ifstream list(dir.path / "x.stw");
  std::stringstream text;
  text << list.rdbuf();
  EXPECT_EQ(text.str(), "KWD v1.0 t5-\nand\nthe\n");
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
