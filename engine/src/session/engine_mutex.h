// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>  // std::lock_guard, for its users

namespace vmkwam {

// Recursive, as callbacks re-enter the entries. While no other thread
// wants it, taking it is one compare-exchange and giving it back one
// exchange. The holder is known by an address of its thread's own, so that
// a re-entry only counts. A thread that finds it held marks the word and
// sleeps on it (a futex, with no time limit) until the holder's unlock,
// finding the mark, wakes one sleeper.
//
// Biased: even the one compare-exchange was a fifth of a walk over 20,000
// hits, so a mutex made with a barrier call (gEngineMutex) lends itself to
// one thread at a time, which then takes it with no read-modify-write: it
// marks its slot inside (a plain store), lets the compiler reorder nothing
// past that, and looks at the bias a second time: still its own, it holds
// the lock; otherwise it clears the mark and takes the word. It gives the
// lock back by clearing the mark (a release store). A thread is lent the
// lock when it has taken the word 256 times in a row, no other between,
// and when it took the word after waiting for it or after a revocation:
// threads that contend then take turns in slices, each run without
// atomics, instead of handing the word over at every entry (a wake and a
// cache miss each time), so that more threads never do less work. A slice
// is a millisecond, and twice the last one after a turn that another
// thread waited out to its end, up to 32 ms: a hand-over costs its wakes
// and the new holder's caches filled on another CPU (a tenth of a
// millisecond and more, which turns of a millisecond lost at every one).
// A thread that comes after the slice ended starts the next turn from one
// slice again, so that threads that call now and then take turns of a
// millisecond; one that finds the biased thread away (outside, if perhaps
// only between two entries) keeps the length. A waiter waits at most the
// slices of the threads ahead of it (32 ms each) and the entry running.
//
// Any other thread takes the word first, then revokes the bias: it sleeps
// out the biased thread's slice, tags the bias as revoked, and has the
// kernel pass every running thread of the process through a full barrier
// (membarrier), which stands for the fence the biased thread leaves out
// between its mark and its second look: a look made before the barrier had
// its mark seen, one made after it sees the tag. Found outside, the biased
// thread loses the bias there; found inside, it sees the tag at its unlock
// and acknowledges it (clears the bias, wakes the revoker), as it does at
// any lock that finds its bias tagged. Where the kernel refuses the
// barrier, at any time, the mutex is never biased again, and the revoker
// serialises the running threads another way, which needs nothing of the
// biased thread (which may well be waiting for the revoker outside): on
// x86-64 it makes a page of the mutex's own read-only, for which the
// kernel interrupts every CPU running a thread of the process and waits
// for each. Only where that is refused too (or elsewhere) does it wait for
// the acknowledgment alone, which the biased thread gives at its next lock
// or unlock or at its exit. A try never waits: it fails when
// the biased thread is inside or cannot be shown outside, leaving it the
// bias.
//
// A biased mutex must live as long as the process. A revoker reads the
// biased thread's slot only while the bias names it, and a thread's exit
// waits for such a read to end: its exit drops its bias, and one that exits
// holding the lock leaves it held by no thread (as a plain mutex whose
// holder is gone), so that no later thread given its slot's address is
// taken for it. A fork child starts with no bias and registers for the
// barrier anew (a hold of its one thread by the bias moves to the word; a
// hold by a thread the child has not stays, for good).
class EngineMutex {
 public:
  // The membarrier system call, or a stand-in for it.
  using BarrierCall = long (*)(int command);
  static long systemBarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }
  // mprotect, or a stand-in for it.
  using ProtectCall = int (*)(void* page, size_t size, int prot);
  static int systemProtect(void* page, size_t size, int prot) { return mprotect(page, size, prot); }
  // Whether taking write access to a page away serialises the CPUs that
  // run the process's threads (by the interrupts of the kernel's TLB
  // shootdown), so that it may stand for a refused barrier: on x86-64,
  // unless the CPU can drop other CPUs' TLB entries by a broadcast
  // instruction (INVLPGB), which lets the kernel spare them the interrupt.
  static bool protectSerialises() {
#if defined(__x86_64__)
    static const bool serialises = [] {
      unsigned a = 0, b = 0, c = 0, d = 0;
      return !(__get_cpuid(0x80000008, &a, &b, &c, &d) && (b & (1u << 3)));
    }();
    return serialises;
#else
    return false;
#endif
  }
  // The clock the turns go by (CLOCK_MONOTONIC, in nanoseconds) and a
  // sleep until a time of it, or stand-ins for them (a test's clock that
  // moves only when the test moves it).
  using ClockCall = int64_t (*)();
  using SleepCall = void (*)(int64_t until);
  static int64_t systemClock() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  static void systemSleep(int64_t until) {
    const timespec end{time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr);
  }
  // How long a thread keeps a bias that another thread wants: a slice
  // at first, twice the last one after each turn another thread had to
  // wait out to its end, up to kMaxSlices slices.
  static constexpr int64_t kSlice = 1'000'000;  // ns
  static constexpr int64_t kMaxSlices = 32;

