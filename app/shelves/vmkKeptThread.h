// A thread that runs the jobs handed to it one after another and stays
// until its owner goes: handing it work costs the caller a wake-up, where
// starting a thread (or a pool thread that expired) keeps the caller
// waiting up to milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class vmkKeptThread {
 public:
  vmkKeptThread();
  // Runs the jobs still queued, then ends the thread.
  ~vmkKeptThread();
  vmkKeptThread(const vmkKeptThread&) = delete;
  vmkKeptThread& operator=(const vmkKeptThread&) = delete;

  void post(std::function<void()> job);
  // Returns once every job posted before has run.
  void waitForDone();
  // The same, giving up at the deadline: false when a job still runs or
  // waits then.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);
  // No job runs or waits.
  bool idle();

 private:
  void run();

  std::mutex mutex;
  std::condition_variable wake, done;
  std::deque<std::function<void()>> jobs;
  bool busy = false, stopping = false;
  std::thread thread;
};

// Frees what the GUI thread lets go of in bulk (rows and bookcases made on
// workers) without freeing it there or waking a thread for it: the next
// job of any kept thread (the next scan, mostly) frees it first. Should
// more than a few wait, a thread of its own is woken for them.
void vmkFreeLater(std::function<void()> release);
template <class T>
void vmkFreeElsewhere(T&& value) {
  auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  vmkFreeLater([held = std::move(held)]() mutable { held.reset(); });
}
// Frees what waits to be freed, on the calling thread.
void vmkFreeWaiting();
// Test seam: how often a thread has been woken only to free what waits.
int vmkFreeWakesForTesting();
