// The engine mutex's slow path: waiting threads, turns and the hand-on
// (the protocol and its rules are stated in engine_mutex.h).
#include "session/engine_mutex.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

namespace vmkwam {

// A waiting thread, on its own stack: in one of the queues, or the turn's
// thread waiting for its word back (owner_). Read by others only while it
// waits, under m_; a thread leaves its queue before it returns.
struct EngineMutex::Waiter {
  enum class Role : uint8_t { kNowAndThen, kOwner, kBusy };
  Role role = Role::kBusy;
  uint64_t serial = 0;
  std::condition_variable cv;
  // Set under m_ once the word is held for it and its cv notified: the
  // thread that set it touches the waiter no more.
  std::atomic<bool> given{false};
  // Under m_: spinning, so that it takes the word the moment it is given;
  // and asking the thread inside to hand on meanwhile.
  bool awake = false, asking = false;
  Waiter* next = nullptr;
  // The watcher of a run out of turn (rule 4): the word it last saw kept,
  // and since when.
  uint64_t keptSeen = 0;
  int64_t keptSince = 0;
  bool watchedTurn = false;  // the first busy thread watched the turn's thread
};

namespace {

// Cancellation off for a wait's span: a thread cancelled in a wait would
// leave its record queued.
class NoCancel {
 public:
  NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
  ~NoCancel() { pthread_setcancelstate(old_, nullptr); }
  NoCancel(const NoCancel&) = delete;
  NoCancel& operator=(const NoCancel&) = delete;

 private:
  int old_ = PTHREAD_CANCEL_ENABLE;
};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::atomic<uint64_t> gNextSerial{1};

// The mutexes that ever waited, for a fork child (rule 8).
std::mutex gListLock;
EngineMutex* gListed = nullptr;

}  // namespace

int64_t EngineMutex::steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void EngineMutex::steadyWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until) {
  if (until < 0)
    cv.wait(lock);
  else
    cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
}

uint64_t EngineMutex::drawSerial() { return gNextSerial.fetch_add(1, std::memory_order_relaxed); }

EngineMutex::~EngineMutex() {
  if (!listed_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gListLock);
  (prev_ ? prev_->next_ : gListed) = next_;
  if (next_) next_->prev_ = prev_;
}

void EngineMutex::lockSlow(uint64_t me) {
  NoCancel noCancel;
  joinForkList();
  Standing& st = standing();
  std::unique_lock<std::mutex> g(m_);
  int64_t now = timing_.now();
  if (rested(st, now))
    st.outRuns = 0, st.busy = false;
  else if (st.entries - st.entriesAtSlow >= kBusyEntries)
    st.busy = true;
  st.lastSlow = now, st.entriesAtSlow = st.entries;
  Waiter self;
  self.serial = me;
  self.role = st.busy || st.outRuns >= outRuns_ ? Waiter::Role::kBusy : Waiter::Role::kNowAndThen;
  bool queued = false;
  while (!self.given.load(std::memory_order_acquire) && !tryTake(self, queued, now)) {
    if (!queued) enqueue(self, now), queued = true;
    wait(self, g, now);
    now = timing_.now();
  }
  const uint64_t w = word_.load(std::memory_order_relaxed);
  if (w & kOutOfTurn) {
    // A run out of turn: it runs from now, not from when the word was
    // given, which may have been a wake's time ago.
    ++st.outRuns;
    outEnd_ = timing_.now() + kOutRun;
  }
}

// Rule 6: a slice since the thread last waited or let go on the slow path,
// with fewer than kBusyEntries entries a slice on average (a thread that
// never did has rested).
bool EngineMutex::rested(const Standing& st, int64_t now) const {
  const int64_t since = now - st.lastSlow;
  const uint32_t made = st.entries - st.entriesAtSlow;
  return since >= slice_ && __int128(made) * slice_ < __int128(kBusyEntries) * since;
}

