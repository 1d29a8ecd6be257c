// What the engine's reading entries cost, against earlier builds of the
// engine timed in the same run: on the search benchmark's 28,000-topic
// format-3 book, reading every line (Vrk_Loctopic and Vrk_Getln), walking
// the 28,000 hit topics of a search ten times (each step alone, and
// located), 5,000 identifier look-ups (Vrk_Settpcid) and 2,000 small
// searches. Each runs on the book mapped (a file settled before it was
// opened) and read page by page (a copy opened as soon as it was written).
//
// Every library is loaded by path, each with its own sessions and books:
// this build's from the system folder, and each earlier build given as
//   --baseline=NAME=PATH-OF-libvmkwam.so
// (built from that commit in a folder of its own). Each round runs a case
// on every library in turn, the order reversed every round; the medians of
// the rounds, in wall time and in the thread's CPU time (which the
// machine's other load stretches least), are reported with this build's
// ratio to each earlier one (goal: at most 1.05), and the ratio of the
// fastest rounds beside it. Every library must give the same answers.
// The book is written to a folder this process makes in the temporary
// directory, so that two runs at once each search their own.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_book.h"
#include "engine_libraries.h"
#include "peer_book.h"
#include "ratio_reporter.h"
#include "vmkwam/vmkwam.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 28000;
constexpr int kLookups = 5000, kSmallSearchCount = 2000;
constexpr int kWalks = 10;
constexpr short kReaderCacheKB = 500;  // what the application's sessions ask for
constexpr double kGoal = 1.05;

// One engine library's entries.
struct Engine {
  std::string name;
  void* lib = nullptr;
  decltype(&Vrk_Sopen) sopen = nullptr;
  decltype(&Vrk_BooleanSym) booleanSym = nullptr;
  decltype(&Vrk_Sclose) sclose = nullptr;
  decltype(&Vrk_Bopen) bopen = nullptr;
  decltype(&Vrk_Close) close = nullptr;
  decltype(&Vrk_Loctopic) loctopic = nullptr;
  decltype(&Vrk_Getln) getln = nullptr;
  decltype(&Vrk_Qrytopic) qrytopic = nullptr;
  decltype(&Vrk_Settpcid) settpcid = nullptr;
  decltype(&Vrk_Search) search = nullptr;
  decltype(&Vrk_Nxtht) nxtht = nullptr;
  decltype(&Vrk_Srchclose) srchclose = nullptr;
  // A session and the book, mapped and read page by page; the search whose
  // hits are every topic, on each.
  int session = 0;
  int book[2] = {0, 0};
  int everyTopic[2] = {0, 0};

