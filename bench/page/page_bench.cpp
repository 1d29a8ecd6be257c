// Builds the page of a generated 500-line topic whose pictures are already
// in the cache, and lays the same page out in a QTextBrowser. The goal is
// that the page takes less than half of Qt's time: BM_PageThenSetHtml does
// both in every iteration, timed apart, so that the two meet the same load
// of a shared machine, and the ratio line compares their medians.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "ratio_reporter.h"
#include "vmkjbook.h"

namespace bw = lumeleaf::bookwriter;

namespace {

constexpr int kLines = 500;

// A topic of kLines lines: running text with font and link runs, a drawn
// table every 50 lines and a picture every 100.
bw::BookDescription pageBook() {
  bw::BookDescription d;
  d.header = {bw::BookLine::fromText("CTITLE=Benchmark book")};
  bw::BookTopic t;
  auto add = [&](const std::string& line) { t.lines.push_back(bw::BookLine::fromText(line)); };
  add("SHBENCH");
  add("ST A long topic");
  const char* words[] = {"garden", "soil", "water", "seed", "light", "frost", "compost", "root"};
  int lines = 0;
  for (int i = 0; lines < kLines; ++i) {
    if (i % 50 == 49) {
      add("CZ OFF TABLE");
      add(" ┌──────────┬────────┬─────────┐");
      add(" │ Crop     │ Depth  │ Spacing │");
      add(" ├──────────┼────────┼─────────┤");
      for (int r = 0; r < 4; ++r) add(" │ Lettuce  │ 1 cm   │ 25 cm   │");
      add(" └──────────┴────────┴─────────┘");
      add("SRETBL");
      add("CZ FLOW P 1 0");
      lines += 9;
      continue;
    }
    if (i % 100 == 10) {
      add("CSELECT 1 7 PICFIG1");
      add(" Picture of the plot & beds.");
      ++lines;
      continue;
    }
    if (i % 7 == 3) add("CFONT 1 6 X 12 5 1");
    if (i % 11 == 5) add("CSELECT 8 4 REF" + std::to_string(i));
    std::string line = " ";
    for (int w = 0; w < 10; ++w) line += std::string(words[(i + w) % 8]) + (w % 4 == 3 ? ", " : " ");
    add(line);
    ++lines;
    if (i % 9 == 8) {
      add("");
      ++lines;
    }
  }
  d.topics = {t};
  return d;
}

// Adds one bi-level picture to the written book (see the rendering tests:
// count at bytes 4-7, a table A entry at 280, data in file page 0).
bool addPicture(std::vector<uint8_t>& book, const QByteArray& data) {
  const uint32_t at = 1024;
  if (at + data.size() > 4096) return false;
  const uint8_t name[8] = {0xC6, 0xC9, 0xC7, 0xF1, 0x40, 0x40, 0x40, 0x40};  // "FIG1"
  book[7] = 1;
  std::copy(name, name + 8, book.begin() + 280);
  book[288] = 0xC9;
  book[289] = uint8_t(data.size() >> 16);
  book[290] = uint8_t(data.size() >> 8);
  book[291] = uint8_t(data.size());
  book[294] = uint8_t(at >> 8);
  book[295] = uint8_t(at);
  std::copy(data.begin(), data.end(), book.begin() + at);
  return true;
}

struct Setup {
  QTemporaryDir dir;
  std::unique_ptr<vmkjbook> book;
  QString page;
  bool ok = false;

  Setup() {
    const QString user = dir.path() + QStringLiteral("/");
    const QString sys = QStringLiteral(PAGE_BENCH_SYS);
    QFile::copy(sys + QStringLiteral("pgwr.ini"), user + QStringLiteral("pgwr.ini"));
    std::vector<uint8_t> bytes = bw::writeBook(pageBook());
    QFile picture(QStringLiteral(PAGE_BENCH_PICTURE));
    QByteArray mmr = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
    if (mmr.size() > 3000) mmr.clear();  // too big for the spare page: no picture then
    if (!mmr.isEmpty()) addPicture(bytes, mmr);
    const QString path = user + QStringLiteral("BENCH.BOO");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    out.close();
    book = std::make_unique<vmkjbook>(path, QSize(800, 600), sys, user);
    book->resetFontSize(QStringLiteral("14"));
    if (book->jbOpen() != 0) return;
    book->jbExport();
    page = book->getTopicBody(1, true, true);  // converts the pictures into the cache
    ok = page.size() > 10000;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_BuildTopicPage(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("benchmark book not built");
  for (auto _ : state) benchmark::DoNotOptimize(s.book->getTopicBody(1, true, true));
  state.counters["page_chars"] = double(s.page.size());
}
BENCHMARK(BM_BuildTopicPage)->Unit(benchmark::kMillisecond);

void BM_QtSetHtml(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("benchmark book not built");
  QTextBrowser browser;
  browser.resize(800, 600);
  for (auto _ : state) {
    browser.setHtml(s.page);
    // Lay the whole document out, as showing and scrolling it would.
    benchmark::DoNotOptimize(browser.document()->size());
  }
}
BENCHMARK(BM_QtSetHtml)->Unit(benchmark::kMillisecond);

// Wall and thread CPU time of each half of an iteration.
struct Halves {
  std::vector<double> pageWall, pageCpu, qtWall, qtCpu;
};
Halves& halves() {
  static Halves h;
  return h;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void BM_PageThenSetHtml(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("benchmark book not built");
  QTextBrowser browser;
  browser.resize(800, 600);
  Halves& h = halves();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto w0 = Clock::now();
    double c0 = threadCpuSeconds();
    const QString page = s.book->getTopicBody(1, true, true);
    double c1 = threadCpuSeconds();
    auto w1 = Clock::now();
    browser.setHtml(page);
    benchmark::DoNotOptimize(browser.document()->size());
    double c2 = threadCpuSeconds();
    auto w2 = Clock::now();
    h.pageWall.push_back(std::chrono::duration<double>(w1 - w0).count());
    h.qtWall.push_back(std::chrono::duration<double>(w2 - w1).count());
    h.pageCpu.push_back(c1 - c0);
    h.qtCpu.push_back(c2 - c1);
  }
  state.counters["page_ms"] = median(h.pageWall) * 1e3;
  state.counters["setHtml_ms"] = median(h.qtWall) * 1e3;
}
BENCHMARK(BM_PageThenSetHtml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Halves& h = halves();
  const double wall = median(h.qtWall), cpu = median(h.qtCpu);
  if (wall > 0 && cpu > 0)
    std::printf("ratio page build / Qt setHtml, 500-line topic, medians of %zu interleaved runs: %.2f wall, %.2f CPU "
                "(goal < 0.50)\n",
                h.qtWall.size(), median(h.pageWall) / wall, median(h.pageCpu) / cpu);
  benchmark::Shutdown();
  return 0;
}
