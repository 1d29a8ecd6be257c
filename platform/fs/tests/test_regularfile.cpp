// Only regular files are opened: a pipe, a device, a socket or a directory
// is refused at once instead of blocking the caller.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/regularfile.h"
#include "fs/tests/pipewatch.h"

namespace {

// Fills a scratch folder with a plain file, a pipe, a link to each, a folder and a socket, then
// runs three openers over every entry and one missing name. The checks cover whether a name opens,
// the errno openRegular leaves and the flags on the descriptors returned. The socket's descriptor
// stays open until TearDown closes it and deletes the folder. One watch on the pipe spans the
// whole table, so its result is read after the last entry.
class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/llfs-regular-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::FILE* f = std::fopen((dir + "/plain").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("text", f);
    std::fclose(f);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir + "/pipe").c_str(), (dir + "/link-to-pipe").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/link-to-plain").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/socket", dir.c_str());
    // Binding creates the socket's name in the folder; without it the "socket" row would find
    // nothing there and test a missing name instead.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    ::close(sock);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  std::string dir;
  int sock = -1;
};

TEST_F(RegularFile, OnlyRegularFilesAreOpened) {
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {
      {"plain", true},         {"link-to-plain", true}, {"pipe", false},   {"link-to-pipe", false},
      {"folder", false},       {"socket", false},       {"missing", false},
  };
  llfstest::PipeWatch watch(dir + "/pipe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.name[0] == '/' ? c.name : dir + "/" + c.name;
    // A missing name does not open, yet it is not special either: "missing" expects true && false,
    // so false, while "pipe" expects true.
    EXPECT_EQ(llfs::isSpecialFile(path.c_str()), !c.opens && std::string(c.name) != "missing");
    const int fd = llfs::openRegular(path.c_str(), O_RDONLY);
    // Saved at once, because the checks and calls that follow may change errno before it is
    // compared.
    const int err = errno;
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) {
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      char buf[8] = {};
      // SetUp wrote the 4 bytes of "text"; the 8-byte buffer leaves room for a longer file to show
      // as a different count.
      EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
      ::close(fd);
    } else {
      EXPECT_EQ(err, std::string(c.name) == "missing" ? ENOENT : EINVAL);
    }
    // Found by its open alone: the same answer, and its status.
    struct stat byOpen {};
    const int opened = llfs::openRegularByOpen(path.c_str(), O_RDONLY, &byOpen);
    EXPECT_EQ(opened >= 0, c.opens);
    if (opened >= 0) {
      EXPECT_EQ(::fcntl(opened, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
      EXPECT_TRUE(S_ISREG(byOpen.st_mode));
      ::close(opened);
    }
    // None of these modes creates a file, so "missing" must give null for each; "w" would create
    // it.
    for (const char* mode : {"r", "rb", "rb+"}) {
      std::FILE* f = llfs::fopenRegular(path.c_str(), mode);
      EXPECT_EQ(f != nullptr, c.opens) << mode;
      if (f) std::fclose(f);
    }
  }
  EXPECT_FALSE(watch.released()) << "an open waited on the pipe";
  // A device is refused without being opened.
  EXPECT_TRUE(llfs::isSpecialFile("/dev/null"));
  EXPECT_LT(llfs::openRegular("/dev/null", O_RDONLY), 0);
  EXPECT_EQ(llfs::fopenRegular("/dev/null", "w"), nullptr);
  // Creating a new file still works.
  const std::string made = dir + "/made";
  const int fd = llfs::openRegular(made.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  // The flags asked for stay, the status given is the file's own.
  struct stat opened {}, named {};
  const int appending = llfs::openRegular(made.c_str(), O_WRONLY | O_APPEND, 0, &opened);
  ASSERT_GE(appending, 0);
  // Masking with both flags checks two things at once: O_APPEND was kept and O_NONBLOCK is not
  // set.
  EXPECT_EQ(::fcntl(appending, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND);
  ASSERT_EQ(::stat(made.c_str(), &named), 0);
  EXPECT_EQ(opened.st_ino, named.st_ino);
  EXPECT_TRUE(S_ISREG(opened.st_mode));
  ::close(appending);
}

}  // namespace