// Under m_: takes the word for `self` where rules 1, 4, 5 and 7 let it,
// leaving its queue.
bool EngineMutex::tryTake(Waiter& self, bool queued, int64_t now) {
  uint64_t w = word_.load(std::memory_order_relaxed);
  if (w & kHeld) return false;
  const uint64_t keeper = keeperOf(w);
  const bool over = now >= turnEnd_;
  // A run out of turn ends once it kept the word unused for kGrace, as
  // this waiter saw, or at its end.
  const bool keptUnused = self.keptSeen == w && now - self.keptSince >= kGrace;
  const bool runOver = !(w & kOutOfTurn) || now >= outEnd_ || keptUnused;
  bool outOfTurn = false, newTurn = false;
  if (w == 0 || keeper == self.serial || (!queued && !anyWaiting())) {  // free, its own, or kept for none
    outOfTurn = keeper == self.serial && (w & kOutOfTurn);
    newTurn = queued && w == 0;
  } else if (self.role == Waiter::Role::kNowAndThen) {
    if (!runOver) return false;
    outOfTurn = true;
  } else if (self.role == Waiter::Role::kOwner) {
    if ((over && busy_.first) || !runOver) return false;
  } else if ((busy_.first && busy_.first != &self) || !(over || (keptUnused && !owner_))) {
    // Before the slice's end it takes only a word left unused while the
    // turn's thread is away: one that waits takes it back itself (rule 4).
    return false;
  } else {
    newTurn = true;
  }
  if (!word_.compare_exchange_strong(w, takenBy(self.serial, w, outOfTurn), std::memory_order_acquire,
                                     std::memory_order_relaxed))
    return false;
  if (queued) leave(self);
  if (newTurn) beginTurn(self.serial, now);
  if (outOfTurn) outEnd_ = now + kOutRun;
  setAsks();
  return true;
}

// Under m_: a thread that found the word taken waits as the turn's thread,
// as one that comes now and then, or among the busy.
void EngineMutex::enqueue(Waiter& self, int64_t now) {
  const uint64_t w = word_.load(std::memory_order_relaxed);
  if (!anyWaiting() && !(w & kOutOfTurn) && keeperOf(w) != turn_) {
    // A turn begun with a free word: the keeper's, its slice from when a
    // thread first waits.
    turn_ = keeperOf(w);
    turnEnd_ = now + slice_;
    busyTurn_ = false;
  }
  if (self.serial == turn_ && !owner_) {
    self.role = Waiter::Role::kOwner;
    owner_ = &self;
  } else {
    append(self.role == Waiter::Role::kNowAndThen ? cutters_ : busy_, self);
  }
  asks_.fetch_or(kQueued, std::memory_order_seq_cst);
}

// Under m_, after tryTake found nothing to take: one wait of `self`'s
// role, m_ let go meanwhile.
void EngineMutex::wait(Waiter& self, std::unique_lock<std::mutex>& g, int64_t now) {
  const uint64_t w = word_.load(std::memory_order_relaxed);
  const bool held = (w & kHeld) != 0, outOfTurn = (w & kOutOfTurn) != 0;
  switch (self.role) {
    case Waiter::Role::kBusy:
      if (busy_.first != &self) return timing_.waitUntil(self.cv, g, -1);  // woken once first
      if (now < turnEnd_) {
        // First, it watches whether the turn's thread is away for good (a
        // thread that came now and then, say), then sleeps out the slice.
        if (!self.watchedTurn && !busyTurn_ &&
            (self.watchedTurn = true, spin(self, g, false, false, std::max(kOutRun + kGrace, timing_.spin), turnEnd_)))
          return;
        return timing_.waitUntil(self.cv, g, turnEnd_);
      }
      if (spin(self, g, held, true, timing_.spin, -1)) return;
      // Asleep, it asks no more, and looks again in a while (the thread
      // inside may be in a long entry).
      return timing_.waitUntil(self.cv, g, timing_.now() + kOutRun);
    case Waiter::Role::kNowAndThen:
      // Behind another's run it sleeps until the run's end at the latest;
      // otherwise it cuts in on the turn's thread.
      if (outOfTurn && now < outEnd_) return timing_.waitUntil(self.cv, g, outEnd_ + kGrace);
      if (spin(self, g, held, true, timing_.spin, -1)) return;
      // Asleep, it asks no more, and looks again in a while: woken by
      // another, it would take a CPU from the thread that woke it.
      return timing_.waitUntil(self.cv, g, timing_.now() + kOutRun);
    case Waiter::Role::kOwner:
      break;
  }
  // The turn's thread watches the run to its end, then asks for its word
  // and spins a little more, for the run's thread to come out.
  const int64_t runLeft = outOfTurn && now < outEnd_ ? outEnd_ - now : 0;
  if (spin(self, g, false, false, std::max(runLeft + kGrace, timing_.spin), outOfTurn ? outEnd_ : -1)) return;
  now = timing_.now();
  uint64_t seen = word_.load(std::memory_order_relaxed);
  if ((seen & kHeld) && (seen & kOutOfTurn) && now >= outEnd_) {
    if (spin(self, g, true, false, timing_.spin, -1)) return;
    now = timing_.now();
    seen = word_.load(std::memory_order_relaxed);
  }
  int64_t until = now + kOutRun;  // rule 7
  if ((seen & kOutOfTurn) && !(seen & kHeld))
    until = self.keptSince + kGrace;
  else if ((seen & kOutOfTurn) && now < outEnd_)
    until = outEnd_;
  timing_.waitUntil(self.cv, g, until);
}

