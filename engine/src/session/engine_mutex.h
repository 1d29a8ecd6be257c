// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>  // std::lock_guard, for its users

namespace vmkwam {

// Recursive, as callbacks re-enter the entries. While no other thread
// wants it, taking it is one compare-exchange and giving it back a plain
// store: a walk's cheapest steps (a hit topic, the topic number) spent
// most of their time in std::recursive_mutex's lock and unlock, and an
// exchange to give it back cost such a step a quarter of its time. The
// holder is known by an address of its thread's own, so that a re-entry
// only counts. A thread that finds it held marks the word and sleeps on
// it (a futex) until the holder, finding the mark, wakes it.
class EngineMutex {
 public:
  constexpr EngineMutex() = default;
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock() {
    const void* self = threadMark();
    if (holder_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[unlikely]]
      waitFor(seen);
    holder_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const void* self = threadMark();
    if (holder_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    holder_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    holder_.store(nullptr, std::memory_order_relaxed);
    // A thread that marks the word between this look and the store below
    // is not woken: it sleeps out its wait's time (waitFor), then takes
    // the lock.
    const bool marked = word_.load(std::memory_order_relaxed) == kWaited;
    word_.store(kFree, std::memory_order_release);
    if (marked) [[unlikely]]
      syscall(SYS_futex, wordAddress(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  // kWaited: held, and a thread may sleep on the word, which the unlock
  // then wakes.
  enum : uint32_t { kFree, kHeld, kWaited };

  // A woken thread takes the lock marked waited, as others may still
  // sleep on it. Each sleep ends by a time out too, doubled up to a few
  // milliseconds, for a mark the holder did not see.
  void waitFor(uint32_t seen) {
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    long pause = kFirstPause;
    while (seen != kFree) {
      const timespec most{0, pause};
      syscall(SYS_futex, wordAddress(), FUTEX_WAIT_PRIVATE, kWaited, &most, nullptr, 0);
      pause = std::min(pause * 2, kLongestPause);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  static constexpr long kFirstPause = 50'000, kLongestPause = 4'000'000;  // ns
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  uint32_t* wordAddress() { return reinterpret_cast<uint32_t*>(&word_); }
  // An address no other living thread has. Initial-exec: read off the
  // thread pointer, with no call to find the library's thread block.
  static const void* threadMark() {
    static thread_local char mark __attribute__((tls_model("initial-exec")));
    return &mark;
  }

  std::atomic<uint32_t> word_{kFree};
  // Read by every thread that takes the lock, written by its holder: only
  // the holder can find its own mark there.
  std::atomic<const void*> holder_{nullptr};
  uint32_t depth_ = 0;  // the holder's
};

// Constant-initialized: no guard to test at each entry, and usable by
// whatever runs while the process exits.
inline constinit EngineMutex gEngineMutex;

inline EngineMutex& engineMutex() { return gEngineMutex; }

}  // namespace vmkwam
