// The engine's lock: recursive for its holder (a callback re-enters the
// entries), exclusive against every other thread, and each rule of its
// turns (engine_mutex.h) on a clock the test moves.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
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

// Whether `done` holds within `ms` of real time.
template <class F>
bool eventuallyWithin(F done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// A bound no correct run reaches: a state never reached fails the test
// instead of hanging it.
template <class F>
bool eventually(F done) {
  return eventuallyWithin(done, 60'000);
}

// A clock that moves only when the test moves it. A wait on it ends at a
// notify, or after 100 us of real time if the clock has not reached its
// end: the mutex looks at the word and the clock again after any wait, so
// the real time decides nothing but how soon it sees a move.
std::atomic<int64_t> testNow{0};
int64_t testClock() { return testNow.load(); }
void testWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until) {
  if (until < 0)
    cv.wait(lock);
  else if (testNow.load() < until)
    cv.wait_for(lock, std::chrono::microseconds(100));
}
// Waiting threads that ask spin for a minute, so that a thread waiting
// for a hand-on is awake when it comes; or not at all, so that it sleeps,
// and looks again only every 20 ms of real time while the clock stands.
std::atomic<int> testSleepers{0};  // threads in such a wait
void testSleepUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t until) {
  ++testSleepers;
  if (until < 0)
    cv.wait(lock);
  else if (testNow.load() < until)
    cv.wait_for(lock, std::chrono::milliseconds(20));
  --testSleepers;
}
constexpr int64_t kAwake = 60'000'000'000;
constexpr EngineMutex::Timing kTestTiming{&testClock, &testWaitUntil, kAwake};
constexpr EngineMutex::Timing kAsleep{&testClock, &testSleepUntil, 0};
constexpr int64_t kSlice = EngineMutex::kSlice;  // ns of the test clock
constexpr int64_t kGrace = EngineMutex::kGrace, kOutRun = EngineMutex::kOutRun;

// A thread of the test's that runs what it is given, in order.
class Actor {
 public:
  Actor() : thread_([this] { loop(); }) {}
  // After a failed assertion its thread may wait for the lock for good:
  // the failure is reported already, and the process ends.
  ~Actor() {
    if (!wait()) {
      std::fprintf(stderr, "a thread of the test still waits for the lock\n");
      std::abort();
    }
    post(nullptr);
    thread_.join();
  }
  // Runs `job` on the actor's thread, not waiting for it.
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> g(m_);
    jobs_.push_back(std::move(job));
    ++posted_;
    cv_.notify_all();
  }
  // Whether every job posted has run.
  bool done() {
    std::lock_guard<std::mutex> g(m_);
    return finished_ == posted_;
  }
  bool wait() {
    return eventually([this] { return done(); });
  }
  // Runs `job` and waits for it.
  void run(std::function<void()> job) {
    post(std::move(job));
    ASSERT_TRUE(wait());
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (!job) return;
      job();
      std::lock_guard<std::mutex> g(m_);
      ++finished_;
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  long posted_ = 0, finished_ = 0;
  std::thread thread_;
};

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

// Threads that each take it twice over (an entry and its re-entry) and
// move a plain counter in between, some of them coming now and then: every
// change stays, and no hold overlaps another. Slices of 20 us, so that
// turns end, are cut into and handed on often.
TEST(EngineMutex, ContendedThreadsEachHoldItAlone) {
  EngineMutex plain;
  EngineMutex shortSlices{{&EngineMutex::steadyNow, &EngineMutex::steadyWaitUntil}, 20'000};
  for (EngineMutex* m : {&plain, &shortSlices}) {
    constexpr int kBusy = 4, kRounds = 20000, kNowAndThen = 2, kCalls = 200;
    long counter = 0;
    int inside = 0;
    std::atomic<bool> overlapped{false};
    auto entry = [&] {
      std::lock_guard<EngineMutex> outer(*m);
      if (++inside != 1) overlapped = true;
      {
        std::lock_guard<EngineMutex> inner(*m);
        ++counter;
      }
      --inside;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kBusy; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          entry();
          if (i % 64 == 0) std::this_thread::yield();  // others come to wait on it
        }
      });
    for (int t = 0; t < kNowAndThen; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          for (int k = 0; k < 5; ++k) entry();
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, long(kBusy) * kRounds + long(kNowAndThen) * kCalls * 5);
  }
}

