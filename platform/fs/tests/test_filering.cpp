// File operations in batches through the kernel's ring: each completion
// carries its operation's data and the result its system call would give,
// and a hard link runs the next operation whatever the one before gave.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fs/filering.h"

namespace {

TEST(FileRing, OpensReadsAndClosesInBatches) {
  char tmpl[] = "/tmp/llfs-ring-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/file";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  std::fclose(f);

  llfs::FileRing ring;
  EXPECT_FALSE(ring.open(0));
  if (!ring.open(8)) GTEST_SKIP() << "no ring from this kernel (" << std::strerror(errno) << ")";
  EXPECT_GE(ring.room(), 8u);
  ring.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 1);
  ring.openAt(AT_FDCWD, (dir + "/missing").c_str(), O_RDONLY | O_CLOEXEC, 2);
  ASSERT_TRUE(ring.submit(2));
  std::map<uint64_t, int> results;
  ring.reap([&](uint64_t data, int result) { results[data] = result; });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[2], -ENOENT);
  const int fd = results[1];
  ASSERT_GE(fd, 0);

  // A read past the end gives nothing and the reads and close after it
  // still run.
  char past[4] = {}, head[2] = {}, tail[3] = {};
  ring.read(fd, past, sizeof past, 100, 3, true);
  ring.read(fd, head, sizeof head, 0, 4, true);
  ring.read(fd, tail, sizeof tail, 7, 5, true);
  ring.close(fd, 6);
  results.clear();
  ASSERT_TRUE(ring.submit(4));
  ring.reap([&](uint64_t data, int result) { results[data] = result; });
  const std::map<uint64_t, int> expected = {{3, 0}, {4, 2}, {5, 3}, {6, 0}};
  EXPECT_EQ(results, expected);
  EXPECT_EQ(std::string(head, 2), "01");
  EXPECT_EQ(std::string(tail, 3), "789");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed by the ring";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
