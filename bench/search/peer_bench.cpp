// The engine's search against Xapian on the same generated topics, at
// 1,000, 5,000 and 20,000 topics, and in format 3 at 28,000 and 32,767
// (the format's most; words past the two-byte codes get three-byte ones). Xapian gets one document per topic, the
// words of each line as the engine reads them (no line-type word, no
// punctuation), lower-cased, positions on, no stemming and a gap of 100
// positions after each line, so that a phrase cannot cross lines. Every
// request's full topic set must be equal on both sides.
//
// Each iteration runs a request on the engine (a session with the
// application's 500 KB pool, the book opened, searched, its hit topics
// walked, closed) and then on Xapian (database opened, matched, docids
// read), timed apart; the medians of the interleaved runs are reported.
// Goals: the engine at most Xapian's median (sequences 1.5 times), for the
// full hit list and for the first 400 ranked topics, at every size, and on
// the 20,000-topic format-3 book at most 0.6 times (the common word 0.4); the
// 20,000-topic time at most 4 times the 5,000-topic time, measured with the
// two books searched in turn.
//
// A user waits for a process's first search before anything is warm: each
// request at 20,000 and 28,000 topics (format 3) also runs in fresh
// processes, one a measurement (search_first_engine, search_first_xapian),
// interleaved; goal: the engine at most Xapian's median for every request,
// and the whole engine process (spawn to exit: loading the libraries
// included) at most 1.2 times the whole Xapian process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "bench_book.h"
#include "fresh_process.h"
#include "line_words.h"
#include "peer_book.h"
#include "peer_engine.h"
#include "peer_xapian.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kGap = 100;

const int kSizes[] = {1000, 5000, 20000, 28000, 32767};
constexpr int kSizeCount = int(sizeof kSizes / sizeof kSizes[0]);
const int kFormats[] = {2, 3};  // format 2 holds about 18,000 of these topics
constexpr int kFormatTwoSizes = 3;  // nor is it tried beyond 20,000
constexpr double kGoal = 1.0, kSequenceGoal = 1.5, kGrowthGoal = 4.0, kProcessGoal = 1.2;
// The peer book (format 3, 20,000 topics), whose warm requests with their
// whole walk have goals of their own: every request at most 0.6 of Xapian's
// time, the common word, whose walk over 20,000 hits dominates, at most 0.4.
constexpr int kPeerBookFormat = 3, kPeerBookTopics = 20000;
constexpr double kPeerBookGoal = 0.6, kPeerBookCommonGoal = 0.4;

std::string tableSpec() { return llbench::peerTableSpec(); }

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

using Request = llbench::PeerRequest;
const auto& kRequests = llbench::kPeerRequests;
double warmGoal(int format, int size, const Request& r) {
  if (format == kPeerBookFormat && size == kPeerBookTopics)
    return std::string_view(r.name) == "common" ? kPeerBookCommonGoal : kPeerBookGoal;
  return r.sequence ? kSequenceGoal : kGoal;
}
constexpr int kRequestCount = llbench::kPeerRequestCount;

// The generated book of n topics (as the search benchmark makes its 5,000)
// and its Xapian database, with their sizes and build times.
struct Corpus {
  int topics = 0, format = 2;
  uint32_t seed = 11;
  std::string book, db, refused;
  double bookSeconds = 0, xapianSeconds = 0;
  uint64_t bookBytes = 0, dbBytes = 0;
};

constexpr uint32_t kPeerSeed = 11;

std::map<std::tuple<int, int, uint32_t>, Corpus>& corpora() {
  static std::map<std::tuple<int, int, uint32_t>, Corpus> all;
  return all;
}

