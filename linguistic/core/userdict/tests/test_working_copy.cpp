// Working-copy names and folders, and their exclusive creation.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "fs/tests/goneprocess.h"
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
  EXPECT_EQ(w.path, named(b + "/NLPaaa"));
  ::close(w.fd);
}

TEST_F(WorkingCopyFolder, CopiesArePrivateNewFilesThatFollowNoLink) {
  env(dir.c_str(), nullptr, nullptr);
  WorkingCopy first, second, third;
  ASSERT_EQ(makeWorkingCopy(first), kWorkingCopyMade);
  ASSERT_EQ(makeWorkingCopy(second), kWorkingCopyMade);
  EXPECT_EQ(first.path, named(dir + "/NLPaaa"));
  EXPECT_EQ(second.path, named(dir + "/NLPbaa"));
  struct stat st;
  ASSERT_EQ(::stat(first.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link where the next name would be is skipped, and its target is
  // neither created nor touched.
  const std::string target = dir + "/victim";
  ASSERT_EQ(::symlink(target.c_str(), named(dir + "/NLPcaa").c_str()), 0);
  ASSERT_EQ(makeWorkingCopy(third), kWorkingCopyMade);
  EXPECT_EQ(third.path, named(dir + "/NLPdaa"));
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  for (auto* w : {&first, &second, &third}) ::close(w->fd);
  env((dir + "/missing").c_str(), nullptr, nullptr);
  ::setenv("TMPDIR", "/proc/self", 1);  // a folder where nothing can be created
  WorkingCopy none;
  EXPECT_EQ(makeWorkingCopy(none), kWorkingCopyUnavailable);
}

// Copies left by killed processes: the next copy made in the folder removes
// those whose name carries the id of a process that is gone, and nothing
// else.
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
  };
  for (const auto& c : cases) make(c.name);
  // A link is never a copy of ours, whatever it is named.
  const std::string link = named("NLPgaa", child);
  ASSERT_EQ(::symlink((dir + "/" + named("NLPcaa")).c_str(), (dir + "/" + link).c_str()), 0);
  WorkingCopy w;
  ASSERT_EQ(makeWorkingCopy(w), kWorkingCopyMade);
  ::close(w.fd);
  for (const auto& c : cases) EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
  struct stat st;
  EXPECT_EQ(::lstat((dir + "/" + link).c_str(), &st), 0);
}

// Save files beside a dictionary left by killed saves: those of the
// dictionary's own name and of a gone process are removed, nothing else.
TEST_F(WorkingCopyFolder, StaleSaveFilesOfGoneProcessesAreRemoved) {
  const pid_t child = llfstest::goneProcessId();
  ASSERT_GT(child, 0);
  const std::string target = dir + "/dict.udc";
  EXPECT_EQ(saveFileTemplate(target), target + "." + std::to_string(::getpid()) + ".XXXXXX");
  const std::string dead = std::to_string(child);
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {"dict.udc", true},
      {"dict.udc." + dead + ".AbC123", false},
      {"dict.udc." + dead + ".zzzzzz", false},
      {"dict.udc." + std::to_string(::getppid()) + ".AbC123", true},  // a live process
      {"dict.udc." + std::to_string(::getpid()) + ".AbC123", true},   // this process
      {"dict.udc.AbC123", true},                                       // no id
      {"other.udc." + dead + ".AbC123", true},                         // another dictionary's
      {"dict.udc." + dead + ".AbC12", true},
      {"dict.udc." + dead + ".AbC1234", true},
      {"dict.udc." + dead + ".AbC-23", true},
      {"xdict.udc." + dead + ".AbC123", true},
  };
  for (const auto& c : cases) {
    std::FILE* f = std::fopen((dir + "/" + c.name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(removeStaleSaveFiles(target), 2);
  for (const auto& c : cases) EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
}

}  // namespace
