// Reads every line of every topic of a generated book of about 5,000
// topics and 20 MB and compares that with reading and checksumming the
// file's bytes in the same run; also times one reader click: open a
// session and the book, read one 200-line topic, close both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_book.h"
#include "ratio_reporter.h"
#include "vmkwam/vmkwam.h"

namespace {

constexpr int kTopics = 5000;
constexpr int kLinesPerTopic = 200;

std::string tableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

// The static is filled on the first call, which writes the book; later calls only return the path.
// main calls this before it runs the benchmarks, so that the writing falls in no timed loop.
const std::string& bookPath() {
  static const std::string path = [] {
    llbench::SyllableBook book("engine_bench.boo", 7, kTopics, kLinesPerTopic, "Benchmark");
    // Capitalises the first word of lines whose number leaves 1 when divided by 9, such as 1, 10
    // and 19. Taking 32 away turns 'a' (97) into 'A' (65), so the words must begin with a
    // lower-case ASCII letter.
    book.word = [](llbench::Words& w, int, int l, int k) {
      std::string word = w.pick();
      if (k == 0 && l % 9 == 1) word[0] = char(word[0] - 32);
      return word;
    };
    return llbench::writeSyllableBook(book);
  }();
  return path;
}

void BM_ChecksumFileBytes(benchmark::State& state) {
  const std::string& path = bookPath();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    uint64_t sum = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
      for (size_t i = 0; i < n; ++i) sum = sum * 31 + uint8_t(buf[i]);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

void BM_ReadEveryLine(benchmark::State& state) {
  const std::string& path = bookPath();
  VrkUnit line[VRK_LINE_CELLS];
  int64_t lines = 0;
  for (auto _ : state) {
    int s = 0, b = 0;
    // Session and book are opened inside the loop, so their cost counts towards each full read.
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    if (Vrk_Bopen(s, path.c_str(), &b, nullptr) != 0) state.SkipWithError("book did not open");
    uint64_t sum = 0;
    for (int t = 1; t <= kTopics; ++t) {
      // The topic number is passed as a short, so kTopics must stay at or below 32767.
      Vrk_Loctopic(b, short(t));
      while (Vrk_Getln(b, 0, line, 0) == 0) {
        // line[0] holds the number of cells and the text follows from line[1], hence the inclusive
        // bound.
        for (int i = 1; i <= line[0]; ++i) sum = sum * 31 + line[i];
        ++lines;
      }
    }
    Vrk_Close(b);
    Vrk_Sclose(s);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines"] = benchmark::Counter(double(lines) / double(state.iterations()));
}

void BM_OpenAndReadOneTopic(benchmark::State& state) {
  const std::string& path = bookPath();
  VrkUnit line[VRK_LINE_CELLS];
  // The fixed seed gives the same sequence of topics in every repetition; the generator lives
  // outside the loop so that iterations move on to other topics.
  std::mt19937 rng(3);
  for (auto _ : state) {
    int s = 0, b = 0;
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    Vrk_Bopen(s, path.c_str(), &b, nullptr);
    Vrk_Loctopic(b, short(1 + rng() % kTopics));
    int n = 0;
    while (Vrk_Getln(b, 0, line, 0) == 0) ++n;
    if (n != kLinesPerTopic) state.SkipWithError("topic did not have 200 lines");
    Vrk_Close(b);
    Vrk_Sclose(s);
  }
}

BENCHMARK(BM_ChecksumFileBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadEveryLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The repetitions produce the "_median" aggregate that main looks up by name; without them that
// figure is not made.
BENCHMARK(BM_OpenAndReadOneTopic)->Unit(benchmark::kMicrosecond)->Repetitions(25)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bookPath();
  std::printf("Book: %s (%.1f MB, %d topics)\n", bookPath().c_str(),
              double(std::filesystem::file_size(bookPath())) / 1e6, kTopics);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double lines = reporter.time("BM_ReadEveryLine"), bytes = reporter.time("BM_ChecksumFileBytes");
  // Both times must be above zero, which also guards the division.
  if (lines > 0 && bytes > 0)
    std::printf("Ratio read every line / checksum file bytes: %.1f (goal: under 30)\n", lines / bytes);
  if (const double click = reporter.time("BM_OpenAndReadOneTopic_median"); click > 0)
    std::printf("Median open session + book + read one 200-line topic: %.0f us\n", click);
  benchmark::Shutdown();
  return 0;
}
