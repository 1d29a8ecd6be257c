// The engine's lock: recursive for its holder (a callback re-enters the
// entries), exclusive against every other thread, waiting threads woken.
#include <gtest/gtest.h>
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

// Threads that each take it twice over (an entry and its re-entry) and
// move a plain counter in between: every change stays, and a thread that
// waited gets it once the holder lets go.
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
  EngineMutex m;
  eachHoldsItAlone(m);
}

// A thread that ends while holding the lock leaves it held by no living
// thread: later threads never re-enter it as theirs.
TEST(EngineMutex, ThreadEndingInsideLeavesItHeldByNoThread) {
  EngineMutex m;
  std::thread([&] { m.lock(); }).join();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tryFromAnotherThread(m));
  EXPECT_FALSE(m.try_lock());
}

// A fork child, forked while its thread held the lock, holds it against
// the child's other threads until its unlock; a lock another thread held
// at the fork stays held in the child.
TEST(EngineMutex, ForkChildKeepsItsOwnThreadsHold) {
  EngineMutex m;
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

  std::atomic<bool> held{false}, forked{false};
  std::thread holder([&] {
    std::lock_guard<EngineMutex> lock(m);
    held = true;
    while (!forked) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(m.try_lock() ? 1 : 0);
  forked = true;
  holder.join();
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
