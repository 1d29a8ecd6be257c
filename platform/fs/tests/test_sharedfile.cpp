// The lock and the change check that shared catalogs and bookshelves are
// read and replaced under.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
