// What the tests of a host's threads inside the native libraries share: a
// row run in a forked child, so that a row that ends its process (an abort,
// a crash) fails that row and not the test program, and a thread whose
// cancellation is seen.
#pragma once
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace llthreadstest {

// Runs `row` (nullptr, or what went wrong) in a forked child: "" when the
// child ended well, else how it ended.
inline std::string endOfRowInChild(const std::function<const char*()>& row) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    const char* failed = row();
    if (failed) std::fprintf(stderr, "%s\n", failed);
    std::fflush(stderr);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return WEXITSTATUS(status) == 0 ? "" : "exit " + std::to_string(WEXITSTATUS(status));
}

// Runs `body` on a thread of its own; true when the thread ended cancelled.
inline bool endedCancelled(const std::function<void()>& body) {
  pthread_t t;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  if (pthread_create(&t, nullptr, run, const_cast<std::function<void()>*>(&body)) != 0) return false;
  void* result = nullptr;
  pthread_join(t, &result);
  return result == PTHREAD_CANCELED;
}

}  // namespace llthreadstest
