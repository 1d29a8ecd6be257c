// The engine's lock: recursive for its holder (a callback re-enters the
// entries), exclusive against every other thread, waiting threads woken.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// A fork child, forked while its thread held the lock by its bias, holds
// it against the child's other threads until its unlock, and never biases
// again; the parent keeps its bias.
TEST(EngineMutex, ForkChildDropsTheBias) {
  EngineMutex& m = gForked;
  takeInARow(m);
  ASSERT_TRUE(m.biasedToThisThread());
  m.lock();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);  // a lock left held would hang the child
    int failed = m.biasedToThisThread() ? 1 : 0;
    failed |= tryFromAnotherThread(m) ? 4 : 0;  // still held
    m.unlock();
    failed |= tryFromAnotherThread(m) ? 0 : 8;
    takeInARow(m);
    failed |= m.biasedToThisThread() ? 2 : 0;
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
