#include "session/process_state.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace vmkwam {

namespace {
// The process whose state is kept; 0 before any is.
std::atomic<pid_t> gOwner{0};
}  // namespace

void leaveToParent(const void* state) {
  static auto* left = new std::vector<const void*>;
  left->push_back(state);
}

void ownProcessState() {
  // A system call, made only where kept state is reached (an open, a
  // close, a file's second look), never in a walk's step.
  const pid_t me = ::getpid();
  if (gOwner.load(std::memory_order_acquire) == me) [[likely]]
    return;
  // Taken only at a process's first use: no thread of the parent holds it
  // at a fork once the parent used the engine.
  static std::mutex starting;
  std::lock_guard<std::mutex> lock(starting);
  const pid_t before = gOwner.load(std::memory_order_relaxed);
  if (before == me) return;
  if (before != 0) {
    startWatchesInChild();
    startKeptStampsInChild();
    startKeptFormsInChild();
    startDirectoriesInChild();
    startKeptFilesInChild();
  }
  gOwner.store(me, std::memory_order_release);
}

}  // namespace vmkwam