  template <class F>
  bool resolve(F& f, const char* entry) {
    f = reinterpret_cast<F>(dlsym(lib, entry));
    return f != nullptr;
  }
  bool load(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    return resolve(sopen, "Vrk_Sopen") && resolve(booleanSym, "Vrk_BooleanSym") && resolve(sclose, "Vrk_Sclose") &&
           resolve(bopen, "Vrk_Bopen") && resolve(close, "Vrk_Close") && resolve(loctopic, "Vrk_Loctopic") &&
           resolve(getln, "Vrk_Getln") && resolve(qrytopic, "Vrk_Qrytopic") && resolve(settpcid, "Vrk_Settpcid") &&
           resolve(search, "Vrk_Search") && resolve(nxtht, "Vrk_Nxtht") && resolve(srchclose, "Vrk_Srchclose");
  }
  // A search in topic order ignoring case; its handle (0 without hits).
  int find(int b, const std::u16string& request) const {
    std::vector<VrkUnit> req(request.begin(), request.end());
    req.push_back(0);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = 2, q.focus = 0xFF, q.rank = 0, q.setAlgebra = 1;
    int32_t count = 0;
    int h = 0;
    search(b, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
    return h;
  }
};

std::vector<Engine>& engines() {
  static std::vector<Engine> all;
  return all;
}

const std::string& bookPath() {
  static const std::string path = llbench::writeSyllableBook(llbench::peerBook("entries_bench.boo", kTopics, 3));
  return path;
}

// Opens each library's book: the settled file mapped, and a copy written
// just before its open read page by page (a file is mapped only once its
// times are settled).
void openBooks() {
  const std::string tables = std::string(LL_SYS_DIR) + "/QOVW*.TAB";
  for (size_t i = 0; i < engines().size(); ++i) {
    Engine& e = engines()[i];
    e.sopen(kReaderCacheKB, 850, tables.c_str(), 0, &e.session);
    e.booleanSym(e.session, "&", "|", "!");
    const std::string fresh = bookPath() + "." + std::to_string(i) + ".fresh";
    fs::copy_file(bookPath(), fresh, fs::copy_options::overwrite_existing);
    const std::string paths[2] = {bookPath(), fresh};
    for (int k = 0; k < 2; ++k) {
      e.bopen(e.session, paths[k].c_str(), &e.book[k], nullptr);
      e.everyTopic[k] = e.find(e.book[k], u"topic");
    }
  }
}

// The cases: each gives a number that every library must agree on.
uint64_t everyLine(const Engine& e, int b) {
  VrkUnit line[VRK_LINE_CELLS];
  uint64_t sum = 0;
  for (int t = 1; t <= kTopics; ++t) {
    e.loctopic(b, short(t));
    while (e.getln(b, 0, line, 0) == 0)
      for (int i = 1; i <= line[0]; ++i) sum = sum * 31 + line[i];
  }
  return sum;
}

// The walk over every hit topic, a few times over so that a round lasts
// long enough to be timed alike.
uint64_t walk(const Engine& e, int b, int search, short locate) {
  uint64_t steps = 0;
  for (int k = 0; k < kWalks; ++k)
    for (short first = 1; e.nxtht(b, search, first, locate) == 0; first = 0) ++steps;
  return steps * 100000 + uint64_t(e.qrytopic(b));
}

uint64_t identifiers(const Engine& e, int b) {
  uint64_t sum = 0;
  for (int i = 0; i < kLookups; ++i) {
    const std::string id = "B" + std::to_string(1 + (i * 5581) % kTopics);
    VrkUnit u[16] = {};
    std::copy(id.begin(), id.end(), u);
    if (e.settpcid(b, u) == 0) sum += uint64_t(e.qrytopic(b));
  }
  return sum;
}

// Words the book holds a few times or not at all.
const std::vector<std::u16string>& rareWords() {
  static const std::vector<std::u16string> words = [] {
    llbench::Words w(11);
    std::vector<std::u16string> out;
    for (int i = 0; i < kSmallSearchCount; ++i) {
      const std::string& word = w.vocabulary()[size_t(4000 + i)];
      out.emplace_back(word.begin(), word.end());
    }
    return out;
  }();
  return words;
}

uint64_t smallSearches(const Engine& e, int b) {
  uint64_t hits = 0;
  for (const std::u16string& word : rareWords()) {
    const int h = e.find(b, word);
    if (!h) continue;
    for (short first = 1; e.nxtht(b, h, first, 0) == 0; first = 0) ++hits;
    e.srchclose(b, h);
  }
  return hits;
}

enum Case { kEveryLine, kWalk, kLocatedWalk, kIdentifiers, kSmallSearches };
const char* const kCaseNames[] = {"every line", "walk", "located walk", "identifiers", "small searches"};

uint64_t run(Case c, const Engine& e, int kind) {
  const int b = e.book[kind];
  switch (c) {
    case kEveryLine: return everyLine(e, b);
    case kWalk: return walk(e, b, e.everyTopic[kind], 0);
    case kLocatedWalk: return walk(e, b, e.everyTopic[kind], 1);
    case kIdentifiers: return identifiers(e, b);
    case kSmallSearches: return smallSearches(e, b);
  }
  return 0;
}

using llbench::kCpu;
using llbench::kMeasureNames;
using llbench::kWall;
using llbench::median;
using llbench::threadSeconds;

// Every round's times of a case, by measure and library, ms: the rounds
// of every repetition (--benchmark_repetitions) add up here, and the
// figures are made from all of them once the runs end.
struct Rounds {
  std::vector<std::vector<double>> ms[2];
  bool same = true;
};
std::map<std::pair<int, int>, Rounds> rounds;  // (case, kind)

struct Figures {
  // By measure, per library: the median and the fastest round, ms.
  std::vector<double> ms[2], fastest[2];
  bool same = true;
  size_t rounds = 0;
};

Figures figuresOf(const Rounds& r) {
  Figures f;
  f.same = r.same;
  for (int m : {kWall, kCpu})
    for (const std::vector<double>& times : r.ms[m]) {
      f.ms[m].push_back(times.empty() ? 0 : median(times));
      f.fastest[m].push_back(times.empty() ? 0 : *std::min_element(times.begin(), times.end()));
      f.rounds = times.size();
    }
  return f;
}

// state.range(0): the case, range(1): 0 mapped, 1 read page by page.
void BM_Entries(benchmark::State& state) {
  const Case c = Case(state.range(0));
  const int kind = int(state.range(1));
  const size_t n = engines().size();
  Rounds& all = rounds[{int(c), kind}];
  for (int m : {kWall, kCpu}) all.ms[m].resize(n);
  std::vector<std::vector<double>> times[2] = {std::vector<std::vector<double>>(n), std::vector<std::vector<double>>(n)};
  std::vector<uint64_t> answers(n);
  bool same = true;
  for (size_t i = 0; i < n; ++i) answers[i] = run(c, engines()[i], kind);  // warm, and the answers
  for (size_t i = 1; i < n; ++i) same &= answers[i] == answers[0];
  all.same &= same;
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      const double cpu0 = threadSeconds();
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(run(c, engines()[i], kind));
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      times[kWall][i].push_back(wall * 1e3);
      times[kCpu][i].push_back((threadSeconds() - cpu0) * 1e3);
      if (i == 0) own = wall;
    }
    state.SetIterationTime(own);
    ++round;
  }
  // This repetition's medians as its counters; its rounds join the others'.
  for (size_t i = 0; i < n; ++i) state.counters[engines()[i].name + "_cpu_ms"] = median(times[kCpu][i]);
  for (int m : {kWall, kCpu})
    for (size_t i = 0; i < n; ++i) all.ms[m][i].insert(all.ms[m][i].end(), times[m][i].begin(), times[m][i].end());
  if (!same) state.SkipWithError("the libraries gave different answers");
}

