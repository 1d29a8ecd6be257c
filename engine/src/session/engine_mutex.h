// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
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
//
// Biased: even the one compare-exchange was a fifth of a walk over 20,000
// hits, so a mutex made with a barrier call (gEngineMutex) lends itself to
// the thread that keeps taking it. That thread has taken the word 256
// times in a row, no other thread between, when it stores its own slot as
// the bias. From then on it takes the lock with no read-modify-write: it
// marks its slot inside (a plain store), lets the compiler reorder nothing
// past that, and looks at the bias: still its own, it holds the lock;
// otherwise it clears the mark and takes the word. It gives the lock back
// by clearing the mark (a release store). Any other thread takes the word
// first, then revokes the bias: it stores no bias, has the kernel pass
// every running thread of the process through a full barrier (membarrier,
// private expedited), and waits (a futex on the slot, the same timed
// pauses) until the biased thread's mark is clear. The barrier stands for
// the fence the biased thread leaves out between its mark and its look: a
// look made before the barrier had its mark seen by the revoker, one made
// after it sees no bias. A biased thread that gives the lock back and finds
// its bias gone wakes the revoker.
// A try that finds the biased thread inside gives the word back with the
// bias in place. A thread is biased on one mutex at most (to move its bias
// it drops the old one under that mutex's word, if free and not held by
// the bias), and a biased mutex must live as long as the process: a biased
// thread's exit takes the word and drops its bias (its slot dies with it),
// and a fork child drops every bias (its only thread's hold by the bias,
// if any, moves to the word) and never biases again, its registration for
// the barrier being its parent's. Where the kernel refuses the barrier
// (too old, a seccomp filter), the mutex is never biased.
class EngineMutex {
 public:
  // The membarrier system call, or a stand-in for it.
  using BarrierCall = long (*)(int command);
  static long systemBarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