// The book of n topics from the generator's seed (the peer book's, or
// another drawn alike).
Corpus& corpus(int n, int format, uint32_t seed = kPeerSeed) {
  Corpus& c = corpora()[{format, n, seed}];
  if (c.topics) return c;
  c.topics = n, c.format = format, c.seed = seed;
  const std::string base = "peer_bench_f" + std::to_string(format) + "_" + std::to_string(n) +
                           (seed == kPeerSeed ? "" : "_s" + std::to_string(seed));
  const llbench::SyllableBook book = llbench::peerBook(base + ".boo", n, format, seed);
  auto t0 = Clock::now();
  try {
    c.book = llbench::writeSyllableBook(book);
  } catch (const std::exception& e) {
    c.refused = e.what();
    return c;
  }
  c.bookSeconds = seconds(t0, Clock::now());
  c.bookBytes = fs::file_size(c.book);

  // The topics' lines as the engine reads them.
  const std::vector<std::vector<std::u16string>> lines = llbench::engineLines(c.book, n);

  c.db = llbench::benchTempPath("peer_bench_" + std::to_string(n) +
                                (seed == kPeerSeed ? "" : "_s" + std::to_string(seed)) + ".xapian");
  for (const auto& [key, other] : corpora())
    if (other.topics == n && other.seed == seed && !other.db.empty() && other.dbBytes) {  // the same topics: one database
      c.db = other.db, c.dbBytes = other.dbBytes, c.xapianSeconds = other.xapianSeconds;
      return c;
    }
  fs::remove_all(c.db);
  t0 = Clock::now();
  {
    Xapian::WritableDatabase db(c.db, Xapian::DB_CREATE_OR_OVERWRITE);
    for (int t = 1; t <= n; ++t) {
      Xapian::Document doc;
      Xapian::termpos pos = 0;
      for (const std::u16string& l : lines[size_t(t)]) {
        for (const std::string& w : llbench::wordsOfLine(l)) doc.add_posting(w, ++pos);
        pos += kGap;
      }
      db.replace_document(Xapian::docid(t), doc);
    }
    db.commit();
  }
  c.xapianSeconds = seconds(t0, Clock::now());
  for (const auto& e : fs::recursive_directory_iterator(c.db))
    if (e.is_regular_file()) c.dbBytes += e.file_size();
  return c;
}

std::vector<int> engineTopics(const Corpus& c, const Request& r, uint8_t rank) {
  return llbench::engineTopics(c.book, r, rank);
}

std::vector<int> xapianTopics(const Corpus& c, const Request& r, bool ranked) {
  return llbench::xapianTopics(c.db, r, ranked);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double engine = 0, xapian = 0;
  bool equal = true;
  size_t topics = 0;
};
std::map<std::string, Figures> figures;  // "format/size/request/full|ranked"

// state.range(0): the book format, range(1): the size index, range(2): the
// request, range(3): 0 full hit list, 1 the first 400 ranked topics.
void BM_Peer(benchmark::State& state) {
  const Corpus& c = corpus(kSizes[state.range(1)], int(state.range(0)));
  if (!c.refused.empty()) {
    state.SkipWithError(("book writer refused: " + c.refused).c_str());
    return;
  }
  const Request& r = kRequests[state.range(2)];
  const bool ranked = state.range(3) == 1;
  std::vector<double> engine, xapian;
  Figures f;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::vector<int> a = engineTopics(c, r, ranked ? 1 : 0);
    auto t1 = Clock::now();
    std::vector<int> b = xapianTopics(c, r, ranked);
    auto t2 = Clock::now();
    engine.push_back(seconds(t0, t1));
    xapian.push_back(seconds(t1, t2));
    if (!ranked) {
      f.equal &= a == b;
      f.topics = a.size();
    } else {
      f.equal &= a.size() == b.size();
      f.topics = a.size();
    }
    state.SetIterationTime(seconds(t0, t2));
  }
  f.engine = median(engine), f.xapian = median(xapian);
  state.counters["engine_ms"] = f.engine * 1e3;
  state.counters["xapian_ms"] = f.xapian * 1e3;
  state.counters["ratio"] = f.xapian > 0 ? f.engine / f.xapian : 0;
  state.counters["topics"] = double(f.topics);
  if (!f.equal) state.SkipWithError("the engine and Xapian found different topics");
  figures[std::to_string(c.format) + "/" + std::to_string(c.topics) + "/" + r.name + "/" + (ranked ? "ranked" : "full")] = f;
}

// The growth from 5,000 to 20,000 topics: the engine's two books searched in
// turn, so that the machine's load weighs on both sizes alike.
struct Growth {
  double small = 0, large = 0;
};
std::map<std::string, Growth> growths;  // "format/request/full|ranked"

// state.range(0): the book format, range(1): the request, range(2): ranked.
void BM_Growth(benchmark::State& state) {
  const Corpus& small = corpus(5000, int(state.range(0)));
  const Corpus& large = corpus(20000, int(state.range(0)));
  if (!small.refused.empty() || !large.refused.empty()) {
    state.SkipWithError("book writer refused a book");
    return;
  }
  const Request& r = kRequests[state.range(1)];
  const uint8_t rank = state.range(2) == 1 ? 1 : 0;
  std::vector<double> s, l;
  for (auto _ : state) {
    auto t0 = Clock::now();
    engineTopics(small, r, rank);
    auto t1 = Clock::now();
    engineTopics(large, r, rank);
    auto t2 = Clock::now();
    s.push_back(seconds(t0, t1));
    l.push_back(seconds(t1, t2));
    state.SetIterationTime(seconds(t0, t2));
  }
  Growth g{median(s), median(l)};
  state.counters["growth"] = g.small > 0 ? g.large / g.small : 0;
  growths[std::to_string(small.format) + "/" + r.name + "/" + (rank ? "ranked" : "full")] = g;
}