void args(benchmark::internal::Benchmark* b) {
  for (int c = kEveryLine; c <= kSmallSearches; ++c)
    for (int kind = 0; kind < 2; ++kind) b->Args({c, kind});
}

BENCHMARK(BM_Entries)->Apply(args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  const auto libraries = llbench::engineLibraries(argc, argv, LL_SYS_DIR);
  benchmark::Initialize(&argc, argv);
  if (!llbench::loadEngineLibraries(libraries, engines())) return 1;
  std::printf("Book: %s (%.1f MB, %d topics, format 3)\n", bookPath().c_str(),
              double(fs::file_size(bookPath())) / 1e6, kTopics);
  openBooks();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int m : {kWall, kCpu}) {
    std::printf("\n%s: medians of the rounds of every repetition, ms; this build's ratio to each earlier one "
                "(goal: at most %.2f), of the medians and of the fastest rounds\n",
                kMeasureNames[m], kGoal);
    std::printf("%-16s %-14s", "case", "book");
    for (const Engine& e : engines()) std::printf(" %10s", e.name.c_str());
    for (size_t i = 1; i < engines().size(); ++i)
      std::printf(" %10s %7s", ("/" + engines()[i].name).c_str(), "fastest");
    std::printf("\n");
    for (const auto& [key, r] : rounds) {
      const Figures f = figuresOf(r);
      std::printf("%-16s %-14s", kCaseNames[key.first], key.second ? "page by page" : "mapped");
      for (double ms : f.ms[m]) std::printf(" %10.3f", ms);
      bool over = false;
      for (size_t i = 1; i < f.ms[m].size(); ++i) {
        const double ratio = f.ms[m][i] > 0 ? f.ms[m][0] / f.ms[m][i] : 0;
        over |= ratio > kGoal;
        std::printf(" %10.3f %7.3f", ratio, f.fastest[m][i] > 0 ? f.fastest[m][0] / f.fastest[m][i] : 0);
      }
      std::printf(" (%zu rounds)%s%s\n", f.rounds, over ? "  OVER" : "", f.same ? "" : "  DIFFERENT");
    }
  }
  for (Engine& e : engines()) {
    for (int k = 0; k < 2; ++k) {
      if (e.everyTopic[k]) e.srchclose(e.book[k], e.everyTopic[k]);
      e.close(e.book[k]);
    }
    e.sclose(e.session);
  }
  benchmark::Shutdown();
  return 0;
}