  constexpr EngineMutex() = default;
  // A mutex that may be biased; of static storage only (see above).
  constexpr explicit EngineMutex(BarrierCall barrier) : barrier_(barrier) {}
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock() {
    Slot& me = slot();
    if (holder_.load(std::memory_order_relaxed) == &me) {
      ++depth_;
      return;
    }
    if (bias_.load(std::memory_order_relaxed) == &me && enterBiased(me)) return;
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[unlikely]]
      waitFor(seen);
    tookWord(me, true);
  }
  bool try_lock() {
    Slot& me = slot();
    if (holder_.load(std::memory_order_relaxed) == &me) {
      ++depth_;
      return true;
    }
    if (bias_.load(std::memory_order_relaxed) == &me && enterBiased(me)) return true;
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    if (!tookWord(me, false)) {
      giveWord();
      return false;
    }
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    holder_.store(nullptr, std::memory_order_relaxed);
    if (biased_) [[likely]] {
      biased_ = false;
      leaveBiased(slot());
      return;
    }
    giveWord();
  }

  // Whether the calling thread would take the lock by its bias (tests).
  bool biasedToThisThread() const { return bias_.load(std::memory_order_relaxed) == &slot(); }
  // Whether any thread holds its bias (tests).
  bool biased() const { return bias_.load(std::memory_order_relaxed) != nullptr; }

 private:
  // A thread's own: its address marks the thread as a holder, and `inside`
  // is its mark while it holds a mutex by its bias.
  struct Slot {
    std::atomic<uint32_t> inside{0};
    EngineMutex* biasedOn = nullptr;  // the one mutex biased to it, if any
  };
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  // Initial-exec: read off the thread pointer, with no call to find the
  // library's thread block.
  static Slot& slot() {
    static thread_local constinit Slot s __attribute__((tls_model("initial-exec")));
    return s;
  }

  // kWaited: held, and a thread may sleep on the word, which the unlock
  // then wakes.
  enum : uint32_t { kFree, kHeld, kWaited };
  static constexpr int kRunToBias = 256;

  bool enterBiased(Slot& me) {
    me.inside.store(1, std::memory_order_relaxed);
    // The revoker's barrier orders the mark before the look on the CPU;
    // these keep the compiler from moving it, or the work under the lock
    // above the look.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (bias_.load(std::memory_order_relaxed) == &me) [[likely]] {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      holder_.store(&me, std::memory_order_relaxed);
      depth_ = 1;
      biased_ = true;
      return true;
    }
    leaveBiased(me);
    return false;
  }
  void leaveBiased(Slot& me) {
    me.inside.store(0, std::memory_order_release);
    if (bias_.load(std::memory_order_relaxed) != &me) [[unlikely]]
      wakeOne(insideAddress(me));
  }

  // With the word taken: revokes another thread's bias (gives up instead
  // of waiting if `wait` is false), counts the run, and may bias the lock
  // to this thread.
  bool tookWord(Slot& me, bool wait) {
    Slot* biased = bias_.load(std::memory_order_relaxed);
    if (biased != nullptr && biased != &me && !revoke(*biased, wait)) [[unlikely]] {
      // Held by the bias still: the bias stays, for the next taker to
      // revoke and wait on.
      bias_.store(biased, std::memory_order_relaxed);
      return false;
    }
    holder_.store(&me, std::memory_order_relaxed);
    depth_ = 1;
    if (barrier_ != nullptr) {
      if (lastTaker_ != &me) {
        lastTaker_ = &me;
        run_ = 0;
      }
      if (++run_ >= kRunToBias && biased != &me) [[unlikely]] {
        run_ = 0;
        bias(me);
      }
    }
    return true;
  }

  bool revoke(Slot& biased, bool wait) {
    bias_.store(nullptr, std::memory_order_relaxed);
    // Registered, the call cannot be refused; the global barrier needs no
    // registration (slower, as it waits for every CPU).
    if (barrier_(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 && barrier_(MEMBARRIER_CMD_GLOBAL) != 0) std::abort();
    long pause = kFirstPause;
    while (biased.inside.load(std::memory_order_acquire) != 0) {
      if (!wait) return false;
      sleepOn(insideAddress(biased), 1, pause);
    }
    return true;
  }

  void bias(Slot& me) {
    if (!barrierRegistered()) return;
    if (me.biasedOn != nullptr && me.biasedOn != this && !me.biasedOn->dropBias(me, false)) return;
    // Made, and its end registered, when a thread is first biased.
    [[maybe_unused]] static thread_local ExitGuard guard;
    me.biasedOn = this;
    bias_.store(&me, std::memory_order_relaxed);
  }

  // Asks for the barrier once (under the word).
  bool barrierRegistered() {
    if (barrierState_ == kUntried) {
      const long commands = barrier_(MEMBARRIER_CMD_QUERY);
      const bool ok = commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                      barrier_(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && watchForks();
      barrierState_ = ok ? kRegistered : kRefused;
    }
    return barrierState_ == kRegistered;
  }
  bool watchForks() {
    static const bool watched = pthread_atfork(nullptr, nullptr, &dropBiasesInChild) == 0;
    if (!watched) return false;
    EngineMutex* next = biasable_.load(std::memory_order_relaxed);
    do nextBiasable_ = next;
    while (!biasable_.compare_exchange_weak(next, this, std::memory_order_release, std::memory_order_relaxed));
    return true;
  }

  // In a fork child, whose one thread runs this: no other thread is left
  // to take the lock by its bias.
  static void dropBiasesInChild() {
    Slot& me = slot();
    for (EngineMutex* m = biasable_.load(std::memory_order_acquire); m; m = m->nextBiasable_) {
      m->barrierState_ = kRefused;
      if (me.biasedOn == m) me.biasedOn = nullptr;
      Slot* biased = m->bias_.load(std::memory_order_relaxed);
      if (biased == nullptr) continue;
      m->bias_.store(nullptr, std::memory_order_relaxed);
      if (biased->inside.load(std::memory_order_relaxed) == 0) continue;
      // Held by its bias at the fork: by this thread, whose unlock now
      // gives back the word, or by a thread the child has not, for good
      // (as the word held by one).
      m->word_.store(kHeld, std::memory_order_relaxed);
      if (biased == &me) {
        m->biased_ = false;
        me.inside.store(0, std::memory_order_relaxed);
      }
    }
  }

  // A biased thread's slot dies with it: its exit drops its bias, under
  // the word, so that no revoker looks at the slot after. The first
  // thread's slot outlives the process's exit handlers; it keeps its bias.
  struct ExitGuard {
    ~ExitGuard() {
      Slot& me = slot();
      if (me.biasedOn != nullptr && getpid() != gettid()) me.biasedOn->dropBias(me, true);
    }
  };

  // Drops this thread's bias under the word, which it takes or (if `wait`
  // is false) only tries: a thread that moves its bias to another mutex
  // holds that one's word, and waits for none other.
  bool dropBias(Slot& me, bool wait) {
    if (me.inside.load(std::memory_order_relaxed) != 0) return false;  // holds it by the bias
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      if (!wait) return false;
      waitFor(seen);
    }
    if (bias_.load(std::memory_order_relaxed) == &me) bias_.store(nullptr, std::memory_order_relaxed);
    giveWord();
    me.biasedOn = nullptr;
    return true;
  }

  void giveWord() {
    // A thread that marks the word between this look and the store below
    // is not woken: it sleeps out its wait's time (waitFor), then takes
    // the lock.
    const bool marked = word_.load(std::memory_order_relaxed) == kWaited;
    word_.store(kFree, std::memory_order_release);
    if (marked) [[unlikely]]
      wakeOne(wordAddress());
  }

  // A woken thread takes the lock marked waited, as others may still
  // sleep on it. Each sleep ends by a time out too, doubled up to a few
  // milliseconds, for a mark the holder did not see.
  void waitFor(uint32_t seen) {
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    long pause = kFirstPause;
    while (seen != kFree) {
      sleepOn(wordAddress(), kWaited, pause);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  static constexpr long kFirstPause = 50'000, kLongestPause = 4'000'000;  // ns
  // Sleeps while `word` holds `value`, `pause` at most, and doubles the
  // next pause up to the longest.
  static void sleepOn(uint32_t* word, uint32_t value, long& pause) {
    const timespec most{0, pause};
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, &most, nullptr, 0);
    pause = std::min(pause * 2, kLongestPause);
  }
  static void wakeOne(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
  uint32_t* wordAddress() { return reinterpret_cast<uint32_t*>(&word_); }
  static uint32_t* insideAddress(Slot& s) { return reinterpret_cast<uint32_t*>(&s.inside); }

  std::atomic<uint32_t> word_{kFree};
  // Read by every thread that takes the lock, written by its holder: only
  // the holder can find its own slot there.
  std::atomic<const Slot*> holder_{nullptr};
  // The biased thread's slot: set by a holder of the word, cleared by one
  // (or by a fork child).
  std::atomic<Slot*> bias_{nullptr};
  uint32_t depth_ = 0;    // the holder's
  bool biased_ = false;   // the holder's: held by its bias
  // Under the word: the last thread to take it and how many times in a row.
  const Slot* lastTaker_ = nullptr;
  int run_ = 0;
  enum : uint8_t { kUntried, kRegistered, kRefused };
  uint8_t barrierState_ = kUntried;  // under the word
  BarrierCall barrier_ = nullptr;    // none: never biased
  EngineMutex* nextBiasable_ = nullptr;
  static inline std::atomic<EngineMutex*> biasable_{nullptr};  // those registered, for a fork child
};

// Constant-initialized: no guard to test at each entry, and usable by
// whatever runs while the process exits.
inline constinit EngineMutex gEngineMutex{&EngineMutex::systemBarrier};

inline EngineMutex& engineMutex() { return gEngineMutex; }

}  // namespace vmkwam
