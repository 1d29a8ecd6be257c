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
// thread takes the lock with one compare-exchange and gives it back with a
// plain store. Threads that want it while another holds it take turns: a
// busy thread keeps it for a slice, and a thread that comes now and then
// is let in between two entries for a run of its own.
//
// A thread wakes slowly (on the machines measured, often a tenth of a
// millisecond), so the word is handed only to a thread that is awake,
// spinning for it; one asleep looks again when its own time is up, and
// meanwhile the thread that has the word goes on with it.
//
// The state, and who writes it:
// - word_: the thread the word is kept for (its serial), how many times
//   it was taken (wrapping), whether that thread came in out of another's
//   turn (kOutOfTurn: a run), and whether a thread is inside (kHeld). 0:
//   free. No kHeld: kept for that thread between its entries while others
//   wait. Changed by a compare-exchange of a thread that takes it, and by
//   a store of the thread inside.
// - asks_: what waiting threads ask of the one inside: kQueued, threads
//   wait (so its unlock keeps the word for it); kHandOn, an awake thread
//   asks it to hand the word on at its unlock. Written under m_, read by
//   the thread inside.
// - holder_, depth_: the serial of the thread inside and its re-entries,
//   written by that thread alone.
// - Under m_: the queue of threads that come now and then, the queue of
//   busy threads, the thread whose turn it is (turn_) if it waits for its
//   word back (owner_), when its slice ends (turnEnd_) and whether it was
//   handed to a busy thread (busyTurn_), when the run out of turn ends
//   (outEnd_), and how many awake threads ask (askers_).
// - A thread's own standing, which no other thread reads: its serial, its
//   entries, when and at which entry it last waited or let go on the slow
//   path, its runs out of turn since it rested, and whether it is busy.
// - Set once: the clock, the slice and the runs' count (a test's own);
//   and the mutex's place on the process's list of mutexes that ever
//   waited, written under that list's lock, for a fork child (rule 8).
//
// The rules:
// 1. A thread takes the word when it is free or kept for it, with one
//    compare-exchange; any other case waits under m_.
// 2. The thread inside, asked for no hand-on, stores the word free (no
//    thread waits) or kept for itself (threads wait); otherwise it hands
//    the word on under m_ (rule 3).
// 3. Hand-on: the word goes held to the first waiting thread that is
//    awake, in this order: the threads that come now and then; the turn's
//    thread, if its slice has not ended or no busy thread waits; once the
//    slice has ended, the first busy thread, whose turn (a slice) begins.
//    No thread that comes meanwhile (the one whose turn just ended, say)
//    takes it first. Where none is awake, the word stays kept for the
//    thread letting go (free if none waits), and the first of the turn's
//    thread and the busy threads in that order is woken.
// 4. A thread that comes now and then takes a word kept for the turn's
//    thread, or one whose run is over, at once; finding it held by the
//    turn's thread, it asks for a hand-on and spins kSpin; else it sleeps
//    and looks again after kOutRun. Its run keeps the word for it between
//    its entries. The turn's thread, waiting, watches the run: it takes
//    its word back once it was kept unused for kGrace, and asks for it
//    once the run has lasted kOutRun.
// 5. Busy threads wait in order. The first waits for the slice to end
//    (measured from when a thread first waited behind the turn, or from
//    the turn's start); behind a turn not handed to a busy thread it first
//    watches, kOutRun and kGrace, whether the word was left unused for
//    kGrace while that turn's thread does not wait, and if so takes it. Once the slice has ended it
//    takes a word kept for another thread, or asks for a hand-on and
//    spins kSpin, else looks again after kOutRun.
// 6. A thread comes now and then unless, since it last rested (a slice
//    since it last waited or let go on the slow path, with fewer than
//    kBusyEntries entries a slice), it made kBusyEntries entries, had
//    kOutRuns runs out of turn, or a turn of its own ran out while it was
//    inside.
// 7. The thread inside reads asks_ with no barrier, so an ask made as it
//    lets go may be missed: a thread that asked looks at the word again
//    within kOutRun. A word free, or kept when no thread waits, is
//    anyone's.
// 8. A fork child's one thread drops the parent's waiters and turns; a
//    hold by that thread stays, a hold by a thread the child has not stays
//    for good (as with any mutex).
// 9. Its waits are no cancellation points (cancellation is off for them),
//    and a signal only ends one early, to be looked at again.
class EngineMutex {
 public:
  static constexpr int64_t kSlice = 1'000'000;  // ns: a busy thread's turn
  // A run out of turn: a tenth of a slice at most, kept for its thread
  // while it comes back within a few entries' time.
  static constexpr int64_t kOutRun = 100'000;
  static constexpr int64_t kGrace = 10'000;
  static constexpr int kOutRuns = 32;
  static constexpr uint32_t kBusyEntries = 256;
  // How long an asking thread spins for the hand-on (steady clock): a few
  // entries' time.
  static constexpr int64_t kSpin = 5'000;

