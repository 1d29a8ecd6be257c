// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>  // std::lock_guard, for its users

namespace vmkwam {

// Recursive, as callbacks re-enter the entries. While no other thread
// wants it, taking it is one compare-exchange and giving it back one
// exchange: a walk's cheapest steps (a hit topic, the topic number) spent
// most of their time in std::recursive_mutex's lock and unlock. The
// holder is known by an address of its thread's own, so that a re-entry
// only counts. A thread that finds it held sleeps on its word until the
// holder gives it back.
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
    if (word_.exchange(kFree, std::memory_order_release) == kWaited) [[unlikely]]
      word_.notify_one();
  }

 private:
  // kWaited: held, and a thread may sleep on the word, which the unlock
  // then wakes.
  enum : uint32_t { kFree, kHeld, kWaited };

  // A woken thread takes the lock marked waited, as others may still
  // sleep on it.
  void waitFor(uint32_t seen) {
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      word_.wait(kWaited, std::memory_order_relaxed);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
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