// Moves the test clock by `step` until `done`, looking for it a while
// after each step: a thread times its wait from when it first looks.
template <class F>
bool stepUntil(F done, int64_t step) {
  for (int i = 0; i < 4; ++i) {
    if (eventuallyWithin(done, 50)) return true;
    testNow += step;
  }
  return eventually(done);
}

// Rules 2, 3 and 5, and the hand-over: busy threads take turns of a slice.
// Within its slice the word is kept for the turn's thread between its
// entries, while the next busy thread waits; at the slice's end that
// thread takes a word kept for a thread outside, or asks a thread inside
// to hand on, which gives it the word held, so that the thread whose turn
// just ended cannot take it first.
TEST(EngineMutex, BusyThreadsTakeTurnsOfASlice) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside at the slice's end" : "outside at the slice's end");
    testNow = 0;
    EngineMutex m{kTestTiming};
    Actor a, b;
    a.run([&] { m.countAsBusy(), m.lock(); });
    b.run([&] { m.countAsBusy(); });
    b.post([&] { m.lock(); });
    ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
    testNow = kSlice - 1;
    for (int i = 0; i < 3; ++i) a.run([&] { m.unlock(); EXPECT_TRUE(m.try_lock()); });
    EXPECT_FALSE(b.done());
    if (!inside) a.run([&] { m.unlock(); });
    testNow = kSlice;
    if (inside) {
      ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
      bool took = true;
      a.run([&] {
        m.unlock();
        took = m.try_lock();
      });
      EXPECT_FALSE(took) << "the thread whose turn ended took the word first";
    }
    ASSERT_TRUE(b.wait());
    EXPECT_FALSE(tryFromAnotherThread(m));
    // b's turn began as it came in: a waits it out, even with b away.
    a.post([&] {
      m.countAsBusy();
      m.lock();
    });
    ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
    b.run([&] { m.unlock(); });
    testNow = 2 * kSlice - 1;
    EXPECT_FALSE(eventuallyWithin([&] { return a.done(); }, 20));
    b.run([&] { EXPECT_TRUE(m.try_lock()); });
    testNow = 2 * kSlice;
    b.run([&] { m.unlock(); });
    ASSERT_TRUE(a.wait());
    a.run([&] { m.unlock(); });
    EXPECT_TRUE(m.try_lock());
    m.unlock();
  }
}

