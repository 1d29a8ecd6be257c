// How long an open book answers from its file after the file was rewritten
// in place, against earlier builds of the engine timed in the same run: a
// book's lines are read in a loop (Vrk_Loctopic and Vrk_Getln, topic after
// topic) while the file is rewritten with its own bytes (its times move,
// its size stays); the time from the write to the first -12302 is the
// window the file check leaves, and the line reads answered in it are
// counted. Each trial opens a fresh copy on every library in turn, the
// order reversed every trial, and waits a random time before the write,
// so that the write falls anywhere between two of the book's comparisons.
// Goal: this build's longest window at most 1 ms (plus the few line reads
// between two readings of the clock), in the thread's own CPU time: the
// wall time also holds what a busy host ran instead of the thread.
//
// Every library is loaded by path: this build's from the system folder,
// each earlier build given as --baseline=NAME=PATH-OF-libvmkwam.so.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_book.h"
#include "engine_libraries.h"
#include "peer_book.h"
#include "vmkwam/vmkwam.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 2000;
constexpr int kTrials = 60;
constexpr short kShortRead = -12302;
constexpr double kGoalMs = 1.0;

struct Engine {
  std::string name;
  void* lib = nullptr;
  decltype(&Vrk_Sopen) sopen = nullptr;
  decltype(&Vrk_Sclose) sclose = nullptr;
  decltype(&Vrk_Bopen) bopen = nullptr;
  decltype(&Vrk_Close) close = nullptr;
  decltype(&Vrk_Loctopic) loctopic = nullptr;
  decltype(&Vrk_Getln) getln = nullptr;
  template <class F>
  bool resolve(F& f, const char* entry) {
    f = reinterpret_cast<F>(dlsym(lib, entry));
    return f != nullptr;
  }
  bool load(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    return resolve(sopen, "Vrk_Sopen") && resolve(sclose, "Vrk_Sclose") && resolve(bopen, "Vrk_Bopen") &&
           resolve(close, "Vrk_Close") && resolve(loctopic, "Vrk_Loctopic") && resolve(getln, "Vrk_Getln");
  }
};

std::vector<Engine>& engines() {
  static std::vector<Engine> all;
  return all;
}

const std::string& bookPath() {
  static const std::string path = llbench::writeSyllableBook(llbench::peerBook("check_window_bench.boo", kTopics, 3));
  return path;
}

struct Trial {
  double windowMs = 0;    // from the write to the first -12302
  double cpuMs = 0;       // the same in the thread's CPU time: without the host's scheduling
  uint64_t answered = 0;  // line reads answered in it
};

// Reads lines topic after topic until `stop` says so or an answer is not 0;
// returns that answer (0 when stopped) and counts the reads.
template <class Stop>
short readLines(const Engine& e, int book, int& topic, uint64_t& reads, Stop stop) {
  VrkUnit line[VRK_LINE_CELLS];
  for (;;) {
    short rc = e.getln(book, 0, line, 0);
    if (rc == 1) {
      topic = topic % kTopics + 1;
      rc = e.loctopic(book, short(topic));
    } else {
      ++reads;
    }
    if (rc != 0) return rc;
    if (stop()) return 0;
  }
}

Trial runTrial(const Engine& e, int session, const std::string& path, const std::vector<uint8_t>& bytes,
               double waitMs) {
  Trial t;
  int book = 0;
  if (e.bopen(session, path.c_str(), &book, nullptr) != 0) return t;
  int topic = 1;
  e.loctopic(book, 1);
  uint64_t reads = 0;
  // Past the open's own comparison, then a while more: the write falls
  // anywhere between two comparisons.
  const auto start = Clock::now();
  readLines(e, book, topic, reads, [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() >= 2.0 + waitMs;
  });
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd >= 0) {
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::fprintf(stderr, "short write\n");
    ::close(fd);
  }
  const auto written = Clock::now();
  const double cpu0 = llbench::threadSeconds();
  reads = 0;
  const short rc = readLines(e, book, topic, reads, [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - written).count() > 1000;
  });
  t.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - written).count();
  t.cpuMs = (llbench::threadSeconds() - cpu0) * 1e3;
  t.answered = reads;
  if (rc != kShortRead) std::fprintf(stderr, "%s: no -12302 (%d)\n", e.name.c_str(), rc);
  e.close(book);
  return t;
}

void BM_CheckWindow(benchmark::State& state) {
  const std::string tables = std::string(LL_SYS_DIR) + "/QOVW*.TAB";
  const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(fs::file_size(bookPath()));
    FILE* f = std::fopen(bookPath().c_str(), "rb");
    if (f) {
      if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
      std::fclose(f);
    }
    return b;
  }();
  const size_t n = engines().size();
  std::vector<int> sessions(n);
  for (size_t i = 0; i < n; ++i) engines()[i].sopen(500, 850, tables.c_str(), 0, &sessions[i]);
  std::vector<std::vector<Trial>> trials(n);
  std::mt19937 rng(92);
  std::uniform_real_distribution<double> wait(0.0, 5.0);
  for (auto _ : state) {
    for (int k = 0; k < kTrials; ++k) {
      const double waitMs = wait(rng);
      for (size_t j = 0; j < n; ++j) {
        const size_t i = k % 2 ? n - 1 - j : j;
        const std::string path = bookPath() + "." + std::to_string(i) + ".window";
        fs::copy_file(bookPath(), path, fs::copy_options::overwrite_existing);
        trials[i].push_back(runTrial(engines()[i], sessions[i], path, bytes, waitMs));
      }
    }
  }
  std::printf("\nThe window after a rewrite in place: %d trials each, ms from the write to the first -12302, "
              "and the line reads answered in it (goal: this build's longest at most %.1f ms)\n",
              kTrials, kGoalMs);
  std::printf("%-10s %10s %10s %10s %12s %12s %14s %14s\n", "library", "mean", "median", "longest", "CPU, mean",
              "CPU, most", "reads, mean", "reads, most");
  for (size_t i = 0; i < n; ++i) {
    std::vector<double> ms;
    double sum = 0, reads = 0, cpu = 0, cpuMost = 0;
    uint64_t most = 0;
    for (const Trial& t : trials[i]) {
      ms.push_back(t.windowMs), sum += t.windowMs, reads += double(t.answered), most = std::max(most, t.answered);
      cpu += t.cpuMs, cpuMost = std::max(cpuMost, t.cpuMs);
    }
    const double longest = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    // The goal is judged on the thread's own time: the wall time also holds
    // whatever the host ran instead of it (a tick of 4 ms on a busy one).
    std::printf("%-10s %10.3f %10.3f %10.3f %12.3f %12.3f %14.0f %14llu%s\n", engines()[i].name.c_str(),
                sum / double(ms.size()), llbench::median(ms), longest, cpu / double(ms.size()), cpuMost,
                reads / double(ms.size()), static_cast<unsigned long long>(most),
                i == 0 && cpuMost > kGoalMs ? "  OVER" : "");
    state.counters[engines()[i].name + "_longest_ms"] = longest;
    state.counters[engines()[i].name + "_cpu_most_ms"] = cpuMost;
  }
  for (size_t i = 0; i < n; ++i) engines()[i].sclose(sessions[i]);
}

BENCHMARK(BM_CheckWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto libraries = llbench::engineLibraries(argc, argv, LL_SYS_DIR);
  benchmark::Initialize(&argc, argv);
  if (!llbench::loadEngineLibraries(libraries, engines())) return 1;
  std::printf("Book: %s (%.1f MB, %d topics, format 3)\n", bookPath().c_str(), double(fs::file_size(bookPath())) / 1e6,
              kTopics);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
