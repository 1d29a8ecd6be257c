// Requests per second, and how long a request waits, as threads are added:
// 1, 2, 4 and 8 threads on 3 cores (the process keeps 3 of the CPUs it may
// use), each running the common word ("the", about 20,000 hit topics) with
// its whole walk in a loop, as the search peer benchmark runs a request (a
// session with the application's pool, the book opened, searched, walked,
// closed), on the peer book (format 3, 20,000 topics); and Xapian beside
// it, a database object per thread, every thread matching the same term
// and reading every document id. Once with every thread on one book, once
// with a copy of the book (and of the database) per thread.
//
// Each round measures every thread count on every side for a fixed time,
// the order of the sides reversed every round, the thread counts in an
// order turned by one each round, so that the machine's load weighs on all
// alike; the medians of the rounds are reported with the ratio to one
// thread and the process's CPU time per request, and the 99th percentile
// of every request's time over all rounds. Goals: the engine's requests
// per second with 2, 4 and 8 threads at least 0.9 times those with 1
// thread (the engine lets one thread in at a time, so its waiting threads
// must cost little more than a wake), and the 99th percentile of a request
// at 2 to 8 threads no worse than that of the earlier build named first.
//
// Then a thread that calls now and then: beside 2 and 4 threads looping
// the common word on one book, a thread with a book of its own open runs
// the rare word ("quasar", a few microseconds) with its walk every 20 ms,
// 200 calls due; a call still running when the next is due makes that one
// missed. Goal: at least 190 of the 200 calls made, the 99th percentile of
// a call within 10 ms.
//
// Then threads that call often: 8 threads each running the rare word with
// its walk on a book of its own every 2 ms beside 2 threads looping the
// common word on one book, against the same 2 busy threads alone in the
// same round. Goal: the busy threads keep at least 0.7 of their requests
// per second alone, and the callers make at least 95 % of their calls.
//
// The sides are the engine libraries, each loaded by path so that each
// keeps its own symbols: this build's from the system folder, and each
// earlier build given as
//   --baseline=NAME=PATH-OF-libvmkwam.so
// (built from that commit in a folder of its own); and Xapian.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_book.h"
#include "engine_libraries.h"
#include "line_words.h"
#include "peer_book.h"
#include "peer_engine.h"
#include "peer_xapian.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using llbench::median;

constexpr int kCores = 3;
constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kMaxThreads = 8;
constexpr double kWindowSeconds = 0.6;  // each side, each thread count, each round
constexpr int kRounds = 11;
constexpr double kGoal = 0.9;
constexpr int kTopics = 20000, kFormat = 3;
constexpr unsigned kGap = 100;  // positions after each line, as the peer benchmark
const llbench::PeerRequest& request() { return llbench::kPeerRequests[1]; }  // "common": the
const llbench::PeerRequest& rare() { return llbench::kPeerRequests[0]; }     // "rare": quasar

// The caller that comes now and then.
constexpr int kBusyCounts[] = {2, 4};
constexpr auto kCallerPeriod = std::chrono::milliseconds(20);
constexpr auto kSettle = std::chrono::milliseconds(100);  // the busy threads' start, before the first call
constexpr int kCallsDue = 200;
constexpr int kCallerRounds = 3;
constexpr double kCallerGoalMs = 10;
constexpr int kCallsGoal = 190;  // of kCallsDue

// The threads that call often.
constexpr int kFrequentBusy = 2, kFrequentCallers = 8;
constexpr auto kFrequentPeriod = std::chrono::milliseconds(2);
constexpr auto kFrequentWindow = std::chrono::seconds(1);
constexpr int kFrequentRounds = 5;
constexpr double kFrequentBusyGoal = 0.7, kFrequentCallsGoal = 0.95;

std::vector<llbench::SearchLibrary>& libraries() {
  static std::vector<llbench::SearchLibrary> all;
  return all;
}
size_t sides() { return libraries().size() + 1; }  // the engines, then Xapian
bool isXapian(size_t side) { return side == libraries().size(); }
const std::string& sideName(size_t side) {
  static const std::string xapian = "xapian";
  return isXapian(side) ? xapian : libraries()[side].name;
}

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
    for (const llbench::SearchLibrary& l : libraries())
      c.equal &= llbench::engineTopics(l.entries, book, request(), 0) == a;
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

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The share `p` of the values at or under it.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)];
}

