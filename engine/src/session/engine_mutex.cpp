// The engine mutex's slow path: waiting threads, turns and the hand-on
// (the protocol is stated in engine_mutex.h).
#include "session/engine_mutex.h"

#include <pthread.h>

#include <chrono>
#include <new>

namespace vmkwam {

// A waiting thread, on its own stack: in one of the queues, or the turn's
// thread waiting for its word back (owner_). Read by others only while
// queued, under m_; a thread leaves its queue before it returns.
struct EngineMutex::Waiter {
  enum class Role : uint8_t { kCutter, kOwner, kBusy };
  Role role = Role::kBusy;
  uint64_t serial = 0;
  std::condition_variable cv;
  // Set under m_, after the word was stored held for it and its cv
  // notified: the waker touches the waiter no more once this is set.
  std::atomic<bool> given{false};
  Waiter* next = nullptr;
};

namespace {

// Cancellation off for a wait's span: a thread cancelled in a wait would
// leave its record in the queue.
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

bool EngineMutex::comesNowAndThen() {
  const Standing& st = standing();
  std::lock_guard<std::mutex> g(m_);
  const bool rested = timing_.now() - st.away >= slice_;
  return rested || (!st.busy && st.outOfTurn < shortEntries_);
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
  st.away = timing_.now();
  st.busy = true;
}

void EngineMutex::unlockMissingAsks() {
  if (--depth_ != 0) return;
  const uint64_t me = holder_.load(std::memory_order_relaxed);
  holder_.store(0, std::memory_order_relaxed);
  word_.store(me << kTurnShift, std::memory_order_release);
}

EngineMutex::~EngineMutex() {
  if (!listed_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gListLock);
  (prev_ ? prev_->next_ : gListed) = next_;
  if (next_) next_->prev_ = prev_;
}

void EngineMutex::joinForkList() {
  if (listed_.load(std::memory_order_acquire)) [[likely]]
    return;
  // The child's handler walks the list with no other thread left; the
  // parent's handlers keep it whole across the fork.
  static const bool handlers = pthread_atfork([] { gListLock.lock(); }, [] { gListLock.unlock(); },
                                              &EngineMutex::startChildren) == 0;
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
  turnEnd_ = 0;
  asks_.store(0, std::memory_order_relaxed);
  const uint64_t w = word_.load(std::memory_order_relaxed);
  const uint64_t holder = holder_.load(std::memory_order_relaxed);
  if ((w & kHeld) == 0)
    word_.store(0, std::memory_order_relaxed);  // kept for a thread of the parent, or free
  else if (holder != 0 && holder == standing().serial)
    word_.store(holder << kTurnShift | kHeld, std::memory_order_relaxed);  // the forking thread's own hold
  // else held by a thread the child has not: for good.
}

void EngineMutex::lockSlow(uint64_t me) {
  NoCancel noCancel;
  joinForkList();
  Standing& st = standing();
  std::unique_lock<std::mutex> g(m_);
  int64_t now = timing_.now();
  if (now - st.away >= slice_) st.outOfTurn = 0, st.busy = false;  // rested
  Waiter self;
  self.serial = me;
  self.role = st.busy || st.outOfTurn >= shortEntries_ ? Waiter::Role::kBusy : Waiter::Role::kCutter;
  bool queued = false;
  while (!self.given.load(std::memory_order_acquire) && !tryTake(self, queued, now)) {
    if (!queued) enqueue(self, now), queued = true;
    const bool first = busy_.first == &self;
    // The thread asks the holder to hand on (rules 4, 5) and spins a
    // little before it sleeps, where it is next; otherwise it sleeps until
    // given the word, or (first of the busy) until the slice ends.
    const bool asks = self.role == Waiter::Role::kCutter || (first && now >= turnEnd_);
    int64_t until = -1;
    if (asks || self.role == Waiter::Role::kOwner) {
      if (asks) {
        asks_.fetch_or(kQueued | kHandOn, std::memory_order_seq_cst);
        if ((word_.load(std::memory_order_seq_cst) & kHeld) == 0) continue;  // let go meanwhile
      }
      g.unlock();
      const int64_t spinEnd = steadyNow() + kSpin;
      while (!self.given.load(std::memory_order_acquire) && steadyNow() < spinEnd)
        for (int i = 0; i < 64 && !self.given.load(std::memory_order_relaxed); ++i) relax();
      g.lock();
      if (self.given.load(std::memory_order_acquire)) break;
      until = timing_.now() + slice_;  // an ask the holder missed (rule 7)
    } else if (first) {
      until = turnEnd_;
    }
    timing_.waitUntil(self.cv, g, until);
    now = timing_.now();
  }
  if ((word_.load(std::memory_order_relaxed) >> kTurnShift) != me) ++st.outOfTurn;
}

// Under m_: takes the word for `self` where rules 1, 4, 5 and 7 let it,
// leaving its queue.
bool EngineMutex::tryTake(Waiter& self, bool queued, int64_t now) {
  uint64_t w = word_.load(std::memory_order_relaxed);
  if (w & kHeld) return false;
  const uint64_t turn = w >> kTurnShift;
  uint64_t took;
  bool newTurn = false;
  if (w == 0 || turn == self.serial || (!queued && !anyWaiting())) {  // free, its own, or kept for none
    took = self.serial << kTurnShift | kHeld;
    newTurn = turn != self.serial;
  } else if (self.role == Waiter::Role::kCutter) {
    took = w | kHeld;  // out of the kept turn
  } else if (self.role == Waiter::Role::kBusy && (!busy_.first || busy_.first == &self) && now >= turnEnd_) {
    took = self.serial << kTurnShift | kHeld;
    newTurn = true;
  } else {
    return false;
  }
  if (!word_.compare_exchange_strong(w, took, std::memory_order_acquire, std::memory_order_relaxed)) return false;
  const bool wasFirstBusy = busy_.first == &self;
  if (queued) leave(self);
  if (newTurn) turnEnd_ = now + slice_;
  setAsks(cutters_.first != nullptr);
  if ((wasFirstBusy || newTurn) && busy_.first) busy_.first->cv.notify_one();  // to wait for the new slice
  return true;
}

// Under m_: a thread that found the word taken waits as the turn's thread,
// as one that comes now and then, or among the busy.
void EngineMutex::enqueue(Waiter& self, int64_t now) {
  const uint64_t w = word_.load(std::memory_order_relaxed);
  if (!anyWaiting()) turnEnd_ = now + slice_;  // the turn's slice runs from when a thread first waits
  if ((w & kHeld) && (w >> kTurnShift) == self.serial && !owner_) {
    self.role = Waiter::Role::kOwner;
    owner_ = &self;
  } else {
    Queue& q = self.role == Waiter::Role::kCutter ? cutters_ : busy_;
    (q.last ? q.last->next : q.first) = &self;
    q.last = &self;
  }
  asks_.fetch_or(kQueued, std::memory_order_seq_cst);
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
      (before ? before->next : q->first) = w->next;
      if (q->last == w) q->last = before;
      w->next = nullptr;
      return;
    }
  }
}