// A process's first search. Each round runs the request once in a fresh
// engine process and once in a fresh Xapian process, which goes first in
// turn; each process times its own open, search, walk over every hit and
// close, and the parent also times it from spawn to exit. Both must find
// the same topics.
constexpr int kFreshRounds = 7;

struct FreshRun {
  bool ok = false;
  double inside = 0, whole = 0;  // seconds
  std::vector<int> topics;
};

FreshRun runFresh(const char* program, const std::string& path, int request) {
  FreshRun run;
  std::string text;
  const auto t0 = Clock::now();
  const bool ended = llbench::runFreshProcess({program, path, std::to_string(request)}, text);
  run.whole = seconds(t0, Clock::now());
  if (!ended) return run;
  const char* p = text.c_str();
  char* end = nullptr;
  run.inside = double(std::strtoll(p, &end, 10)) / 1e9;
  run.topics = llbench::numbersFrom(end);
  run.ok = true;
  return run;
}

struct Fresh {
  double engine = 0, xapian = 0, engineProcess = 0, xapianProcess = 0;
  bool equal = true;
  size_t topics = 0;
  int rounds = 0;
};
std::map<std::string, Fresh> freshFigures;  // "format/size/request"

// state.range(0): the book format, range(1): the size index, range(2): the
// request.
void BM_First(benchmark::State& state) {
  const Corpus& c = corpus(kSizes[state.range(1)], int(state.range(0)));
  if (!c.refused.empty()) {
    state.SkipWithError(("book writer refused: " + c.refused).c_str());
    return;
  }
  const int request = int(state.range(2));
  std::vector<double> engine, xapian, engineProcess, xapianProcess;
  Fresh f;
  bool failed = false;
  for (auto _ : state) {
    FreshRun a, b;
    if (f.rounds % 2 == 0) {
      a = runFresh(LL_FIRST_ENGINE, c.book, request);
      b = runFresh(LL_FIRST_XAPIAN, c.db, request);
    } else {
      b = runFresh(LL_FIRST_XAPIAN, c.db, request);
      a = runFresh(LL_FIRST_ENGINE, c.book, request);
    }
    ++f.rounds;
    failed |= !a.ok || !b.ok;
    engine.push_back(a.inside), xapian.push_back(b.inside);
    engineProcess.push_back(a.whole), xapianProcess.push_back(b.whole);
    f.equal &= a.topics == b.topics;
    f.topics = a.topics.size();
    state.SetIterationTime(a.inside + b.inside);
  }
  if (failed) {
    state.SkipWithError("a fresh search process failed");
    return;
  }
  f.engine = median(engine), f.xapian = median(xapian);
  f.engineProcess = median(engineProcess), f.xapianProcess = median(xapianProcess);
  state.counters["engine_ms"] = f.engine * 1e3;
  state.counters["xapian_ms"] = f.xapian * 1e3;
  state.counters["ratio"] = f.xapian > 0 ? f.engine / f.xapian : 0;
  state.counters["topics"] = double(f.topics);
  if (!f.equal) state.SkipWithError("the engine and Xapian found different topics");
  freshFigures[std::to_string(c.format) + "/" + std::to_string(c.topics) + "/" + kRequests[request].name] = f;
}

// Requests as users alternate them, on 20,000 topics of format 3: the peer
// book and another drawn alike (hundreds of "north star" hits each). The
// engine keeps one session with a 2 MB page cache and the book open, Xapian
// its database open; each round runs every request in turn on both, the
// engine's twice at once, so that each request's first run comes after the
// others' (the wide prefix among them) and its second repeats it. Each
// request is timed with its whole walk (rank 0) and Xapian's with its whole
// list. Goals: the sequence after other requests at most 1.2 times the
// same sequence repeated, and at most Xapian's; every other request as it
// stands in the warm table above (its ratio to Xapian printed beside).
constexpr double kAlternatedRepeatGoal = 1.2, kAlternatedXapianGoal = 1.0;
const uint32_t kAlternatedSeeds[] = {kPeerSeed, 29};

