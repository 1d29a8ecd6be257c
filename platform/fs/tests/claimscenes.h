// What the tests of claims share: a claim record of a writer they name, a
// file made old, and a place where their threads stop at chosen steps.
#pragma once
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "fs/claim.h"
#include "fs/tests/lockwaits.h"

namespace llfstest {

// A claim record of the writer given, made 600 seconds ago.
inline std::string claimRecordOf(long pid, const std::string& boot) {
  llfs::ClaimRecord r = llfs::ClaimRecord::mine();
  r.pid = pid;
  r.boot = boot;
  r.since -= 600;
  return r.text();
}

// Left long ago, as far as the file's own time tells.
inline void makeOld(const std::string& path) {
  const timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

// Stops the threads of a test at chosen steps and lets them go on.
class Stops {
 public:
  void arrive(const std::string& mark) {
    std::lock_guard<std::mutex> hold(m_);
    seen_.insert(mark);
    cv_.notify_all();
  }
  // Waits until mark was reached: false only for a writer that never gets
  // there (it has shown the fault), after the held bound of lock waits.
  bool reached(const std::string& mark) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, LockWaits::kHeld, [&] { return seen_.count(mark) > 0; });
  }
  void stopUntil(const std::string& arrived, const std::string& go) {
    arrive(arrived);
    reached(go);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::set<std::string> seen_;
};

}  // namespace llfstest
