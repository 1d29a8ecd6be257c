// A watch over a named pipe that a test expects never to be opened for
// reading. Should an open wait on it, the watch opens the pipe for writing
// after a few seconds, which releases the waiting open: the test then fails
// on released() instead of hanging.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace llfstest {

class PipeWatch {
 public:
  explicit PipeWatch(std::string pipe) : pipe_(std::move(pipe)), thread_([this] { watch(); }) {}
  ~PipeWatch() {
    done_ = true;
    thread_.join();
  }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  // An open waited on the pipe and was released by the watch.
  bool released() const { return released_; }

 private:
  void watch() {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    while (!done_) {
      std::this_thread::sleep_for(50ms);
      if (std::chrono::steady_clock::now() - start < 3s) continue;
      // Opening for writing without waiting succeeds only while a reader
      // has the pipe open.
      const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released_ = true;
        ::close(fd);
      }
    }
  }

  std::string pipe_;
  std::atomic<bool> done_{false};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace llfstest
