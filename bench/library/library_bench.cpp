// The library manager's speed: a large catalog shelf listed and sorted, the
// drive poller's idle cycle, and how long the GUI thread stalls while the
// List of Shelves is built on a worker.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <mutex>

#include "QDShelf.h"
#include "ratio_reporter.h"
#include "vmkActiveDirs.h"
#include "vmkLibraryWorkers.h"
#include "vmkbookTable.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"
#include "vmkshelfTable.h"

namespace {

constexpr int kPublications = 5000;
constexpr int kDirectories = 20;
constexpr int kShelves = 300;

const QString kSys = QStringLiteral(LL_SYS_DIR "/");

struct Data {
  QString dir, catalog, shelvesDir, oneShelf;
  QStringList pollDirs;
};

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) std::abort();
}

QByteArray bookshelf(int n) {
  QByteArray b = "BKSHELF=S" + QByteArray::number(n) + "\nBKSTITLE=Shelf " + QByteArray::number(n) +
                 "\nBKSDATETIME=01/02/26 10:00:00\nBKSINDEX=\nBKIDATETIME=\nBKSLEXIS=\nBKIBOOKS=0\n";
  for (int i = 0; i < 20; ++i) {
    const QByteArray id = QByteArray::number(i);
    b += "SHDOC" + id + "\nST  Book " + id + "\nBKNAME=B" + id + "\nBKDATETIME=01/02/26 10:00:00\nDOSNAME=B" + id +
         ".BOO\nBKFLAG=I\n";
  }
  return b;
}

const Data& data() {
  static const Data d = [] {
    Data r;
    r.dir = QDir::tempPath() + "/library_bench";
    QDir(r.dir).removeRecursively();
    QDir().mkpath(r.dir);
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
        "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n<QDX>\n<SHELFHEADER NAME=\"BIG\"><TITLE>Big "
        "catalog</TITLE><UPDATE DATETIME=\"2026-01-02T10:00:00\"/></SHELFHEADER>\n";
    for (int i = 0; i < kPublications; ++i) {
      // Names in a scrambled order, so that sorting has work to do.
      const QByteArray n = QByteArray::number((i * 7919) % kPublications).rightJustified(5, '0');
      xml += "<DOCUMENT DOCID=\"D" + n + "\"><INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"B" + n +
             "\"><TITLE>Title of book " + n + "</TITLE><UPDATE DATETIME=\"2025-0" +
             QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10) +
             "T10:00:00\"/></INSTANCE></DOCUMENT>\n";
    }
    xml += "</QDX>\n";
    r.catalog = r.dir + "/BIG.QDX";
    write(r.catalog, xml);
    for (int i = 0; i < kDirectories; ++i) {
      r.pollDirs << r.dir + "/drive" + QString::number(i);
      if (i % 2 == 0) QDir().mkpath(r.pollDirs.back());  // half of them present
    }
    r.shelvesDir = r.dir + "/shelves";
    QDir().mkpath(r.shelvesDir);
    for (int i = 0; i < kShelves; ++i)
      write(r.shelvesDir + "/S" + QString::number(i).rightJustified(3, '0') + ".BKS", bookshelf(i));
    r.oneShelf = r.shelvesDir + "/S000.BKS";
    return r;
  }();
  return d;
}

// ---- a large catalog shelf ----

void BM_OpenCatalogThroughTheCatalogLibrary(benchmark::State& state) {
  int count = 0;
  for (auto _ : state) {
    count = 0;
    QDShelf shelf(QFileInfo(data().catalog).canonicalFilePath().toStdString());
    shelf.openRead();
    for (auto doc = shelf.getFirstDocument(); doc; doc = shelf.getNextDocument())
      for (auto inst = doc->getFirstInstance(); inst; inst = doc->getNextInstance()) {
        benchmark::DoNotOptimize(inst->getName());
        benchmark::DoNotOptimize(inst->getTitle());
        ++count;
      }
  }
  if (count != kPublications) state.SkipWithError("catalog not read whole");
}

