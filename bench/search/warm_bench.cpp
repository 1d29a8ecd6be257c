// Warm searches against earlier builds of the engine, timed in the same
// run: every request of the peer benchmark on its 20,000-topic format-3
// book, the full hit list in topic order and the ranked list, each run as
// the application runs it (session and book opened, searched, the hit
// topics walked, closed) after the book has been searched before.
//
// Every library is loaded by path, each with its own symbols: this build's
// from the system folder, and each earlier build given as
//   --baseline=NAME=PATH-OF-libvmkwam.so
// (built from that commit in a folder of its own). A round runs a case on
// every library in turn, the order reversed every round; a sample is a
// batch of runs long enough to time (the same count on every library). The
// medians and the fastest rounds of every repetition of a case, in wall
// time and in the thread's CPU time, are reported with this build's ratio
// to each earlier one. Every library must find the same topics.
// Beside them, each request's first three searches of the book in a fresh
// process (the first, the second, which learns the most for the ones after
// it, and the third), and the sequence alternated with the other requests.
// The book is written to a folder this process makes in the temporary
// directory, so that two runs at once each search their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_book.h"
#include "engine_libraries.h"
#include "fresh_process.h"
#include "peer_book.h"
#include "peer_engine.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 20000;
constexpr int kRounds = 30;
constexpr double kBatchSeconds = 0.005;  // the least a sample lasts
constexpr double kGoal = 1.02;           // beyond this, slower than noise explains

using Library = llbench::SearchLibrary;

std::vector<Library>& libraries() {
  static std::vector<Library> all;
  return all;
}

// Each library's path, in the order of libraries().
std::vector<std::string>& libraryPaths() {
  static std::vector<std::string> all;
  return all;
}

const std::string& bookPath() {
  static const std::string path = llbench::writeSyllableBook(llbench::peerBook("warm_bench.boo", kTopics, 3));
  return path;
}

using llbench::kCpu;
using llbench::kMeasureNames;
using llbench::kWall;
using llbench::median;
using llbench::threadSeconds;

// Each case's samples, ms a search, by measure and library; repetitions
// of a case (--benchmark_repetitions) add to them.
struct Samples {
  std::vector<std::vector<double>> ms[2];
  size_t topics = 0;
  bool same = true;
};
std::map<std::pair<int, int>, Samples> samples;  // (request, ranked)

// state.range(0): the request, range(1): 0 the full list, 1 ranked.
void BM_Warm(benchmark::State& state) {
  const llbench::PeerRequest& r = llbench::kPeerRequests[state.range(0)];
  const uint8_t rank = uint8_t(state.range(1));
  const size_t n = libraries().size();
  Samples& f = samples[{int(state.range(0)), rank}];
  for (auto& m : f.ms) m.resize(n);
  // Warm every library, compare the answers and size the batch.
  int batch = 1;
  std::vector<std::vector<int>> answers(n);
  for (size_t i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    answers[i] = llbench::engineTopics(libraries()[i].entries, bookPath(), r, rank);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    batch = std::max(batch, int(kBatchSeconds / std::max(s, 1e-6)) + 1);
    f.same &= answers[i] == answers[0];
  }
  f.topics = answers[0].size();
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      const double cpu0 = threadSeconds();
      const auto t0 = Clock::now();
      for (int j = 0; j < batch; ++j)
        benchmark::DoNotOptimize(llbench::engineTopics(libraries()[i].entries, bookPath(), r, rank));
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      f.ms[kWall][i].push_back(wall * 1e3 / batch);
      f.ms[kCpu][i].push_back((threadSeconds() - cpu0) * 1e3 / batch);
      if (i == 0) own = wall / batch;
    }
    state.SetIterationTime(own);
    ++round;
  }
  for (size_t i = 0; i < n; ++i) state.counters[libraries()[i].name + "_cpu_ms"] = median(f.ms[kCpu][i]);
  state.counters["topics"] = double(f.topics);
  if (!f.same) state.SkipWithError("the libraries found different topics");
}

// Requests as users alternate them: each library keeps one session with a
// 2 MB page cache and the book open; a round runs every request in turn
// on every library (the order of the libraries reversed every round), the
// sequence's full list timed after the other requests and then repeated
// at once. Goal: after other requests at most 1.2 times it repeated.
constexpr double kAfterGoal = 1.2;
constexpr int kAlternatedRounds = 60;

struct Alternated {
  std::vector<double> after, again;  // ms, by round
};
std::vector<Alternated> alternated;  // by library


