#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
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

// The folder's sync after the rename fails: the new file is in place, but
// a crash could still bring the old one back, so the save is told failed
// with the file and the reason, never as saved. The next save goes through.
TEST_F(SafeReplace, AFailedSyncOfTheFolderIsTold) {
  std::string target = dir + "/pgwr.ini";
  ASSERT_TRUE(llfs::replaceFile(target, "old"));
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  std::string error;
  llfs::Step failed{};
  errno = 0;
  EXPECT_FALSE(llfs::replaceFile(target, "new", &error, &failed));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(failed, llfs::Step::FolderSync);
  EXPECT_EQ(error, "cannot sync the folder of " + target + ": " + std::strerror(EIO));
  EXPECT_EQ(entries(), std::vector<std::string>{"pgwr.ini"});
  EXPECT_TRUE(llfs::replaceFile(target, "newer"));
  EXPECT_EQ(read(target), "newer");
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

// A save through a symbolic link writes the file the link names (the whole
// chain followed, each relative target taken against its link's folder)
// and keeps the link; its temporary file lies beside that file. Asked to,
// a save replaces the link itself and leaves the file it names alone.
TEST_F(SafeReplace, ASaveThroughALinkWritesTheFileItNames) {
  ASSERT_EQ(::mkdir((dir + "/files").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/links").c_str(), 0700), 0);
  const std::string files = dir + "/files/", links = dir + "/links/";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> chain;  // link name in links/, its target
    const char* file;                                         // in files/, "" for none
    bool exists;
    llfs::LinkMode mode;
    int err;  // 0: saved
  } cases[] = {
      {"absolute link", {{"a", files + "a"}}, "a", true, llfs::LinkMode::Follow, 0},
      {"relative link into another folder", {{"b", "../files/b"}}, "b", true, llfs::LinkMode::Follow, 0},
      {"chain of links", {{"c", "c2"}, {"c2", "../files/c"}}, "c", true, llfs::LinkMode::Follow, 0},
      {"dangling link: the file it names is made", {{"d", "../files/d"}}, "d", false, llfs::LinkMode::Follow, 0},
      {"link replaced on purpose", {{"e", "../files/e"}}, "", true, llfs::LinkMode::Replace, 0},
      {"a loop", {{"f", "f2"}, {"f2", "f"}}, "", false, llfs::LinkMode::Follow, ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = links + c.chain.front().first;
    const std::string named = files + c.chain.front().first;  // what the last target names
    if (c.exists) {
      ASSERT_TRUE(llfs::replaceFile(named, "old"));
      ASSERT_EQ(::chmod(named.c_str(), 0640), 0);
    }
    for (const auto& [name, to] : c.chain) ASSERT_EQ(::symlink(to.c_str(), (links + name).c_str()), 0);
    errno = 0;
    EXPECT_EQ(llfs::replaceFile(link, "new", nullptr, nullptr, llfs::ReplaceMode::Replace, c.mode), c.err == 0);
    if (c.err) {
      EXPECT_EQ(errno, c.err);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.mode == llfs::LinkMode::Follow);
    if (*c.file) {
      EXPECT_EQ(read(files + c.file), "new");
      ASSERT_EQ(::stat(link.c_str(), &st), 0);
      if (c.exists) {
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's mode stays";
      }
    } else if (c.err == 0) {
      EXPECT_EQ(read(link), "new");
      EXPECT_EQ(read(named), "old");
    }
    // Nothing of the save is left in either folder.
    for (const std::string& folder : {files, links}) {
      DIR* d = ::opendir(folder.c_str());
      while (auto* e = ::readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".tmp-"), std::string::npos) << e->d_name;
      ::closedir(d);
    }
  }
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

// A file copied, or read, from an open descriptor a block at a time: every
// byte, whatever the size against the blocks, and the descriptor's offset
// as it was.
TEST_F(SafeReplace, FilesAreCopiedAndReadWholeFromADescriptor) {
  const std::string src = dir + "/src", dst = dir + "/dst";
  for (const size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200003)}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(llfs::replaceFile(src, bytes));
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, off_t(size / 2), SEEK_SET), off_t(size / 2));
    ASSERT_TRUE(llfs::replaceFileFrom(dst, fd)) << size;
    EXPECT_EQ(read(dst), bytes) << size;
    std::string got = "left over";
    EXPECT_EQ(llfs::readWhole(fd, got), 0) << size;
    EXPECT_EQ(got, bytes) << size;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(size / 2)) << size;
    ::close(fd);
  }
  // A descriptor that cannot be read fails the copy as a write, the target
  // as it was and no temporary file left.
  const int writeOnly = ::open(src.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  std::string error;
  llfs::Step step{};
  EXPECT_FALSE(llfs::replaceFileFrom(dst, writeOnly, &error, &step));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(step, llfs::Step::Write);
  EXPECT_NE(error.find(dst), std::string::npos);
  std::string unread;
  EXPECT_EQ(llfs::readWhole(writeOnly, unread), EBADF);
  ::close(writeOnly);
  EXPECT_EQ(read(dst).size(), size_t(200003));
  EXPECT_EQ(entries().size(), size_t(2));
}

}  // namespace