// Under m_: spins outside it for `budget` ns of the steady clock, or until
// the clock reads `until` (-1: no end), asking the thread inside to hand
// on if `asks`, until the word is given to `self` or let go in a way
// `self` may take it (free, its own, any kept word if `takesKept`, or a
// word kept unused for kGrace). True when there is something to look at
// now.
bool EngineMutex::spin(Waiter& self, std::unique_lock<std::mutex>& g, bool asks, bool takesKept, int64_t budget,
                       int64_t until) {
  // The word's line is the holder's every entry: it is looked at only
  // every few hundred nanoseconds, the waiter's own flag between.
  auto letGo = [&] {
    const uint64_t w = word_.load(std::memory_order_relaxed);
    if (w & kHeld) {
      self.keptSeen = 0;
      return false;
    }
    if (w == 0 || takesKept || keeperOf(w) == self.serial) return true;
    const int64_t now = timing_.now();
    if (w != self.keptSeen) self.keptSeen = w, self.keptSince = now;
    return now - self.keptSince >= kGrace;
  };
  self.awake = true;
  if (asks) self.asking = true, ++askers_, setAsks();
  g.unlock();
  const int64_t end = steadyNow() + budget;
  bool seen = false;
  do {
    for (int i = 0; i < 64 && !(seen = self.given.load(std::memory_order_acquire)); ++i) relax();
  } while (!seen && !(seen = letGo()) && steadyNow() < end && (until < 0 || timing_.now() < until));
  g.lock();
  self.awake = false;
  if (self.asking) self.asking = false, --askers_, setAsks();
  return seen || self.given.load(std::memory_order_acquire);
}

void EngineMutex::append(Queue& q, Waiter& w) {
  w.next = nullptr;
  (q.last ? q.last->next : q.first) = &w;
  q.last = &w;
}

void EngineMutex::leave(Waiter& self) {
  if (owner_ == &self) {
    owner_ = nullptr;
    return;
  }
  for (Queue* q : {&cutters_, &busy_}) {
    Waiter* before = nullptr;
    for (Waiter* w = q->first; w; before = w, w = w->next) {
      if (w != &self) continue;
      const bool wasFirst = q->first == w;
      (before ? before->next : q->first) = w->next;
      if (q->last == w) q->last = before;
      w->next = nullptr;
      // The busy thread first now waits for the slice's end.
      if (wasFirst && q == &busy_ && busy_.first) busy_.first->cv.notify_one();
      return;
    }
  }
}

// Under m_: `thread`'s turn begins; the thread whose turn it was, if it
// waits, waits behind the busy.
void EngineMutex::beginTurn(uint64_t thread, int64_t now) {
  if (owner_ && owner_->serial != thread) {
    Waiter* o = std::exchange(owner_, nullptr);
    o->role = Waiter::Role::kBusy;
    const bool first = !busy_.first;
    append(busy_, *o);
    if (first) o->cv.notify_one();
  }
  turn_ = thread;
  turnEnd_ = now + slice_;
  busyTurn_ = true;
}

void EngineMutex::setAsks() {
  asks_.store((anyWaiting() ? uint32_t(kQueued) : 0u) | (askers_ > 0 ? uint32_t(kHandOn) : 0u),
              std::memory_order_seq_cst);
}

void EngineMutex::unlockSlow() {
  NoCancel noCancel;
  Standing& st = standing();
  std::unique_lock<std::mutex> g(m_);
  const int64_t now = timing_.now();
  st.lastSlow = now, st.entriesAtSlow = st.entries;
  if (st.serial == turn_ && now >= turnEnd_ && busy_.first) st.busy = true;  // inside
  handOn(now);
}

