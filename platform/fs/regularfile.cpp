#include "fs/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace llfs {

bool isSpecialFile(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

namespace {
// The path a lookup of `path` takes: itself, or the test seam's; `seamed`
// holds the seam's answer.
const char* lookedUp(const char* path, std::string& seamed) {
  if (!lookupSeam || !path) [[likely]]
    return path;
  seamed = lookupSeam(path);
  return seamed.c_str();
}
}  // namespace

int statusOf(const char* path, struct stat* st) {
  std::string seamed;
  return ::stat(lookedUp(path, seamed), st);
}

int openRegular(const char* path, int flags, int mode, struct stat* opened) {
  return openRegularAt(AT_FDCWD, path, flags, mode, opened);
}

namespace {
// The open of openRegularAt, after its status check if any.
int openChecked(int dirFd, const char* path, int flags, int mode, struct stat* opened) {
  const int fd = ::openat(dirFd, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Of the flags F_SETFL sets, the file has those asked for and the
  // O_NONBLOCK added: setting the ones asked for clears it.
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
  if (opened) *opened = st;
  return fd;
}
}  // namespace

int openRegularAt(int dirFd, const char* path, int flags, int mode, struct stat* opened) {
  std::string seamed;
  if (dirFd == AT_FDCWD || (path && path[0] == '/')) path = lookedUp(path, seamed);
  struct stat seen {};
  if (path && ::fstatat(dirFd, path, &seen, 0) == 0 && !S_ISREG(seen.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return openChecked(dirFd, path, flags, mode, opened);
}

int openRegularByOpen(const char* path, int flags, struct stat* opened) {
  std::string seamed;
  return openChecked(AT_FDCWD, lookedUp(path, seamed), flags, 0, opened);
}

std::FILE* fopenRegular(const char* path, const char* mode) {
  if (!mode || mode[0] != 'r') {
    if (isSpecialFile(path)) {
      errno = EINVAL;
      return nullptr;
    }
    return std::fopen(path, mode);
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  const int fd = openRegular(path, update ? O_RDWR : O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

}  // namespace llfs