struct Alternated {
  std::vector<double> after, again, xapian;
  bool equal = true;
  size_t topics = 0;
};
std::map<std::pair<uint32_t, int>, Alternated> alternatedFigures;  // (seed, request)

std::vector<int> xapianOpenTopics(Xapian::Database& db, const Request& r) {
  Xapian::Enquire e(db);
  e.set_query(llbench::xapianQuery(r));
  e.set_weighting_scheme(Xapian::BoolWeight());
  e.set_docid_order(Xapian::Enquire::ASCENDING);
  Xapian::MSet m = e.get_mset(0, db.get_doccount());
  std::vector<int> topics;
  for (auto it = m.begin(); it != m.end(); ++it) topics.push_back(int(*it));
  return topics;
}

// state.range(0): the book's seed, an index into kAlternatedSeeds.
void BM_Alternated(benchmark::State& state) {
  const uint32_t seed = kAlternatedSeeds[state.range(0)];
  const Corpus& c = corpus(kPeerBookTopics, kPeerBookFormat, seed);
  if (!c.refused.empty()) {
    state.SkipWithError(("book writer refused: " + c.refused).c_str());
    return;
  }
  int s = 0, b = 0;
  Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
  Vrk_Bopen(s, c.book.c_str(), &b, nullptr);
  Vrk_BooleanSym(s, "&", "|", "!");
  Xapian::Database db(c.db);
  std::map<int, Alternated> rounds;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kRequestCount; ++i) {
      const Request& r = kRequests[i];
      Alternated& a = rounds[i];
      auto t0 = Clock::now();
      const std::vector<int> after = llbench::openBookTopics(llbench::linkedEntries(), b, r, 0);
      auto t1 = Clock::now();
      const std::vector<int> again = llbench::openBookTopics(llbench::linkedEntries(), b, r, 0);
      auto t2 = Clock::now();
      const std::vector<int> peer = xapianOpenTopics(db, r);
      auto t3 = Clock::now();
      a.after.push_back(seconds(t0, t1)), a.again.push_back(seconds(t1, t2)), a.xapian.push_back(seconds(t2, t3));
      a.equal &= after == peer && again == peer;
      a.topics = after.size();
    }
    state.SetIterationTime(seconds(start, Clock::now()));
  }
  Vrk_Close(b);
  Vrk_Sclose(s);
  bool equal = true;
  for (auto& [i, a] : rounds) {
    equal &= a.equal;
    alternatedFigures[{seed, i}] = a;
  }
  const Alternated& q = rounds[2];
  state.counters["sequence_after_ms"] = median(q.after) * 1e3;
  state.counters["sequence_again_ms"] = median(q.again) * 1e3;
  state.counters["sequence_xapian_ms"] = median(q.xapian) * 1e3;
  if (!equal) state.SkipWithError("the engine and Xapian found different topics");
}

// The fresh-process case at 20,000 and 28,000 topics (format 2 holds
// fewer of these topics).
void firstArgs(benchmark::internal::Benchmark* b) {
  const std::pair<int, int> books[] = {{3, 2}, {3, 3}};  // format, size index
  for (const auto& [format, size] : books)
    for (int r = 0; r < kRequestCount; ++r) b->Args({format, size, r});
}

void growthArgs(benchmark::internal::Benchmark* b) {
  for (int format : kFormats)
    for (int r = 0; r < kRequestCount; ++r)
      for (int ranked = 0; ranked < 2; ++ranked) b->Args({format, r, ranked});
}

void args(benchmark::internal::Benchmark* b) {
  for (int format : kFormats)
    for (int size = 0; size < (format == 2 ? kFormatTwoSizes : kSizeCount); ++size)
      for (int r = 0; r < kRequestCount; ++r)
        for (int ranked = 0; ranked < 2; ++ranked) b->Args({format, size, r, ranked});
}

