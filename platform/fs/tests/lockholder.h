// A second process that holds a file's exclusive flock lock until the
// holder goes: a writer at work whose process id means nothing here (one in
// another container or on another machine) but whose lock is seen.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace llfstest {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (::pipe(release_) != 0 || ::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      while (::read(release_[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(release_[0]);
    ::close(ready[1]);
    char ok = 0;
    holding_ = child_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::close(release_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The child holds the lock.
  bool holding() const { return holding_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

}  // namespace llfstest
