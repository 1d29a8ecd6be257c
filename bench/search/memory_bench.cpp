// The book writer's peak memory against Xapian's indexer, both run as
// programs over the same source text (the peer benchmark's topics, format
// 3), in turn, with their peak resident sizes read from the kernel when
// they end. Goal: the writer's peak at most the indexer's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "peer_book.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const int kSizes[] = {5000, 20000, 32767};

// The peer benchmark's book of n topics as source text.
std::string source(int n) {
  static std::map<int, std::string> made;
  auto& path = made[n];
  if (!path.empty()) return path;
  const llbench::SyllableBook book = llbench::peerBook("", n, 3);
  path = llbench::writeSyllableSource(book, "memory_bench_" + std::to_string(n) + ".txt");
  return path;
}

// Runs a program to its end; its peak resident size in MB (negative when it failed).
double peakMB(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(use.ru_maxrss) / 1024.0;  // kB
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Peak {
  double writer = 0, indexer = 0;
};
std::map<int, Peak> peaks;

void BM_WriterMemory(benchmark::State& state) {
  const int n = kSizes[state.range(0)];
  const std::string src = source(n);
  const std::string book = llbench::benchTempPath("memory_bench_" + std::to_string(n) + ".boo");
  const std::string db = llbench::benchTempPath("memory_bench_" + std::to_string(n) + ".xapian");
  std::vector<double> writer, indexer;
  for (auto _ : state) {
    const double w = peakMB({LL_BOOKW, src, book});
    fs::remove_all(db);
    const double x = peakMB({LL_XAPIAN_INDEX, src, db});
    if (w < 0 || x < 0) {
      state.SkipWithError(w < 0 ? "the book writer failed" : "Xapian's indexer failed");
      return;
    }
    writer.push_back(w), indexer.push_back(x);
  }
  fs::remove_all(db);
  Peak p{median(writer), median(indexer)};
  peaks[n] = p;
  state.counters["writer_MB"] = p.writer;
  state.counters["xapian_MB"] = p.indexer;
  state.counters["ratio"] = p.indexer > 0 ? p.writer / p.indexer : 0;
}

BENCHMARK(BM_WriterMemory)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [n, p] : peaks)
    std::printf("%d topics: book writer peak %.0f MB, Xapian's indexer %.0f MB (ratio %.2f, goal: at most 1)%s\n", n,
                p.writer, p.indexer, p.writer / p.indexer, p.writer > p.indexer ? "  OVER" : "");
  benchmark::Shutdown();
  return 0;
}