// Rule 5: behind a turn that began with a free word (its thread may have
// come now and then), the first busy thread takes the word once it was
// kept unused for kGrace, before the slice ends; behind a turn handed to a
// busy thread it waits the slice out.
TEST(EngineMutex, ABusyThreadTakesAWordLeftUnusedBehindATurnNotHandedToTheBusy) {
  testNow = 0;
  EngineMutex m{kTestTiming};
  Actor a, b;
  a.run([&] { m.lock(); });  // a free word
  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  a.run([&] { m.unlock(); });  // kept for a
  ASSERT_TRUE(stepUntil([&] { return b.done(); }, kGrace));
  EXPECT_LT(testNow.load(), kSlice);
  // b's turn began as a busy thread's: a, busy now, waits it out though
  // b leaves the word unused.
  a.post([&] { m.countAsBusy(), m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  b.run([&] { m.unlock(); });
  for (int i = 0; i < 4; ++i) {
    testNow += kGrace;
    EXPECT_FALSE(eventuallyWithin([&] { return a.done(); }, 20));
  }
  testNow += kSlice;
  ASSERT_TRUE(a.wait());
  a.run([&] { m.unlock(); });
}

// Rules 3 and 4: a thread that comes now and then is let in at the
// holder's next unlock, with no slice ending, before the busy thread that
// waits; its run keeps the word for it between its entries, until the
// turn's thread, waiting, finds it kept unused for kGrace and takes its
// word back. A word kept for the turn's thread is taken at once. A run
// that lasts kOutRun is asked to end. Once the slice has ended, the busy
// thread comes first.
TEST(EngineMutex, ThreadsThatComeNowAndThenCutIn) {
  testNow = 0;
  EngineMutex m{kTestTiming};
  Actor a, b, c;
  a.run([&] { m.lock(); });
  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  c.run([&] { EXPECT_TRUE(m.comesNowAndThen()); });
  c.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
  a.run([&] { m.unlock(); });
  ASSERT_TRUE(c.wait());
  a.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 2; }));
  for (int i = 0; i < 3; ++i) {
    c.run([&] { m.unlock(); });
    testNow += kGrace - 1;
    c.run([&] { EXPECT_TRUE(m.try_lock()); });  // kept for it
  }
  c.run([&] { m.unlock(); });
  EXPECT_FALSE(a.done());
  ASSERT_TRUE(stepUntil([&] { return a.done(); }, kGrace));
  EXPECT_FALSE(b.done());
  EXPECT_FALSE(tryFromAnotherThread(m));

  a.run([&] { m.unlock(); });  // kept for a, as b waits
  c.run([&] {
    EXPECT_FALSE(m.try_lock());  // not its own
    m.lock();                    // taken at once
  });
  a.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 2; }));
  testNow += kOutRun;
  ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
  c.run([&] { m.unlock(); });
  ASSERT_TRUE(a.wait());

  testNow = kSlice;
  ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
  a.run([&] { m.unlock(); });
  ASSERT_TRUE(b.wait());
  a.post([&] { m.lock(); });  // behind b's turn
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  testNow = 2 * kSlice;
  b.run([&] { m.unlock(); });
  ASSERT_TRUE(a.wait());
  a.run([&] { m.unlock(); });
}

// Rules 3 and 7, asleep: a thread that sleeps is handed nothing; the
// thread letting go keeps the word and goes on, and the sleeper comes in
// when it looks again. A thread that comes now and then behind another's
// run sleeps until that run ends.
TEST(EngineMutex, ASleepingThreadIsHandedNothing) {
  testNow = 0;
  EngineMutex m{kAsleep};
  Actor a, b, c, d;
  a.run([&] { m.lock(); });
  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  testNow = kSlice;  // b asks, and sleeps
  ASSERT_TRUE(eventually([&] { return !m.handOnAsked() && m.waiters() == 1; }));
  a.run([&] {
    m.unlock();
    EXPECT_TRUE(m.try_lock());  // still its own
    m.unlock();
  });
  ASSERT_TRUE(stepUntil([&] { return b.done(); }, kOutRun));
  b.run([&] { m.unlock(); });

  // A run of c's, and d behind it.
  b.run([&] { EXPECT_TRUE(m.try_lock()); });
  a.post([&] { m.countAsBusy(), m.lock(); });  // waits out b's turn
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  b.run([&] { m.unlock(); });  // kept for b
  c.run([&] {
    m.lock();  // in out of b's turn
    m.unlock();
  });
  d.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 2; }));
  EXPECT_FALSE(m.handOnAsked());
  EXPECT_FALSE(eventuallyWithin([&] { return d.done(); }, 20));
  ASSERT_TRUE(stepUntil([&] { return d.done(); }, kOutRun));
  EXPECT_FALSE(a.done());
  d.run([&] { m.unlock(); });
  testNow += 2 * kSlice;
  ASSERT_TRUE(a.wait());
  a.run([&] { m.unlock(); });
}

