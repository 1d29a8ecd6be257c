// Temporary files held by their writer: made exclusively, locked for their
// whole life, and taken for stale (removable) only when no one holds them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fs/ownedtemp.h"
#include "fs/placenew.h"
#include "fs/sharedfile.h"

namespace {

class Temp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/llfs-temp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    llfs::setLocksUnsupportedForTesting(false);
    llfs::setAfterCreateForTesting({});
    llfs::setNoReplaceFlagMissingForTesting(false);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    return dir + "/" + name;
  }
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // True when another open file of path cannot take its lock.
  static bool lockedElsewhere(const std::string& path) {
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return false;
    const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    return held;
  }
  // True when the name names the file open as fd.
  static bool names(const std::string& path, int fd) {
    struct stat a {}, b {};
    return ::lstat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
  }
  std::string dir;
};

// What a fixed temporary name (a catalog's NAME.TWO) finds, and what the
// claim then does.
TEST_F(Temp, AFixedNameIsClaimedUnlessALiveWriterHoldsIt) {
  enum Found { Nothing, Stale, Held, Link, Folder, StaleNoLocks };
  const struct {
    const char* what;
    Found found;
    int want;
  } cases[] = {
      {"free", Nothing, 0},
      {"left by a killed writer", Stale, 0},
      {"held by a live writer", Held, EBUSY},
      {"a link (never ours)", Link, EEXIST},
      {"a folder", Folder, EEXIST},
      {"no locks: whose it is cannot be told", StaleNoLocks, EBUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/CAT.TWO", victim = dir + "/victim";
    std::system(("rm -rf '" + path + "' '" + victim + "'").c_str());
    llfs::OwnedTemp live;
    if (c.found == Stale || c.found == StaleNoLocks) put("CAT.TWO", "old");
    if (c.found == Held) {
      ASSERT_EQ(live.claim(path), 0);
    }
    if (c.found == Held) {
      ASSERT_EQ(::write(live.fd(), "live", 4), 4);
    }
    if (c.found == Link) {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    }
    if (c.found == Folder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    llfs::setLocksUnsupportedForTesting(c.found == StaleNoLocks);
    llfs::OwnedTemp temp;
    EXPECT_EQ(temp.claim(path, 0640), c.want);
    llfs::setLocksUnsupportedForTesting(false);
    if (c.want == 0) {
      ASSERT_GE(temp.fd(), 0);
      EXPECT_EQ(temp.path(), path);
      EXPECT_TRUE(names(path, temp.fd()));
      EXPECT_TRUE(lockedElsewhere(path));
      EXPECT_EQ(content(path), "") << "a new file";
      EXPECT_NE(::fcntl(temp.fd(), F_GETFD) & FD_CLOEXEC, 0);
      EXPECT_EQ(::fcntl(temp.fd(), F_GETFL) & O_ACCMODE, O_RDWR);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u);
    } else {
      EXPECT_EQ(temp.fd(), -1);
      EXPECT_EQ(content(path), c.found == Held ? "live" : c.found == StaleNoLocks ? "old" : "");
      EXPECT_FALSE(exists(victim)) << "nothing made through the link";
      if (c.found == Link) {
        EXPECT_TRUE(exists(path));
      }
    }
  }
}

// A cleanup may remove a file between its creation and its lock: the
// writer sees its name gone and makes the file again, so what it then
// holds is what the name names.
TEST_F(Temp, AFileRemovedBeforeItsLockIsMadeAgain) {
  for (bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "claim" : "create");
    int removals = 0;
    llfs::setAfterCreateForTesting([&](const std::string& made) {
      if (removals++ == 0) {
        EXPECT_EQ(llfs::removeUnheld(made), 0);
      }
    });
    llfs::OwnedTemp temp;
    ASSERT_EQ(fixed ? temp.claim(dir + "/CAT.TWO") : temp.create(dir + "/.shelf.BKS.tmp-1-XXXXXX"), 0);
    llfs::setAfterCreateForTesting({});
    EXPECT_EQ(removals, 2);
    EXPECT_TRUE(names(temp.path(), temp.fd()));
    EXPECT_TRUE(lockedElsewhere(temp.path()));
    // A held file is never removed by a cleanup.
    EXPECT_EQ(llfs::removeUnheld(temp.path()), EBUSY);
    EXPECT_TRUE(exists(temp.path()));
  }
}

// A made name, and the two ends of a temporary file's life.
TEST_F(Temp, AMadeFileIsRemovedOrKept) {
  llfs::OwnedTemp temp;
  ASSERT_EQ(temp.create(dir + "/.a.tmp-7-XXXXXX"), 0);
  const std::string made = temp.path();
  EXPECT_EQ(made.rfind(dir + "/.a.tmp-7-", 0), 0u);
  EXPECT_EQ(made.size(), dir.size() + 16);
  EXPECT_TRUE(lockedElsewhere(made));
  temp.remove();
  EXPECT_FALSE(exists(made));
  EXPECT_EQ(temp.fd(), -1);
  {
    llfs::OwnedTemp kept;
    ASSERT_EQ(kept.claim(dir + "/CAT.ONE"), 0);
    kept.keep();
  }
  EXPECT_TRUE(exists(dir + "/CAT.ONE"));
  EXPECT_FALSE(lockedElsewhere(dir + "/CAT.ONE"));
  {
    llfs::OwnedTemp dropped;
    ASSERT_EQ(dropped.claim(dir + "/CAT.TWO"), 0);
    // Renamed away by its writer: the name now names another file, which
    // stays.
    const std::string other = put("other", "another");
    ASSERT_EQ(::rename(other.c_str(), (dir + "/CAT.TWO").c_str()), 0);
  }
  EXPECT_EQ(content(dir + "/CAT.TWO"), "another");
}

// A new file goes in place only where the name is free, with the flag or
// by the link that stands in for it.
TEST_F(Temp, ARenameThatReplacesNothing) {
  for (bool flagMissing : {false, true}) {
    for (bool taken : {false, true}) {
      SCOPED_TRACE(std::string(flagMissing ? "link" : "flag") + (taken ? ", name taken" : ", name free"));
      const std::string from = put("new", "new"), to = dir + "/shelf.BKS";
      ::unlink(to.c_str());
      if (taken) put("shelf.BKS", "other");
      llfs::setNoReplaceFlagMissingForTesting(flagMissing);
      EXPECT_EQ(llfs::renameNoReplace(from, to), taken ? EEXIST : 0);
      llfs::setNoReplaceFlagMissingForTesting(false);
      EXPECT_EQ(content(to), taken ? "other" : "new");
      EXPECT_EQ(exists(from), taken);
    }
  }
}

}  // namespace
