// The ids of processes that have ended and of one that lives, for tests of
// files named after their process.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace llfstest {

// A child that exits at once and is reaped: its id names no process (until
// the system hands it out again, which takes a full turn of the ids). -1 if
// no child could be made.
inline pid_t goneProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0 || ::waitpid(child, nullptr, 0) != child) return -1;
  return child;
}

// A child that lives until this object goes (it waits for a pipe to close).
class LiveProcess {
 public:
  LiveProcess() {
    if (::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      char c;
      while (::read(release_[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(release_[0]);
  }
  ~LiveProcess() {
    ::close(release_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace llfstest