BENCHMARK(BM_Peer)->Apply(args)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Growth)->Apply(growthArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Alternated)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_First)->Apply(firstArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFreshRounds);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-6s %-8s %-14s %-7s %10s %10s %7s %6s  %s\n", "format", "topics", "request", "list", "engine ms",
              "xapian ms", "ratio", "goal", "topics");
  for (int format : kFormats)
    for (int size : kSizes)
      for (const Request& r : kRequests)
        for (const char* kind : {"full", "ranked"}) {
          auto it = figures.find(std::to_string(format) + "/" + std::to_string(size) + "/" + r.name + "/" + kind);
          if (it == figures.end()) continue;
          const Figures& f = it->second;
          const double goal = warmGoal(format, size, r);
          const double ratio = f.xapian > 0 ? f.engine / f.xapian : 0;
          std::printf("%-6d %-8d %-14s %-7s %10.3f %10.3f %7.2f %6.1f  %zu%s%s\n", format, size, r.name, kind,
                      f.engine * 1e3, f.xapian * 1e3, ratio, goal, f.topics, ratio > goal ? "  OVER" : "",
                      f.equal ? "" : "  DIFFERENT");
        }
  for (int format : kFormats)
    for (const Request& r : kRequests)
      for (const char* kind : {"full", "ranked"}) {
        auto g = growths.find(std::to_string(format) + "/" + r.name + "/" + kind);
        if (g != growths.end() && g->second.small > 0)
          std::printf("Format %d, growth 5,000 -> 20,000 topics, %s %s: %.2f (goal: at most %.1f)%s\n", format,
                      r.name, kind, g->second.large / g->second.small, kGrowthGoal,
                      g->second.large > kGrowthGoal * g->second.small ? "  OVER" : "");
      }
  bool firstHeading = true;
  for (int format : kFormats)
    for (int size : kSizes)
      for (const Request& r : kRequests) {
        auto it = freshFigures.find(std::to_string(format) + "/" + std::to_string(size) + "/" + r.name);
        if (it == freshFigures.end()) continue;
        if (firstHeading) {
          std::printf("\nA process's first search (medians of %d rounds; goal: the engine at most Xapian, and the "
                      "whole process from spawn to exit at most %.1f times Xapian's)\n%-6s %-8s %-14s %10s %10s %7s "
                      "%12s %12s %7s  %s\n",
                      kFreshRounds, kProcessGoal, "format", "topics", "request", "engine ms", "xapian ms", "ratio",
                      "engine proc", "xapian proc", "ratio", "topics");
          firstHeading = false;
        }
        const Fresh& f = it->second;
        const double ratio = f.xapian > 0 ? f.engine / f.xapian : 0;
        const double processRatio = f.xapianProcess > 0 ? f.engineProcess / f.xapianProcess : 0;
        std::printf("%-6d %-8d %-14s %10.3f %10.3f %7.2f %12.3f %12.3f %7.2f  %zu%s%s\n", format, size, r.name,
                    f.engine * 1e3, f.xapian * 1e3, ratio, f.engineProcess * 1e3, f.xapianProcess * 1e3,
                    processRatio, f.topics, ratio > kGoal || processRatio > kProcessGoal ? "  OVER" : "",
                    f.equal ? "" : "  DIFFERENT");
      }
  bool alternatedHeading = true;
  for (const auto& [key, a] : alternatedFigures) {
    if (alternatedHeading) {
      std::printf("\nRequests alternated on an open book, 20,000 topics of format 3 (medians of %zu rounds; goal: the "
                  "sequence after other requests at most %.1f times it repeated at once and at most %.1f times "
                  "Xapian)\n%-6s %-14s %10s %10s %10s %9s %9s  %s\n",
                  a.after.size(), kAlternatedRepeatGoal, kAlternatedXapianGoal, "seed", "request", "after ms",
                  "again ms", "xapian ms", "/again", "/xapian", "topics");
      alternatedHeading = false;
    }
    const Request& r = kRequests[key.second];
    const double after = median(a.after), again = median(a.again), xapian = median(a.xapian);
    const double repeat = again > 0 ? after / again : 0, peer = xapian > 0 ? after / xapian : 0;
    const bool over = r.sequence && (repeat > kAlternatedRepeatGoal || peer > kAlternatedXapianGoal);
    std::printf("%-6u %-14s %10.3f %10.3f %10.3f %9.2f %9.2f  %zu%s%s\n", key.first, r.name, after * 1e3,
                again * 1e3, xapian * 1e3, repeat, peer, a.topics, over ? "  OVER" : "", a.equal ? "" : "  DIFFERENT");
  }
  for (const auto& [key, c] : corpora()) {
    if (!c.refused.empty()) {
      std::printf("Format %d, %d topics: the book writer refused: %s\n", c.format, c.topics, c.refused.c_str());
      continue;
    }
    std::printf("Format %d, %d topics: book %.1f MB, Xapian %.1f MB (ratio %.2f); build %.2f s, Xapian indexing "
                "%.2f s (ratio %.2f)\n",
                c.format, c.topics, double(c.bookBytes) / 1e6, double(c.dbBytes) / 1e6,
                double(c.bookBytes) / double(c.dbBytes), c.bookSeconds, c.xapianSeconds,
                c.bookSeconds / c.xapianSeconds);
  }
  benchmark::Shutdown();
  return 0;
}
