// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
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
// threads that contend then take turns, each run without atomics, instead
// of handing the word over at every entry (a wake and a cache miss each
// time), so that more threads never do less work.
//
// Turns. A busy thread's turn is a slice (a millisecond): a hand-over
// costs its wakes and the new holder's caches filled on another CPU, a
// twentieth of a slice, and a waiting thread waits the turns of the busy
// threads ahead of it. A thread that comes now and then is not made to
// wait them out: one that has not waited or taken a busy turn while more
// than kAbsentTurns busy turns began cuts the running busy turn short
// (taking the word from the thread that sleeps it out, or asking that
// thread for the next turn) and takes a short turn, a slice at most, ahead
// of the threads waiting. A thread that finds no turn to wait out takes a
// short turn too. A short turn ends once its thread was seen outside at
// two looks a settle apart (at one it may be between two entries), and a
// thread found inside at its end counts as busy. A busy thread thus waits
// at most the busy turns ahead of it and the short turns taken meanwhile,
// a thread that comes now and then the short turns ahead of it, each
// beside the entry running at a turn's end.
//
// Any other thread takes the word first, then revokes the bias: it waits
// the turn out, tags the bias as revoked, and has the kernel pass every
// running thread of the process through a full barrier (membarrier), which
// stands for the fence the biased thread leaves out between its mark and
// its second look: a look made before the barrier had its mark seen, one
// made after it sees the tag. Found outside, the biased thread loses the
// bias there; found inside, it sees the tag at its unlock and acknowledges
// it (clears the bias, wakes the revoker), as it does at any lock that
// finds its bias tagged. Where the kernel refuses the barrier, at any
// time, the mutex is never biased again, and the revoker serialises the
// running threads another way, which needs nothing of the biased thread
// (which may well be waiting for the revoker outside): on x86-64 it makes
// a page of the mutex's own read-only, for which the kernel interrupts
// every CPU running a thread of the process and waits for each. Only where
// that is refused too (or elsewhere) does it wait for the acknowledgment
// alone, which the biased thread gives at its next lock or unlock or at
// its exit. A try never waits: it fails when the biased thread is inside
// or cannot be shown outside, leaving it the bias.
//
// No call inside the mutex is a cancellation point (its waits are futex
// system calls made through syscall()), and a signal only ends a wait
// early, to be looked at again: a thread cancelled while it waits comes in
// and lets go at its unlock as any other.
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
  // The monotonic clock in ns, or a stand-in for it.
  using ClockCall = int64_t (*)();
  static int64_t systemClock() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  // Sleeps while `word` holds `value`, until that clock reads `until` or a
  // wake on the word, or a stand-in for it.
  using SleepCall = void (*)(std::atomic<uint32_t>* word, uint32_t value, int64_t until);
  static void systemSleep(std::atomic<uint32_t>* word, uint32_t value, int64_t until) {
    if (until <= 0) return;
    const timespec end{time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, value, &end, nullptr,
            FUTEX_BITSET_MATCH_ANY);
  }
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
  // A turn: a slice. A thread that has not been among the busy threads
  // while more than kAbsentTurns busy turns began comes now and then.
  static constexpr int64_t kSlice = 1'000'000;  // ns
  static constexpr uint32_t kAbsentTurns = 2;

  constexpr EngineMutex() = default;
  // A mutex that may be biased; of static storage only (see above).
  constexpr explicit EngineMutex(BarrierCall barrier, int64_t slice = kSlice, ProtectCall protect = &systemProtect,
                                 ClockCall clock = &systemClock, SleepCall sleep = &systemSleep)
      : barrier_(barrier), slice_(slice), protect_(protect), clock_(clock), sleep_(sleep) {}
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock() {
    Slot& me = slot();
    if (holder_.load(std::memory_order_relaxed) == &me) {
      ++depth_;
      return;
    }
    if (lookAtBias(me)) return;
    uint32_t seen = kFree;
    if (word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[likely]] {
      tookWord(me, false, true, Arrival::kNow);
      return;
    }
    if (absent(me) && readyForBias(me) && (takeFromWaiter(me) || waitAsAbsentee(me))) return;
    waitForWord(seen);
    tookWord(me, true, true, Arrival::kQueued);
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
    if (!tookWord(me, false, false, Arrival::kQueued)) {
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
  // Whether the biased thread's turn is a short one (tests; read under the
  // lock).
  bool shortTurn() const { return shortTurn_; }
  // Whether the calling thread counts as one that comes now and then
  // (tests).
  bool comesNowAndThen() const { return absent(slot()); }
  // Whether the calling thread is the one asking for a short turn (tests).
  bool asksForATurn() const { return asking_.load(std::memory_order_relaxed) == &slot(); }

 private:
  // A thread's own: its address marks the thread as a holder or as the
  // biased thread, and `inside` is its mark while it holds a mutex by its
  // bias, which a revoker reads while the thread cannot end (see
  // threadEnds).
  struct Slot {
    std::atomic<uint32_t> inside{0};  // its mark while it holds a mutex by its bias
    EngineMutex* biasedOn = nullptr;  // the one mutex biased to it, if any
    // The busy turns begun when it last waited among the busy threads,
    // began a busy turn or was found inside at the end of a short one:
    // written by its thread, and by a revoker while the bias names it.
    std::atomic<uint32_t> busySince{0};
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
  // How a biased thread's turn ended for the thread that wanted the lock:
  // before it looked, or while it waited (to its end, its thread found
  // away, or cut short); kTaken: the word was taken from it and given back
  // meanwhile (the turn may be another's now).
  enum class Turn : uint8_t { kEnded, kOver, kTaken };
  // How the thread that took the word came to it: it found the word free
  // just now (whether it comes now and then is looked at only if a turn
  // runs), it waited among the busy threads or tries, or it comes now and
  // then.
  enum class Arrival : uint8_t { kNow, kQueued, kAbsent };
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

  bool absent(const Slot& me) const {
    return busyTurns_.load(std::memory_order_relaxed) - me.busySince.load(std::memory_order_relaxed) > kAbsentTurns;
  }
  void countBusy(Slot& s) const { s.busySince.store(busyTurns_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

  // With the word taken (after waiting for it, if `waited`): ends another
  // thread's turn (gives up instead of waiting if `wait` is false), lends
  // a short turn to a thread that comes now and then and asked for one,
  // counts the run, and may bias the lock to this thread.
  bool tookWord(Slot& me, bool waited, bool wait, Arrival arrival) {
    bool revoked = false, waitedTurn = false;
    for (;;) {
      // Acquire: a bias its thread dropped (at its exit, say) was dropped
      // after that thread's last hold by it.
      const uintptr_t b = bias_.load(std::memory_order_acquire);
      if (b != 0 && (b & ~kRevoked) != mine(me)) [[unlikely]] {
        if (arrival == Arrival::kNow) arrival = absent(me) ? Arrival::kAbsent : Arrival::kQueued;
        Turn ended = Turn::kEnded;
        if (!revoke(b & ~kRevoked, wait, arrival == Arrival::kAbsent, ended)) return false;
        if (ended == Turn::kTaken) continue;
        revoked = true;
        waitedTurn |= ended == Turn::kOver;
      }
      if (!wait || !lendTurn(me)) break;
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
        bias(me, !waited && !waitedTurn, arrival == Arrival::kAbsent);
      }
    }
    if (waited && arrival == Arrival::kQueued) countBusy(me);
    return true;
  }

  // `last`: how the biased thread's turn ended; `absentee`: this thread
  // comes now and then.
  bool revoke(uintptr_t biased, bool wait, bool absentee, Turn& last) {
    if (wait && (last = waitOutTurn(biased, absentee)) == Turn::kTaken) return true;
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
    // or exit. An entry is short: looking a while before sleeping spares
    // the lock a wake's delay at each hand-over.
    for (int i = 0; i < kAckLooks && handoff_.load(std::memory_order_acquire) != 0; ++i) pause();
    while (handoff_.load(std::memory_order_acquire) != 0) sleepOn(&handoff_, 1);
    return true;
  }
  static constexpr int kAckLooks = 256;
  static void pause() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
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

  // Waits, holding the word, until the biased thread's turn ends. A busy
  // turn ends at its slice's end, or at the first look when its thread is
  // away: outside, and biased long enough ago to have come back (a thread
  // just biased after a wait gives the word back first). A short turn ends
  // at its slice's end (its thread, if inside then, counts as busy), or
  // once its thread came in and was seen outside at two looks a settle
  // apart. Unless it is the turn of a thread that comes now and then, a
  // turn ends at once when such a thread wants the lock (this one, or one
  // that asked), and while it sleeps such a thread may take the word from
  // it (unless it took the word so itself) and gives it back at its unlock.
  Turn waitOutTurn(uintptr_t biased, bool absentee) {
    bool slept = false, outsideBefore = false;
    for (;;) {
      // Read before the looks below: a thread that asks after them changes
      // it, and the sleep does not begin.
      const uint32_t asked = cut_.load(std::memory_order_seq_cst);
      const int64_t t = now();
      if (t >= sliceEnd_) {
        if (shortTurn_) lookInside(biased, true);
        return slept ? Turn::kOver : Turn::kEnded;
      }
      int64_t until = sliceEnd_;
      const bool cuttable = !absentTurn_;
      if (cuttable && (absentee || asking_.load(std::memory_order_seq_cst) != nullptr)) return Turn::kOver;
      if (!shortTurn_) {
        if (!slept && t - std::max(turnStart_, backAt_) > kSettle && !lookInside(biased, false)) return Turn::kOver;
      } else if (t - turnStart_ <= kSettle || lentWaiting_.load(std::memory_order_acquire)) {
        until = std::min(until, std::max(t, turnStart_) + kSettle);
      } else {
        const bool outside = !lookInside(biased, false);
        if (outside && outsideBefore) return Turn::kOver;
        outsideBefore = outside;
        until = std::min(until, t + kSettle);
      }
      const bool takeable = cuttable && !taken_;
      slept = true;
      if (!takeable) {
        sleep_(&cut_, asked, until);
        continue;
      }
      // Nothing under the word is read from here until it is known not
      // taken, or given back.
      takeable_.store(kTakeable, std::memory_order_seq_cst);
      const bool cut = asking_.load(std::memory_order_seq_cst) != nullptr;
      if (!cut) sleep_(&cut_, asked, until);
      uint32_t state = kTakeable;
      if (takeable_.compare_exchange_strong(state, kKept, std::memory_order_seq_cst)) {
        if (cut) return Turn::kOver;
        continue;
      }
      while ((state = takeable_.load(std::memory_order_acquire)) != kGivenBack) sleepOn(&takeable_, state);
      takeable_.store(kKept, std::memory_order_relaxed);
      return Turn::kTaken;
    }
  }
  static constexpr int64_t kSettle = 50'000;  // ns
  // Whether the biased thread is inside now (a hint, with no barrier); if
  // so and `busy`, it counts as a busy thread.
  bool lookInside(uintptr_t biased, bool busy) {
    reading_.store(1, std::memory_order_seq_cst);
    const bool in = bias_.load(std::memory_order_seq_cst) == biased &&
                    slotAt(biased).inside.load(std::memory_order_relaxed) != 0;
    if (in && busy) countBusy(slotAt(biased));
    if (reading_.exchange(0, std::memory_order_release) == kWaited) wakeAll(&reading_);
    return in;
  }
  int64_t now() const { return clock_(); }

  // A thread that comes now and then and found the word held takes it from
  // a holder that sleeps out a busy turn.
  bool takeFromWaiter(Slot& me) {
    uint32_t state = kTakeable;
    if (takeable_.load(std::memory_order_relaxed) != kTakeable ||
        !takeable_.compare_exchange_strong(state, kTaken, std::memory_order_seq_cst))
      return false;
    taken_ = true;
    asksNoMore(me);
    tookWord(me, true, true, Arrival::kAbsent);
    return true;
  }
  // Come in, however, a thread asks no more (it may have asked again after
  // a turn was lent to it): a turn is lent only to a thread that waits for
  // it, never to one gone, or to a new one given its slot.
  void asksNoMore(const Slot& me) {
    const Slot* self = &me;
    if (asking_.compare_exchange_strong(self, nullptr, std::memory_order_seq_cst)) serve();
  }
  // Or it asks the word's holder for a short turn (and wakes it if it
  // waits out a busy turn), and comes in by the bias lent to it, or by the
  // word if that is given back first.
  bool waitAsAbsentee(Slot& me) {
    for (;;) {
      const uint32_t served = served_.load(std::memory_order_seq_cst);
      if (takeFromWaiter(me)) return true;
      const Slot* asking = asking_.load(std::memory_order_seq_cst);
      if (asking == nullptr && asking_.compare_exchange_strong(asking, &me, std::memory_order_seq_cst)) {
        cut_.fetch_add(1, std::memory_order_seq_cst);
        wake(&cut_);
      }
      if (bias_.load(std::memory_order_acquire) == mine(me)) {
        if (enterBiased(me)) {
          lentWaiting_.store(false, std::memory_order_release);
          asksNoMore(me);
          return true;
        }
        continue;  // its turn ended before it came in
      }
      uint32_t seen = kFree;
      if (word_.compare_exchange_strong(seen, kWaited, std::memory_order_seq_cst, std::memory_order_relaxed)) {
        asksNoMore(me);
        tookWord(me, true, true, Arrival::kAbsent);
        return true;
      }
      sleepOn(&served_, served);
    }
  }
  // Under the word, with no bias left and the lock not held: a short turn
  // lent to the thread that asked for one.
  bool lendTurn(const Slot& me) {
    const Slot* o = asking_.load(std::memory_order_seq_cst);
    if (o == nullptr || o == &me || bias_.load(std::memory_order_relaxed) != 0 || barrierState_ != kRegistered)
      return false;
    asking_.store(nullptr, std::memory_order_relaxed);
    shortTurn_ = absentTurn_ = true;
    lentWaiting_.store(true, std::memory_order_relaxed);
    turnStart_ = now();
    sliceEnd_ = turnStart_ + slice_;
    // Release: the lent thread's work under the lock comes after the last
    // holder's.
    bias_.store(mine(*o), std::memory_order_release);
    serve();
    return true;
  }
  // Wakes the threads that come now and then and wait: the word given
  // back, a turn lent, or the asking free again.
  void serve() {
    served_.fetch_add(1, std::memory_order_seq_cst);
    wakeAll(&served_);
  }

  // A turn is a slice. It is short for a thread that comes now and then,
  // and for one that found no turn to wait out; a busy turn counts among
  // the busy turns begun, and any turn of a thread that does not come now
  // and then counts it as busy.
  void bias(Slot& me, bool noTurnBefore, bool absentee) {
    if (!barrierRegistered() || !readyForBias(me)) return;
    const int64_t t = now();
    shortTurn_ = noTurnBefore || absentee;
    absentTurn_ = absentee;
    lentWaiting_.store(false, std::memory_order_relaxed);
    turnStart_ = t;
    sliceEnd_ = t + slice_;
    if (!shortTurn_) busyTurns_.store(busyTurns_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!absentee) countBusy(me);
    bias_.store(mine(me), std::memory_order_relaxed);
  }
  // The calling thread made ready to be biased on this mutex: its bias on
  // another given up (unless it holds that one by it), its exit watched.
  bool readyForBias(Slot& me) {
    if (me.biasedOn != nullptr && me.biasedOn != this && !me.biasedOn->dropBias(me)) return false;
    // Made, and its end registered, when a thread is first biased.
    [[maybe_unused]] static thread_local ExitGuard guard;
    me.biasedOn = this;
    return true;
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
  // to take the lock by its bias, to acknowledge a revocation, to wait a
  // turn out or to ask for one.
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
      m->turnStart_ = m->sliceEnd_ = m->backAt_ = 0;  // the parent's turns are none of the child's
      m->handedOn_.store(0, std::memory_order_relaxed);
      m->shortTurn_ = m->absentTurn_ = m->taken_ = false;
      m->asking_.store(nullptr, std::memory_order_relaxed);
      m->takeable_.store(kKept, std::memory_order_relaxed);
      m->lentWaiting_.store(false, std::memory_order_relaxed);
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

  // Waits for the word, which was `seen` held. A woken thread takes the
  // word marked waited, as others may still sleep on it.
  void waitForWord(uint32_t seen) {
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      sleepOn(&word_, kWaited);
      if (handedOn_.exchange(0, std::memory_order_acquire) != 0) return;  // handed to it, still held
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  // Seq_cst: a thread that comes now and then asks, then looks at the
  // word; this gives the word back, then looks for one asking. A word
  // taken from the thread waiting a turn out goes back to it, which then
  // looks at the turns again. With threads asleep on it, the word goes to
  // the one woken, held all along, so that no thread that just came takes
  // it first (the thread whose turn just ended, say, which would then be
  // the next again); unless none was asleep yet.
  void giveWord() {
    if (taken_) [[unlikely]] {
      taken_ = false;
      takeable_.store(kGivenBack, std::memory_order_seq_cst);
      wake(&takeable_);
      cut_.fetch_add(1, std::memory_order_seq_cst);
      wake(&cut_);
      return;
    }
    if (word_.load(std::memory_order_relaxed) == kWaited) [[unlikely]] {
      const bool turnBegun = bias_.load(std::memory_order_relaxed) == mine(slot());
      if (turnBegun) backAt_ = now();
      handedOn_.store(1, std::memory_order_seq_cst);
      if (wake(&word_) > 0) {
        if (asking_.load(std::memory_order_seq_cst) != nullptr) serve();
        // The biased thread goes on, and the kernel may have queued the
        // woken thread on its CPU, behind the whole turn: that thread runs
        // first, to begin waiting the turn out.
        if (turnBegun) sched_yield();
        return;
      }
      if (handedOn_.exchange(0, std::memory_order_seq_cst) == 0) return;  // taken meanwhile
    }
    if (word_.exchange(kFree, std::memory_order_seq_cst) == kWaited) [[unlikely]]
      wake(&word_);
    if (asking_.load(std::memory_order_seq_cst) != nullptr) [[unlikely]]
      serve();
  }

  // Sleeps while `word` holds `value` (or until a wake).
  static void sleepOn(std::atomic<uint32_t>* word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  }
  // How many it woke.
  static long wake(std::atomic<uint32_t>* word, int count = 1) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }
  static void wakeAll(std::atomic<uint32_t>* word) { wake(word, INT32_MAX); }
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

  // What an entry reads and writes, on a cache line of its own with the
  // word.
  // Read by every thread that takes the lock, written by its holder: only
  // the holder can find its own slot there.
  std::atomic<const Slot*> holder_{nullptr};
  // The biased thread's slot, tagged kRevoked by a revoker: set by a holder
  // of the word, tagged by one, cleared by the biased thread or by a
  // revoker that found it outside (or by a fork child).
  std::atomic<uintptr_t> bias_{0};
  uint32_t depth_ = 0;    // the holder's
  bool biased_ = false;   // the holder's: held by its bias
  std::atomic<uint32_t> word_{kFree};
  // Set to 1 by a revoker, cleared by whoever clears the tagged bias: the
  // revoker sleeps on it.
  std::atomic<uint32_t> handoff_{0};
  // Set while the word is handed on to a woken thread.
  std::atomic<uint32_t> handedOn_{0};
  // Not 0 while a revoker reads the biased thread's slot; kWaited: an
  // ending thread waits for it.
  std::atomic<uint32_t> reading_{0};

  // What the waiting threads write, apart from it.
  // The thread that comes now and then and asked for a short turn: one at
  // a time, others wait to ask. The word's holder, waiting a turn out,
  // sleeps on cut_, which the asking thread changes; those asking or
  // waiting to ask sleep on served_.
  alignas(64) std::atomic<const Slot*> asking_{nullptr};
  std::atomic<uint32_t> cut_{0};
  std::atomic<uint32_t> served_{0};
  // kTakeable while the word's holder sleeps out a busy turn: a thread
  // that comes now and then may take the word then (kTaken), and gives it
  // back (kGivenBack).
  enum : uint32_t { kKept, kTakeable, kTaken, kGivenBack };
  std::atomic<uint32_t> takeable_{kKept};
  // Set while a lent turn's thread has not come in by it yet.
  std::atomic<bool> lentWaiting_{false};
  // The busy turns begun, counted by the word's holder.
  std::atomic<uint32_t> busyTurns_{0};
  // Under the word: the last thread to take it and how many times in a row.
  const Slot* lastTaker_ = nullptr;
  int run_ = 0;
  // Under the word: the biased thread's turn: when it began and ends,
  // whether it is a short one, and whether its thread comes now and then.
  int64_t turnStart_ = 0;
  int64_t sliceEnd_ = 0;
  // When the biased thread handed the word on after its turn's first
  // entry: it may be outside for a moment then, and is not away.
  int64_t backAt_ = 0;
  bool shortTurn_ = false;
  bool absentTurn_ = false;
  bool taken_ = false;  // the word held was taken from the thread waiting a turn out
  enum : uint8_t { kUntried, kRegistered, kRefused };
  uint8_t barrierState_ = kUntried;  // under the word
  bool listed_ = false;              // in biasable_
  BarrierCall barrier_ = nullptr;    // none: never biased
  int64_t slice_ = kSlice;
  ProtectCall protect_ = &systemProtect;
  ClockCall clock_ = &systemClock;
  SleepCall sleep_ = &systemSleep;
  void* page_ = nullptr;  // under the word: the page flush() protects, if mapped
  EngineMutex* nextBiasable_ = nullptr;
  static inline std::atomic<EngineMutex*> biasable_{nullptr};  // those registered, for a fork child
};

// Constant-initialized: no guard to test at each entry, and usable by
// whatever runs while the process exits.
inline constinit EngineMutex gEngineMutex{&EngineMutex::systemBarrier};

inline EngineMutex& engineMutex() { return gEngineMutex; }

}  // namespace vmkwam
