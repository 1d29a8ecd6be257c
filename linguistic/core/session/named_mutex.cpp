/*
 * Handles built with equal names share one record, found through a registry of weak pointers, so
 * the record lives as long as its last handle. The record's own mutex guards owner and depth
 * during wait() and release(). depth counts the takes of the owning thread through all its
 * handles, held_ those made through one handle.
 */
#include "named_mutex.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace yvd {

struct NamedMutex::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  int depth = 0;
};

namespace {
std::mutex& registryLock() {
  static std::mutex m;
  return m;
}
// Names stay registered while a handle refers to them.
std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& registry() {
  static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> r;
  return r;
}
}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
  std::lock_guard<std::mutex> g(registryLock());
  auto& r = registry();
  auto it = r.find(name);
  if (it != r.end()) shared_ = it->second.lock();
  if (!shared_) {
    shared_ = std::make_shared<Shared>();
    r[name] = shared_;
  }
  for (auto i = r.begin(); i != r.end();) i = i->second.expired() ? r.erase(i) : std::next(i);
}

NamedMutex::~NamedMutex() {
  // release() returns false off the owning thread, which ends the loop instead of letting it spin.
  while (held_ > 0 && release()) {
  }
}

NamedMutex::Wait NamedMutex::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(shared_->m);
  auto me = std::this_thread::get_id();
  if (shared_->depth > 0 && shared_->owner == me) {
    ++shared_->depth;
    ++held_;
    return Wait::Acquired;
  }
  if (!shared_->cv.wait_for(l, timeout, [&] { return shared_->depth == 0; })) return Wait::TimedOut;
  shared_->owner = me;
  shared_->depth = 1;
  ++held_;
  return Wait::Acquired;
}

bool NamedMutex::release() {
  std::unique_lock<std::mutex> l(shared_->m);
  if (held_ == 0 || shared_->depth == 0 || shared_->owner != std::this_thread::get_id()) return false;
  --held_;
  if (--shared_->depth == 0) {
    shared_->owner = std::thread::id();
    l.unlock();
    // One waiter is enough, as only one can take the mutex.
    shared_->cv.notify_one();
  }
  return true;
}

}  // namespace yvd