// One run of the common word with its whole walk on `side`; the book or
// database of `file`.
class Requester {
 public:
  Requester(size_t side, size_t file) : side_(side), file_(file) {
    if (isXapian(side)) db_ = std::make_unique<Xapian::Database>(corpus().dbs[file]);  // opened once
  }
  void run() {
    if (!db_) {
      benchmark::DoNotOptimize(llbench::engineTopics(libraries()[side_].entries, corpus().books[file_], request(), 0));
      return;
    }
    Xapian::Enquire e(*db_);
    e.set_query(llbench::xapianQuery(request()));
    e.set_weighting_scheme(Xapian::BoolWeight());
    e.set_docid_order(Xapian::Enquire::ASCENDING);
    Xapian::MSet m = e.get_mset(0, db_->get_doccount());
    long sum = 0;
    for (auto it = m.begin(); it != m.end(); ++it) sum += long(*it);
    benchmark::DoNotOptimize(sum);
  }

 private:
  size_t side_, file_;
  std::unique_ptr<Xapian::Database> db_;
};

struct Window {
  double perSecond = 0, cpuPerRequest = 0;  // requests/s, seconds of CPU
  std::vector<double> ms;                   // each request finished in the window
};

// `threads` threads run the request in a loop for the window's time; the
// requests finished inside it are counted and timed.
Window measure(size_t side, int threads, bool ownBooks) {
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::vector<double>> ms(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      Requester r(side, ownBooks ? size_t(t) + 1 : 0);
      ms[size_t(t)].reserve(4096);
      while (!go) std::this_thread::yield();
      while (!stop) {
        const auto t0 = Clock::now();
        r.run();
        if (!stop) ms[size_t(t)].push_back(msSince(t0));
      }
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
  Window w;
  for (const auto& v : ms) w.ms.insert(w.ms.end(), v.begin(), v.end());
  w.perSecond = double(w.ms.size()) / seconds;
  w.cpuPerRequest = w.ms.empty() ? 0 : cpu / double(w.ms.size());
  return w;
}

struct Figures {
  std::vector<std::map<int, std::vector<double>>> perSecond, cpu, ms;  // [side][threads]
};
std::map<int, Figures> figures;  // by mode: 0 one book, 1 a book per thread

// Runs `f` for each of the `n` sides, in an order reversed every
// round, so that the machine's load weighs on all alike.
template <class F>
void eachSide(int round, size_t n, F&& f) {
  for (size_t k = 0; k < n; ++k) f(round % 2 ? n - 1 - k : k);
}

// state.range(0): 0 every thread on one book, 1 a copy per thread.
void BM_Threads(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.equal) {
    state.SkipWithError("the sides found different topics");
    return;
  }
  const bool own = state.range(0) == 1;
  Figures& f = figures[int(own)];
  for (auto* v : {&f.perSecond, &f.cpu, &f.ms}) v->resize(sides());
  int round = 0;
  for (auto _ : state) {
    double spent = 0;
    constexpr int kCounts = int(std::size(kThreadCounts));
    for (int c = 0; c < kCounts; ++c) {
      const int threads = kThreadCounts[(c + round) % kCounts];
      eachSide(round, sides(), [&](size_t side) {
        Window w = measure(side, threads, own);
        f.perSecond[side][threads].push_back(w.perSecond);
        f.cpu[side][threads].push_back(w.cpuPerRequest);
        auto& all = f.ms[side][threads];
        all.insert(all.end(), w.ms.begin(), w.ms.end());
        spent += kWindowSeconds;
      });
    }
    ++round;
    state.SetIterationTime(spent);
  }
  const double one = median(f.perSecond[0][1]);
  state.counters["engine_1"] = one;
  state.counters["engine_8_ratio"] = one > 0 ? median(f.perSecond[0][8]) / one : 0;
}

BENCHMARK(BM_Threads)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(kRounds);

struct Caller {
  std::vector<int> made;                  // by round, of kCallsDue
  std::vector<double> ms;                 // each call
  std::vector<double> busyPerSecond;      // the busy threads' requests/s, by round
};
std::map<int, std::vector<Caller>> callers;  // by busy thread count, then library

// `busy` threads looping the common word on the one book, until stopped:
// the requests they finished.
class BusyThreads {
 public:
  BusyThreads(const llbench::SearchEntries& e, int busy) {
    for (int t = 0; t < busy; ++t)
      pool_.emplace_back([this, &e] {
        while (!stop_) {
          benchmark::DoNotOptimize(llbench::engineTopics(e, corpus().books[0], request(), 0));
          if (!stop_) ++done_;
        }
      });
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& t : pool_) t.join();
  }
  long done() const { return done_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> done_{0};
  std::vector<std::thread> pool_;
};