void BM_ListCatalogShelfUntilSorted(benchmark::State& state) {
  for (auto _ : state) {
    const vmkShelfContent c = vmkShelfContent::read(data().catalog, kSys, data().dir + "/", data().dir);
    vmkTableRows rows;
    rows.load(vmkbookTable::buildRows(c.fileNames, c.names, c.dates, c.descriptions, c.docNumbers, c.indexedNames,
                                      c.indexValues));
    rows.sort(1, true);
    if (rows.shelves.size() != kPublications || c.failure != vmkShelfContent::Failure::None) {
      state.SkipWithError(("shelf not listed whole: " + c.failureText).toStdString().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows.shelves.front());
  }
}

// ---- the drive poller ----

void BM_PollerIdleCycle(benchmark::State& state) {
  std::mutex mutex;
  const QStringList dirs = data().pollDirs;
  vmkPollerState poller;
  auto exists = [](const QString& d) { return QFileInfo::exists(d); };
  poller.cycle(dirs, exists);
  for (auto _ : state) {
    QStringList copy;
    {
      std::lock_guard<std::mutex> guard(mutex);
      copy = dirs;
    }
    if (poller.cycle(copy, exists)) state.SkipWithError("nothing changed");
  }
}

void BM_BareExistenceTests(benchmark::State& state) {
  std::vector<std::string> dirs;
  for (const QString& d : data().pollDirs) dirs.push_back(d.toStdString());
  for (auto _ : state) {
    int present = 0;
    struct stat st;
    for (const std::string& d : dirs) present += ::stat(d.c_str(), &st) == 0;
    benchmark::DoNotOptimize(present);
  }
}

// ---- the GUI thread while shelves are scanned ----

// What the GUI thread would do for one shelf without the workers: read its
// publications and the engine's listing of them.
void BM_ReadOneShelfOnTheGuiThread(benchmark::State& state) {
  for (auto _ : state) {
    const vmkShelfContent c = vmkShelfContent::read(data().oneShelf, kSys, data().dir + "/", data().dir);
    if (c.names.size() != 20) state.SkipWithError("shelf not read");
  }
}

// Times how long the GUI thread is kept from its event loop: a busy stretch
// starts with the first event it handles after it last waited for events
// and ends when it waits again, so everything one pass of the loop does
// counts, and nothing done while it sleeps (other processes, timer rounding).
class BusyApplication : public QApplication {
 public:
  using QApplication::QApplication;

  void watch() {
    longest = 0;
    busy = false;
    watching = true;
    if (!connected)
      connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { idle(); },
              Qt::DirectConnection);
    connected = true;
    clock.start();
  }
  // The longest busy stretch since watch(), in nanoseconds.
  qint64 stop() {
    idle();
    watching = false;
    return longest;
  }

  bool notify(QObject* receiver, QEvent* event) override {
    if (watching && depth == 0 && !busy) {
      busy = true;
      busySince = clock.nsecsElapsed();
    }
    ++depth;
    const bool done = QApplication::notify(receiver, event);
    --depth;
    return done;
  }

 private:
  void idle() {
    if (busy) longest = std::max(longest, clock.nsecsElapsed() - busySince);
    busy = false;
  }
  QElapsedTimer clock;
  qint64 busySince = 0, longest = 0;
  int depth = 0;
  bool busy = false, watching = false, connected = false;
};