  // The clock turns are measured on, in ns; a wait on it, until notified
  // or until the clock reads `until` (-1: no end), which may end early;
  // and how long an asking thread spins (ns of the steady clock). A test
  // gives its own.
  struct Timing {
    int64_t (*now)();
    void (*waitUntil)(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until);
    int64_t spin = kSpin;
  };
  static int64_t steadyNow();
  static void steadyWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until);

  constexpr EngineMutex() = default;
  constexpr explicit EngineMutex(Timing timing, int64_t slice = kSlice, int outRuns = kOutRuns)
      : timing_(timing), slice_(slice), outRuns_(outRuns) {}
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;
  ~EngineMutex();

  void lock() {
    Standing& st = standing();
    const uint64_t me = serial(st);
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    ++st.entries;
    if (!takeFreeOrKept(me)) [[unlikely]]
      lockSlow(me);
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    Standing& st = standing();
    const uint64_t me = serial(st);
    if (holder_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!takeFreeOrKept(me)) return false;
    ++st.entries;
    holder_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ != 0) return;
    holder_.store(0, std::memory_order_relaxed);
    const uint32_t asked = asks_.load(std::memory_order_relaxed);
    if ((asked & kHandOn) == 0) [[likely]] {
      word_.store(asked == 0 ? 0 : word_.load(std::memory_order_relaxed) & ~kHeld, std::memory_order_release);
      return;
    }
    unlockSlow();
  }

  // Tests: whether the calling thread would come now and then; the
  // threads that wait; whether a hand-on is asked; the calling thread
  // counted as busy, as if a turn of its own had just run out; the fast
  // unlock as if it had read asks_ before a thread asked (rule 7).
  bool comesNowAndThen();
  int waiters();
  bool handOnAsked() const { return (asks_.load(std::memory_order_seq_cst) & kHandOn) != 0; }
  void countAsBusy();
  void unlockMissingAsks();

 private:
  // A thread's own, read by no other thread (rule 6).
  struct Standing {
    uint64_t serial = 0;
    uint32_t entries = 0;       // wrapping
    uint32_t entriesAtSlow = 0;
    int64_t lastSlow = kNever;  // when it last waited or let go on the slow path
    int outRuns = 0;
    bool busy = false;  // made kBusyEntries entries, or a turn of its own ran out inside
  };
  static constexpr int64_t kNever = INT64_MIN / 4;
  // Initial-exec: read off the thread pointer, with no call to find the
  // library's thread block.
  static Standing& standing() {
    static thread_local constinit Standing s __attribute__((tls_model("initial-exec")));
    return s;
  }
  // Never 0, the serial of no thread; drawn at a thread's first lock.
  static uint64_t serial(Standing& s) {
    if (s.serial == 0) [[unlikely]]
      s.serial = drawSerial();
    return s.serial;
  }
  static uint64_t drawSerial();
  bool rested(const Standing& st, int64_t now) const;

  static constexpr uint64_t kHeld = 1, kOutOfTurn = 2;
  static constexpr uint64_t kOneTake = 4, kTakes = (uint64_t(1) << 24) - kOneTake;
  static constexpr int kKeeperShift = 24;
  static uint64_t keeperOf(uint64_t w) { return w >> kKeeperShift; }
  // The word held by `thread`, taken once more than `w`.
  static uint64_t takenBy(uint64_t thread, uint64_t w, bool outOfTurn) {
    return thread << kKeeperShift | ((w + kOneTake) & kTakes) | (outOfTurn ? kOutOfTurn : 0) | kHeld;
  }
  enum : uint32_t { kQueued = 1, kHandOn = 2 };
  struct Waiter;
  struct Queue {
    Waiter* first = nullptr;
    Waiter* last = nullptr;
  };

  bool takeFreeOrKept(uint64_t me) {
    uint64_t w = word_.load(std::memory_order_relaxed);
    if (w != 0 && (w & ~(kTakes | kOutOfTurn)) != me << kKeeperShift) return false;
    return word_.compare_exchange_strong(w, takenBy(me, w, (w & kOutOfTurn) != 0), std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void lockSlow(uint64_t me);
  void unlockSlow();
  // Under m_.
  bool tryTake(Waiter& self, bool queued, int64_t now);
  void enqueue(Waiter& self, int64_t now);
  void wait(Waiter& self, std::unique_lock<std::mutex>& g, int64_t now);
  bool spin(Waiter& self, std::unique_lock<std::mutex>& g, bool asks, bool takesKept, int64_t budget, int64_t until);
  void append(Queue& q, Waiter& w);
  void leave(Waiter& self);
  void beginTurn(uint64_t thread, int64_t now);
  void handOn(int64_t now);
  void give(Waiter& next, int64_t now);
  void setAsks();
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
  uint64_t turn_ = 0;
  int64_t turnEnd_ = 0;
  bool busyTurn_ = false;  // the turn was handed to a busy thread
  int64_t outEnd_ = 0;
  int askers_ = 0;  // waiting threads spinning that ask for a hand-on
  Timing timing_{&steadyNow, &steadyWaitUntil, kSpin};
  int64_t slice_ = kSlice;
  int outRuns_ = kOutRuns;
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
