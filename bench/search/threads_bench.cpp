// Requests per second as threads are added: 1, 2, 4 and 8 threads on 3
// cores (the process keeps 3 of the CPUs it may use), each running the
// common word ("the", about 20,000 hit topics) with its whole walk in a
// loop, as the search peer benchmark runs a request (a session with the
// application's pool, the book opened, searched, walked, closed), on the
// peer book (format 3, 20,000 topics); and Xapian beside it, a database
// object per thread, every thread matching the same term and reading every
// document id. Once with every thread on one book, once with a copy of the
// book (and of the database) per thread.
//
// Each round measures every thread count on both sides for a fixed time,
// the engine and Xapian alternated (which goes first swaps each round),
// the thread counts in an order turned by one each round, so that the
// machine's load weighs on all alike; the medians of the
// rounds are reported with the ratio to one thread and the process's CPU
// time per request. Goal: the engine's requests per second with 2, 4 and
// 8 threads at least those with 1 thread (the engine lets one thread in
// at a time, so its waiting threads must cost nothing but a wake).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_book.h"
#include "line_words.h"
#include "peer_book.h"
#include "peer_engine.h"
#include "peer_xapian.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCores = 3;
constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kMaxThreads = 8;
constexpr double kWindowSeconds = 0.6;  // each side, each thread count, each round
constexpr int kRounds = 11;
constexpr double kGoal = 1.0;
constexpr int kTopics = 20000, kFormat = 3;
constexpr unsigned kGap = 100;  // positions after each line, as the peer benchmark
const llbench::PeerRequest& request() { return llbench::kPeerRequests[1]; }  // "common": the

struct Corpus {
  std::vector<std::string> books, dbs;  // [0] the one book; then a copy per thread
  bool equal = false;
  size_t topics = 0;
};

void writeDatabase(const std::string& book, const std::string& db) {
  const std::vector<std::vector<std::u16string>> lines = llbench::engineLines(book, kTopics);
  fs::remove_all(db);
  Xapian::WritableDatabase w(db, Xapian::DB_CREATE_OR_OVERWRITE);
  for (int t = 1; t <= kTopics; ++t) {
    Xapian::Document doc;
    Xapian::termpos pos = 0;
    for (const std::u16string& l : lines[size_t(t)]) {
      for (const std::string& word : llbench::wordsOfLine(l)) doc.add_posting(word, ++pos);
      pos += kGap;
    }
    w.replace_document(Xapian::docid(t), doc);
  }
  w.commit();
}

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus c;
    const std::string book = llbench::writeSyllableBook(llbench::peerBook("threads_bench.boo", kTopics, kFormat));
    const std::string db = llbench::benchTempPath("threads_bench.xapian");
    writeDatabase(book, db);
    c.books.push_back(book), c.dbs.push_back(db);
    for (int t = 0; t < kMaxThreads; ++t) {
      const std::string copy = llbench::benchTempPath("threads_bench_" + std::to_string(t) + ".boo");
      const std::string dbCopy = llbench::benchTempPath("threads_bench_" + std::to_string(t) + ".xapian");
      fs::copy_file(book, copy, fs::copy_options::overwrite_existing);
      fs::remove_all(dbCopy);
      fs::copy(db, dbCopy, fs::copy_options::recursive);
      c.books.push_back(copy), c.dbs.push_back(dbCopy);
    }
    const std::vector<int> a = llbench::engineTopics(book, request(), 0);
    c.equal = a == llbench::xapianTopics(db, request(), false);
    c.topics = a.size();
    return c;
  }();
  return c;
}

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Window {
  double perSecond = 0, cpuPerRequest = 0;  // requests/s, seconds of CPU
};