void BM_Alternated(benchmark::State& state) {
  const size_t n = libraries().size();
  alternated.assign(n, {});
  std::vector<int> sessions(n), books(n);
  for (size_t i = 0; i < n; ++i) {
    const llbench::SearchEntries& e = libraries()[i].entries;
    e.sopen(2048, 850, llbench::peerTableSpec().c_str(), 0, &sessions[i]);
    e.bopen(sessions[i], bookPath().c_str(), &books[i], nullptr);
    e.booleanSym(sessions[i], "&", "|", "!");
  }
  std::vector<std::vector<int>> answers(n);
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      const llbench::SearchEntries& e = libraries()[i].entries;
      for (const llbench::PeerRequest& r : llbench::kPeerRequests) {
        const auto t0 = Clock::now();
        answers[i] = llbench::openBookTopics(e, books[i], r, 0);
        const auto t1 = Clock::now();
        llbench::openBookTopics(e, books[i], r, 0);
        const auto t2 = Clock::now();
        if (!r.sequence) continue;
        const double after = std::chrono::duration<double>(t1 - t0).count();
        alternated[i].after.push_back(after * 1e3);
        alternated[i].again.push_back(std::chrono::duration<double>(t2 - t1).count() * 1e3);
        if (i == 0) own = after;
      }
    }
    state.SetIterationTime(own);
    ++round;
  }
  for (size_t i = 0; i < n; ++i) {
    libraries()[i].entries.close(books[i]);
    libraries()[i].entries.sclose(sessions[i]);
  }
  for (size_t i = 1; i < n; ++i)
    if (answers[i] != answers[0]) state.SkipWithError("the libraries found different topics");
}

// A book file's first searches: each round runs the request in a fresh
// process for each library (search_first_searches), which opens the book
// in a session with the application's 500 KB pool and searches three
// times in a row, each timed with its walk. What the searches learn of the
// file is kept for the ones after them: the first reads only what it
// needs, and the learning must not make a later search wait longer than
// it. Goal: the second at most 1.2 times the first; the third shows the
// search once learnt.
constexpr double kSecondGoal = 1.2;
constexpr int kFirstRounds = 9;
constexpr int kFirstSearches = 3;

struct FirstSearches {
  std::vector<double> ms[kFirstSearches];  // by search, then round
};
// (request, ranked), by library; repetitions of a case add to them.
std::map<std::pair<int, int>, std::vector<FirstSearches>> firstSearches;

// One run of search_first_searches: the milliseconds of each search and
// the topics found (empty when the run failed or its searches disagreed).
struct FirstRun {
  double ms[kFirstSearches] = {};
  std::vector<int> topics;
  bool ok = false;
};

FirstRun runFirstSearches(const std::string& library, int request, int rank) {
  FirstRun run;
  std::string text;
  if (!llbench::runFreshProcess(
          {LL_FIRST_SEARCHES, library, bookPath(), std::to_string(request), std::to_string(rank)}, text))
    return run;
  const char* p = text.c_str();
  char* end = nullptr;
  for (double& ms : run.ms) ms = double(std::strtoll(p, &end, 10)) / 1e6, p = end;
  run.ok = std::strtol(p, &end, 10) == 1;
  run.topics = llbench::numbersFrom(end);
  return run;
}

// state.range(0): the request, range(1): 0 the full list, 1 ranked.
void BM_FirstSearches(benchmark::State& state) {
  const int request = int(state.range(0)), rank = int(state.range(1));
  const size_t n = libraries().size();
  std::vector<FirstSearches>& f = firstSearches[{request, rank}];
  f.resize(n);
  const std::vector<int> expected =
      llbench::engineTopics(libraries()[0].entries, bookPath(), llbench::kPeerRequests[request], uint8_t(rank));
  bool same = true;
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      const FirstRun run = runFirstSearches(libraryPaths()[i], request, rank);
      same &= run.ok && run.topics == expected;
      for (int search = 0; search < kFirstSearches; ++search) f[i].ms[search].push_back(run.ms[search]);
      if (i == 0) own = run.ms[1] / 1e3;
    }
    state.SetIterationTime(own);
    ++round;
  }
  if (!same) state.SkipWithError("a fresh process failed or found other topics than the warm search");
}

void args(benchmark::internal::Benchmark* b) {
  for (int r = 0; r < llbench::kPeerRequestCount; ++r)
    for (int ranked = 0; ranked < 2; ++ranked) b->Args({r, ranked});
}

