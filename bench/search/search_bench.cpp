// Searches a generated book of 5,000 topics for a rare word, a common word,
// a phrase and an AND of two words, and counts the same words with a
// linear scan of the book's text dump (as grep -c would) in the same run.
// Goal: every indexed search at least 10 times faster than its scan. Also
// reports the median time from a request to the first hit topic's marked
// lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_book.h"
#include "ratio_reporter.h"
#include "vmkwam/vmkwam.h"

namespace {

constexpr int kTopics = 5000;
constexpr int kLinesPerTopic = 40;

std::string tableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

const std::string& bookPath() {
  static const std::string path = [] {
    llbench::SyllableBook book("search_bench.boo", 11, kTopics, kLinesPerTopic, "Search benchmark");
    book.head = [](llbench::Words& w, int t) {
      return std::vector<std::string>{"ST Topic " + w.vocabulary()[size_t(t) % w.vocabulary().size()]};
    };
    // "the" 4 % of the words; "comet" 0.1 %; "north" and "star" 0.01 %.
    book.word = [](llbench::Words& w, int, int, int) {
      uint32_t r = w.rng()() % 100000;
      return r < 4000 ? std::string("the") : r < 4100 ? "comet" : r < 4110 ? "north" : r < 4120 ? "star" : w.pick();
    };
    book.tail = [](llbench::Words& w, int t, int l) {
      std::string text;
      if (w.rng()() % 1000 == 0) text += " north star";
      if (t % 1000 == 7 && l == 9) text += " quasar";
      return text;
    };
    return llbench::writeSyllableBook(book);
  }();
  return path;
}

// The book's text as the engine assembles it, one line per line.
const std::string& dumpPath() {
  static const std::string path = [] {
    std::string p = llbench::benchTempPath("search_bench.txt");
    std::ofstream out(p);
    int s = 0, b = 0;
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    Vrk_Bopen(s, bookPath().c_str(), &b, nullptr);
    VrkUnit line[VRK_LINE_CELLS];
    std::vector<char> host(VRK_LINE_CELLS * 3);
    for (int t = 1; t <= kTopics; ++t) {
      Vrk_Loctopic(b, short(t));
      while (Vrk_Getln(b, 0, line, 0) == 0) {
        Vrk_Xoutcpy(s, host.data(), line + 1);
        out << host.data() << '\n';
      }
    }
    Vrk_Close(b);
    Vrk_Sclose(s);
    return p;
  }();
  return path;
}

struct Request {
  const char16_t* text;
  std::vector<std::string> words;  // what the scan counts
};
const Request kRequests[] = {
    {u"quasar", {"quasar"}},
    {u"the", {"the"}},
    {u"north star", {"north star"}},
    {u"north & comet", {"north", "comet"}},
};

// Counts the lines holding each word, reading the dump from the file.
void BM_Scan(benchmark::State& state) {
  const Request& req = kRequests[state.range(0)];
  const std::string& path = dumpPath();
  int64_t found = 0;
  for (auto _ : state) {
    std::ifstream in(path);
    std::string line;
    found = 0;
    while (std::getline(in, line))
      for (const auto& w : req.words) found += line.find(w) != std::string::npos;
    benchmark::DoNotOptimize(found);
  }
  state.counters["lines"] = double(found);
}

struct Opened {
  int s = 0, b = 0;
  Opened() {
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    Vrk_Bopen(s, bookPath().c_str(), &b, nullptr);
    Vrk_BooleanSym(s, "&", "|", "!");
  }
  ~Opened() {
    Vrk_Close(b);
    Vrk_Sclose(s);
  }
  int search(const char16_t* text, int32_t& count) {
    std::vector<VrkUnit> req(text, text + std::char_traits<char16_t>::length(text));
    req.push_back(0);
    VrkQuerySpec querySpec{};
    querySpec.request = req.data();
    querySpec.option = 3, querySpec.focus = 0xFF, querySpec.rank = 1, querySpec.setAlgebra = 1;
    int handle = 0;
    count = 0;
    Vrk_Search(b, &querySpec, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
    return handle;
  }
};

// One search as the reader makes it: open the session and the book, search
// with ranking, close.
void BM_Search(benchmark::State& state) {
  const Request& req = kRequests[state.range(0)];
  int32_t count = 0;
  for (auto _ : state) {
    Opened o;
    int h = o.search(req.text, count);
    Vrk_Srchclose(o.b, h);
  }
  state.counters["topics"] = double(count);
}

// From the request to the marked lines of the first hit topic.
void BM_FirstHitTopicMarked(benchmark::State& state) {
  VrkUnit line[VRK_LINE_CELLS];
  unsigned char mask[VRK_MASK_BYTES];
  int marked = 0;
  for (auto _ : state) {
    Opened o;
    int32_t count = 0;
    int h = o.search(u"north star", count);
    Vrk_Nxtht(o.b, h, 1, 0);
    marked = 0;
    while (Vrk_Getln(o.b, h, line, 0) == 0) marked += Vrk_Htmsk(o.b, h, mask, 0) == 0;
    Vrk_Srchclose(o.b, h);
  }
  if (marked == 0) state.SkipWithError("no marked line in the first hit topic");
}

const char* const kNames[] = {"rare", "common", "phrase", "and"};

void args(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 4; ++i) b->Arg(i);
}

BENCHMARK(BM_Scan)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Search)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_FirstHitTopicMarked)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Book: %s (%.1f MB, %d topics); text dump %.1f MB\n", bookPath().c_str(),
              double(std::filesystem::file_size(bookPath())) / 1e6, kTopics,
              double(std::filesystem::file_size(dumpPath())) / 1e6);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int i = 0; i < 4; ++i) {
    const double scan = reporter.time("BM_Scan/" + std::to_string(i));
    const double search = reporter.time("BM_Search/" + std::to_string(i));
    if (scan > 0 && search > 0)
      std::printf("Ratio scan / indexed search, %s: %.1f (goal: at least 10)\n", kNames[i], scan / search);
  }
  if (const double first = reporter.time("BM_FirstHitTopicMarked_median"); first > 0)
    std::printf("Median request to the first hit topic's marked lines: %.2f ms\n", first);
  benchmark::Shutdown();
  return 0;
}