// The longest busy stretch of the GUI thread while a worker scans 300
// shelves and sorts their rows and the GUI thread starts the scan and shows
// the rows, as the library window does.
void BM_GuiStallWhileScanning300Shelves(benchmark::State& state) {
  auto* app = static_cast<BusyApplication*>(QCoreApplication::instance());
  // One table for every repetition, as the window keeps one; it has shown
  // a listing before, as at the window's start.
  // (Left to the process' end: a widget must not outlive the application.)
  static vmkshelfTable& table = []() -> vmkshelfTable& {
    QStringList e;
    auto* t = new vmkshelfTable(e, e, e, e, e, e, e, e, kSys, {"Name", "Date", "Title"}, "113%106%275%");
    t->updateSorted(vmkListedBookcase({data().shelvesDir}, kSys, data().dir + "/", QString(), false, t->sortState(),
                                      t->textMeasure())
                        .listing);
    QCoreApplication::processEvents();
    return *t;
  }();
  // The window keeps its scanner too.
  static vmkjcaseScan& scan = *new vmkjcaseScan;
  for (auto _ : state) {
    QEventLoop loop;
    int listed = 0;
    QObject::connect(&scan, &vmkjcaseScan::finished, &loop, [&](std::shared_ptr<vmkjcase> c) {
      table.updateSorted(static_cast<vmkListedBookcase&>(*c).listing);
      listed = table.shownRows().size();
      QTimer::singleShot(2, &loop, &QEventLoop::quit);
    });
    const QStringList dirs{data().shelvesDir};
    const QString sys = kSys, udd = data().dir + "/";
    QTimer::singleShot(0, &loop, [&] {
      const vmkTableRows sortState = table.sortState();
      const vmkshelfTable::TextMeasure measure = table.textMeasure();
      scan.start([dirs, sys, udd, sortState, measure](const vmkjcase::Wanted& wanted) {
        return std::make_unique<vmkListedBookcase>(dirs, sys, udd, QString(), false, sortState, measure, wanted);
      });
    });
    app->watch();
    loop.exec();
    const qint64 longest = app->stop();
    if (listed != kShelves) state.SkipWithError("shelves not listed");
    state.SetIterationTime(double(longest) / 1e9);
  }
}

// What the GUI thread does with one listing of 300 shelves sorted on a
// worker, apart from the event loop around it.
void BM_ShowSortedListingOf300Shelves(benchmark::State& state) {
  QStringList e;
  vmkshelfTable table(e, e, e, e, e, e, e, e, kSys, {"Name", "Date", "Title"}, "113%106%275%");
  const vmkListedBookcase scanned({data().shelvesDir}, kSys, data().dir + "/", QString(), false, table.sortState(),
                                  table.textMeasure());
  for (auto _ : state) {
    state.PauseTiming();
    auto listing = std::make_unique<vmkshelfTable::Listing>(
        vmkshelfTable::prepareListing(table.sortState(), scanned.listing.loaded, table.textMeasure()));
    state.ResumeTiming();
    table.updateSorted(*listing);
    state.PauseTiming();
    listing.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  if (table.shownRows().size() != kShelves) state.SkipWithError("shelves not listed");
}

BENCHMARK(BM_OpenCatalogThroughTheCatalogLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListCatalogShelfUntilSorted)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PollerIdleCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareExistenceTests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOneShelfOnTheGuiThread)->Unit(benchmark::kMillisecond);
// One scan per repetition; its median is the typical scan's longest stall, a
// stretch the system stole from the thread in one scan being no program's.
BENCHMARK(BM_GuiStallWhileScanning300Shelves)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShowSortedListingOf300Shelves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BusyApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QDShelf::initialize(kSys.toStdString(), "UTF-8");
  data();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* slow, const char* base, const char* what, double goal) {
    if (reporter.time(slow) > 0 && reporter.time(base) > 0)
      std::printf("Ratio %s: %.2f (goal: under %.0f)\n", what, reporter.time(slow) / reporter.time(base), goal);
  };
  ratio("BM_ListCatalogShelfUntilSorted", "BM_OpenCatalogThroughTheCatalogLibrary",
        "listing a 5,000-publication catalog until sorted / opening it through the catalog library", 3);
  ratio("BM_PollerIdleCycle", "BM_BareExistenceTests", "poller idle cycle over 20 directories / 20 existence tests", 3);
  // The stall is reported per iteration as manual time, in ms like the read.
  ratio("BM_GuiStallWhileScanning300Shelves_median", "BM_ReadOneShelfOnTheGuiThread",
        "longest GUI stall while 300 shelves are scanned / reading one shelf on the GUI thread", 2);
  benchmark::Shutdown();
  QDShelf::terminate();
  return 0;
}