// Rule 3: the hand-on passes over a thread that sleeps (here, one that
// came now and then behind another's run) for one awake (a busy thread
// asking at its slice's end).
TEST(EngineMutex, TheHandOnPassesOverASleepingThread) {
  testNow = 0;
  EngineMutex m{kTestTiming};
  Actor a, b, c, d;
  a.run([&] { m.lock(); });
  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  testNow = kSlice - kOutRun / 2;  // c's run outlasts the slice
  a.run([&] { m.unlock(); });
  c.run([&] { m.lock(); });
  d.post([&] { m.lock(); });  // sleeps until c's run ends
  ASSERT_TRUE(eventually([&] { return m.waiters() == 2; }));
  testNow = kSlice;
  ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
  c.run([&] { m.unlock(); });
  ASSERT_TRUE(b.wait());
  EXPECT_FALSE(d.done());
  testNow += kOutRun;
  b.run([&] { m.unlock(); });
  ASSERT_TRUE(d.wait());
  d.run([&] { m.unlock(); });
}

// Rule 6: a thread comes now and then until it had the runs' count
// without resting, made kBusyEntries entries, or a turn of its own ran out
// while it was inside; rested a slice, it comes now and then again.
TEST(EngineMutex, AThreadCountsAsBusyUntilItRests) {
  testNow = 0;
  EngineMutex m{kTestTiming, kSlice, 3};
  Actor a, b, c, e;
  a.run([&] { m.lock(); });
  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  for (int i = 0; i < 3; ++i) {
    a.run([&] { m.unlock(); });  // kept for a
    bool nowAndThen = false;
    c.run([&] {
      nowAndThen = m.comesNowAndThen();
      m.lock();  // a run
      m.unlock();
    });
    EXPECT_TRUE(nowAndThen) << i;
    a.post([&] { m.lock(); });  // back once c's run is over
    ASSERT_TRUE(stepUntil([&] { return a.done(); }, kGrace));
  }
  c.run([&] { EXPECT_FALSE(m.comesNowAndThen()); });
  // e counts its entries from a wait of its own.
  EngineMutex other{kTestTiming};
  other.lock();
  e.post([&] {
    other.lock();
    for (uint32_t i = 0; i < EngineMutex::kBusyEntries; ++i) other.unlock(), other.lock();
    other.unlock();
    EXPECT_FALSE(m.comesNowAndThen());
  });
  ASSERT_TRUE(eventually([&] { return other.waiters() == 1; }));
  other.unlock();
  ASSERT_TRUE(e.wait());
  a.run([&] { EXPECT_TRUE(m.comesNowAndThen()); });
  testNow = kSlice;  // a's slice ends inside
  ASSERT_TRUE(eventually([&] { return m.handOnAsked(); }));
  a.run([&] {
    m.unlock();
    EXPECT_FALSE(m.comesNowAndThen());
  });
  ASSERT_TRUE(b.wait());
  testNow += kSlice;
  c.run([&] { EXPECT_TRUE(m.comesNowAndThen()); });  // rested
  b.run([&] { m.unlock(); });
}

// Rule 7: a thread that asked for a hand-on the thread inside missed, and
// sleeps, looks at the word again within kOutRun and comes in.
TEST(EngineMutex, AnAskTheHolderMissedEndsWithinARun) {
  testNow = 0;
  EngineMutex m{kAsleep};
  Actor a, c;
  a.run([&] { m.lock(); });
  c.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return testSleepers == 1; }));  // it asked, and sleeps
  a.run([&] { m.unlockMissingAsks(); });
  ASSERT_TRUE(stepUntil([&] { return c.done(); }, kOutRun / 2));
  c.run([&] { m.unlock(); });
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

