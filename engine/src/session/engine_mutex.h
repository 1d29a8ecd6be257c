// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>  // std::lock_guard, for its users

namespace vmkwam {

// Recursive, as callbacks re-enter the entries. Taking it free is one
// compare-exchange, giving it back one exchange. A thread that finds it
// held marks the word and sleeps on it (a futex) until an unlock that
// finds the mark wakes one sleeper.
//
// The holder is known by a serial number that the thread draws at its
// first lock and no other thread ever draws, never by an address: no
// thread reads anything of another thread's own.
class EngineMutex {
 public:
  constexpr EngineMutex() = default;
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock() {
    const uint64_t me = threadSerial();
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[unlikely]]
      waitFor(seen);
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const uint64_t me = threadSerial();
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    holder_.store(0, std::memory_order_relaxed);
    if (word_.exchange(kFree, std::memory_order_release) == kWaited) [[unlikely]]
      wake();
  }

 private:
  // kWaited: held, and a thread may sleep on the word.
  enum : uint32_t { kFree, kHeld, kWaited };

  // A woken thread takes the word marked waited, as others may still
  // sleep on it.
  void waitFor(uint32_t seen) {
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kWaited, nullptr, nullptr, 0);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  void wake() { syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
  // Never 0, the holder_ of a free lock. Initial-exec: read off the thread
  // pointer, with no call to find the library's thread block.
  static uint64_t threadSerial() {
    static thread_local constinit uint64_t serial __attribute__((tls_model("initial-exec"))) = 0;
    if (serial == 0) [[unlikely]]
      serial = nextSerial().fetch_add(1, std::memory_order_relaxed);
    return serial;
  }
  static std::atomic<uint64_t>& nextSerial() {
    static constinit std::atomic<uint64_t> next{1};
    return next;
  }
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

  std::atomic<uint32_t> word_{kFree};
  // Written by the holder alone: only the holder finds its own serial
  // there.
  std::atomic<uint64_t> holder_{0};
  uint32_t depth_ = 0;  // the holder's
};

// Constant-initialized: no guard to test at each entry, and usable by
// whatever runs while the process exits.
inline constinit EngineMutex gEngineMutex;

inline EngineMutex& engineMutex() { return gEngineMutex; }

}  // namespace vmkwam
