// Working-copy names and folders, and their exclusive creation.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "store_test_support.h"
#include "working_copy.h"

namespace {

using namespace yvd;

TEST(WorkingCopyName, NumbersBecomeThreeLetters) {
  const struct { uint32_t i; const char* name; } cases[] = {
      {0, "/t/NLPaaa.tmp"},   {1, "/t/NLPbaa.tmp"},       {25, "/t/NLPzaa.tmp"},
      {26, "/t/NLPAaa.tmp"},  {52, "/t/NLP0aa.tmp"},      {61, "/t/NLP9aa.tmp"},
      {62, "/t/NLPaba.tmp"},  {3843, "/t/NLP99a.tmp"},    {3844, "/t/NLPaab.tmp"},
      {238327, "/t/NLP999.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(workingCopyName("/t", c.i), c.name) << c.i;
  EXPECT_EQ(workingCopyName("/", 0), "/NLPaaa.tmp");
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
  EXPECT_EQ(w.path, b + "/NLPaaa.tmp");
  ::close(w.fd);
}

TEST_F(WorkingCopyFolder, CopiesArePrivateNewFilesThatFollowNoLink) {
  env(dir.c_str(), nullptr, nullptr);
  WorkingCopy first, second, third;
  ASSERT_EQ(makeWorkingCopy(first), kWorkingCopyMade);
  ASSERT_EQ(makeWorkingCopy(second), kWorkingCopyMade);
  EXPECT_EQ(first.path, dir + "/NLPaaa.tmp");
  EXPECT_EQ(second.path, dir + "/NLPbaa.tmp");
  struct stat st;
  ASSERT_EQ(::stat(first.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link where the next name would be is skipped, and its target is
  // neither created nor touched.
  const std::string target = dir + "/victim";
  ASSERT_EQ(::symlink(target.c_str(), (dir + "/NLPcaa.tmp").c_str()), 0);
  ASSERT_EQ(makeWorkingCopy(third), kWorkingCopyMade);
  EXPECT_EQ(third.path, dir + "/NLPdaa.tmp");
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  for (auto* w : {&first, &second, &third}) ::close(w->fd);
  env((dir + "/missing").c_str(), nullptr, nullptr);
  ::setenv("TMPDIR", "/proc/self", 1);  // a folder where nothing can be created
  WorkingCopy none;
  EXPECT_EQ(makeWorkingCopy(none), kWorkingCopyUnavailable);
}

// Save files beside a dictionary left by killed saves: those of the
// dictionary's own name and of a gone process are removed, nothing else.
TEST_F(WorkingCopyFolder, StaleSaveFilesOfGoneProcessesAreRemoved) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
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