// `threads` threads run the request in a loop for the window's time; the
// requests finished inside it are counted.
Window measure(bool engine, int threads, bool ownBooks) {
  const Corpus& c = corpus();
  std::atomic<bool> go{false}, stop{false};
  std::vector<long> done(size_t(threads), 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      const size_t file = ownBooks ? size_t(t) + 1 : 0;
      // Xapian: a database object per thread, opened once.
      std::unique_ptr<Xapian::Database> db;
      if (!engine) db = std::make_unique<Xapian::Database>(c.dbs[file]);
      while (!go) std::this_thread::yield();
      long n = 0;
      while (!stop) {
        if (engine) {
          benchmark::DoNotOptimize(llbench::engineTopics(c.books[file], request(), 0));
        } else {
          Xapian::Enquire e(*db);
          e.set_query(llbench::xapianQuery(request()));
          e.set_weighting_scheme(Xapian::BoolWeight());
          e.set_docid_order(Xapian::Enquire::ASCENDING);
          Xapian::MSet m = e.get_mset(0, db->get_doccount());
          long sum = 0;
          for (auto it = m.begin(); it != m.end(); ++it) sum += long(*it);
          benchmark::DoNotOptimize(sum);
        }
        if (!stop) ++n;
      }
      done[size_t(t)] = n;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every thread made and waiting
  const double cpu0 = processCpuSeconds();
  const auto t0 = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
  stop = true;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // The window's CPU, not that of the requests finished after it.
  const double cpu = processCpuSeconds() - cpu0;
  for (auto& t : pool) t.join();
  long requests = 0;
  for (long n : done) requests += n;
  Window w;
  w.perSecond = double(requests) / seconds;
  w.cpuPerRequest = requests ? cpu / double(requests) : 0;
  return w;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::map<int, std::vector<double>> perSecond[2], cpu[2];  // [engine, xapian][threads]
};
std::map<int, Figures> figures;  // by mode: 0 one book, 1 a book per thread

// state.range(0): 0 every thread on one book, 1 a copy per thread.
void BM_Threads(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.equal) {
    state.SkipWithError("the engine and Xapian found different topics");
    return;
  }
  const bool own = state.range(0) == 1;
  Figures& f = figures[int(own)];
  int round = 0;
  for (auto _ : state) {
    double spent = 0;
    constexpr int kCounts = int(std::size(kThreadCounts));
    for (int c = 0; c < kCounts; ++c)
      for (int k = 0, threads = kThreadCounts[(c + round) % kCounts]; k < 2; ++k) {
        const bool engine = (k == 0) == (round % 2 == 0);
        const Window w = measure(engine, threads, own);
        f.perSecond[engine ? 0 : 1][threads].push_back(w.perSecond);
        f.cpu[engine ? 0 : 1][threads].push_back(w.cpuPerRequest);
        spent += kWindowSeconds;
      }
    ++round;
    state.SetIterationTime(spent);
  }
  const double one = median(f.perSecond[0][1]);
  state.counters["engine_1"] = one;
  state.counters["engine_8_ratio"] = one > 0 ? median(f.perSecond[0][8]) / one : 0;
}

BENCHMARK(BM_Threads)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(kRounds);

// Keeps the first `cores` CPUs this process may use.
int keepCores(int cores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  int n = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && n < cores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &kept), ++n;
  return sched_setaffinity(0, sizeof kept, &kept) == 0 ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = keepCores(kCores);
  benchmark::Initialize(&argc, argv);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n\"%s\" with its whole walk (%zu topics), %d cores, medians of %d rounds of %.1f s; goal: the "
              "engine's requests/s at every thread count at least %.1f times its 1-thread figure\n",
              "the", corpus().topics, cores, kRounds, kWindowSeconds, kGoal);
  std::printf("%-10s %-7s %8s %10s %7s %9s %10s %7s %9s\n", "books", "threads", "", "engine/s", "ratio", "cpu us",
              "xapian/s", "ratio", "cpu us");
  for (auto& [mode, f] : figures) {
    const double engineOne = median(f.perSecond[0][1]), xapianOne = median(f.perSecond[1][1]);
    for (int threads : kThreadCounts) {
      const double e = median(f.perSecond[0][threads]), x = median(f.perSecond[1][threads]);
      const double ratio = engineOne > 0 ? e / engineOne : 0;
      std::printf("%-10s %-7d %8s %10.0f %7.2f %9.0f %10.0f %7.2f %9.0f%s\n", mode ? "per thread" : "one", threads,
                  "", e, ratio, median(f.cpu[0][threads]) * 1e6, x, xapianOne > 0 ? x / xapianOne : 0,
                  median(f.cpu[1][threads]) * 1e6, ratio < kGoal ? "  UNDER" : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
