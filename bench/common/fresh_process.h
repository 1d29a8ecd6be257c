// A benchmark's helper program run in a process of its own, for what a user
// waits for before anything is warm: the fresh-process cases of the peer
// and warm benchmarks.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace llbench {

// Runs `args` (the program's path first) with its standard output in `out`;
// true when it could be started and ended with status 0.
inline bool runFreshProcess(const std::vector<std::string>& args, std::string& out) {
  out.clear();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  char buf[65536];
  for (ssize_t n; spawned == 0 && (n = read(pipeEnds[0], buf, sizeof buf)) != 0;)
    if (n > 0) out.append(buf, size_t(n));
    else if (errno != EINTR) break;
  close(pipeEnds[0]);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole numbers written one after another from `p` on (a fresh
// process's topics).
inline std::vector<int> numbersFrom(const char* p) {
  std::vector<int> numbers;
  for (char* end = nullptr;; p = end) {
    const long n = std::strtol(p, &end, 10);
    if (end == p) return numbers;
    numbers.push_back(int(n));
  }
}

}  // namespace llbench