void EngineMutex::setAsks(bool handOn) {
  asks_.store((anyWaiting() ? uint32_t(kQueued) : 0u) | (handOn ? uint32_t(kHandOn) : 0u), std::memory_order_seq_cst);
}

void EngineMutex::unlockSlow(uint64_t me) {
  NoCancel noCancel;
  Standing& st = standing();
  std::unique_lock<std::mutex> g(m_);
  const int64_t now = timing_.now();
  const uint64_t turn = word_.load(std::memory_order_relaxed) >> kTurnShift;
  st.away = now;
  if (turn == me && now >= turnEnd_ && busy_.first) st.busy = true;  // its slice ran out inside
  handOn(turn, now);
}

// Under m_, by the holder letting go: rule 3.
void EngineMutex::handOn(uint64_t turn, int64_t now) {
  const bool over = now >= turnEnd_;
  bool firstBusyMoved = false;
  if (owner_ && over) {  // the turn's thread waits behind the busy
    Waiter* o = owner_;
    owner_ = nullptr;
    o->role = Waiter::Role::kBusy;
    firstBusyMoved = !busy_.first;
    (busy_.last ? busy_.last->next : busy_.first) = o;
    busy_.last = o;
  }
  Waiter* next = nullptr;
  if (cutters_.first) {
    next = cutters_.first;
  } else if (owner_) {
    next = owner_;
  } else if (!over && turn != 0 && anyWaiting()) {
    word_.store(turn << kTurnShift, std::memory_order_release);  // kept for the turn's thread
    setAsks(false);
  } else if (busy_.first) {
    next = busy_.first;
    turn = next->serial;
    turnEnd_ = now + slice_;
    firstBusyMoved = true;
  } else {
    word_.store(0, std::memory_order_release);
    setAsks(false);
  }
  if (next) {
    leave(*next);
    give(*next, turn);
  }
  if (firstBusyMoved && busy_.first) busy_.first->cv.notify_one();  // to wait for the new slice
}

// Under m_: the word held for `next`, which left its queue.
void EngineMutex::give(Waiter& next, uint64_t turn) {
  word_.store(turn << kTurnShift | kHeld, std::memory_order_release);
  setAsks(cutters_.first != nullptr);
  next.cv.notify_one();
  next.given.store(true, std::memory_order_release);
}

}  // namespace vmkwam