BENCHMARK(BM_Warm)->Apply(args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_FirstSearches)->Apply(args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFirstRounds);
BENCHMARK(BM_Alternated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAlternatedRounds);

}  // namespace

int main(int argc, char** argv) {
  const auto paths = llbench::engineLibraries(argc, argv, LL_SYS_DIR);
  benchmark::Initialize(&argc, argv);
  if (!llbench::loadEngineLibraries(paths, libraries())) return 1;
  for (const auto& [name, path] : paths) libraryPaths().push_back(path);
  std::printf("Book: %s (%.1f MB, %d topics, format 3)\n", bookPath().c_str(),
              double(fs::file_size(bookPath())) / 1e6, kTopics);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int m : {kWall, kCpu}) {
    std::printf("\n%s: medians of the rounds, ms a search; this build's ratio to each earlier one (goal: at most "
                "%.2f), of the medians and of the fastest rounds\n",
                kMeasureNames[m], kGoal);
    std::printf("%-14s %-7s %6s", "request", "list", "rounds");
    for (const Library& l : libraries()) std::printf(" %10s", l.name.c_str());
    for (size_t i = 1; i < libraries().size(); ++i)
      std::printf(" %10s %7s", ("/" + libraries()[i].name).c_str(), "fastest");
    std::printf(" %7s\n", "topics");
    for (const auto& [key, f] : samples) {
      const std::vector<std::vector<double>>& ms = f.ms[m];
      std::printf("%-14s %-7s %6zu", llbench::kPeerRequests[key.first].name, key.second ? "ranked" : "full",
                  ms[0].size());
      for (const auto& v : ms) std::printf(" %10.4f", median(v));
      bool over = false;
      for (size_t i = 1; i < ms.size(); ++i) {
        const double ratio = median(ms[0]) / median(ms[i]);
        over |= ratio > kGoal;
        std::printf(" %10.3f %7.3f", ratio,
                    *std::min_element(ms[0].begin(), ms[0].end()) / *std::min_element(ms[i].begin(), ms[i].end()));
      }
      std::printf(" %7zu%s%s\n", f.topics, over ? "  OVER" : "", f.same ? "" : "  DIFFERENT");
    }
  }
  if (!alternated.empty() && !alternated[0].after.empty()) {
    std::printf("\nThe sequence (full list) alternated with the other requests on an open book, medians of %zu rounds, "
                "ms (goal: after the others at most %.1f times it repeated at once)\n%-10s %10s %10s %7s",
                alternated[0].after.size(), kAfterGoal, "library", "after", "again", "ratio");
    for (size_t i = 1; i < libraries().size(); ++i) std::printf(" %10s", ("/" + libraries()[i].name).c_str());
    std::printf("\n");
    for (size_t i = 0; i < alternated.size(); ++i) {
      const double after = median(alternated[i].after), again = median(alternated[i].again);
      std::printf("%-10s %10.4f %10.4f %7.2f", libraries()[i].name.c_str(), after, again, after / again);
      for (size_t k = 1; k < alternated.size() && i == 0; ++k)
        std::printf(" %10.3f", after / median(alternated[k].after));
      std::printf("%s\n", i == 0 && after > kAfterGoal * again ? "  OVER" : "");
    }
  }
  if (!firstSearches.empty()) {
    std::printf("\nA book file's first searches in a fresh process, medians of the rounds, ms; the second's ratio "
                "to the first, the median of the processes' own (goal: at most %.1f)\n%-14s %-7s %6s %-10s %10s %10s "
                "%10s %7s\n",
                kSecondGoal, "request", "list", "rounds", "library", "first", "second", "third", "ratio");
    for (const auto& [key, byLibrary] : firstSearches)
      for (size_t i = 0; i < byLibrary.size(); ++i) {
        const FirstSearches& f = byLibrary[i];
        std::vector<double> ratios;
        for (size_t k = 0; k < f.ms[0].size(); ++k) ratios.push_back(f.ms[1][k] / std::max(f.ms[0][k], 1e-6));
        const double ratio = median(ratios);
        std::printf("%-14s %-7s %6zu %-10s %10.4f %10.4f %10.4f %7.2f%s\n", llbench::kPeerRequests[key.first].name,
                    key.second ? "ranked" : "full", f.ms[0].size(), libraries()[i].name.c_str(), median(f.ms[0]),
                    median(f.ms[1]), median(f.ms[2]), ratio, i == 0 && ratio > kSecondGoal ? "  OVER" : "");
      }
  }
  benchmark::Shutdown();
  return 0;
}
