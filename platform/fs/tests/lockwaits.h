// The lock waits of a test that holds a shared file: a wait ends when the
// test has seen what it wanted while the wait went on (it lets go of the
// file, or ends the wait here), never when a short bound runs out on a
// busy machine.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "fs/sharedfile.h"

namespace llfstest {

// How many descriptors of this process have the file at path open: a wait
// for a file's lock begins once its waiter has opened the file.
inline int descriptorsOf(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return 0;
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    struct stat open {};
    if (::stat(fd.path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) ++n;
  }
  return n;
}

// The seams of another copy of the file helpers: a library that keeps a
// copy of its own (the catalog library) hands its seams for them.
struct WaitSeams {
  void (*bound)(std::chrono::milliseconds) = nullptr;
  void (*ended)(bool) = nullptr;
};

class LockWaits {
 public:
  // A bound that no test's wait reaches while the test goes on: it only
  // stops a wait that a fault left hanging (a window that waits on its own
  // thread), so that the test fails instead of hanging.
  static constexpr std::chrono::milliseconds kHeld{60000};

  // bound: kHeld; another for a test of the bound itself, or one that
  // judges a claim's age by it.
  explicit LockWaits(WaitSeams other = {}, std::chrono::milliseconds bound = kHeld) : other_(other) {
    set(bound, false);
  }
  ~LockWaits() { set(std::chrono::milliseconds(0), false); }
  LockWaits(const LockWaits&) = delete;
  LockWaits& operator=(const LockWaits&) = delete;

  // Every wait under way, and every one that starts, is over at its next
  // look as if its bound had passed.
  void end() { ended(true); }
  // Waits go on again until the test ends them or lets go.
  void resume() { ended(false); }

 private:
  void set(std::chrono::milliseconds bound, bool end) {
    llfs::setLockWaitBoundForTesting(bound);
    if (other_.bound) other_.bound(bound);
    ended(end);
  }
  void ended(bool end) {
    llfs::setLockWaitsEndedForTesting(end);
    if (other_.ended) other_.ended(end);
  }

  WaitSeams other_;
};

}  // namespace llfstest
