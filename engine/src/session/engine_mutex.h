// The engine's one lock: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vmkwam {

// Recursive, as callbacks re-enter the entries; one thread inside at a
// time. A walk makes two entries per hit of a few nanoseconds each, so a
// thread that finds the lock free takes it with one compare-exchange and
// gives it back with a plain store. Threads that want it while another
// holds it take turns: a busy thread keeps the lock for a slice, and a
// thread that comes now and then is let in at once between two entries.
//
// The state, and who writes it:
// - word_: the thread whose turn it is (its serial) and whether a thread
//   is inside (kHeld). 0: free. A serial without kHeld: kept for that
//   thread between its entries while others wait. Written by a thread that
//   takes the lock with a compare-exchange, and by the holder.
// - asks_: what the waiting threads ask of the holder: kQueued, threads
//   wait (the turn's thread keeps the word at its unlock); kHandOn, the
//   holder hands the word on at its unlock. Written under m_ with a
//   read-modify-write, read by the holder.
// - holder_, depth_: the serial of the thread inside and its re-entries,
//   written by that thread alone.
// - Under m_: the queue of threads that come now and then, the queue of
//   busy threads, the turn's thread if it waits (owner_), and when the
//   turn's slice ends (turnEnd_).
// - A thread's own standing, which no other thread reads: its serial,
//   when it last let go on the slow path, and whether it is busy.
//
// The rules:
// 1. A thread takes the word when it is free or kept for it, with one
//    compare-exchange; any other case waits under m_.
// 2. The holder, in its own turn with no hand-on asked, stores the word
//    free (no thread waits) or kept for itself (threads wait); any other
//    unlock hands the word on under m_ (rule 3).
// 3. Hand-on order: the first thread that comes now and then; else the
//    turn's thread, if it waits and its slice has not ended; else, while
//    the slice has not ended, the word is kept for the turn's thread; else
//    the first busy thread, whose turn begins (a slice); else the word is
//    free. A thread that waits is given the word held, so that no thread
//    that comes meanwhile (the one whose turn just ended, say) takes it
//    first.
// 4. A thread that comes now and then never waits out a turn: it takes a
//    word kept for another thread, or asks the holder to hand on; it keeps
//    nothing between its entries.
// 5. Busy threads wait in order. The first waits for the turn's slice to
//    end (measured from when a thread first waited behind the turn, or
//    from the turn's start), then takes a word kept for the turn's thread
//    or asks the holder to hand on.
// 6. A thread comes now and then unless, since it was last away from the
//    lock for a slice, it has come in out of turn kShortEntries times or a
//    turn of its own ended while it was inside.
// 7. The holder reads asks_ with no barrier, so an ask made just as it
//    lets go for good may be missed: a thread that asked waits a slice at
//    most before it looks at the word again. A free or kept word that no
//    thread waits for is anyone's.
// 8. A fork child's one thread drops the parent's waiters and turns; a
//    hold by that thread stays, a hold by a thread the child has not stays
//    for good (as with any mutex).
// 9. Its waits are no cancellation points (cancellation is off for them),
//    and a signal only ends one early, to be looked at again.
class EngineMutex {
 public:
  // The clock turns are measured on, in ns, and a wait on it: until
  // notified or until the clock reads `until`; it may end early. A test
  // gives its own.
  struct Timing {
    int64_t (*now)();
    void (*waitUntil)(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until);
  };
  static int64_t steadyNow();
  static void steadyWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until);

  static constexpr int64_t kSlice = 1'000'000;  // ns: a busy thread's turn
  static constexpr int kShortEntries = 64;     // out of turn, before a thread counts as busy
  // How long a thread about to be given the word spins before it sleeps:
  // a few entries' time, well under a wake's.
  static constexpr int64_t kSpin = 20'000;  // ns of the steady clock

  constexpr EngineMutex() = default;
  constexpr explicit EngineMutex(Timing timing, int64_t slice = kSlice, int shortEntries = kShortEntries)
      : timing_(timing), slice_(slice), shortEntries_(shortEntries) {}
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;
  ~EngineMutex();

  void lock() {
    const uint64_t me = serial();
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    if (!takeFreeOrKept(me)) [[unlikely]]
      lockSlow(me);
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const uint64_t me = serial();
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!takeFreeOrKept(me)) return false;
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    const uint64_t me = holder_.load(std::memory_order_relaxed);
    holder_.store(0, std::memory_order_relaxed);
    const uint64_t w = word_.load(std::memory_order_relaxed);
    const uint32_t asked = asks_.load(std::memory_order_relaxed);
    if (w == (me << kTurnShift | kHeld) && (asked & kHandOn) == 0) [[likely]] {
      word_.store(asked == 0 ? 0 : me << kTurnShift, std::memory_order_release);
      return;
    }
    unlockSlow(me);
  }

  // Tests: whether the calling thread would come in out of turn now; the
  // threads that wait; whether a hand-on is asked; the calling thread
  // counted as busy, as if a turn of its own had just run out.
  bool comesNowAndThen();
  int waiters();
  bool handOnAsked() const { return (asks_.load(std::memory_order_seq_cst) & kHandOn) != 0; }
  void countAsBusy();
  // Tests: the fast unlock as if it had read asks_ before a thread asked
  // (rule 7).
  void unlockMissingAsks();

 private:
  // A thread's own, read by no other thread (rule 6).
  struct Standing {
    uint64_t serial = 0;
    int64_t away = kNever;  // when it last let go on the slow path
    int outOfTurn = 0;      // entries out of turn since it was last away a slice
    bool busy = false;      // a turn of its own ran out while it was inside
  };
  static constexpr int64_t kNever = INT64_MIN / 4;
  // Initial-exec: read off the thread pointer, with no call to find the
  // library's thread block.
  static Standing& standing() {
    static thread_local constinit Standing s __attribute__((tls_model("initial-exec")));
    return s;
  }
  static constexpr uint64_t kHeld = 1;
  static constexpr int kTurnShift = 1;
  enum : uint32_t { kQueued = 1, kHandOn = 2 };
  struct Waiter;
  struct Queue {
    Waiter* first = nullptr;
    Waiter* last = nullptr;
  };

  // Never 0, the serial of no thread; drawn at a thread's first lock.
  static uint64_t serial() {
    Standing& s = standing();
    if (s.serial == 0) [[unlikely]]
      s.serial = drawSerial();
    return s.serial;
  }
  static uint64_t drawSerial();
  bool takeFreeOrKept(uint64_t me) {
    uint64_t w = word_.load(std::memory_order_relaxed);
    const uint64_t kept = me << kTurnShift;
    if (w != 0 && w != kept) return false;
    return word_.compare_exchange_strong(w, kept | kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lockSlow(uint64_t me);
  void unlockSlow(uint64_t me);
  // Under m_.
  bool tryTake(Waiter& self, bool queued, int64_t now);
  void enqueue(Waiter& self, int64_t now);
  void leave(Waiter& self);
  void handOn(uint64_t turn, int64_t now);
  void give(Waiter& next, uint64_t turn);
  void setAsks(bool handOn);
  bool anyWaiting() const { return cutters_.first || busy_.first || owner_; }
  void joinForkList();
  static void startChildren();
  void startChild();

  // What an entry reads and writes, on one cache line.
  alignas(64) std::atomic<uint64_t> word_{0};
  std::atomic<uint32_t> asks_{0};
  uint32_t depth_ = 0;
  std::atomic<uint64_t> holder_{0};

  // The slow path's.
  alignas(64) std::mutex m_;
  Queue cutters_, busy_;
  Waiter* owner_ = nullptr;
  int64_t turnEnd_ = 0;
  Timing timing_{&steadyNow, &steadyWaitUntil};
  int64_t slice_ = kSlice;
  int shortEntries_ = kShortEntries;
  // The process's mutexes that ever waited, for a fork child (rule 8).
  std::atomic<bool> listed_{false};
  EngineMutex* prev_ = nullptr;
  EngineMutex* next_ = nullptr;
};

// Never destroyed, so that whatever runs while the process exits may still
// take it; constant-initialized, with no guard to test at each entry.
union LastingEngineMutex {
  constexpr LastingEngineMutex() : mutex() {}
  ~LastingEngineMutex() {}
  EngineMutex mutex;
};
inline constinit LastingEngineMutex gEngineMutex;

inline EngineMutex& engineMutex() { return gEngineMutex.mutex; }

}  // namespace vmkwam
