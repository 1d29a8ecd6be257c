// Working-copy names and folders, and their exclusive creation.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "fs/ownedtemp.h"
#include "fs/bootmark.h"
#include "fs/safereplace.h"
#include "fs/tests/goneprocess.h"
#include "fs/tests/lockholder.h"
#include "store_test_support.h"
#include "working_copy.h"

namespace {

using namespace yvd;

// A working-copy name of process pid (this one by default).
std::string named(const std::string& stem, pid_t pid = ::getpid()) {
  return stem + "." + std::to_string(pid) + ".tmp";
}

TEST(WorkingCopyName, NumbersBecomeThreeLetters) {
  const struct { uint32_t i; const char* stem; } cases[] = {
      {0, "/t/NLPaaa"},   {1, "/t/NLPbaa"},       {25, "/t/NLPzaa"},
      {26, "/t/NLPAaa"},  {52, "/t/NLP0aa"},      {61, "/t/NLP9aa"},
      {62, "/t/NLPaba"},  {3843, "/t/NLP99a"},    {3844, "/t/NLPaab"},
      {238327, "/t/NLP999"},
  };
  for (const auto& c : cases) EXPECT_EQ(workingCopyName("/t", c.i), named(c.stem)) << c.i;
  EXPECT_EQ(workingCopyName("/", 0), named("/NLPaaa"));
}

class WorkingCopyFolder : public yvdtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (const char* v : {"TMPDIR", "TMP", "TEMP"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
  }
  void TearDown() override {
    for (auto& [name, value] : saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
    StoreTest::TearDown();
  }
  void env(const char* tmpdir, const char* tmp, const char* temp) {
    const std::pair<const char*, const char*> vars[] = {{"TMPDIR", tmpdir}, {"TMP", tmp}, {"TEMP", temp}};
    for (auto [n, v] : vars) {
      if (v) ::setenv(n, v, 1); else ::unsetenv(n);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(WorkingCopyFolder, TheFirstVariableThatNamesAFolderWins) {
  const std::string a = dir + "/a", b = dir + "/b";
  ::mkdir(a.c_str(), 0700);
  ::mkdir(b.c_str(), 0700);
  using V = std::optional<std::string>;
  const struct { V tmpdir, tmp, temp; std::string want; } cases[] = {
      {a, b, {}, a},
      {{}, b + "/", {}, b},                 // no doubled separator
      {{}, b + "///", a, b},
      {dir + "/missing", {}, b, b},
      {"", {}, a, a},
      {{}, {}, {}, P_tmpdir},               // the system's folder, not the root
  };
  auto c_str = [](const V& v) { return v ? v->c_str() : nullptr; };
  for (const auto& c : cases) {
    env(c_str(c.tmpdir), c_str(c.tmp), c_str(c.temp));
    EXPECT_EQ(workingCopyFolder(), c.want);
  }
  const std::string bSlash = b + "/";
  env(nullptr, bSlash.c_str(), nullptr);
  WorkingCopy w;
  ASSERT_EQ(makeWorkingCopy(w), kWorkingCopyMade);
  EXPECT_EQ(w.path(), named(b + "/NLPaaa"));
}

TEST_F(WorkingCopyFolder, CopiesArePrivateNewFilesThatFollowNoLink) {
  env(dir.c_str(), nullptr, nullptr);
  WorkingCopy first, second, third;
  ASSERT_EQ(makeWorkingCopy(first), kWorkingCopyMade);
  ASSERT_EQ(makeWorkingCopy(second), kWorkingCopyMade);
  EXPECT_EQ(first.path(), named(dir + "/NLPaaa"));
  EXPECT_EQ(second.path(), named(dir + "/NLPbaa"));
  struct stat st;
  ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link where the next name would be is skipped, and its target is
  // neither created nor touched.
  const std::string target = dir + "/victim";
  ASSERT_EQ(::symlink(target.c_str(), named(dir + "/NLPcaa").c_str()), 0);
  ASSERT_EQ(makeWorkingCopy(third), kWorkingCopyMade);
  EXPECT_EQ(third.path(), named(dir + "/NLPdaa"));
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  env((dir + "/missing").c_str(), nullptr, nullptr);
  ::setenv("TMPDIR", "/proc/self", 1);  // a folder where nothing can be created
  WorkingCopy none;
  EXPECT_EQ(makeWorkingCopy(none), kWorkingCopyUnavailable);
}

// Copies left by killed processes: the next copy made in the folder removes
// those whose name carries the id of a process that is gone and whose lock
// no one holds, and nothing else.
TEST_F(WorkingCopyFolder, StaleCopiesOfGoneProcessesAreRemoved) {
  env(dir.c_str(), nullptr, nullptr);
  const pid_t child = llfstest::goneProcessId();
  ASSERT_GT(child, 0);
  auto make = [&](const std::string& name) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  };
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {named("NLPaaa", child), false},
      {named("NLPZ9a", child), false},
      {named("NLPbaa", ::getppid()), true},   // a live process
      {named("NLPcaa"), true},                // this process
      {"NLPdaa.tmp", true},                   // no id: whose it is is unknown
      {named("XYZaaa", child), true},         // not a working copy's name
      {named("NLPa-a", child), true},
      {"NLPeaa.0" + std::to_string(child) + ".tmp", true},
      {named("NLPfaa", child) + ".bak", true},
      {named("NLPhaa", child), true},         // held: a live process elsewhere
  };
  for (const auto& c : cases) make(c.name);
  llfstest::LockHolder elsewhere(dir + "/" + named("NLPhaa", child));
  ASSERT_TRUE(elsewhere.holding());
  // A link is never a copy of ours, whatever it is named.
  const std::string link = named("NLPgaa", child);
  ASSERT_EQ(::symlink((dir + "/" + named("NLPcaa")).c_str(), (dir + "/" + link).c_str()), 0);
  WorkingCopy w;
  ASSERT_EQ(makeWorkingCopy(w), kWorkingCopyMade);
  for (const auto& c : cases) EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
  struct stat st;
  EXPECT_EQ(::lstat((dir + "/" + link).c_str(), &st), 0);
  // A copy in use is held: another process's cleanup leaves it.
  EXPECT_EQ(llfs::removeUnheld(w.path()), EBUSY);
}

// Save files beside a dictionary left by killed saves, whatever file of
// that folder they were saving: those with the mark only this system's
// saves make (a leading dot, ".tmp-", the id, this boot's and process
// space's mark, six characters), of a gone process and held by no one are
// removed, nothing else. Names of the forms earlier versions used (no mark;
// the dictionary's name, the id, six characters) are a user's as much as
// ours, or of a machine that cannot be told, and stay.
TEST_F(WorkingCopyFolder, StaleSaveFilesOfGoneProcessesAreRemoved) {
  const pid_t child = llfstest::goneProcessId();
  ASSERT_GT(child, 0);
  const std::string target = dir + "/dict.udc";
  const std::string mark = llfs::temporaryMark();
  EXPECT_EQ(llfs::temporaryTemplate(target),
            dir + "/.dict.udc.tmp-" + std::to_string(::getpid()) + "-" + mark + "-XXXXXX");
  const std::string dead = std::to_string(child);
  const std::string deadMarked = dead + "-" + mark;
  std::string otherMark = mark;
  otherMark[0] = mark[0] == '0' ? '1' : '0';
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {"dict.udc", true},
      {".dict.udc.tmp-" + deadMarked + "-AbC123", false},
      {".dict.udc.tmp-" + deadMarked + "-zzzzzz", false},
      {".other.udc.tmp-" + deadMarked + "-AbC123", false},  // another file's, in this folder
      {".x.tmp-1.tmp-" + deadMarked + "-AbC123", false},     // a name with the mark in it
      {".dict.udc.tmp-" + std::to_string(::getppid()) + "-" + mark + "-AbC123", true},  // a live process
      {".dict.udc.tmp-" + std::to_string(::getpid()) + "-" + mark + "-AbC123", true},   // this process
      {".dict.udc.tmp-" + deadMarked + "-Held01", true},                                // held elsewhere
      {".dict.udc.tmp-" + dead + "-" + otherMark + "-AbC123", true},                    // another boot's
      {".dict.udc.tmp-" + dead + "-AbC123", true},                                      // no mark
      {".dict.udc.tmp-" + mark + "-AbC123", true},                                      // no id
      {".dict.udc.tmp-0" + deadMarked + "-AbC123", true},
      {".dict.udc.tmp-" + deadMarked + "-AbC12", true},
      {".dict.udc.tmp-" + deadMarked + "-AbC1234", true},
      {".dict.udc.tmp-" + deadMarked + "-AbC-23", true},
      {".dict.udc.tmp-" + deadMarked.substr(0, deadMarked.size() - 1) + "-AbC123", true},
      {"dict.udc.tmp-" + deadMarked + "-AbC123", true},  // no leading dot
      {"..tmp-" + deadMarked + "-AbC123", true},         // no name before the mark
      // The user's own files, and the earlier form, which looks the same.
      {"dict.udc.2024.backup", true},
      {"dict.udc.20240115.before", true},
      {"dict.udc.123.abcdef", true},
      {"dict.udc." + dead + ".AbC123", true},
  };
  for (const auto& c : cases) {
    std::FILE* f = std::fopen((dir + "/" + c.name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  llfstest::LockHolder elsewhere(dir + "/.dict.udc.tmp-" + deadMarked + "-Held01");
  ASSERT_TRUE(elsewhere.holding());
  EXPECT_EQ(llfs::removeStaleTemporaries(target), 4);
  for (const auto& c : cases) EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
}

}  // namespace
