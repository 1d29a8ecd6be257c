#include "vmkKeptThread.h"

#include <atomic>
#include <vector>

vmkKeptThread::vmkKeptThread() : thread([this] { run(); }) {}

vmkKeptThread::~vmkKeptThread() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    stopping = true;
  }
  wake.notify_one();
  thread.join();
}

void vmkKeptThread::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    jobs.push_back(std::move(job));
  }
  wake.notify_one();
}

void vmkKeptThread::waitForDone() {
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [this] { return jobs.empty() && !busy; });
}

bool vmkKeptThread::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex);
  return done.wait_until(lock, deadline, [this] { return jobs.empty() && !busy; });
}

bool vmkKeptThread::idle() {
  std::lock_guard<std::mutex> guard(mutex);
  return jobs.empty() && !busy;
}

void vmkKeptThread::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (jobs.empty()) return;  // stopping, nothing left
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    lock.unlock();
    vmkFreeWaiting();
    job();
    // What the job held goes before the next one is looked at.
    job = nullptr;
    lock.lock();
    busy = false;
    if (jobs.empty()) done.notify_all();
  }
}

namespace {

// Beyond this many, what waits is freed without waiting for a job.
constexpr size_t kFreedWithoutAJob = 4;

struct Waiting {
  std::mutex mutex;
  std::vector<std::function<void()>> releases;
};

// Never destroyed: something may be let go of while the program ends.
Waiting& waiting() {
  static Waiting* const w = new Waiting;
  return *w;
}

std::atomic<int> freeWakes{0};

vmkKeptThread& freeingThread() {
  static vmkKeptThread* const t = new vmkKeptThread;
  return *t;
}

}  // namespace

void vmkFreeLater(std::function<void()> release) {
  Waiting& w = waiting();
  bool many;
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    w.releases.push_back(std::move(release));
    many = w.releases.size() > kFreedWithoutAJob;
  }
  // Its job is empty: it frees what waits before any job.
  if (many) {
    ++freeWakes;
    freeingThread().post([] {});
  }
}

int vmkFreeWakesForTesting() { return freeWakes.load(); }

void vmkFreeWaiting() {
  std::vector<std::function<void()>> releases;
  {
    Waiting& w = waiting();
    std::lock_guard<std::mutex> guard(w.mutex);
    releases.swap(w.releases);
  }
  for (auto& r : releases) {
    r();
    r = nullptr;
  }
}
