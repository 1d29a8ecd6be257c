#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <csignal>
#include <cstdio>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "fs/placenew.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockholder.h"

namespace {

class SafeReplace : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/llfs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    llfs::clearFailureForTesting();
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (auto* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
    return out;
  }
  std::string read(const std::string& path) {
    std::string data;
    EXPECT_TRUE(llfs::readFile(path, data));
    return data;
  }
  std::string dir;
};

TEST_F(SafeReplace, CreatesAndReplacesLeavingNoTemporaryFile) {
  std::string target = dir + "/pgwr.ini";
  ASSERT_TRUE(llfs::replaceFile(target, "first\n"));
  EXPECT_EQ(read(target), "first\n");
  ASSERT_TRUE(llfs::replaceFile(target, std::string("second\0x", 8)));
  EXPECT_EQ(read(target), std::string("second\0x", 8));
  EXPECT_EQ(entries(), std::vector<std::string>{"pgwr.ini"});
}

TEST_F(SafeReplace, KeepsThePermissionBitsOfTheTarget) {
  std::string target = dir + "/notes.ntf";
  ASSERT_TRUE(llfs::replaceFile(target, "a"));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(llfs::replaceFile(target, "b"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeReplace, EveryFailingStepLeavesTheOldFileAndNoTemporary) {
  std::string target = dir + "/pgwr.ini";
  ASSERT_TRUE(llfs::replaceFile(target, "old"));
  for (auto step : {llfs::Step::Create, llfs::Step::Write, llfs::Step::Sync, llfs::Step::Rename}) {
    llfs::failNextForTesting(step, ENOSPC);
    std::string error;
    errno = 0;
    EXPECT_FALSE(llfs::replaceFile(target, "new", &error));
    // Callers show the cause on its own.
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"pgwr.ini"});
  }
}

