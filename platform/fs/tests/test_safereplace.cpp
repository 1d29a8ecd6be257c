#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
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
#include <thread>
#include <vector>

#include "fs/placenew.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/bootmark.h"
#include "fs/tests/goneprocess.h"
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
    llfs::setLocksUnsupportedForTesting(false);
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
// carries its process id and the mark of its boot and process-number
// space. One rule for every save, with or without locks and whoever holds
// the file's claim: such a file in the folder, whatever file it was
// saving, goes once it is this user's, its mark is this boot's and its
// process no longer exists (where locks work, no one holds its lock
// either). Anything else stays: a live writer's, one of another boot or
// container or of a writer that could not tell its boot, an earlier form
// without the mark, another user's, a link, a user's look-alike.
TEST_F(SafeReplace, ASaveRemovesOnlyTemporariesOfGoneWritersOfThisBoot) {
  const std::string mark = llfs::temporaryMark();
  ASSERT_EQ(mark.size(), llfs::kMarkLength);
  std::string otherMark = mark;
  otherMark[0] = mark[0] == 'a' ? 'b' : 'a';
  const pid_t gone = llfstest::goneProcessId();
  ASSERT_GT(gone, 0);
  llfstest::LiveProcess live;
  ASSERT_GT(live.pid(), 0);
  const auto named = [](const std::string& file, long pid, const std::string& m) {
    return "." + file + ".tmp-" + std::to_string(pid) + "-" + m + "-AbC123";
  };
  enum class Kind { Made, OthersFile, Held, Link, Signalled, Paused };
  const struct {
    const char* what;
    Kind kind;
    std::string name;  // made by the test; "" for the kinds that make their own
    bool removed;
  } rows[] = {
      {"a killed save of the file saved", Kind::Made, named("bo.ini", gone, mark), true},
      {"a killed save of a notes backup", Kind::Made, named("ABC.ntx", gone, mark), true},
      {"a print ended by SIGTERM", Kind::Signalled, "", true},
      {"a live writer's", Kind::Made, named("bo.ini", live.pid(), mark), false},
      {"a live writer's, paused before its rename", Kind::Paused, "", false},
      {"another boot's or container's", Kind::Made, named("bo.ini", gone, otherMark), false},
      {"a writer's that could not tell its boot", Kind::Made, named("bo.ini", gone, llfs::kUnknownMark), false},
      {"an earlier form without the mark", Kind::Made, ".bo.ini.tmp-" + std::to_string(gone) + "-AbC123", false},
      {"a user's file that looks alike", Kind::Made, named("bo.ini", gone, mark) + "x", false},
      {"another user's", Kind::OthersFile, named("bo.ini", gone, mark), false},
      {"one whose lock another program holds", Kind::Held, named("bo.ini", gone, mark), false},
      {"a link of such a name", Kind::Link, named("bo.ini", gone, mark), false},
  };
  const struct {
    const char* what;
    bool locks;
    bool claimHolder;  // updateFile of bo.ini, holding its claim; else a save of another file
  } modes[] = {
      {"a save of another file", true, false},
      {"a save of another file where locks are refused", false, false},
      {"the claim holder's save where locks are refused", false, true},
  };
  int n = 0;
  for (const auto& mode : modes) {
    for (const auto& row : rows) {
      // Where locks are refused no lock is seen: the row says nothing there.
      if (row.kind == Kind::Held && !mode.locks) continue;
      SCOPED_TRACE(std::string(mode.what) + ": " + row.what);
      const std::string folder = dir + "/" + std::to_string(++n);
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      const std::string file = folder + "/bo.ini";
      ASSERT_TRUE(llfs::replaceFile(file, "start\n"));
      std::string name = row.name;
      std::unique_ptr<llfstest::LockHolder> holder;
      llfs::Replacement paused;
      const auto madeFor = [&](const std::string& start) {
        DIR* d = ::opendir(folder.c_str());
        std::string found;
        while (auto* e = ::readdir(d))
          if (std::string(e->d_name).rfind(start, 0) == 0) found = e->d_name;
        ::closedir(d);
        return found;
      };
      switch (row.kind) {
        case Kind::Made:
        case Kind::OthersFile:
        case Kind::Held: {
          const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
          ASSERT_GE(fd, 0);
          if (row.kind == Kind::OthersFile) ASSERT_EQ(::fchown(fd, 12345, 12345), 0);
          ::close(fd);
          if (row.kind == Kind::Held) {
            holder = std::make_unique<llfstest::LockHolder>(folder + "/" + name);
            ASSERT_TRUE(holder->holding());
          }
          break;
        }
        case Kind::Link:
          ASSERT_EQ(::symlink("bo.ini", (folder + "/" + name).c_str()), 0);
          break;
        case Kind::Signalled: {
          const pid_t child = ::fork();
          if (child == 0) {
            llfs::Replacement print;
            if (print.begin(folder + "/report.pdf") && print.write("%PDF-1.4\n")) ::raise(SIGTERM);
            ::_exit(0);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
          name = madeFor(".report.pdf.tmp-" + std::to_string(child) + "-" + mark + "-");
          break;
        }
        case Kind::Paused:
          ASSERT_TRUE(paused.begin(file) && paused.write("paused\n"));
          name = madeFor(".bo.ini.tmp-" + std::to_string(::getpid()) + "-" + mark + "-");
          break;
      }
      ASSERT_FALSE(name.empty());
      llfs::setLocksUnsupportedForTesting(!mode.locks);
      if (mode.claimHolder) {
        const llfs::UpdateResult r = llfs::updateFile(file, [](const llfs::CurrentFile& now, std::string& out) {
          out = now.bytes + "A\n";
          return true;
        });
        EXPECT_EQ(r.outcome, llfs::UpdateResult::Written) << r.error;
      } else {
        EXPECT_TRUE(llfs::replaceFile(folder + "/other.ini", "x"));
      }
      llfs::setLocksUnsupportedForTesting(false);
      struct stat st {};
      EXPECT_EQ(::lstat((folder + "/" + name).c_str(), &st) != 0, row.removed);
      if (row.kind == Kind::Paused) {
        // Its save goes through: nothing took its file away.
        EXPECT_TRUE(paused.commit()) << paused.error();
        EXPECT_EQ(read(file), "paused\n");
      }
    }
  }
}

// A new file is put in place only where none exists by the time of the
// rename: of two programs creating one file, only one succeeds.
// A save may be made from a thread_local destructor of a host's thread (a
// library's entry called there), after the thread's other thread_local
// objects went: its temporary file still carries this boot's mark.
TEST(TemporaryMark, IsThisBootsInAThreadLocalDestructorRunLater) {
  const std::string expected = llfs::temporaryMark();
  ASSERT_EQ(expected.size(), llfs::kMarkLength);
  static std::string seen;
  struct Saves {
    ~Saves() { seen = llfs::temporaryMark(); }
  };
  std::thread([] {
    thread_local Saves saves;  // made before the thread's mark, so destroyed after it
    llfs::temporaryMark();
  }).join();
  EXPECT_EQ(seen, expected);
}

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
    const pid_t gone = llfstest::goneProcessId();
    std::string leftover =
        name.substr(0, name.find(".tmp-") + 5) + std::to_string(gone) + "-" + llfs::temporaryMark() + "-abcdef";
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
