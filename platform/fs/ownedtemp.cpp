#include "fs/ownedtemp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "fs/placenew.h"
#include "fs/sharedfile.h"

namespace llfs {

namespace {

// True when name (in the folder dirFd) still names the file open as fd,
// not through a link.
bool namesOpenFile(int dirFd, const std::string& name, int fd) {
  struct stat named {}, held {};
  return ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
         sameFile(named, held);
}

// Six letters or digits for a name that must not exist yet, as mkostemp
// makes them: unpredictable enough that no other program guesses them.
void fillTemplate(std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local uint64_t state = 0;
  if (state == 0) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    state = (uint64_t(now.tv_nsec) << 20) ^ uint64_t(now.tv_sec) ^ (uint64_t(::getpid()) << 40) ^
            uint64_t(reinterpret_cast<uintptr_t>(&state));
    if (state == 0) state = 1;
  }
  for (size_t i = name.size() - 6; i < name.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name[i] = kLetters[state % 62];
  }
}

// Another program removing a stale file holds its lock for a moment only;
// a name that keeps being taken away is given up on after this many turns.
constexpr int kTurns = 100;

std::function<void(const std::string&)> afterCreate;

}  // namespace

OwnedTemp::OwnedTemp(OwnedTemp&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_(std::exchange(other.dir_, -1)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)) {}

OwnedTemp& OwnedTemp::operator=(OwnedTemp&& other) noexcept {
  if (this != &other) {
    remove();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
  }
  return *this;
}

int OwnedTemp::dirFd() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }

void setAfterCreateForTesting(std::function<void(const std::string& path)> hook) { afterCreate = std::move(hook); }

int OwnedTemp::hold(int fd, std::string&& path, std::string&& name) {
  if (afterCreate) afterCreate(path);
  const int err = lockWithinBound(fd, LockKind::Exclusive);
  // Without locks the file is still this writer's own: it made it.
  if (err && !locksUnsupported(err)) {
    ::close(fd);
    return err == EWOULDBLOCK ? EBUSY : err;
  }
  if (!err && !namesOpenFile(dirFd(), name, fd)) {
    ::close(fd);
    return EAGAIN;
  }
  // A move: nothing here can fail once the file is made and held.
  path_ = std::move(path);
  name_ = std::move(name);
  fd_ = fd;
  return 0;
}

int OwnedTemp::make(const std::string& path, mode_t mode) {
  remove();
  for (int turn = 0; turn < kTurns; ++turn) {
    // Copied before the file exists: running out of heap then leaves none.
    std::string name = path;
    std::string same = path;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    const int err = hold(fd, std::move(name), std::move(same));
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
    std::string name = path;
    const int err = hold(fd, std::move(path), std::move(name));
    if (err != EAGAIN) return err;
  }
  return EBUSY;
}

int OwnedTemp::createIn(int dirFd, const std::string& folderPath, const std::string& nameTemplate) {
  remove();
  if (nameTemplate.size() < 6 || nameTemplate.compare(nameTemplate.size() - 6, 6, "XXXXXX") != 0) return EINVAL;
  dir_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dir_ < 0) return errno;
  constexpr int kNames = 1000;  // names taken already, as mkostemp tries
  for (int turn = 0; turn < kNames * kTurns; ++turn) {
    std::string name = nameTemplate;
    fillTemplate(name);
    std::string path = folderPath + "/" + name;
    const int fd = ::openat(dir_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    const int err = fd < 0 ? errno : hold(fd, std::move(path), std::move(name));
    if (err == EAGAIN) continue;
    if (err) {
      ::close(dir_);
      dir_ = -1;
    }
    return err;
  }
  ::close(dir_);
  dir_ = -1;
  return EEXIST;
}

int OwnedTemp::adopt(int fd, const std::string& path) {
  remove();
  std::string name = path;
  std::string same = path;
  return hold(fd, std::move(name), std::move(same));
}

int OwnedTemp::placeAs(const std::string& path) {
  if (fd_ < 0 || dir_ >= 0) return EBADF;
  std::string name = path;
  if (const int err = renameNoReplace(name_, name)) return err;
  path_ = name;
  name_ = std::move(name);
  return 0;
}

int OwnedTemp::remove() {
  if (fd_ < 0) return 0;
  const int err =
      namesOpenFile(dirFd(), name_, fd_) && ::unlinkat(dirFd(), name_.c_str(), 0) != 0 && errno != ENOENT ? errno : 0;
  keep();
  return err;
}

void OwnedTemp::keep() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
  path_.clear();
  name_.clear();
}

int removeUnheld(const std::string& path) { return removeUnheldAt(AT_FDCWD, path); }

int removeUnheldAt(int dirFd, const std::string& name, bool evenWithoutLocks) {
  struct stat named {};
  if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISREG(named.st_mode)) return EEXIST;
  const int fd = openForExclusiveLockAt(dirFd, name.c_str(), O_NOFOLLOW);
  if (fd < 0) return errno == ELOOP || errno == EINVAL ? EEXIST : errno;
  int err = flockFile(fd, LOCK_EX | LOCK_NB);
  if (locksUnsupported(err) && evenWithoutLocks) err = 0;
  if (err == EWOULDBLOCK || locksUnsupported(err))
    err = EBUSY;
  else if (!err && !namesOpenFile(dirFd, name, fd))
    err = EAGAIN;
  else if (!err && ::unlinkat(dirFd, name.c_str(), 0) != 0)
    err = errno;
  ::close(fd);
  return err;
}

}  // namespace llfs
