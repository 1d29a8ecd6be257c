#include "fs/ownedtemp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "fs/sharedfile.h"

namespace llfs {

namespace {

// True when path still names the file open as fd, not through a link.
bool namesOpenFile(const std::string& path, int fd) {
  struct stat named {}, held {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && sameFile(named, held);
}

// Another program removing a stale file holds its lock for a moment only;
// a name that keeps being taken away is given up on after this many turns.
constexpr int kTurns = 100;

std::function<void(const std::string&)> afterCreate;

}  // namespace

OwnedTemp::OwnedTemp(OwnedTemp&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OwnedTemp& OwnedTemp::operator=(OwnedTemp&& other) noexcept {
  if (this != &other) {
    remove();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void setAfterCreateForTesting(std::function<void(const std::string& path)> hook) { afterCreate = std::move(hook); }

int OwnedTemp::hold(int fd, std::string&& path) {
  if (afterCreate) afterCreate(path);
  const int err = lockWithinBound(fd, LockKind::Exclusive);
  // Without locks the file is still this writer's own: it made it.
  if (err && !locksUnsupported(err)) {
    ::close(fd);
    return err == EWOULDBLOCK ? EBUSY : err;
  }
  if (!err && !namesOpenFile(path, fd)) {
    ::close(fd);
    return EAGAIN;
  }
  // A move: nothing here can fail once the file is made and held.
  path_ = std::move(path);
  fd_ = fd;
  return 0;
}

int OwnedTemp::make(const std::string& path, mode_t mode) {
  remove();
  for (int turn = 0; turn < kTurns; ++turn) {
    // Copied before the file exists: running out of heap then leaves none.
    std::string name = path;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    const int err = hold(fd, std::move(name));
    if (err != EAGAIN) return err;
  }
  return EBUSY;
}

int OwnedTemp::claim(const std::string& path, mode_t mode) {
  for (int turn = 0; turn < kTurns; ++turn) {
    int err = make(path, mode);
    if (err != EEXIST) return err;
    err = removeUnheld(path);
    if (err != 0 && err != ENOENT && err != EAGAIN) return err;
  }
  return EBUSY;
}

int OwnedTemp::create(const std::string& pathTemplate) {
  remove();
  for (int turn = 0; turn < kTurns; ++turn) {
    std::string path = pathTemplate;
    // mkostemp creates with O_CREAT|O_EXCL: an existing name, a link
    // included, is never opened.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = hold(fd, std::move(path));
    if (err != EAGAIN) return err;
  }
  return EBUSY;
}

int OwnedTemp::remove() {
  if (fd_ < 0) return 0;
  const int err = namesOpenFile(path_, fd_) && ::unlink(path_.c_str()) != 0 && errno != ENOENT ? errno : 0;
  keep();
  return err;
}

void OwnedTemp::keep() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

int removeUnheld(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return errno;
  if (!S_ISREG(named.st_mode)) return EEXIST;
  const int fd = openForExclusiveLock(path.c_str(), O_NOFOLLOW);
  if (fd < 0) return errno == ELOOP || errno == EINVAL ? EEXIST : errno;
  int err = flockFile(fd, LOCK_EX | LOCK_NB);
  if (err == EWOULDBLOCK || locksUnsupported(err))
    err = EBUSY;
  else if (!err && !namesOpenFile(path, fd))
    err = EAGAIN;
  else if (!err && ::unlink(path.c_str()) != 0)
    err = errno;
  ::close(fd);
  return err;
}

}  // namespace llfs