// A thread with book `file` open of its own that runs the rare word every
// `period` from `start`, `due` calls: each call's time, and how many were
// made (a call still running when the next is due makes that one missed).
int callEvery(const llbench::SearchEntries& e, size_t file, Clock::time_point start, Clock::duration period, int due,
              std::vector<double>* ms) {
  int s = 0, b = 0;
  e.sopen(500, 850, llbench::peerTableSpec().c_str(), 0, &s);
  e.bopen(s, corpus().books[file].c_str(), &b, nullptr);
  e.booleanSym(s, "&", "|", "!");
  int made = 0;
  for (int k = 0; k < due;) {
    std::this_thread::sleep_until(start + k * period);
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(llbench::openBookTopics(e, b, rare(), 0));
    if (ms) ms->push_back(msSince(t0));
    ++made;
    // The next call due after this one ended; those passed meanwhile are missed.
    const auto late = Clock::now() - start;
    k = std::max(k + 1, int(late / period) + (late % period > Clock::duration::zero() ? 1 : 0));
  }
  e.close(b);
  e.sclose(s);
  return made;
}

// `busy` threads loop the common word on the one book while a thread with
// a book of its own open runs the rare word every period.
void measureCaller(const llbench::SearchEntries& e, int busy, Caller& out) {
  BusyThreads busyThreads(e, busy);
  const auto start = Clock::now() + kSettle;
  std::this_thread::sleep_until(start);
  const long done0 = busyThreads.done();
  out.made.push_back(callEvery(e, 1, start, kCallerPeriod, kCallsDue, &out.ms));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.busyPerSecond.push_back(double(busyThreads.done() - done0) / seconds);
}

// state.range(0): the busy threads.
void BM_Caller(benchmark::State& state) {
  if (!corpus().equal) {
    state.SkipWithError("the sides found different topics");
    return;
  }
  const int busy = int(state.range(0));
  std::vector<Caller>& f = callers[busy];
  const size_t n = libraries().size();
  f.resize(n);
  int round = 0;
  for (auto _ : state) {
    eachSide(round, n, [&](size_t i) { measureCaller(libraries()[i].entries, busy, f[i]); });
    ++round;
    state.SetIterationTime(double(n) * kCallsDue * std::chrono::duration<double>(kCallerPeriod).count());
  }
}

BENCHMARK(BM_Caller)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(kCallerRounds);

struct Frequent {
  std::vector<double> alone, beside;  // the busy threads' requests/s, by round
  long made = 0, due = 0;             // the callers' calls
};
std::vector<Frequent> frequent;  // by library

// The busy threads' requests/s over the window, with the callers beside
// them or not; the callers' calls made and due are added to `out`.
double measureFrequent(const llbench::SearchEntries& e, bool withCallers, Frequent& out) {
  BusyThreads busyThreads(e, kFrequentBusy);
  const auto start = Clock::now() + kSettle;
  const int due = int(kFrequentWindow / kFrequentPeriod);
  std::vector<std::thread> pool;
  std::atomic<long> made{0};
  if (withCallers)
    for (int t = 0; t < kFrequentCallers; ++t)
      pool.emplace_back([&, t] {
        // Spread over the period, as callers that keep their own time.
        const auto first = start + kFrequentPeriod * t / kFrequentCallers;
        made += callEvery(e, size_t(t) + 1, first, kFrequentPeriod, due, nullptr);
      });
  std::this_thread::sleep_until(start);
  const long done0 = busyThreads.done();
  std::this_thread::sleep_until(start + kFrequentWindow);
  const double perSecond =
      double(busyThreads.done() - done0) / std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : pool) t.join();
  if (withCallers) out.made += made, out.due += long(due) * kFrequentCallers;
  return perSecond;
}

void BM_Frequent(benchmark::State& state) {
  if (!corpus().equal) {
    state.SkipWithError("the sides found different topics");
    return;
  }
  const size_t n = libraries().size();
  frequent.resize(n);
  int round = 0;
  for (auto _ : state) {
    eachSide(round, n, [&](size_t i) {
      for (bool beside : {round % 2 == 0, round % 2 != 0}) {
        const double r = measureFrequent(libraries()[i].entries, beside, frequent[i]);
        (beside ? frequent[i].beside : frequent[i].alone).push_back(r);
      }
    });
    ++round;
    state.SetIterationTime(double(n) * 2 * std::chrono::duration<double>(kFrequentWindow).count());
  }
}

BENCHMARK(BM_Frequent)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(kFrequentRounds);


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

