// Reads every line of every topic of a generated book of about 5,000
// topics and 20 MB and compares that with reading and checksumming the
// file's bytes in the same run; also times one reader click: open a
// session and the book, read one 200-line topic, close both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "vmkwam/vmkwam.h"

namespace bw = lumeleaf::bookwriter;

namespace {

constexpr int kTopics = 5000;
constexpr int kLinesPerTopic = 200;

std::string tableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

const std::string& bookPath() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "engine_bench.boo").string();
    std::mt19937 rng(7);
    std::vector<std::string> vocabulary;
    const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "zo", "pen", "dar", "gul", "hor", "ist"};
    for (int i = 0; i < 20000; ++i) {
      std::string w;
      for (int s = 0, n = 2 + int(rng() % 3); s < n; ++s) w += syllables[rng() % 14];
      vocabulary.push_back(w);
    }
    std::geometric_distribution<int> pickWord(0.002);
    bw::BookDescription d;
    d.header.push_back(bw::BookLine::fromText("CTITLE=Benchmark"));
    for (int t = 1; t <= kTopics; ++t) {
      bw::BookTopic topic;
      topic.lines.push_back(bw::BookLine::fromText("SHB" + std::to_string(t)));
      for (int l = 1; l < kLinesPerTopic; ++l) {
        std::string text;
        for (int k = 0, n = 6 + int(rng() % 8); k < n; ++k) {
          std::string w = vocabulary[size_t(pickWord(rng)) % vocabulary.size()];
          if (k == 0 && l % 9 == 1) w[0] = char(w[0] - 32);
          text += " " + w;
        }
        text += l % 5 == 0 ? "." : ",";
        topic.lines.push_back(bw::BookLine::fromText(text));
      }
      d.topics.push_back(std::move(topic));
    }
    bw::writeBookFile(d, p);
    return p;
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
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    if (Vrk_Bopen(s, path.c_str(), &b, nullptr) != 0) state.SkipWithError("book did not open");
    uint64_t sum = 0;
    for (int t = 1; t <= kTopics; ++t) {
      Vrk_Loctopic(b, short(t));
      while (Vrk_Getln(b, 0, line, 0) == 0) {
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
BENCHMARK(BM_OpenAndReadOneTopic)->Unit(benchmark::kMicrosecond)->Repetitions(25)->ReportAggregatesOnly(true);

// Keeps each run's time per iteration so that the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.run_name.function_name;
      if (!r.aggregate_name.empty()) name += "_" + r.aggregate_name;
      times[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bookPath();
  std::printf("Book: %s (%.1f MB, %d topics)\n", bookPath().c_str(),
              double(std::filesystem::file_size(bookPath())) / 1e6, kTopics);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  if (t.count("BM_ReadEveryLine") && t.count("BM_ChecksumFileBytes"))
    std::printf("Ratio read every line / checksum file bytes: %.1f (goal: under 30)\n",
                t["BM_ReadEveryLine"] / t["BM_ChecksumFileBytes"]);
  if (t.count("BM_OpenAndReadOneTopic_median"))
    std::printf("Median open session + book + read one 200-line topic: %.0f us\n",
                t["BM_OpenAndReadOneTopic_median"]);
  benchmark::Shutdown();
  return 0;
}