namespace {

// A folder path of exactly `length` bytes under base, made of components
// of at most 200 bytes.
std::string deepFolder(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;
    // A last component shorter than two bytes cannot be made: keep room.
    size_t part = std::min<size_t>(200, room);
    if (room > 200 && room - 200 < 2) part = 150;
    path += "/" + std::string(part, 'd');
    if (::mkdir(path.c_str(), 0700) != 0) return {};
  }
  return path;
}

}  // namespace

// A file system without modes (some FUSE, network and FAT drivers) answers
// fchmod with ENOSYS, EOPNOTSUPP or EPERM: the save goes on without the
// bits. Any other failure of the step still stops it, the old file whole.
TEST_F(SafeReplace, AModeTheFileSystemCannotSetDoesNotStopTheSave) {
  const std::string target = dir + "/shelf.BKS";
  ASSERT_TRUE(llfs::replaceFile(target, "old"));
  const struct {
    int err;
    bool saved;
  } cases[] = {{ENOSYS, true}, {EOPNOTSUPP, true}, {EPERM, true}, {EIO, false}, {ENOSPC, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ASSERT_TRUE(llfs::replaceFile(target, "old"));
    llfs::failNextForTesting(llfs::Step::Mode, c.err);
    std::string error;
    llfs::Step step = llfs::Step::Create;
    EXPECT_EQ(llfs::replaceFile(target, "new", &error, &step), c.saved) << error;
    EXPECT_EQ(read(target), c.saved ? "new" : "old");
    if (!c.saved) EXPECT_EQ(step, llfs::Step::Mode);
    EXPECT_EQ(entries(), std::vector<std::string>{"shelf.BKS"});
  }
}

// Temporary names fit NAME_MAX and PATH_MAX wherever the final name does:
// a name of 255 bytes, and a path of PATH_MAX - 1 bytes with a short name
// (each step goes through the folder's descriptor). A killed save's file of
// such a name is still known by its mark and removed by the next save.
TEST_F(SafeReplace, NamesAndPathsAtTheSystemsLimitsAreSaved) {
  const std::string deep = deepFolder(dir, PATH_MAX - 1 - 9);
  ASSERT_FALSE(deep.empty());
  std::string utf8Name;
  while (utf8Name.size() + 2 <= NAME_MAX - 4) utf8Name += "\xc3\xa9";
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"a name of NAME_MAX bytes", dir + "/" + std::string(NAME_MAX - 4, 'n') + ".BKS"},
      {"a UTF-8 name of NAME_MAX bytes", dir + "/" + utf8Name + ".BKS"},
      {"a path of PATH_MAX - 1 bytes", deep + "/shelf.BK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.target.size(), size_t(PATH_MAX - 1));
    std::string error;
    ASSERT_TRUE(llfs::replaceFile(c.target, "first", &error)) << error;
    ASSERT_TRUE(llfs::replaceFile(c.target, "second", &error)) << error;
    EXPECT_EQ(read(c.target), "second");
    const std::string tmpl = llfs::temporaryTemplate(c.target);
    const std::string name = tmpl.substr(tmpl.rfind('/') + 1);
    EXPECT_LE(name.size(), size_t(NAME_MAX));
    // A killed writer's file of this target, beside it.
    const pid_t gone = [] {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      ::waitpid(child, nullptr, 0);
      return child;
    }();
    std::string leftover = name.substr(0, name.find(".tmp-") + 5) + std::to_string(gone) + "-abcdef";
    const int folder = ::open(c.target.substr(0, c.target.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const int fd = ::openat(folder, leftover.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << leftover.size();
    ::close(fd);
    ASSERT_TRUE(llfs::replaceFile(c.target, "third", &error)) << error;
    struct stat st {};
    EXPECT_NE(::fstatat(folder, leftover.c_str(), &st, 0), 0);
    ::close(folder);
  }
}

// A file the user made read-only is not replaced, named directly or through
// a link; the refusal says so. A new file of that name is still made where
// none is, and a writable one is replaced.
TEST_F(SafeReplace, AFileTheUserMadeReadOnlyIsNotReplaced) {
  const std::string plain = dir + "/plain.BKS", locked = dir + "/locked.BKS", link = dir + "/link.BKS";
  ASSERT_TRUE(llfs::replaceFile(plain, "old"));
  ASSERT_TRUE(llfs::replaceFile(locked, "old"));
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::symlink("locked.BKS", link.c_str()), 0);
  const struct {
    std::string target;
    bool saved;
  } cases[] = {{plain, true}, {locked, false}, {link, false}, {dir + "/new.BKS", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string error;
    errno = 0;
    EXPECT_EQ(llfs::replaceFile(c.target, "new", &error), c.saved);
    if (!c.saved) {
      EXPECT_EQ(errno, EACCES);
      EXPECT_NE(error.find("read-only"), std::string::npos) << error;
      EXPECT_NE(error.find(locked), std::string::npos) << error;
    }
    EXPECT_EQ(read(c.target), c.saved ? "new" : "old");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