void printThreads(int cores) {
  if (figures.empty()) return;
  std::printf("\n\"%s\" with its whole walk (%zu topics), %d cores, medians of %d rounds of %.1f s, the 99th "
              "percentile of every request; goal: the engine's requests/s at every thread count at least %.1f "
              "times its 1-thread figure, and its 99th percentile at 2 to 8 threads no worse than %s's\n",
              "the", corpus().topics, cores, kRounds, kWindowSeconds, kGoal,
              libraries().size() > 1 ? libraries()[1].name.c_str() : "the first earlier build");
  std::printf("%-10s %-7s %-10s %10s %7s %9s %9s\n", "books", "threads", "side", "requests/s", "ratio", "cpu us",
              "p99 ms");
  for (auto& [mode, f] : figures)
    for (int threads : kThreadCounts)
      for (size_t side = 0; side < sides(); ++side) {
        const double one = median(f.perSecond[side][1]), e = median(f.perSecond[side][threads]);
        const double ratio = one > 0 ? e / one : 0;
        const double p99 = percentile(f.ms[side][threads], 0.99);
        // This build's tail against the first earlier build's.
        const bool over = side == 0 && threads > 1 && libraries().size() > 1 && p99 > percentile(f.ms[1][threads], 0.99);
        std::printf("%-10s %-7d %-10s %10.0f %7.2f %9.0f %9.2f%s%s\n", mode ? "per thread" : "one", threads,
                    sideName(side).c_str(), e, ratio, median(f.cpu[side][threads]) * 1e6, p99,
                    !isXapian(side) && ratio < kGoal ? "  UNDER" : "", over ? "  OVER" : "");
      }
}

void printCallers() {
  if (callers.empty()) return;
  std::printf("\n\"%s\" with its walk on a book of its own every %lld ms beside threads looping \"%s\" with its "
              "walk on one book, %d rounds of %d calls due; goal: at least %d calls made each round, the 99th "
              "percentile of a call within %.0f ms\n",
              "quasar", static_cast<long long>(kCallerPeriod.count()), "the", kCallerRounds, kCallsDue, kCallsGoal,
              kCallerGoalMs);
  std::printf("%-5s %-10s %16s %9s %9s %9s %12s\n", "busy", "library", "calls made", "p99 ms", "p50 ms", "max ms",
              "busy req/s");
  for (const auto& [busy, f] : callers)
    for (size_t i = 0; i < f.size(); ++i) {
      const Caller& c = f[i];
      const double p99 = percentile(c.ms, 0.99);
      std::string made;
      for (int m : c.made) made += (made.empty() ? "" : ",") + std::to_string(m);
      const bool missed = std::any_of(c.made.begin(), c.made.end(), [](int m) { return m < kCallsGoal; });
      std::printf("%-5d %-10s %16s %9.2f %9.3f %9.2f %12.0f%s%s\n", busy, libraries()[i].name.c_str(), made.c_str(),
                  p99, percentile(c.ms, 0.5), c.ms.empty() ? 0 : *std::max_element(c.ms.begin(), c.ms.end()),
                  median(c.busyPerSecond), p99 > kCallerGoalMs ? "  OVER" : "", missed ? "  MISSED" : "");
    }
}

void printFrequent() {
  if (frequent.empty()) return;
  std::printf("\n%d threads each running \"%s\" with its walk on a book of its own every %lld ms beside %d threads "
              "looping \"%s\" with its walk on one book, medians of %d rounds of %lld s; goal: the busy threads "
              "keep at least %.1f of their requests/s alone, the callers make at least %.0f %% of their calls\n",
              kFrequentCallers, "quasar", static_cast<long long>(kFrequentPeriod.count()), kFrequentBusy, "the",
              kFrequentRounds, static_cast<long long>(kFrequentWindow.count()), kFrequentBusyGoal,
              kFrequentCallsGoal * 100);
  std::printf("%-10s %12s %12s %7s %14s\n", "library", "busy alone", "busy beside", "ratio", "calls made");
  for (size_t i = 0; i < frequent.size(); ++i) {
    const Frequent& f = frequent[i];
    const double alone = median(f.alone), beside = median(f.beside);
    const double ratio = alone > 0 ? beside / alone : 0;
    const double share = f.due > 0 ? double(f.made) / double(f.due) : 0;
    std::printf("%-10s %12.0f %12.0f %7.2f %13.1f%%%s%s\n", libraries()[i].name.c_str(), alone, beside, ratio,
                share * 100, ratio < kFrequentBusyGoal ? "  UNDER" : "", share < kFrequentCallsGoal ? "  MISSED" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = keepCores(kCores);
  const auto paths = llbench::engineLibraries(argc, argv, LL_SYS_DIR);
  benchmark::Initialize(&argc, argv);
  if (!llbench::loadEngineLibraries(paths, libraries())) return 1;
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printThreads(cores);
  printCallers();
  printFrequent();
  benchmark::Shutdown();
  return 0;
}
