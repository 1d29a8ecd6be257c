// Paste of 200 publications into a 5,000-publication catalog (the shelf read
// again, the rows added, the catalog rewritten), against the catalog
// library committing that catalog alone; the book filter search over 300
// shelves as the library window runs it, against the bookcase's criteria
// scan alone. Last, Paste into a catalog flooded past a content model (a
// million of one element where the model takes one), refused by a fresh
// process, with its time and peak memory against the goal of every such
// refusal (64 MB and 2 s).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "QDShelf.h"
#include "measured_process.h"
#include "qdx_hostile_shapes.h"
#include "ratio_reporter.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkBookFilter.h"
#include "vmkjcase.h"
#include "vmkjshelf.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"

namespace {

constexpr int kPublications = 5000;
constexpr int kPasted = 200;
constexpr int kShelves = 300;

const QString kSys = QStringLiteral(LL_SYS_DIR "/");

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The rows of n new publications as Paste takes them.
QList<QStringList> pastedRows(int n) {
  QList<QStringList> rows;
  for (int i = 0; i < n; ++i)
    rows << QStringList{"", QStringLiteral("NEW%1").arg(i), "01/02/26 03:04:05", QStringLiteral("New %1").arg(i),
                        QStringLiteral("NEW%1").arg(i), QStringLiteral("new%1.boo").arg(i), "comment", "author", "",
                        "subject", "0", "APPLICATION/X-BOO", "keywords", ""};
  return rows;
}

struct Library {
  QTemporaryDir dir, shelves, user;
  QString catalog, pristine;
  QList<QStringList> rows = pastedRows(kPasted);
  Library() {
    catalog = dir.filePath(QStringLiteral("BIG.QDX"));
    pristine = dir.filePath(QStringLiteral("pristine.xml"));
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
        "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n<QDX>\n<SHELFHEADER NAME=\"BIG\"><TITLE>Big</TITLE>"
        "<UPDATE DATETIME=\"2026-01-02T10:00:00\"/></SHELFHEADER>\n";
    for (int i = 0; i < kPublications; ++i)
      xml += QStringLiteral("<DOCUMENT DOCID=\"DOC%1\"><INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"B%1\">"
                            "<TITLE>Book %1</TITLE><KEYWORDS>k</KEYWORDS><UPDATE DATETIME=\"2025-05-01T09:30:00\"/>"
                            "</INSTANCE></DOCUMENT>\n")
                 .arg(i)
                 .toUtf8();
    xml += "</QDX>\n";
    write(pristine, xml);
    for (int s = 0; s < kShelves; ++s) {
      QByteArray bks = QStringLiteral("BKSHELF=S%1\nBKSTITLE=Shelf %1\nBKSDATETIME=01/02/26 03:04:05\nBKSINDEX=\nBKIDATETIME=\nBKSLEXIS=\nBKIBOOKS=0\n").arg(s).toUtf8();
      for (int b = 0; b < 20; ++b)
        bks += QStringLiteral("SHD%1-%2\nST  Title %2 of %1\nBKNAME=N%1X%2\nBKDATETIME=01/02/26 03:04:05\n"
                              "DOSNAME=N%1X%2.BOO\nBKFLAG=I\n")
                   .arg(s)
                   .arg(b)
                   .toUtf8();
      write(shelves.filePath(QStringLiteral("S%1.BKS").arg(s, 3, 10, QLatin1Char('0'))), bks);
    }
  }
  void restore() {
    QFile::remove(catalog);
    QFile::copy(pristine, catalog);
  }
};

Library& library() {
  static Library l;
  return l;
}

void BM_PasteIntoCatalog(benchmark::State& state) {
  Library& l = library();
  for (auto _ : state) {
    state.PauseTiming();
    l.restore();
    state.ResumeTiming();
    // What Paste does: read the shelf again for update, add the rows, write it.
    vmkjshelf shelf(kSys, l.user.path() + QLatin1Char('/'));
    shelf.readForUpdate(l.catalog);
    shelf.pasteBooks(l.rows);
    benchmark::DoNotOptimize(shelf.getRecords().size());
  }
  vmkjshelf back(l.catalog, true, kSys, l.user.path() + QLatin1Char('/'));
  if (back.getRecords().size() != kPublications + kPasted) state.SkipWithError("publications missing");
}

void BM_CatalogCommit(benchmark::State& state) {
  Library& l = library();
  for (auto _ : state) {
    state.PauseTiming();
    l.restore();
    QDShelf shelf(l.catalog.toStdString());
    shelf.openUpdate();
    state.ResumeTiming();
    shelf.commitChanges();
  }
}

// The window, offscreen, over the 300 shelves.
struct Window {
  QTemporaryDir home;
  vmkvImage* w = nullptr;
  Window() {
    const QString udd = home.path() + QStringLiteral("/.KWD/QVL/");
    QDir().mkpath(udd);
    write(udd + QStringLiteral("pgwr.ini"),
          ("KWD Lumeleaf Reader\nBook Search Path=" + library().shelves.path() + "\nNotes Search Path=\n").toUtf8());
    vmkvImage::runDir = kSys;
    vmkvImage::userDataDirectory = udd;
    vmkBFrame::runDir = kSys;
    vmkBFrame::userDataDirectory = udd;
    w = new vmkvImage();
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    listed.wait(60000);
    w->bookFilterBar()->docNoField()->setText(QStringLiteral("D1*"));
  }
};

void BM_BookFilterSearch(benchmark::State& state) {
  static Window window;
  for (auto _ : state) {
    QSignalSpy listed(window.w, &vmkvImage::shelvesListed);
    window.w->propertyChange(vmkBookFilter::BF_SEARCH_PRESSED, QString(), QStringLiteral("Yes"));
    if (!listed.wait(60000)) state.SkipWithError("no list");
  }
  const vmkjcase expected({library().shelves.path()}, kSys, library().user.path() + QLatin1Char('/'), QStringLiteral("D1*"),
                         QString(), QString(), nullptr, nullptr, nullptr);
  if (expected.getFileNames().isEmpty() ||
      window.w->shelfTable()->shownRows().size() != expected.getFileNames().size())
    state.SkipWithError(("wrong shelves listed: " + std::to_string(window.w->shelfTable()->shownRows().size()) + " of " + std::to_string(expected.getFileNames().size())).c_str());
}

void BM_CriteriaScan(benchmark::State& state) {
  const QStringList dirs{library().shelves.path()};
  for (auto _ : state) {
    vmkjcase c(dirs, kSys, library().user.path() + QLatin1Char('/'), QStringLiteral("D1*"), QString(),
               QString(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(c.getFileNames().size());
  }
}

const char kPasteRefused[] = "--paste-refused";

// The child's side of a flooded catalog's run: what the library window's
// Paste does (the shelf read again for update; a catalog that cannot be
// read whole is never rewritten, else the rows are added and the catalog
// written) must stop at the read.
int pasteRefusedChild(const char* catalog) {
  QDShelf::initialize(kSys.toStdString(), "UTF-8");
  const QTemporaryDir user;
  vmkjshelf shelf(kSys, user.path() + QLatin1Char('/'));
  shelf.readForUpdate(QString::fromLocal8Bit(catalog));
  if (shelf.isInvalidShelf()) return 0;
  shelf.pasteBooks(pastedRows(1));
  return 1;
}

llbench::Refusals refusals;

// Paste into a catalog of a million children past a content model, by fresh
// processes.
void BM_PasteIntoFlood(benchmark::State& state) {
  const qdxhostile::PastModelFlood& f = qdxhostile::kPastModelFloods[state.range(0)];
  const std::string what = std::string("Paste into a catalog of 1,000,000 ") + f.what + " past the content model";
  state.SetLabel(what);
  const QTemporaryDir dir;
  const std::string catalog = dir.filePath(QStringLiteral("FLOOD.QDX")).toStdString();
  std::ofstream(catalog, std::ios::binary | std::ios::trunc) << qdxhostile::pastModel(f, 1000000);
  const std::string peakFile = dir.filePath(QStringLiteral("peak")).toStdString();
  std::vector<double> wall;
  long peak = 0;
  for (auto _ : state) {
    llbench::Run run;
    const std::string& self = llbench::selfPath();
    if (!llbench::runMeasured(self, peakFile, {self, kPasteRefused, catalog}, {}, run)) {
      state.SkipWithError("the paste was not refused");
      break;
    }
    state.SetIterationTime(run.wall);
    wall.push_back(run.wall);
    peak = std::max(peak, run.peakKB);
  }
  if (!wall.empty()) refusals.add(what, llbench::median(wall), peak);
  state.counters["ms"] = llbench::median(wall) * 1e3;
  state.counters["peak_MB"] = double(peak) / 1024;
}

BENCHMARK(BM_PasteIntoCatalog)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CatalogCommit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BookFilterSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CriteriaScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PasteIntoFlood)
    ->DenseRange(0, int(std::size(qdxhostile::kPastModelFloods)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], llbench::kPeakOf) == 0) return llbench::peakOfChild(argv[2], argv + 3);
  if (argc == 3 && std::strcmp(argv[1], kPasteRefused) == 0) return pasteRefusedChild(argv[2]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QDShelf::initialize(kSys.toStdString(), "UTF-8");
  llui::ScriptedUi ui;  // no box waits for a user
  library();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* slow, const char* base, const char* what, double goal) {
    if (reporter.time(slow) > 0 && reporter.time(base) > 0)
      std::printf("Ratio %s: %.2f (goal: under %.1f)\n", what, reporter.time(slow) / reporter.time(base), goal);
  };
  ratio("BM_PasteIntoCatalog", "BM_CatalogCommit", "paste 200 / commit, 5,000-publication catalog", 2);
  ratio("BM_BookFilterSearch", "BM_CriteriaScan", "book filter search / criteria scan, 300 shelves", 1.5);
  refusals.print();
  benchmark::Shutdown();
  return 0;
}