// A save killed while it writes leaves its temporary file, whose name
// carries its process id. The next save of that file removes it once the
// process is gone and no one holds its lock, and keeps a live writer's file
// (one whose id names a live process here, or whose lock another program
// holds: a writer in another container or on another machine), a name
// without an id and another file's.
TEST_F(SafeReplace, TheNextSaveRemovesAKilledSavesTemporaryAndKeepsALiveOne) {
  const std::string target = dir + "/bo.ini";
  ASSERT_TRUE(llfs::replaceFile(target, "old"));
  const pid_t killed = ::fork();
  if (killed == 0) {
    // The file size limit ends the process in the middle of its write.
    const struct rlimit noCore {0, 0}, tiny {4, 4};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    std::signal(SIGXFSZ, SIG_DFL);
    llfs::replaceFile(target, std::string(1 << 16, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::string killedPrefix = ".bo.ini.tmp-" + std::to_string(killed) + "-";
  std::vector<std::string> left = entries();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [&](const std::string& n) { return n.rfind(killedPrefix, 0) == 0; }),
            1);

  // A writer elsewhere: its id means nothing here (that of a gone process),
  // but it holds its file's lock.
  const std::string elsewhere = killedPrefix + "Held01";
  std::fclose(std::fopen((dir + "/" + elsewhere).c_str(), "w"));
  auto holder = std::make_unique<llfstest::LockHolder>(dir + "/" + elsewhere);
  ASSERT_TRUE(holder->holding());
  // A writer at work here: a child that lives until the pipe closes.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    ::close(pipeFds[1]);
    char c;
    while (::read(pipeFds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  std::vector<std::string> kept = {".bo.ini.tmp-" + std::to_string(live) + "-AbC123", ".bo.ini.tmp-AbC123",
                                   ".pgwr.ini.tmp-" + std::to_string(killed) + "-AbC123", "bo.ini"};
  for (const std::string& name : kept)
    if (name != "bo.ini") std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
  kept.push_back(elsewhere);
  std::sort(kept.begin(), kept.end());
  const bool saved = llfs::replaceFile(target, "new");
  ::close(pipeFds[1]);
  ::waitpid(live, nullptr, 0);
  ASSERT_TRUE(saved);
  left = entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(read(target), "new");

  // Where no lock can be taken, whose a file is cannot be told: it stays.
  llfs::setLocksUnsupportedForTesting(true);
  const bool savedUnlocked = llfs::replaceFile(target, "newer");
  llfs::setLocksUnsupportedForTesting(false);
  ASSERT_TRUE(savedUnlocked);
  left = entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, kept);
  // Once its writer is gone, its lock is free.
  holder.reset();
  ASSERT_TRUE(llfs::replaceFile(target, "newest"));
  left = entries();
  EXPECT_EQ(std::count(left.begin(), left.end(), elsewhere), 0);
}

// A new file is put in place only where none exists by the time of the
// rename: of two programs creating one file, only one succeeds.
TEST_F(SafeReplace, CreatingANewFileNeverReplacesOne) {
  const std::string target = dir + "/shelf.BKS";
  for (bool flagMissing : {false, true}) {
    for (bool exists : {false, true}) {
      SCOPED_TRACE(std::string(flagMissing ? "by a link" : "by a rename") + (exists ? ", file exists" : ", no file"));
      ::unlink(target.c_str());
      if (exists) {
        ASSERT_TRUE(llfs::replaceFile(target, "other program's"));
      }
      llfs::setNoReplaceFlagMissingForTesting(flagMissing);
      std::string error;
      errno = 0;
      const bool made = llfs::replaceFile(target, "mine", &error, nullptr, llfs::ReplaceMode::CreateNew);
      const int err = errno;
      llfs::setNoReplaceFlagMissingForTesting(false);
      EXPECT_EQ(made, !exists);
      EXPECT_EQ(read(target), exists ? "other program's" : "mine");
      if (exists) {
        EXPECT_EQ(err, EEXIST);
        EXPECT_NE(error.find("File exists"), std::string::npos) << error;
      }
      EXPECT_EQ(entries(), std::vector<std::string>{"shelf.BKS"});
    }
  }
}

TEST_F(SafeReplace, AFaultCanWaitForALaterReplacement) {
  std::string a = dir + "/a", b = dir + "/b";
  llfs::failNextForTesting(llfs::Step::Rename, EIO, 1);
  EXPECT_TRUE(llfs::replaceFile(a, "1"));
  EXPECT_FALSE(llfs::replaceFile(b, "2"));
  EXPECT_TRUE(llfs::replaceFile(b, "3"));
  EXPECT_EQ(read(b), "3");
}

TEST_F(SafeReplace, ReplacesALinkItselfAndNeverWritesThroughIt) {
  std::string outside = dir + "/outside";
  ASSERT_TRUE(llfs::replaceFile(outside, "precious"));
  std::string link = dir + "/pgwr.ini";
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  ASSERT_TRUE(llfs::replaceFile(link, "settings"));
  EXPECT_EQ(read(outside), "precious");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read(link), "settings");
}

TEST_F(SafeReplace, MissingDirectoryAndDirectoryReadsFail) {
  std::string error;
  EXPECT_FALSE(llfs::replaceFile(dir + "/no/such/file", "x", &error));
  EXPECT_FALSE(error.empty());
  std::string data;
  EXPECT_FALSE(llfs::readFile(dir, data));
  EXPECT_FALSE(llfs::readFile(dir + "/missing", data));
}

TEST_F(SafeReplace, CopyFileCopiesBytesExactly) {
  std::string src = dir + "/src", dst = dir + "/dst";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  ASSERT_TRUE(llfs::replaceFile(src, bytes));
  ASSERT_TRUE(llfs::copyFile(src, dst));
  EXPECT_EQ(read(dst), bytes);
  EXPECT_FALSE(llfs::copyFile(dir + "/missing", dst));
  EXPECT_EQ(read(dst), bytes);
}

}  // namespace
