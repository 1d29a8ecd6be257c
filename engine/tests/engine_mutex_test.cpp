// The engine's lock: recursive for its holder (a callback re-enters the
// entries), exclusive against every other thread, waiting threads woken.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <chrono>
#include <thread>
#include <vector>

#include "session/engine_mutex.h"
#include "test_env.h"

using namespace enginetest;
using vmkwam::EngineMutex;
using vmkwam::engineMutex;

namespace {

bool tryFromAnotherThread(EngineMutex& m) {
  bool took = false;
  std::thread([&] {
    took = m.try_lock();
    if (took) m.unlock();
  }).join();
  return took;
}

TEST(EngineMutex, HolderReentersAndOthersWaitUntilItsLastUnlock) {
  EngineMutex m;
  m.lock();
  m.lock();
  EXPECT_TRUE(m.try_lock());
  EXPECT_FALSE(tryFromAnotherThread(m));
  m.unlock();
  m.unlock();
  EXPECT_FALSE(tryFromAnotherThread(m));  // held once still
  m.unlock();
  EXPECT_TRUE(tryFromAnotherThread(m));
  // Taken and given back by another thread, it is this thread's again.
  ASSERT_TRUE(m.try_lock());
  m.unlock();
}

// A biasable mutex must outlive every thread: one per case.
constinit EngineMutex gContended{&EngineMutex::systemBarrier};
constinit EngineMutex gInside{&EngineMutex::systemBarrier};
constinit EngineMutex gRevoked{&EngineMutex::systemBarrier};
constinit EngineMutex gExited{&EngineMutex::systemBarrier};
constinit EngineMutex gForked{&EngineMutex::systemBarrier};

std::atomic<int> refusedAsked{0};
long refuseBarrier(int) {
  ++refusedAsked;
  errno = EPERM;
  return -1;
}
constinit EngineMutex gRefused{&refuseBarrier};

// Takes it often enough in a row to have it biased to this thread.
void takeInARow(EngineMutex& m, int times = 300) {
  for (int i = 0; i < times; ++i) {
    m.lock();
    m.unlock();
  }
}

// Threads that each take it twice over (an entry and its re-entry) and
// move a plain counter in between: every change stays, and a thread that
// waited gets it once the holder lets go. Runs of holds in a row bias it
// to one thread now and then, which the next other thread revokes.
void eachHoldsItAlone(EngineMutex& m) {
  constexpr int kThreads = 4, kRounds = 20000;
  long counter = 0;
  int inside = 0;
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<EngineMutex> outer(m);
        if (++inside != 1) overlapped = true;
        {
          std::lock_guard<EngineMutex> inner(m);
          ++counter;
        }
        if (i % 64 == 0) std::this_thread::yield();  // others come to wait on it
        --inside;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(EngineMutex, ContendedThreadsEachHoldItAlone) {
  EngineMutex plain;
  eachHoldsItAlone(plain);
  eachHoldsItAlone(gContended);
}

// The thread that keeps taking it gets the bias, and holds it by the bias
// through re-entries; another thread that wants it then revokes the bias
// and waits until the biased thread's last unlock.
TEST(EngineMutex, BiasRevokedWhileItsThreadIsInsideWaitsForIt) {
  EngineMutex& m = gInside;
  takeInARow(m);
  ASSERT_TRUE(m.biasedToThisThread());
  long counter = 0;
  std::atomic<bool> otherIn{false};
  std::thread other;
  m.lock();
  {
    m.lock();
    EXPECT_TRUE(m.try_lock());
    other = std::thread([&] {
      std::lock_guard<EngineMutex> lock(m);
      otherIn = true;
      ++counter;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherIn);
    ++counter;
    m.unlock();
    m.unlock();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(otherIn);  // held once still
  m.unlock();
  other.join();
  EXPECT_TRUE(otherIn);
  EXPECT_EQ(counter, 2);
  EXPECT_FALSE(m.biasedToThisThread());
  // Tries from other threads while the biased thread is inside fail, each
  // of them, and leave the lock to take once it lets go.
  takeInARow(m);
  ASSERT_TRUE(m.biasedToThisThread());
  m.lock();
  EXPECT_FALSE(tryFromAnotherThread(m));
  EXPECT_FALSE(tryFromAnotherThread(m));
  m.unlock();
  EXPECT_TRUE(tryFromAnotherThread(m));
}

// One thread takes it in runs, biased again after each revocation, while
// another takes it now and then: a plain counter moved under it by both
// keeps every change, and no hold overlaps another.
TEST(EngineMutex, BiasedThreadAndAnotherAlternate) {
  EngineMutex& m = gRevoked;
  constexpr int kRuns = 300, kRun = 400;
  long counter = 0;
  int inside = 0;
  std::atomic<bool> overlapped{false}, done{false};
  std::atomic<int> biasedHolds{0}, otherHolds{0};
  auto hold = [&] {
    if (++inside != 1) overlapped = true;
    ++counter;
    --inside;
  };
  std::thread other([&] {
    while (!done) {
      {
        std::lock_guard<EngineMutex> lock(m);
        hold();
      }
      ++otherHolds;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int runs = 0;
  for (; runs < kRuns || otherHolds < 20; ++runs)
    for (int i = 0; i < kRun; ++i) {
      std::lock_guard<EngineMutex> lock(m);
      if (m.biasedToThisThread()) ++biasedHolds;
      hold();
    }
  done = true;
  other.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, long(runs) * kRun + otherHolds);
  EXPECT_GT(biasedHolds, 0);
}

// Busy threads and threads that come now and then (each call of a few
// entries after a pause in which busy turns went by): a plain counter
// moved under the lock by all keeps every change, and no hold overlaps
// another. Slices of 20 us, so that turns are cut short, lent and taken
// often.
constinit EngineMutex gMixed{&EngineMutex::systemBarrier, 20'000};

TEST(EngineMutex, BusyThreadsAndThreadsThatComeNowAndThenEachHoldItAlone) {
  EngineMutex& m = gMixed;
  constexpr int kBusy = 3, kBusyRounds = 30000, kCallers = 2, kCalls = 150, kEntries = 5;
  long counter = 0;
  int inside = 0;
  std::atomic<bool> overlapped{false}, done{false}, stillAsks{false};
  auto hold = [&] {
    std::lock_guard<EngineMutex> lock(m);
    if (++inside != 1) overlapped = true;
    // However it came in, it asks no more: a turn lent later would go to
    // no thread that waits, or to a new one given its slot.
    if (m.asksForATurn()) stillAsks = true;
    ++counter;
    --inside;
  };
  std::vector<std::thread> threads;
  long busyHolds[kBusy] = {};
  for (int t = 0; t < kBusy; ++t)
    threads.emplace_back([&, t] {
      long n = 0;
      for (; n < kBusyRounds || !done; ++n) hold();  // busy until the callers end
      busyHolds[t] = n;
    });
  for (int t = 0; t < kCallers; ++t)
    threads.emplace_back([&] {
      for (int c = 0; c < kCalls; ++c) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (int e = 0; e < kEntries; ++e) hold();
      }
    });
  for (int t = kBusy; t < kBusy + kCallers; ++t) threads[size_t(t)].join();
  done = true;
  for (int t = 0; t < kBusy; ++t) threads[size_t(t)].join();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(stillAsks);
  long holds = long(kCallers) * kCalls * kEntries;
  for (long n : busyHolds) holds += n;
  EXPECT_EQ(counter, holds);
}

void holdUp(int);

// A clock that moves only when the test moves it, and a sleep that ends
// when its word changes or that clock moved since the sleeping thread last
// looked at it (as a sleep to a time would): a turn ends when the test
// says, and a thread waiting it out looks at it whenever the clock moves.
// The clock the sleeping thread looked at is shown, so that the test moves
// the clock only once the thread waiting a turn out sleeps having seen it
// as it stands; reads of the clock are counted, so that the test knows a
// waiter looks at the turn.
std::atomic<int64_t> testNow{1'000'000'000};
std::atomic<int64_t> sleptAt{-1};
std::atomic<long> testReads{0};
thread_local int64_t lastRead = 0;
int64_t testClock() {
  ++testReads;
  return lastRead = testNow.load();
}
void testSleep(std::atomic<uint32_t>* word, uint32_t value, int64_t until) {
  const int64_t from = lastRead;
  sleptAt = from;
  while (word->load() == value && testNow.load() == from && from < until) {
    const timespec look{0, 1'000'000};  // for the clock moved meanwhile
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, &look, nullptr, 0);
  }
  int64_t shown = from;
  sleptAt.compare_exchange_strong(shown, -1);  // unless another sleeps since
}
// A thread waits a turn out, asleep, having seen the clock as it stands.
bool sleepsAtNow() { return sleptAt.load() == testNow.load(); }

// Until `done` holds; false if it never came (a bound no correct run
// reaches, so that a fault fails the case instead of hanging it).
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 600'000; ++i) {
    if (done()) return true;  // what is seen may not last: a waiter wakes and sleeps again
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// What a thread saw at its first entry in a turn of its own.
struct TurnSeen {
  std::atomic<int> count{0}, holder{-1};
  std::atomic<int64_t> began{0};
  std::atomic<bool> isShort{false};
};

// One entry by thread `me`, noting a turn that began with it; that turn's
// number, or 0.
int noteEntry(EngineMutex& m, int me, int& lastHolder, TurnSeen& seen) {
  std::lock_guard<EngineMutex> lock(m);
  if (!m.biasedToThisThread() || lastHolder == me) return 0;
  lastHolder = me;
  seen.isShort = m.shortTurn();
  seen.began = testNow.load();
  seen.holder = me;
  return ++seen.count;
}

// Busy threads take turns of a slice each, ended at once when the biased
// thread is found away. A thread that comes now and then cuts a busy turn
// short without the clock moving, and takes a short turn, which ends once
// it is seen outside at two looks; one found inside at its short turn's
// end counts as busy after. A thread that finds no turn to wait out takes
// a short turn, which a thread that comes now and then cuts short too.
constinit EngineMutex gTurns{&EngineMutex::systemBarrier, EngineMutex::kSlice, &EngineMutex::systemProtect,
                             &testClock, &testSleep};

TEST(EngineMutex, TurnsOfBusyThreadsAndOfThreadsThatComeNowAndThen) {
  EngineMutex& m = gTurns;
  constexpr int64_t kSlice = EngineMutex::kSlice;
  constexpr int64_t kLook = 50'000;  // a settle: a short turn's thread is looked at this far apart
  TurnSeen seen;
  int lastHolder = -1;  // under the lock
  std::atomic<bool> quit[2] = {}, parked[2] = {};
  std::atomic<int> parkAfter[2] = {INT_MAX, INT_MAX};
  // Each parks, outside, at the start of a turn of its own that began
  // after the one given.
  auto busy = [&](int me) {
    while (!quit[me]) {
      if (noteEntry(m, me, lastHolder, seen) <= parkAfter[me]) continue;
      parked[me] = true;
      while (parkAfter[me] != INT_MAX) std::this_thread::sleep_for(std::chrono::microseconds(100));
      parked[me] = false;
    }
  };
  auto parkNext = [&] { parkAfter[0] = parkAfter[1] = seen.count.load(); };
  // Ends the running turn, a slice long, once the thread waiting it out
  // sleeps: a moment before its end the thread looks and sleeps again, at
  // its end the next turn begins.
  auto nextTurn = [&] {
    const int count = seen.count;
    EXPECT_TRUE(eventually(sleepsAtNow)) << "no thread waits turn " << count << " out";
    testNow = std::max(testNow.load(), seen.began + kSlice - 1);
    EXPECT_TRUE(eventually([&] { return sleepsAtNow() || seen.count > count; }));
    EXPECT_EQ(seen.count, count) << "turn " << count << " ended early";
    testNow = std::max(testNow.load(), seen.began + kSlice);
    EXPECT_TRUE(eventually([&] { return seen.count > count; })) << "turn " << count << " goes on";
  };
  std::thread a(busy, 0);
  ASSERT_TRUE(eventually([&] { return seen.count == 1; }));  // biased by its run, a short turn
  EXPECT_TRUE(seen.isShort);
  std::thread b(busy, 1);
  for (int turn = 0; turn < 5; ++turn) {
    nextTurn();
    EXPECT_EQ(seen.holder, 1 - turn % 2);
    EXPECT_FALSE(seen.isShort);
  }

  // Both park at the start of their next turns; a busy thread that then
  // finds the biased one away comes in before its turn ended.
  parkNext();
  nextTurn();
  nextTurn();
  ASSERT_TRUE(eventually([&] { return parked[0] && parked[1]; }));
  const int64_t awayBegan = seen.began;
  const int away = seen.holder;
  testNow += 2 * kLook;
  parkAfter[1 - away] = INT_MAX;
  ASSERT_TRUE(eventually([&] { return seen.holder == 1 - away; }));
  EXPECT_FALSE(seen.isShort);
  EXPECT_LT(seen.began, awayBegan + kSlice);

  // A thread that comes now and then takes the word from the busy thread
  // waiting the turn out, cuts the turn short and comes in at once.
  parkAfter[away] = INT_MAX;
  ASSERT_TRUE(eventually(sleepsAtNow));
  const int64_t before = testNow;
  std::atomic<bool> leave{false}, cameNowAndThen{false}, stillComesNowAndThen{false};
  std::thread c([&] {
    cameNowAndThen = m.comesNowAndThen();
    noteEntry(m, 2, lastHolder, seen);
    while (!leave) std::this_thread::sleep_for(std::chrono::microseconds(100));
    stillComesNowAndThen = m.comesNowAndThen();
  });
  ASSERT_TRUE(eventually([&] { return seen.holder == 2; }));
  EXPECT_TRUE(cameNowAndThen);
  EXPECT_TRUE(seen.isShort);
  EXPECT_EQ(testNow, before);
  // Seen outside twice, it gives the turn to the busy thread that waited.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(eventually([&] { return sleepsAtNow() || seen.holder != 2; }));
    if (seen.holder != 2) break;
    testNow += kLook;
  }
  ASSERT_TRUE(eventually([&] { return seen.holder != 2; }));
  EXPECT_LT(seen.began, before + kSlice);
  EXPECT_FALSE(seen.isShort);
  leave = true;
  c.join();
  EXPECT_TRUE(stillComesNowAndThen);

  // One that is still inside at its short turn's end counts as busy.
  std::atomic<bool> in{false}, busyAfter{false};
  std::thread d([&] {
    noteEntry(m, 3, lastHolder, seen);
    {
      std::lock_guard<EngineMutex> lock(m);
      in = true;
      while (m.biasedToThisThread()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    busyAfter = !m.comesNowAndThen();
  });
  ASSERT_TRUE(eventually([&] { return bool(in); }));
  EXPECT_TRUE(seen.isShort);
  nextTurn();
  d.join();
  EXPECT_TRUE(busyAfter);

  // Both busy threads away and the last turn over: a thread comes in at
  // once.
  parkNext();
  nextTurn();
  nextTurn();
  ASSERT_TRUE(eventually([&] { return parked[0] && parked[1]; }));
  testNow += 2 * kSlice;
  std::thread([&] { noteEntry(m, 4, lastHolder, seen); }).join();
  EXPECT_EQ(seen.holder, 4);
  EXPECT_TRUE(seen.isShort);

  // A busy thread's short turn (biased by its run, alone) is cut short for
  // a thread that comes now and then too.
  quit[1] = true;
  parkAfter[0] = parkAfter[1] = INT_MAX;
  b.join();
  ASSERT_TRUE(eventually([&] { return seen.holder == 0; }));
  EXPECT_TRUE(seen.isShort);
  const int64_t alone = testNow;
  std::atomic<int> cutIn{0};
  std::atomic<bool> cutInShort{false};
  std::thread f([&] {
    cutIn = noteEntry(m, 5, lastHolder, seen);
    cutInShort = seen.isShort.load();  // the busy thread waits its turn out meanwhile
  });
  ASSERT_TRUE(eventually([&] { return cutIn != 0; }));
  f.join();
  EXPECT_TRUE(cutInShort);
  EXPECT_EQ(testNow, alone);
  testNow += kSlice;  // for the busy thread waiting the gone thread's turn out
  quit[0] = true;
  a.join();
}

// A waiter cancelled (deferred) while it waits a turn out, or signalled
// meanwhile, goes on to hold the lock and gives it back at its unlock: the
// lock answers the next entry. Its clock stands still while the waiter
// looks at the turn, so that the mutex's own sleep is called again and
// again, its end long past; the test then ends the turn.
constexpr int kCancelRows = 4;
constinit EngineMutex gCancelled[kCancelRows] = {
    EngineMutex{&EngineMutex::systemBarrier, EngineMutex::kSlice, &EngineMutex::systemProtect, &testClock},
    EngineMutex{&EngineMutex::systemBarrier, EngineMutex::kSlice, &EngineMutex::systemProtect, &testClock},
    EngineMutex{&EngineMutex::systemBarrier, EngineMutex::kSlice, &EngineMutex::systemProtect, &testClock},
    EngineMutex{&EngineMutex::systemBarrier, EngineMutex::kSlice, &EngineMutex::systemProtect, &testClock}};

struct Waiter {
  EngineMutex* m;
  bool cancel;
  std::atomic<bool> entered{false}, ended{false};
};

// Ends flagged, however the thread ends (its unwinding runs this too).
struct EndFlag {
  std::atomic<bool>& flag;
  ~EndFlag() { flag = true; }
};

void* waitForTurn(void* arg) {
  Waiter& w = *static_cast<Waiter*>(arg);
  EndFlag end{w.ended};
  if (w.cancel) pthread_cancel(pthread_self());  // acts at the first cancellation point
  w.m->lock();
  w.entered = true;
  w.m->unlock();
  pthread_testcancel();
  return nullptr;
}

TEST(EngineMutex, WaiterCancelledOrSignalledMidTurnLetsGo) {
  const struct {
    const char* name;
    bool shortTurn, cancel;
  } rows[kCancelRows] = {{"cancelled, waiting out a busy turn", false, true},
                         {"cancelled, waiting out a short turn", true, true},
                         {"signalled, waiting out a busy turn", false, false},
                         {"signalled, waiting out a short turn", true, false}};
  struct sigaction hold{}, before{};
  hold.sa_handler = &holdUp;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGURG, &hold, &before), 0);
  for (int row = 0; row < kCancelRows; ++row) {
    SCOPED_TRACE(rows[row].name);
    EngineMutex& m = gCancelled[row];
    // The holder: biased by its run (a short turn), or by a busy turn it
    // took once the thread biased before it was seen away.
    std::atomic<bool> turnBegun{false}, in{false}, releaseFirst{false}, release{false};
    std::thread first([&] {
      takeInARow(m);
      while (!releaseFirst) std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    ASSERT_TRUE(eventually([&] { return m.biased(); }));
    if (rows[row].shortTurn) {
      releaseFirst = true;
      first.join();
    }
    std::thread holder([&] {
      if (!rows[row].shortTurn) {
        std::lock_guard<EngineMutex> took(m);
        turnBegun = true;
      }
      takeInARow(m);
      std::lock_guard<EngineMutex> inside(m);
      in = true;
      while (!release) std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    for (; !rows[row].shortTurn && !turnBegun; std::this_thread::sleep_for(std::chrono::microseconds(200)))
      testNow += 20'000;  // until the first thread is seen away
    ASSERT_TRUE(eventually([&] { return bool(in); }));
    EXPECT_TRUE(m.biased());
    Waiter w{&m, rows[row].cancel};
    pthread_t waiter;
    const long reads = testReads;
    ASSERT_EQ(pthread_create(&waiter, nullptr, &waitForTurn, &w), 0);
    // It looks at the turn again and again.
    ASSERT_TRUE(eventually([&] { return testReads > reads + 1000 || w.ended; }));
    for (int i = 0; i < 20 && !rows[row].cancel; ++i) {
      pthread_kill(waiter, SIGURG);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    testNow += EngineMutex::kSlice;  // the turn ends
    release = releaseFirst = true;
    void* result = nullptr;
    ASSERT_EQ(pthread_join(waiter, &result), 0);
    holder.join();
    if (first.joinable()) first.join();
    EXPECT_TRUE(w.entered) << "ended inside the mutex";
    EXPECT_EQ(result, rows[row].cancel ? PTHREAD_CANCELED : nullptr);
    EXPECT_TRUE(m.try_lock()) << "left held by no thread";
    m.unlock();
    EXPECT_TRUE(tryFromAnotherThread(m));
  }
  sigaction(SIGURG, &before, nullptr);
}

// A biased thread's exit drops its bias: the lock goes on for the others,
// and biases to the next thread that keeps taking it.
TEST(EngineMutex, BiasedThreadExits) {
  EngineMutex& m = gExited;
  for (int t = 0; t < 3; ++t) {
    bool wasBiased = false;
    std::thread([&] {
      takeInARow(m);
      wasBiased = m.biasedToThisThread();
    }).join();
    EXPECT_TRUE(wasBiased);
    EXPECT_FALSE(m.biased()) << "the exited thread's slot is still the bias";
  }
  EXPECT_TRUE(tryFromAnotherThread(m));
  takeInARow(m);
  EXPECT_TRUE(m.biasedToThisThread());
}

// Where the kernel refuses the barrier, it asks once and never biases:
// the lock works as a plain one.
TEST(EngineMutex, RefusedBarrierNeverBiases) {
  EngineMutex& m = gRefused;
  takeInARow(m, 1000);
  EXPECT_FALSE(m.biasedToThisThread());
  EXPECT_EQ(refusedAsked, 1);
  m.lock();
  EXPECT_FALSE(tryFromAnotherThread(m));
  m.unlock();
  eachHoldsItAlone(m);
  EXPECT_EQ(refusedAsked, 1);
}

// A barrier that works until its mutex's row says otherwise: a sandbox
// entered after the mutex was biased to a thread, which may refuse the
// page protection the revoker then turns to as well.
constexpr int kRefusedRows = 5;
std::atomic<bool> refuseFrom[kRefusedRows], protectRefused[kRefusedRows];
std::atomic<int> refusedLater[kRefusedRows], protectAsked[kRefusedRows];
template <int Row>
long barrierUntilRefused(int command) {
  if (!refuseFrom[Row]) return EngineMutex::systemBarrier(command);
  ++refusedLater[Row];
  errno = EPERM;
  return -1;
}
template <int Row>
int protectUnlessRefused(void* page, size_t size, int prot) {
  ++protectAsked[Row];
  if (!protectRefused[Row]) return EngineMutex::systemProtect(page, size, prot);
  errno = EPERM;
  return -1;
}
template <int Row>
constexpr EngineMutex refusingLater() {
  return EngineMutex{&barrierUntilRefused<Row>, EngineMutex::kSlice, &protectUnlessRefused<Row>};
}
constinit EngineMutex gRefusedLater[kRefusedRows] = {refusingLater<0>(), refusingLater<1>(), refusingLater<2>(),
                                                     refusingLater<3>(), refusingLater<4>()};

// A bound no correct run reaches: a flag never set fails the test instead
// of hanging it.
bool waitUntil(const std::atomic<bool>& flag, int ms = 60000) {
  for (int i = 0; i < ms && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

// The barrier refused once a thread holds the bias: another thread that
// wants the lock serialises the running threads by a page protection
// instead, and gets in at once when the biased thread is outside, even
// one that waits for it there; where the protection is refused too, it
// waits for the biased thread, which gives the bias up at its unlock (it
// was inside), at its next lock, or at its exit. Either way the lock goes
// on working and is not biased again.
TEST(EngineMutex, BarrierRefusedAfterBiasingWaitsForTheBiasedThread) {
  enum Then { kUnlocks, kLocksAgain, kExits, kWaitsForTheOther };
  const struct {
    const char* name;
    bool protects;
    Then then;
  } rows[kRefusedRows] = {{"protection refused; inside, then unlocks", false, kUnlocks},
                          {"protection refused; outside, then locks again", false, kLocksAgain},
                          {"protection refused; outside, then exits", false, kExits},
                          {"protected; inside, then unlocks", true, kUnlocks},
                          {"protected; outside, waiting for the other thread", true, kWaitsForTheOther}};
  for (int row = 0; row < kRefusedRows; ++row) {
    SCOPED_TRACE(rows[row].name);
    if (rows[row].protects && !EngineMutex::protectSerialises()) continue;
    EngineMutex& m = gRefusedLater[row];
    const Then then = rows[row].then;
    protectRefused[row] = !rows[row].protects;
    std::atomic<bool> biased{false}, release{false}, otherIn{false}, ownerDone{false}, ownerSawOtherIn{false};
    long counter = 0;
    std::thread owner([&] {
      takeInARow(m);
      if (then == kUnlocks) m.lock();
      biased = m.biasedToThisThread();
      if (then == kWaitsForTheOther) {
        // As a thread joining one that needs the lock; its wait ends
        // (failing the case) rather than hang when the other waits for it.
        ownerSawOtherIn = waitUntil(otherIn);
        ownerDone = true;
        return;
      }
      waitUntil(release);
      if (then == kUnlocks) {
        ++counter;
        m.unlock();
      } else if (then == kLocksAgain) {
        std::lock_guard<EngineMutex> lock(m);
        ++counter;
      }
      ownerDone = true;
      if (then != kExits) waitUntil(otherIn);  // its exit would give the bias up too
    });
    while (!biased && !ownerDone) std::this_thread::yield();
    ASSERT_TRUE(biased);
    refuseFrom[row] = true;
    std::thread other([&] {
      std::lock_guard<EngineMutex> lock(m);
      ++counter;
      otherIn = true;
    });
    if (then == kWaitsForTheOther) {
      owner.join();
      EXPECT_TRUE(ownerSawOtherIn) << "the other thread waited for the biased thread, which waited for it";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(otherIn) << "let in beside the biased thread, or without its word";
    }
    EXPECT_GT(refusedLater[row], 0);
    EXPECT_GT(protectAsked[row], 0);
    release = true;
    if (then == kExits) owner.join();
    EXPECT_TRUE(waitUntil(otherIn));
    other.join();
    if (owner.joinable()) owner.join();
    EXPECT_EQ(counter, then == kExits || then == kWaitsForTheOther ? 1 : 2);
    takeInARow(m);
    EXPECT_FALSE(m.biased());
    eachHoldsItAlone(m);
  }
}

// As above with a real sandbox: in a fork child, a thread biased on the
// lock waits outside it for the child's first thread, which installs a
// seccomp filter that refuses membarrier and takes the lock, by the page
// protection (where that serialises; elsewhere at the biased thread's
// exit).
constinit EngineMutex gSandboxed{&EngineMutex::systemBarrier};

bool refuseMembarrier() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_membarrier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(EngineMutex, SandboxEnteredAfterBiasing) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);
    EngineMutex& m = gSandboxed;
    std::atomic<bool> biased{false}, go{false}, mainIn{false}, ownerSawMainIn{false};
    std::thread owner([&] {
      takeInARow(m);
      biased = m.biasedToThisThread();
      while (!go) std::this_thread::yield();
      ownerSawMainIn = waitUntil(mainIn, EngineMutex::protectSerialises() ? 60000 : 20);
    });
    while (!biased) std::this_thread::yield();
    if (!refuseMembarrier()) {
      go = true;
      owner.join();
      _exit(3);
    }
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0) != -1) _exit(4);
    go = true;
    m.lock();  // revokes without the barrier
    mainIn = true;
    m.unlock();
    owner.join();
    if (EngineMutex::protectSerialises() && !ownerSawMainIn) _exit(5);
    takeInARow(m);
    _exit(m.biased() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_NE(WEXITSTATUS(status), 5) << "the first thread waited for the biased thread, which waited for it";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A biased thread that ends while holding the lock leaves it held by no
// thread: later threads, which may be given its slot's address, neither
// re-enter it nor take it by its bias.
constinit EngineMutex gEndedInside{&EngineMutex::systemBarrier};

TEST(EngineMutex, ThreadEndingInsideLeavesItHeldByNoThread) {
  EngineMutex& m = gEndedInside;
  bool wasBiased = false;
  std::thread([&] {
    takeInARow(m);
    wasBiased = m.biasedToThisThread();
    m.lock();
  }).join();
  ASSERT_TRUE(wasBiased);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tryFromAnotherThread(m));
  EXPECT_FALSE(m.try_lock());
}

// Threads take turns on a mutex with no slice, so that every take by
// another thread revokes the bias, while signals keep stopping them for a
// few microseconds at any instruction, now and then between a biased
// thread's first look at the bias and its mark: its second look must then
// find the bias revoked. No hold overlaps another.
constinit EngineMutex gNoSlice{&EngineMutex::systemBarrier, 0};

void holdUp(int) {
  for (int i = 0; i < 2000; ++i) asm volatile("" ::: "memory");
}

TEST(EngineMutex, RevokedWhileLookingAtTheBias) {
  EngineMutex& m = gNoSlice;
  struct sigaction hold{}, before{};
  hold.sa_handler = &holdUp;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGURG, &hold, &before), 0);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false}, stop{false};
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop)
        for (int i = 0; i < 64; ++i) {
          std::lock_guard<EngineMutex> lock(m);
          if (inside.fetch_add(1, std::memory_order_relaxed) != 0) overlapped = true;
          for (int k = 0; k < 16; ++k) ++counter;  // a while inside, for an overlap to show
          inside.fetch_sub(1, std::memory_order_relaxed);
        }
    });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!overlapped && std::chrono::steady_clock::now() < end) {
    for (auto& t : threads) pthread_kill(t.native_handle(), SIGURG);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  stop = true;
  for (auto& t : threads) t.join();
  sigaction(SIGURG, &before, nullptr);
  EXPECT_FALSE(overlapped);
}

// A fork child, forked while its thread held the lock by its bias, holds
// it against the child's other threads until its unlock, then biases it
// anew to its own threads; the parent keeps its bias.
TEST(EngineMutex, ForkChildDropsTheBias) {
  EngineMutex& m = gForked;
  takeInARow(m);
  ASSERT_TRUE(m.biasedToThisThread());
  m.lock();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);  // a lock left held would hang the child
    int failed = m.biasedToThisThread() ? 1 : 0;
    failed |= tryFromAnotherThread(m) ? 4 : 0;  // still held
    m.unlock();
    failed |= tryFromAnotherThread(m) ? 0 : 8;
    takeInARow(m);
    failed |= m.biasedToThisThread() ? 0 : 2;  // its own bias, on its own registration
    m.lock();
    m.unlock();
    _exit(failed);
  }
  m.unlock();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(m.biasedToThisThread());
  EXPECT_TRUE(tryFromAnotherThread(m));  // revokes the bias
  EXPECT_FALSE(m.biasedToThisThread());
}

// An entry called with the lock held (as from a callback inside another
// entry) runs; another thread's entry waits for the holder.
TEST(EngineMutex, EntriesReenterForTheHolderAndWaitForOthers) {
  std::atomic<bool> otherDone{false};
  std::thread other;
  {
    std::lock_guard<EngineMutex> held(engineMutex());
    ScopedSession inside;
    ASSERT_EQ(inside.rc, 0);
    other = std::thread([&] {
      ScopedSession s;
      EXPECT_EQ(s.rc, 0);
      otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherDone);
  }
  other.join();
  EXPECT_TRUE(otherDone);
}

}  // namespace
