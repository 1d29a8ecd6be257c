// A program run as a fresh process, timed from its start to its end, with
// its own peak resident memory: what a user waits for when a program opens
// one file and what the machine must hold for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace llbench {

// Wall-clock and processor time (user and system, the program's own, read
// when it is reaped), and the most resident memory at once.
struct Run {
  double wall = 0, cpu = 0;
  long peakKB = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

inline double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs the program with the arguments (no shell) and extra environment
// entries, its output to /dev/null; false when it did not start or did not
// exit with 0.
inline bool runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, Run& run) {
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakKB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first argument of a benchmark run as the measuring child below.
inline constexpr char kPeakOf[] = "--peak-of";

// The child's side: an exec keeps the peak resident memory of the process
// it replaces, and a process spawned straight from the benchmark shares its
// memory until the exec, so a child of the benchmark's own forks the
// program and writes the program's own peak (kB) to the file. Returns the
// program's exit status.
inline int peakOfChild(const char* file, char** args) {
  pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
  std::ofstream(file) << usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// runProgram through that child (this program, `self`), with the program's
// own peak in run.peakKB; `peakFile` is where the child leaves it.
inline bool runMeasured(const std::string& self, const std::string& peakFile, const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv, Run& run) {
  std::vector<std::string> wrapped{self, kPeakOf, peakFile};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  const bool ok = runProgram(wrapped, extraEnv, run);
  run.peakKB = 0;
  std::ifstream(peakFile) >> run.peakKB;
  return ok;
}

// The running program, to run again as a child.
inline const std::string& selfPath() {
  static const std::string path = std::filesystem::read_symlink("/proc/self/exe").string();
  return path;
}

// Hostile files refused by fresh processes, each with its median time and
// peak, printed at the end against the goal every such refusal has: within
// 64 MB and 2 s.
class Refusals {
 public:
  void add(std::string what, double seconds, long peakKB) { list_.push_back({std::move(what), seconds, peakKB}); }
  void print() const {
    for (const Refusal& r : list_) {
      const double mb = double(r.peakKB) / 1024;
      std::printf("Refused %s (a fresh process): %.2f s, %.1f MB: %s 64 MB and 2 s\n", r.what.c_str(), r.seconds, mb,
                  mb <= 64 && r.seconds <= 2 ? "within" : "NOT within");
    }
  }

 private:
  struct Refusal {
    std::string what;
    double seconds;
    long peakKB;
  };
  std::vector<Refusal> list_;
};

}  // namespace llbench