// Rule 8: a fork child, forked while its thread held the lock, holds it
// against the child's other threads until its unlock; a lock another
// thread held at the fork stays held in the child; the parent's waiters
// and turns are none of the child's.
TEST(EngineMutex, ForkChildKeepsOnlyItsOwnThreadsHold) {
  testNow = 0;
  EngineMutex m{kTestTiming};
  m.lock();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);  // a lock left held would hang the child
    int failed = tryFromAnotherThread(m) ? 4 : 0;  // still held
    m.unlock();
    failed |= tryFromAnotherThread(m) ? 0 : 8;
    _exit(failed);
  }
  m.unlock();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  Actor a, b;
  a.run([&] { m.lock(); });
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(m.try_lock() ? 1 : 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a hold by a thread the child has not";

  b.run([&] { m.countAsBusy(); });
  b.post([&] { m.lock(); });
  ASSERT_TRUE(eventually([&] { return m.waiters() == 1; }));
  a.run([&] { m.unlock(); });  // kept for a, as b waits
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);
    if (m.waiters() != 0) _exit(2);
    if (!m.try_lock()) _exit(1);
    m.unlock();
    m.lock();  // no waiter of the parent's is given it
    m.unlock();
    _exit(0);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the parent's waiters or turn kept in the child";
  testNow = kSlice;
  ASSERT_TRUE(b.wait());
  b.run([&] { m.unlock(); });
  a.run([&] {
    m.lock();
    m.unlock();
  });
}

// Rule 9: a waiter cancelled (deferred) while it waits, or signalled
// meanwhile, goes on to hold the lock and gives it back at its unlock; the
// lock answers the next entry.
void holdUp(int) {
  for (int i = 0; i < 2000; ++i) asm volatile("" ::: "memory");
}

struct Waiter {
  EngineMutex* m;
  bool cancel, busy;
  std::atomic<bool> entered{false}, ended{false};
};

// Ends flagged, however the thread ends (its unwinding runs this too).
struct EndFlag {
  std::atomic<bool>& flag;
  ~EndFlag() { flag = true; }
};

void* waitForTheLock(void* arg) {
  Waiter& w = *static_cast<Waiter*>(arg);
  EndFlag end{w.ended};
  if (w.busy) w.m->countAsBusy();
  if (w.cancel) pthread_cancel(pthread_self());  // acts at the first cancellation point
  w.m->lock();
  w.entered = true;
  w.m->unlock();
  pthread_testcancel();
  return nullptr;
}

TEST(EngineMutex, WaiterCancelledOrSignalledLetsGo) {
  const struct {
    const char* name;
    bool cancel, busy;
  } rows[] = {{"cancelled, coming now and then", true, false},
              {"cancelled, waiting out a busy turn", true, true},
              {"signalled, coming now and then", false, false},
              {"signalled, waiting out a busy turn", false, true}};
  struct sigaction hold{}, before{};
  hold.sa_handler = &holdUp;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGURG, &hold, &before), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testNow = 0;
    EngineMutex m{kAsleep};
    Actor a;
    a.run([&] { m.lock(); });
    Waiter w{&m, row.cancel, row.busy};
    pthread_t waiter;
    ASSERT_EQ(pthread_create(&waiter, nullptr, &waitForTheLock, &w), 0);
    ASSERT_TRUE(eventually([&] { return m.waiters() == 1 || w.ended; }));
    for (int i = 0; i < 20 && !row.cancel; ++i) {
      pthread_kill(waiter, SIGURG);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    testNow = kSlice;
    a.run([&] { m.unlock(); });
    void* result = nullptr;
    ASSERT_EQ(pthread_join(waiter, &result), 0);
    EXPECT_TRUE(w.entered) << "ended inside the mutex";
    EXPECT_EQ(result, row.cancel ? PTHREAD_CANCELED : nullptr);
    EXPECT_TRUE(m.try_lock()) << "left held by no thread";
    m.unlock();
    EXPECT_TRUE(tryFromAnotherThread(m));
  }
  sigaction(SIGURG, &before, nullptr);
}

// A thread that ends while holding the lock leaves it held by no living
// thread: later threads never re-enter it as theirs.
TEST(EngineMutex, ThreadEndingInsideLeavesItHeldByNoThread) {
  EngineMutex m;
  std::thread([&] { m.lock(); }).join();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tryFromAnotherThread(m));
  EXPECT_FALSE(m.try_lock());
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