  constexpr EngineMutex() = default;
  // A mutex that may be biased; of static storage only (see above).
  constexpr explicit EngineMutex(BarrierCall barrier, int64_t slice = kSlice, ProtectCall protect = &systemProtect,
                                 ClockCall clock = &systemClock, SleepCall sleepUntil = &systemSleep)
      : barrier_(barrier), slice_(slice), protect_(protect), clock_(clock), sleepUntil_(sleepUntil) {}
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock() {
    Slot& me = slot();
    if (holder_.load(std::memory_order_relaxed) == &me) {
      ++depth_;
      return;
    }
    if (lookAtBias(me)) return;
    tookWord(me, takeWord(), true);
  }
  bool try_lock() {
    Slot& me = slot();
    if (holder_.load(std::memory_order_relaxed) == &me) {
      ++depth_;
      return true;
    }
    if (lookAtBias(me)) return true;
    uint32_t seen = kFree;
    if (!word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    if (!tookWord(me, false, false)) {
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
      Slot& me = slot();
      me.inside.store(0, std::memory_order_release);
      if (bias_.load(std::memory_order_relaxed) != mine(me)) [[unlikely]]
        acknowledge(me);
      return;
    }
    giveWord();
  }

  // Whether the calling thread would take the lock by its bias (tests).
  bool biasedToThisThread() const { return bias_.load(std::memory_order_relaxed) == mine(slot()); }
  // Whether any thread holds its bias (tests).
  bool biased() const { return bias_.load(std::memory_order_relaxed) != 0; }
  // The biased thread's slice, in ns (tests; read under the lock).
  int64_t turn() const { return turn_; }

 private:
  // A thread's own: its address marks the thread as a holder or as the
  // biased thread, and `inside` is its mark while it holds a mutex by its
  // bias, which a revoker reads while the thread cannot end (see
  // threadEnds).
  struct Slot {
    std::atomic<uint32_t> inside{0};  // its mark while it holds a mutex by its bias
    EngineMutex* biasedOn = nullptr;  // the one mutex biased to it, if any
  };
  // Initial-exec: read off the thread pointer, with no call to find the
  // library's thread block.
  static Slot& slot() {
    static thread_local constinit Slot s __attribute__((tls_model("initial-exec")));
    return s;
  }
  // Stands for a thread that exited, or that a fork child has not, while
  // holding the lock: no living thread's slot.
  static Slot& gone() {
    static constinit Slot s{1};  // inside for good
    return s;
  }
  static Slot& slotAt(uintptr_t bias) { return *reinterpret_cast<Slot*>(bias & ~kRevoked); }

  // kWaited: held, and a thread may sleep on the word, which the unlock
  // then wakes.
  enum : uint32_t { kFree, kHeld, kWaited };
  static constexpr int kRunToBias = 256;
  // How a biased thread's turn ended for the thread that wanted the lock.
  enum class Turn : uint8_t { kEnded, kAway, kWaitedOut };
  // Set in the bias by a revoker (slots are aligned to more than 1).
  static constexpr uintptr_t kRevoked = 1;
  static uintptr_t mine(const Slot& s) { return reinterpret_cast<uintptr_t>(&s); }

  // The first look at the bias: the lock taken by it, or a revocation seen
  // and acknowledged.
  bool lookAtBias(Slot& me) {
    const uintptr_t b = bias_.load(std::memory_order_relaxed);
    if (b == mine(me)) [[likely]]
      return enterBiased(me);
    if (b == (mine(me) | kRevoked)) acknowledge(me);
    return false;
  }
  bool enterBiased(Slot& me) {
    me.inside.store(1, std::memory_order_relaxed);
    // The revoker's barrier orders the mark before the second look on the
    // CPU; these keep the compiler from moving it, or the work under the
    // lock above the look.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (bias_.load(std::memory_order_relaxed) == mine(me)) [[likely]] {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      holder_.store(&me, std::memory_order_relaxed);
      depth_ = 1;
      biased_ = true;
      return true;
    }
    me.inside.store(0, std::memory_order_release);
    acknowledge(me);
    return false;
  }
  // Outside the lock, the biased thread gives up a bias a revoker tagged,
  // and wakes the revoker.
  void acknowledge(Slot& me) {
    uintptr_t tagged = mine(me) | kRevoked;
    if (!bias_.compare_exchange_strong(tagged, 0, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
    me.biasedOn = nullptr;
    handoff_.store(0, std::memory_order_release);
    wake(&handoff_);
  }

  // With the word taken (after waiting for it, if `waited`): revokes
  // another thread's bias (gives up instead of waiting if `wait` is
  // false), counts the run, and may bias the lock to this thread.
  bool tookWord(Slot& me, bool waited, bool wait) {
    // Acquire: a bias its thread dropped (at its exit, say) was dropped
    // after that thread's last hold by it.
    const uintptr_t b = bias_.load(std::memory_order_acquire);
    bool revoked = false;
    Turn last = Turn::kEnded;
    if (b != 0 && (b & ~kRevoked) != mine(me)) [[unlikely]] {
      if (!revoke(b & ~kRevoked, wait, last)) return false;
      revoked = true;
    }
    holder_.store(&me, std::memory_order_relaxed);
    depth_ = 1;
    if (barrier_ != nullptr) {
      if (lastTaker_ != &me) {
        lastTaker_ = &me;
        run_ = 0;
      }
      if ((++run_ >= kRunToBias || revoked || waited) && bias_.load(std::memory_order_relaxed) == 0) {
        run_ = 0;
        bias(me, last);
      }
    }
    return true;
  }

  // `last`: how the biased thread's turn ended.
  bool revoke(uintptr_t biased, bool wait, Turn& last) {
    if (wait) last = sleepOutSlice(biased);
    handoff_.store(1, std::memory_order_relaxed);
    uintptr_t seen = biased;
    while (!bias_.compare_exchange_strong(seen, biased | kRevoked, std::memory_order_seq_cst)) {
      if (seen == 0) {  // dropped by its thread meanwhile
        handoff_.store(0, std::memory_order_relaxed);
        return true;
      }
      biased = seen & ~kRevoked;  // its thread ended holding the lock
    }
    if (barrier() || flush()) {
      // The biased thread's slot is read only while the bias still names
      // it, and its thread cannot end meanwhile (threadEnds waits).
      reading_.store(1, std::memory_order_seq_cst);
      seen = bias_.load(std::memory_order_seq_cst);
      const bool outside = (seen & kRevoked) && slotAt(seen).inside.load(std::memory_order_acquire) == 0;
      if (reading_.exchange(0, std::memory_order_release) == kWaited) wakeAll(&reading_);
      if (outside &&
          bias_.compare_exchange_strong(seen, 0, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        handoff_.store(0, std::memory_order_relaxed);
        return true;
      }
    }
    if (!wait)  // the bias put back, unless acknowledged meanwhile
      for (seen = bias_.load(std::memory_order_relaxed); seen & kRevoked;)
        if (bias_.compare_exchange_weak(seen, seen & ~kRevoked, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
          handoff_.store(0, std::memory_order_relaxed);
          return false;
        }
    // Acknowledged by the biased thread, now or at its unlock, next lock
    // or exit.
    while (handoff_.load(std::memory_order_acquire) != 0) sleepOn(&handoff_, 1);
    return true;
  }
  // The barrier, or the one without registration (slower, as it waits for
  // every CPU); refused, the mutex is biased no more.
  bool barrier() {
    if (barrier_(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0 || barrier_(MEMBARRIER_CMD_GLOBAL) == 0) return true;
    barrierState_ = kRefused;
    return false;
  }
  // In place of a refused barrier: the write buffers of every running
  // thread flushed, by taking write access to the page away (written
  // first, so that the kernel has a writable entry to drop on every CPU).
  // Refused (or where it does not serialise), the revoker waits for the
  // biased thread.
  bool flush() {
    if (page_ == nullptr) return false;
    volatile uint8_t* const p = static_cast<uint8_t*>(page_);
    *p = uint8_t(*p + 1);
    if (protect_(page_, pageSize(), PROT_READ) != 0) return false;
    if (protect_(page_, pageSize(), PROT_READ | PROT_WRITE) != 0) page_ = nullptr;  // left read-only: used no more
    return true;
  }
  static size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }
  // The page, mapped and touched once, kept by a fork child.
  void mapPage() {
    if (page_ != nullptr || !protectSerialises()) return;
    void* p = mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    *static_cast<volatile uint8_t*>(p) = 1;
    page_ = p;
  }
  // Unless the biased thread is away: outside the lock, and biased long
  // enough ago to have come back (a thread just biased after a wait gives
  // the word back first).
  Turn sleepOutSlice(uintptr_t biased) {
    const int64_t t = clock_();
    if (t >= sliceEnd_) return Turn::kEnded;
    if (t - (sliceEnd_ - turn_) > kSettle && !inside(biased)) return Turn::kAway;
    sleepUntil_(sliceEnd_);
    return Turn::kWaitedOut;
  }
  static constexpr int64_t kSettle = 50'000;  // ns
  // Whether the biased thread is inside now (a hint, with no barrier).
  bool inside(uintptr_t biased) {
    reading_.store(1, std::memory_order_seq_cst);
    const bool in = bias_.load(std::memory_order_seq_cst) == biased &&
                    slotAt(biased).inside.load(std::memory_order_relaxed) != 0;
    if (reading_.exchange(0, std::memory_order_release) == kWaited) wakeAll(&reading_);
    return in;
  }

  // After a turn waited out to its end, a longer one, so that threads that
  // keep contending hand the lock over (a wake, and caches refilled on
  // another CPU) less and less often; after one that ended before anyone
  // waited, a slice. A biased thread seen outside may only be between two
  // entries: its turn leaves the length as it was.
  void bias(Slot& me, Turn last) {
    if (!barrierRegistered()) return;
    if (me.biasedOn != nullptr && me.biasedOn != this && !me.biasedOn->dropBias(me)) return;
    // Made, and its end registered, when a thread is first biased.
    [[maybe_unused]] static thread_local ExitGuard guard;
    me.biasedOn = this;
    const int64_t longer = last == Turn::kWaitedOut ? 2 * turn_ : turn_;
    turn_ = last == Turn::kEnded ? slice_ : std::clamp(longer, slice_, kMaxSlices * slice_);
    sliceEnd_ = clock_() + turn_;
    bias_.store(mine(me), std::memory_order_relaxed);
  }

  // Asks for the barrier once (under the word).
  bool barrierRegistered() {
    if (barrierState_ == kUntried) {
      const long commands = barrier_(MEMBARRIER_CMD_QUERY);
      const bool ok = commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                      barrier_(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && watchForks();
      barrierState_ = ok ? kRegistered : kRefused;
      if (ok) mapPage();
    }
    return barrierState_ == kRegistered;
  }
  bool watchForks() {
    static const bool watched = pthread_atfork(nullptr, nullptr, &startChild) == 0;
    if (!watched) return false;
    if (listed_) return true;
    listed_ = true;
    EngineMutex* next = biasable_.load(std::memory_order_relaxed);
    do nextBiasable_ = next;
    while (!biasable_.compare_exchange_weak(next, this, std::memory_order_release, std::memory_order_relaxed));
    return true;
  }

  // In a fork child, whose one thread runs this: no other thread is left
  // to take the lock by its bias or to acknowledge a revocation.
  static void startChild() {
    Slot& me = slot();
    me.biasedOn = nullptr;
    for (EngineMutex* m = biasable_.load(std::memory_order_acquire); m; m = m->nextBiasable_) {
      const uintptr_t b = m->bias_.load(std::memory_order_relaxed);
      m->bias_.store(0, std::memory_order_relaxed);
      m->handoff_.store(0, std::memory_order_relaxed);
      m->barrierState_ = kUntried;
      m->lastTaker_ = nullptr;
      m->run_ = 0;
      m->turn_ = m->sliceEnd_ = 0;  // the parent's turns are none of the child's
      m->reading_.store(0, std::memory_order_relaxed);
      if (b == 0 || slotAt(b).inside.load(std::memory_order_relaxed) == 0) continue;
      // Held by its bias at the fork: by this thread, whose unlock now
      // gives back the word, or by a thread the child has not, for good.
      m->word_.store(kHeld, std::memory_order_relaxed);
      if ((b & ~kRevoked) == mine(me)) {
        m->biased_ = false;
        me.inside.store(0, std::memory_order_relaxed);
      } else {
        m->holder_.store(&gone(), std::memory_order_relaxed);
      }
    }
  }

  // A biased thread's exit drops its bias, so that no later thread given
  // its slot's address takes the lock by it; one holding the lock leaves
  // it held by none. The first thread's slot outlives the process's exit
  // handlers, which may still take the lock: it keeps its bias.
  struct ExitGuard {
    ~ExitGuard() {
      Slot& me = slot();
      if (me.biasedOn != nullptr && getpid() != gettid()) me.biasedOn->threadEnds(me);
    }
  };
  void threadEnds(Slot& me) {
    if (holder_.load(std::memory_order_relaxed) != &me) {
      dropBias(me);
    } else {
      holder_.store(&gone(), std::memory_order_relaxed);
      for (uintptr_t b = bias_.load(std::memory_order_relaxed); (b & ~kRevoked) == mine(me);)
        if (bias_.compare_exchange_weak(b, mine(gone()) | (b & kRevoked), std::memory_order_seq_cst)) break;
    }
    // A revoker that found its slot named by the bias may still read it.
    for (uint32_t r = reading_.load(std::memory_order_seq_cst); r != 0; r = reading_.load(std::memory_order_seq_cst))
      if (r == kWaited || reading_.compare_exchange_strong(r, kWaited, std::memory_order_seq_cst)) sleepOn(&reading_, kWaited);
  }
  // Drops this thread's bias, which it does not hold the lock by.
  bool dropBias(Slot& me) {
    if (holder_.load(std::memory_order_relaxed) == &me) return false;
    uintptr_t b = mine(me);
    if (!bias_.compare_exchange_strong(b, 0, std::memory_order_acq_rel, std::memory_order_relaxed))
      acknowledge(me);  // tagged, or not its own
    me.biasedOn = nullptr;
    return true;
  }

  // Takes the word; whether it waited for it.
  bool takeWord() {
    uint32_t seen = kFree;
    if (word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) [[likely]]
      return false;
    // A woken thread takes the word marked waited, as others may still
    // sleep on it.
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      sleepOn(&word_, kWaited);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
    return true;
  }
  void giveWord() {
    if (word_.exchange(kFree, std::memory_order_release) == kWaited) [[unlikely]]
      wake(&word_);
  }

  // Sleeps while `word` holds `value` (or until a wake).
  static void sleepOn(std::atomic<uint32_t>* word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  }
  static void wake(std::atomic<uint32_t>* word, int count = 1) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }
  static void wakeAll(std::atomic<uint32_t>* word) { wake(word, INT32_MAX); }
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

  std::atomic<uint32_t> word_{kFree};
  // Set to 1 by a revoker, cleared by whoever clears the tagged bias: the
  // revoker sleeps on it.
  std::atomic<uint32_t> handoff_{0};
  // Read by every thread that takes the lock, written by its holder: only
  // the holder can find its own slot there.
  std::atomic<const Slot*> holder_{nullptr};
  // The biased thread's slot, tagged kRevoked by a revoker: set by a holder
  // of the word, tagged by one, cleared by the biased thread or by a
  // revoker that found it outside (or by a fork child).
  std::atomic<uintptr_t> bias_{0};
  // Not 0 while a revoker reads the biased thread's slot; kWaited: an
  // ending thread waits for it.
  std::atomic<uint32_t> reading_{0};
  uint32_t depth_ = 0;    // the holder's
  bool biased_ = false;   // the holder's: held by its bias
  // Under the word: the last thread to take it and how many times in a row.
  const Slot* lastTaker_ = nullptr;
  int run_ = 0;
  // Under the word: the biased thread's slice, and when it ends.
  int64_t turn_ = 0;
  int64_t sliceEnd_ = 0;
  enum : uint8_t { kUntried, kRegistered, kRefused };
  uint8_t barrierState_ = kUntried;  // under the word
  bool listed_ = false;              // in biasable_
  BarrierCall barrier_ = nullptr;    // none: never biased
  int64_t slice_ = kSlice;
  ProtectCall protect_ = &systemProtect;
  ClockCall clock_ = &systemClock;
  SleepCall sleepUntil_ = &systemSleep;
  void* page_ = nullptr;  // under the word: the page flush() protects, if mapped
  EngineMutex* nextBiasable_ = nullptr;
  static inline std::atomic<EngineMutex*> biasable_{nullptr};  // those registered, for a fork child
};

// Constant-initialized: no guard to test at each entry, and usable by
// whatever runs while the process exits.
inline constinit EngineMutex gEngineMutex{&EngineMutex::systemBarrier};

inline EngineMutex& engineMutex() { return gEngineMutex; }

}  // namespace vmkwam
