// The lock and the change check that shared catalogs and bookshelves are
// read and replaced under.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "fs/sharedfile.h"

namespace {

struct Folder {
  std::string dir;
  Folder() {
    char tmpl[] = "/tmp/llfs-shared-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    return dir + "/" + name;
  }
};

}  // namespace

// A writer renames its new file over the name while another program waits
// for the lock: once granted, the waiter holds the new file, not the old.
TEST(LockedFile, LocksTheFileTheNameNamesOnceGranted) {
  Folder f;
  const std::string path = f.put("shelf.BKS", "old");
  llfs::LockedFile writer;
  ASSERT_EQ(writer.lock(path, llfs::LockKind::Exclusive), 0);
  llfs::LockedFile reader;
  int readerErr = -1;
  std::thread waiting([&] { readerErr = reader.lock(path, llfs::LockKind::Shared); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string fresh = f.put("fresh", "new content");
  ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
  writer.release();
  waiting.join();
  ASSERT_EQ(readerErr, 0);
  char buf[32] = {};
  EXPECT_EQ(::pread(reader.fd(), buf, sizeof buf - 1, 0), 11);
  EXPECT_STREQ(buf, "new content");
  EXPECT_TRUE(llfs::stillNames(path, reader.status()));
  EXPECT_EQ(llfs::LockedFile().lock(f.dir + "/missing", llfs::LockKind::Shared), ENOENT);
}

// Another program holds the lock and keeps it long past the bound: the
// wait ends with EWOULDBLOCK and nothing is held. The holder lets go only
// after the lock call returned, or after two seconds, so a wait without a
// bound ends with the lock instead.
TEST(LockedFile, AWaitEndsAtItsBound) {
  using llfs::LockKind;
  Folder f;
  const std::string path = f.put("shelf.BKS", "old");
  llfs::setLockWaitBoundForTesting(std::chrono::milliseconds(50));
  const struct {
    const char* what;
    int held;
    LockKind asked;
    int want;
  } cases[] = {
      {"exclusive held, shared asked", LOCK_EX, LockKind::Shared, EWOULDBLOCK},
      {"exclusive held, exclusive asked", LOCK_EX, LockKind::Exclusive, EWOULDBLOCK},
      {"shared held, exclusive asked", LOCK_SH, LockKind::Exclusive, EWOULDBLOCK},
      {"shared held, shared asked", LOCK_SH, LockKind::Shared, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, c.held), 0);
    std::promise<void> returned;
    std::thread holder([&, done = returned.get_future()] {
      done.wait_for(std::chrono::seconds(2));
      ::close(other);
    });
    llfs::LockedFile file;
    EXPECT_EQ(file.lock(path, c.asked), c.want);
    EXPECT_EQ(file.fd() >= 0, c.want == 0);
    returned.set_value();
    holder.join();
  }
  llfs::setLockWaitBoundForTesting(std::chrono::milliseconds(0));
}

// An NFS client emulates flock with a whole-file fcntl lock and refuses an
// exclusive one on a descriptor not open for writing (EBADF). An exclusive
// lock is taken on a descriptor open for writing; where writing is refused
// (a running program's file), on a read-only one, which an NFS client
// cannot lock: the file is then held unlocked, as where a file system has
// no locks at all.
TEST(LockedFile, AnExclusiveLockIsTakenOnADescriptorOpenForWriting) {
  using llfs::LockKind;
  Folder f;
  const std::string plain = f.put("catalog.QDX", "<x/>");
  const std::string running = "/proc/self/exe";  // open for writing: ETXTBSY
  enum Seam { Local, Nfs, NoLocks };
  const struct {
    const char* what;
    std::string path;
    Seam seam;
    LockKind kind;
    bool locked;
  } cases[] = {
      {"local, exclusive", plain, Local, LockKind::Exclusive, true},
      {"NFS, exclusive", plain, Nfs, LockKind::Exclusive, true},
      {"NFS, shared", plain, Nfs, LockKind::Shared, true},
      {"writing refused, local, exclusive", running, Local, LockKind::Exclusive, true},
      {"writing refused, NFS, exclusive", running, Nfs, LockKind::Exclusive, false},
      {"no locks, exclusive", plain, NoLocks, LockKind::Exclusive, false},
      {"no locks, shared", plain, NoLocks, LockKind::Shared, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    llfs::setNfsLocksForTesting(c.seam == Nfs);
    llfs::setLocksUnsupportedForTesting(c.seam == NoLocks);
    llfs::LockedFile file;
    const int err = file.lock(c.path, c.kind);
    llfs::setNfsLocksForTesting(false);
    llfs::setLocksUnsupportedForTesting(false);
    ASSERT_EQ(err, 0);
    ASSERT_GE(file.fd(), 0);
    if (c.kind == LockKind::Exclusive && c.path == plain) {
      EXPECT_EQ(::fcntl(file.fd(), F_GETFL) & O_ACCMODE, O_RDWR);
    }
    // Whether the lock is held shows to another open file.
    const int probe = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB) != 0, c.locked);
    ::close(probe);
  }
}

// A file rewritten within one timestamp tick can keep every field of its
// identity: until its times settle, its bytes decide.
TEST(ReadStamp, UnsettledFileIsKnownByItsBytes) {
  Folder f;
  const std::string path = f.put("shelf.BKS", "BKSHELF=ONE\n");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  llfs::ReadStamp taken;
  ASSERT_TRUE(llfs::ReadStamp::take(fd, taken));
  EXPECT_TRUE(taken.matches(fd));
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  llfs::ReadStamp stamp = llfs::ReadStamp::written(st, "BKSHELF=ONE\n");
  EXPECT_TRUE(stamp.matches(fd));
  // The same size, other bytes, as if within the same tick.
  f.put("shelf.BKS", "BKSHELF=TWO\n");
  ASSERT_EQ(::fstat(fd, &st), 0);
  stamp.identity = llfs::FileIdentity::of(st);
  EXPECT_FALSE(stamp.matches(fd));
  EXPECT_TRUE(llfs::ReadStamp::written(st, "BKSHELF=TWO\n").matches(fd));
  // A settled file is known by its identity alone.
  stamp.settled = true;
  EXPECT_TRUE(stamp.matches(fd));
  ::close(fd);
}
