// Named mutexes as process-local locks keyed by name. Waits keep their
// timeouts; a mutex is released only by the thread that owns it, and its
// owner may take it again (each take needs its own release).
//
// For the dictionary side: the load lock uses NamedMutex with its name.
#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace yvd {

class NamedMutex {
 public:
  enum class Wait { Acquired, TimedOut };

  explicit NamedMutex(const std::string& name);
  ~NamedMutex();  // releases what this handle still holds
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  Wait wait(std::chrono::milliseconds timeout);
  // False when the calling thread does not own the mutex.
  bool release();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  int held_ = 0;
};

}  // namespace yvd
