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
// full hit list and for the first 400 ranked topics, at every size; the
// 20,000-topic time at most 4 times the 5,000-topic time, measured with the
// two books searched in turn.
#include <benchmark/benchmark.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_book.h"
#include "line_words.h"
#include "peer_book.h"
#include "ratio_reporter.h"
#include "vmkwam/vmkwam.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr short kReaderCacheKB = 500;  // what the application's sessions ask for
constexpr unsigned kGap = 100;

const int kSizes[] = {1000, 5000, 20000, 28000, 32767};
constexpr int kSizeCount = int(sizeof kSizes / sizeof kSizes[0]);
const int kFormats[] = {2, 3};  // format 2 holds about 18,000 of these topics
constexpr int kFormatTwoSizes = 3;  // nor is it tried beyond 20,000
constexpr double kGoal = 1.0, kSequenceGoal = 1.5, kGrowthGoal = 4.0;

std::string tableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One request in both query languages.
struct Request {
  const char* name;
  const char16_t* engine;
  Xapian::Query (*xapian)();
  bool sequence = false;
};

Xapian::Query term(const char* t) { return Xapian::Query(t); }

const Request kRequests[] = {
    {"rare", u"quasar", [] { return term("quasar"); }},
    {"common", u"the", [] { return term("the"); }},
    {"sequence", u"north star",
     [] {
       std::vector<Xapian::Query> q{term("north"), term("star")};
       return Xapian::Query(Xapian::Query::OP_PHRASE, q.begin(), q.end(), 2);
     },
     true},
    {"and", u"north & comet", [] { return Xapian::Query(Xapian::Query::OP_AND, term("north"), term("comet")); }},
    {"or", u"quasar | comet", [] { return Xapian::Query(Xapian::Query::OP_OR, term("quasar"), term("comet")); }},
    {"not", u"comet ! north", [] { return Xapian::Query(Xapian::Query::OP_AND_NOT, term("comet"), term("north")); }},
    {"narrow prefix", u"quas*", [] { return Xapian::Query(Xapian::Query::OP_WILDCARD, "quas"); }},
    {"wide prefix", u"ka*", [] { return Xapian::Query(Xapian::Query::OP_WILDCARD, "ka"); }},
};
constexpr int kRequestCount = int(sizeof kRequests / sizeof kRequests[0]);

// The generated book of n topics (as the search benchmark makes its 5,000)
// and its Xapian database, with their sizes and build times.
struct Corpus {
  int topics = 0, format = 2;
  std::string book, db, refused;
  double bookSeconds = 0, xapianSeconds = 0;
  uint64_t bookBytes = 0, dbBytes = 0;
};

std::map<std::pair<int, int>, Corpus>& corpora() {
  static std::map<std::pair<int, int>, Corpus> all;
  return all;
}

Corpus& corpus(int n, int format) {
  Corpus& c = corpora()[{format, n}];
  if (c.topics) return c;
  c.topics = n, c.format = format;
  const std::string base = "peer_bench_f" + std::to_string(format) + "_" + std::to_string(n);
  const llbench::SyllableBook book = llbench::peerBook(base + ".boo", n, format);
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
  std::vector<std::vector<std::u16string>> lines(size_t(n) + 1);
  int s = 0, b = 0;
  Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
  Vrk_Bopen(s, c.book.c_str(), &b, nullptr);
  VrkUnit line[VRK_LINE_CELLS];
  for (int t = 1; t <= n; ++t) {
    Vrk_Loctopic(b, short(t));
    while (Vrk_Getln(b, 0, line, 0) == 0) {
      std::u16string text;
      for (const VrkUnit* p = line + 1; *p; ++p) text += char16_t(*p);
      lines[size_t(t)].push_back(std::move(text));
    }
  }
  Vrk_Close(b);
  Vrk_Sclose(s);

  c.db = (fs::temp_directory_path() / ("peer_bench_" + std::to_string(n) + ".xapian")).string();
  for (const auto& [key, other] : corpora())
    if (key.second == n && !other.db.empty() && other.dbBytes) {  // the same topics: one database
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

// The engine's hit topics: rank 0 walks them in topic order (all), rank 1
// in rank order (the first 400).
std::vector<int> engineTopics(const Corpus& c, const Request& r, uint8_t rank) {
  int s = 0, b = 0;
  Vrk_Sopen(kReaderCacheKB, 850, tableSpec().c_str(), 0, &s);
  Vrk_Bopen(s, c.book.c_str(), &b, nullptr);
  Vrk_BooleanSym(s, "&", "|", "!");
  std::vector<VrkUnit> req(r.engine, r.engine + std::char_traits<char16_t>::length(r.engine));
  req.push_back(0);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = 2, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
  int32_t count = 0;
  int h = 0;
  std::vector<int> topics;
  Vrk_Search(b, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
  if (h) {
    for (short first = 1; Vrk_Nxtht(b, h, first, 0) == 0; first = 0) topics.push_back(Vrk_Qrytopic(b));
    Vrk_Srchclose(b, h);
  }
  Vrk_Close(b);
  Vrk_Sclose(s);
  return topics;
}

std::vector<int> xapianTopics(const Corpus& c, const Request& r, bool ranked) {
  Xapian::Database db(c.db);
  Xapian::Enquire e(db);
  e.set_query(r.xapian());
  if (!ranked) {
    e.set_weighting_scheme(Xapian::BoolWeight());
    e.set_docid_order(Xapian::Enquire::ASCENDING);
  }
  Xapian::MSet m = e.get_mset(0, ranked ? 400 : db.get_doccount());
  std::vector<int> topics;
  for (auto it = m.begin(); it != m.end(); ++it) topics.push_back(int(*it));
  return topics;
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
          const double goal = r.sequence ? kSequenceGoal : kGoal;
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