// Under m_, by the thread letting go of the word: rule 3.
void EngineMutex::handOn(int64_t now) {
  const bool over = now >= turnEnd_;
  Waiter* const owner = owner_ && (!over || !busy_.first) ? owner_ : nullptr;
  Waiter* const busy = over ? busy_.first : nullptr;
  Waiter* next = nullptr;
  for (Waiter* w = cutters_.first; w && !next; w = w->next)
    if (w->awake) next = w;
  if (!next && owner && owner->awake) next = owner;
  if (!next && busy && busy->awake) next = busy;
  if (next) {
    if (next == busy) beginTurn(next->serial, now);
    if (next == owner && over) turnEnd_ = now + slice_;  // no busy thread waits: its turn goes on
    give(*next, now);
    return;
  }
  const uint64_t w = word_.load(std::memory_order_relaxed);
  word_.store(anyWaiting() ? w & ~kHeld : 0, std::memory_order_release);
  if (Waiter* woken = owner ? owner : busy) woken->cv.notify_one();
  setAsks();
}

// Under m_: the word held for `next`, which leaves its queue.
void EngineMutex::give(Waiter& next, int64_t now) {
  const bool outOfTurn = next.role == Waiter::Role::kNowAndThen;
  leave(next);
  if (next.asking) next.asking = false, --askers_;
  word_.store(takenBy(next.serial, word_.load(std::memory_order_relaxed), outOfTurn), std::memory_order_release);
  if (outOfTurn) outEnd_ = now + kOutRun;
  setAsks();
  next.cv.notify_one();
  next.given.store(true, std::memory_order_release);
}

void EngineMutex::joinForkList() {
  if (listed_.load(std::memory_order_acquire)) [[likely]]
    return;
  // The child's handler walks the list with no other thread left; the
  // parent's handlers keep the list whole across the fork.
  static const bool handlers =
      pthread_atfork([] { gListLock.lock(); }, [] { gListLock.unlock(); }, &EngineMutex::startChildren) == 0;
  if (!handlers) return;
  std::lock_guard<std::mutex> g(gListLock);
  if (listed_.load(std::memory_order_relaxed)) return;
  next_ = gListed;
  if (next_) next_->prev_ = this;
  gListed = this;
  listed_.store(true, std::memory_order_release);
}

void EngineMutex::startChildren() {
  new (&gListLock) std::mutex;
  for (EngineMutex* m = gListed; m; m = m->next_) m->startChild();
}

void EngineMutex::startChild() {
  new (&m_) std::mutex;
  cutters_ = busy_ = Queue{};
  owner_ = nullptr;
  turn_ = 0;
  turnEnd_ = outEnd_ = 0;
  askers_ = 0;
  asks_.store(0, std::memory_order_relaxed);
  const uint64_t w = word_.load(std::memory_order_relaxed);
  const uint64_t holder = holder_.load(std::memory_order_relaxed);
  if ((w & kHeld) == 0)
    word_.store(0, std::memory_order_relaxed);  // kept for a thread of the parent, or free
  else if (holder != 0 && holder == standing().serial)
    word_.store(takenBy(holder, w, false), std::memory_order_relaxed);  // the forking thread's own hold
  // else held by a thread the child has not: for good.
}

bool EngineMutex::comesNowAndThen() {
  const Standing& st = standing();
  std::lock_guard<std::mutex> g(m_);
  if (rested(st, timing_.now())) return true;
  return !st.busy && st.outRuns < outRuns_ && st.entries - st.entriesAtSlow < kBusyEntries;
}

int EngineMutex::waiters() {
  std::lock_guard<std::mutex> g(m_);
  int n = owner_ ? 1 : 0;
  for (const Queue* q : {&cutters_, &busy_})
    for (const Waiter* w = q->first; w; w = w->next) ++n;
  return n;
}

void EngineMutex::countAsBusy() {
  Standing& st = standing();
  std::lock_guard<std::mutex> g(m_);
  st.lastSlow = timing_.now(), st.entriesAtSlow = st.entries;
  st.busy = true;
}

void EngineMutex::unlockMissingAsks() {
  if (--depth_ != 0) return;
  holder_.store(0, std::memory_order_relaxed);
  word_.store(word_.load(std::memory_order_relaxed) & ~kHeld, std::memory_order_release);
}

}  // namespace vmkwam
