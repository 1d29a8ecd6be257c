#include "session/process_state.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vmkwam {

namespace {
// The forks through the C library that made this process, counted by the
// child handler; from 1, so that no state kept matches it before its first
// use.
constinit std::atomic<uint64_t> gForks{1};
// gForks as it stood when the kept state was last found this process's
// (0: none kept yet): the state is this process's while the two agree.
constinit std::atomic<uint64_t> gStateForks{0};
// The process whose state is kept; 0 before any is.
constinit std::atomic<pid_t> gOwner{0};

void forked() { gForks.fetch_add(1, std::memory_order_relaxed); }

void ownProcessStateAs(pid_t me) {
  // Taken only at a process's first use: no thread of the parent holds it
  // at a fork once the parent used the engine.
  static std::mutex starting;
  std::lock_guard<std::mutex> lock(starting);
  // Registered once, in the process that first uses the engine; its
  // children inherit it. A process forked before that keeps no state yet.
  // (Refused only for want of memory: children are then known at their
  // first session opened.)
  static const int watched = pthread_atfork(nullptr, nullptr, forked);
  (void)watched;
  const uint64_t forks = gForks.load(std::memory_order_relaxed);
  const pid_t before = gOwner.load(std::memory_order_relaxed);
  const bool mine = before == me && gStateForks.load(std::memory_order_relaxed) == forks;
  if (before != 0 && !mine) {
    startWatchesInChild();
    startKeptStampsInChild();
    startKeptFormsInChild();
    startDirectoriesInChild();
    startKeptFilesInChild();
  }
  gOwner.store(me, std::memory_order_relaxed);
  gStateForks.store(forks, std::memory_order_release);
}
}  // namespace

void leaveToParent(const void* state) {
  static auto* left = new std::vector<const void*>;
  left->push_back(state);
}

void ownProcessState() {
  // No system call: the counter moves in every child the C library's fork
  // makes, before anything of the child runs.
  if (gStateForks.load(std::memory_order_acquire) == gForks.load(std::memory_order_relaxed)) [[likely]]
    return;
  ownProcessStateAs(::getpid());
}

void ownProcessStateAtSessionOpen() {
  const pid_t me = ::getpid();
  if (gStateForks.load(std::memory_order_acquire) == gForks.load(std::memory_order_relaxed) &&
      gOwner.load(std::memory_order_relaxed) == me) [[likely]]
    return;
  ownProcessStateAs(me);
}

}  // namespace vmkwam
