// The library window's searches: Quick Search through the dialog against the
// engine's shelf search alone, the book-by-book search of Search Shelves
// against the engine's own open-search-close per book (also on a worker
// thread, as the dialog runs it), and locating publications against listing
// their directories once. Search Shelves also gets the ratio of process CPU
// times, worker threads included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "bkiwriter.h"
#include "ratio_reporter.h"
#include "vmkSearchLocate.h"
#include "vmkbookListTable.h"
#include "vmkjshelf.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"
#include "vmkwam/vmkwam.h"

namespace {

// CPU time of the whole process, the worker threads included: on a loaded
// machine the wall-clock ratio mostly measures the other processes, so the
// ratio of CPU times is printed beside it.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::map<std::string, double>& cpuPerIteration() {
  static std::map<std::string, double> m;
  return m;
}

// Time the process's threads spent ready to run but waiting for a CPU
// (the second field of each thread's schedstat), in seconds; 0 where the
// kernel does not keep it. A worker thread waits longer than the main
// thread on a loaded machine, which the wall-clock ratio counts as the
// dialog's time.
double threadRunQueueSeconds(const QString& dir) {
  QFile f(dir + QStringLiteral("/schedstat"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().simplified().split(' ');
  return fields.size() >= 2 ? double(fields[1].toULongLong()) / 1e9 : 0;
}

// The waits of the threads that ended, read by each before it ends.
double& endedThreadsRunQueueSeconds() {
  static double s = 0;
  return s;
}

double processRunQueueSeconds() {
  double total = endedThreadsRunQueueSeconds();
  QDirIterator it(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) total += threadRunQueueSeconds(it.next());
  return total;
}

std::map<std::string, double>& waitPerIteration() {
  static std::map<std::string, double> m;
  return m;
}

// Records the process's CPU time and run-queue wait per iteration of a
// benchmark from its construction to finish().
struct ProcessClock {
  double cpu = processCpuSeconds(), wait = processRunQueueSeconds();
  void finish(const char* name, benchmark::State& state) const {
    const double n = double(state.iterations());
    cpuPerIteration()[name] = (processCpuSeconds() - cpu) / n;
    waitPerIteration()[name] = (processRunQueueSeconds() - wait) / n;
  }
};

const QString kSys = QStringLiteral(LL_SYS_DIR "/");
constexpr int kIndexedBooks = 1000;
constexpr int kSearchedBooks = 200;
constexpr int kPublications = 1000;
constexpr int kDirectories = 5;
// Every twentieth book carries it: 50 documents of the indexed shelf, 10 of
// the 200 books.
const QString kRequest = QStringLiteral("shelfgroup5");

struct Data {
  QString dir, indexedShelf, bookDir;
  vmksearch::BookList books;
  QStringList locateDirs, locateNames;
};

const Data& data() {
  static const Data d = [] {
    Data r;
    r.dir = QDir::tempPath() + "/shelfsearch_bench";
    QDir(r.dir).removeRecursively();
    const QString indexed = r.dir + "/indexed", books = r.dir + "/books";
    QDir().mkpath(indexed);
    QDir().mkpath(books);
    r.indexedShelf = QString::fromStdString(
        lumeleaf::bkiwriter::writeGeneratedShelf(indexed.toStdString(), "QUICK", kIndexedBooks, kIndexedBooks, 2, 11)
            .shelfPath);
    r.bookDir = indexed;
    const auto g = lumeleaf::bkiwriter::writeGeneratedShelf(books.toStdString(), "BOOKS", kSearchedBooks, 0, 4, 5);
    for (size_t i = 0; i < g.bookPaths.size(); ++i)
      r.books.append(QString::fromStdString(g.bookPaths[i]), QString("BOOK%1").arg(i + 1, 4, 10, QChar('0')),
                     QString("Generated book %1").arg(i + 1), QString::fromStdString(g.shelfPath));
    for (int d = 0; d < kDirectories; ++d) {
      r.locateDirs << r.dir + QString("/dir%1").arg(d);
      QDir().mkpath(r.locateDirs.back());
    }
    for (int i = 0; i < kPublications; ++i) {
      // Files spread over the directories in mixed case; the names asked
      // for are upper-cased.
      const QString name = QString("Pub%1.boo").arg(i, 4, 10, QChar('0'));
      QFile f(r.locateDirs[(i * 3) % kDirectories] + "/" + (i % 2 ? name : name.toUpper()));
      if (!f.open(QIODevice::WriteOnly)) std::abort();
      r.locateNames << name.toUpper();
    }
    return r;
  }();
  return d;
}

void BM_EngineShelfSearchAlone(benchmark::State& state) {
  const Data& d = data();
  int found = 0;
  for (auto _ : state) {
    vmkjshelf shelf(kSys, d.dir + "/");
    shelf.shelfSearch(d.indexedShelf, 2, d.bookDir, 1, kRequest);
    found = int(shelf.resultFullNames.size());
  }
  state.counters["documents"] = found;
}

void BM_QuickSearchUntilTableFilled(benchmark::State& state) {
  const Data& d = data();
  vmksearchIndexedShelf dialog(nullptr, QRect(), kSys, d.dir + "/QVL/", "001011100", {d.indexedShelf}, d.bookDir,
                               {d.bookDir}, "", "", "xpdf");
  dialog.panel->searchReqTField->setText(kRequest);
  int rows = 0;
  for (auto _ : state) {
    dialog.runSearch();
    rows = dialog.booksWithHits->model()->rowCount();
  }
  state.counters["documents"] = rows;
  dialog.hide();
}

// The engine alone: session, book, search, close for every book; the number
// of books with hits.
int engineSearchEachBook(const Data& d) {
  const std::string tables = (kSys + "QOVW*.TAB").toStdString();
  std::vector<VrkUnit> request;
  for (const QChar c : kRequest) request.push_back(VrkUnit(c.unicode()));
  request.push_back(0);
  int withHits = 0;
  for (const QString& file : d.books.files) {
    int s = 0, b = 0;
    Vrk_Sopen(500, 850, tables.c_str(), 0, &s);
    if (Vrk_Bopen(s, file.toStdString().c_str(), &b, nullptr) == 0) {
      Vrk_BooleanSym(s, "&", "|", "!");
      VrkQuerySpec q{};
      q.request = request.data();
      q.option = 3, q.focus = 12, q.rank = 1, q.setAlgebra = 1;
      int32_t count = 0;
      int handle = 0;
      Vrk_Search(b, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
      withHits += count > 0;
      if (handle) Vrk_Srchclose(b, handle);
      Vrk_Close(b);
    }
    Vrk_Sclose(s);
  }
  return withHits;
}

void BM_EngineSearchEachBook(benchmark::State& state) {
  const Data& d = data();
  int withHits = 0;
  const ProcessClock clock;
  for (auto _ : state) withHits = engineSearchEachBook(d);
  state.counters["books"] = withHits;
  clock.finish("BM_EngineSearchEachBook", state);
}

// The same on a worker thread, as Search Shelves runs it: what the thread
// itself costs (its own allocator arena, a cold cache) apart from the
// dialog's work.
void BM_EngineSearchEachBookOnWorker(benchmark::State& state) {
  const Data& d = data();
  int withHits = 0;
  const ProcessClock clock;
  for (auto _ : state)
    std::thread([&] {
      withHits = engineSearchEachBook(d);
      endedThreadsRunQueueSeconds() += threadRunQueueSeconds(QStringLiteral("/proc/thread-self"));
    }).join();
  state.counters["books"] = withHits;
  clock.finish("BM_EngineSearchEachBookOnWorker", state);
}

void BM_SearchShelves200Books(benchmark::State& state) {
  const Data& d = data();
  vmksearchShelf dialog(nullptr, QRect(), d.books.files, d.books.names, d.books.titles, d.books.shelves, kSys,
                        d.dir + "/", "001011100", "507", "498", false);
  dialog.panel->searchReqTField->setText(kRequest);
  int rows = 0;
  const ProcessClock clock;
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(&dialog, &vmksearchShelf::searchFinished, &loop, &QEventLoop::quit);
    dialog.runSearch();
    loop.exec();
    rows = dialog.booksWithHits->model()->rowCount();
  }
  state.counters["books"] = rows;
  clock.finish("BM_SearchShelves200Books", state);
  dialog.hide();
}

void BM_ListDirectoriesOnce(benchmark::State& state) {
  const Data& d = data();
  int entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (const QString& dir : d.locateDirs) {
      QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
      while (it.hasNext()) {
        it.next();
        benchmark::DoNotOptimize(it.fileName());
        ++entries;
      }
    }
  }
  state.counters["entries"] = entries;
}

void BM_Locate1000Publications(benchmark::State& state) {
  const Data& d = data();
  int found = 0;
  for (auto _ : state) {
    found = 0;
    vmksearchlocate::BookLocator locator(d.locateDirs);
    for (const QString& name : d.locateNames) found += !locator.find(name).isEmpty();
  }
  state.counters["found"] = found;
}

BENCHMARK(BM_EngineShelfSearchAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuickSearchUntilTableFilled)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The worker-thread runs spend next to no CPU on the benchmark's own thread:
// their iterations are counted on the wall clock, or a second of the main
// thread's CPU would take a minute. All three alike, for the same conditions.
BENCHMARK(BM_EngineSearchEachBook)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_EngineSearchEachBookOnWorker)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SearchShelves200Books)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ListDirectoriesOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate1000Publications)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  data();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* slow, const char* base, const char* what, double goal) {
    if (reporter.time(slow) > 0 && reporter.time(base) > 0)
      std::printf("Ratio %s: %.2f (goal: under %.1f)\n", what, reporter.time(slow) / reporter.time(base), goal);
  };
  ratio("BM_QuickSearchUntilTableFilled", "BM_EngineShelfSearchAlone",
        "Quick Search on a 1,000-book indexed shelf until its table is filled / the engine's shelf search", 1.5);
  ratio("BM_SearchShelves200Books", "BM_EngineSearchEachBook",
        "Search Shelves over 200 books / searching each through the engine directly", 1.3);
  auto cpuRatio = [](const char* slow, const char* base, const char* what) {
    const auto& cpu = cpuPerIteration();
    if (cpu.count(slow) && cpu.count(base) && cpu.at(base) > 0)
      std::printf("Ratio of CPU times, %s: %.2f (%.1f ms / %.1f ms)\n", what, cpu.at(slow) / cpu.at(base),
                  cpu.at(slow) * 1e3, cpu.at(base) * 1e3);
  };
  cpuRatio("BM_SearchShelves200Books", "BM_EngineSearchEachBook", "Search Shelves / the engine directly");
  cpuRatio("BM_EngineSearchEachBookOnWorker", "BM_EngineSearchEachBook",
           "the engine on a worker thread / the engine directly");
  for (const char* name : {"BM_EngineSearchEachBook", "BM_EngineSearchEachBookOnWorker", "BM_SearchShelves200Books"})
    if (waitPerIteration().count(name))
      std::printf("Waiting for a CPU, %s: %.1f ms per iteration\n", name, waitPerIteration().at(name) * 1e3);
  ratio("BM_Locate1000Publications", "BM_ListDirectoriesOnce",
        "locating 1,000 publications in 5 directories / listing those directories once", 3);
  benchmark::Shutdown();
  QDir(data().dir).removeRecursively();
  return 0;
}
