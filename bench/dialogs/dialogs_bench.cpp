// The extended shelf dialog's publication table filled from 500 books,
// against the engine alone reading the same books' headers; the save
// dialog listing a folder of 5,000 entries, against a plain listing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>

#include "bookwriter.h"
#include "ratio_reporter.h"
#include "vmkEnginePort.h"
#include "vmkQDInstanceListTable.h"
#include "vmkSaveDialog.h"

namespace {

constexpr int kBooks = 500;
constexpr int kEntries = 5000;

// The folders the benchmarks read, filled once by the constructor; each QTemporaryDir removes its
// folder when the object is destroyed. `user` stays empty here and serves as the table's user
// folder.
struct Folders {
  QTemporaryDir books, listing, user;
  Folders() {
    namespace bw = lumeleaf::bookwriter;
    for (int i = 0; i < kBooks; ++i) {
      bw::BookDescription d;
      d.header = {bw::BookLine::fromText("CTITLE=Book number " + std::to_string(i)),
                  bw::BookLine::fromText("CDOCNUM=DOC-" + std::to_string(i)),
                  bw::BookLine::fromText("CAUTHOR=Bench")};
      d.topics = {bw::BookTopic{{bw::BookLine::fromText("SHT1"), bw::BookLine::fromText("ST One"),
                                 bw::BookLine::fromText(" A few words of text.")}}};
      bw::writeBookFile(d, books.filePath(QStringLiteral("B%1.BOO").arg(i, 4, 10, QLatin1Char('0'))).toStdString());
    }
    for (int i = 0; i < kEntries; ++i) {
      // 7919 shares no factor with 5,000, so each number comes up exactly once but out of order:
      // 0, 2919, 838 and so on. The entries are thus not created already sorted by name.
      const QString name = QStringLiteral("entry%1").arg((i * 7919) % kEntries, 5, 10, QLatin1Char('0'));
      // Every tenth entry is a folder, 500 in all; of the other 4,500, those with i divisible by 3
      // become .txt (1,500) and the rest .bks (3,000). The files are empty: opening for writing
      // creates them, and the temporary QFile closes them at once.
      if (i % 10 == 0)
        QDir(listing.path()).mkdir(name);
      else
        QFile(listing.filePath(name + (i % 3 ? QStringLiteral(".bks") : QStringLiteral(".txt"))))
            .open(QIODevice::WriteOnly);
    }
  }
};

// Built on the first call, which main makes before any benchmark runs, so that no timing includes
// writing the files.
Folders& folders() {
  static Folders f;
  return f;
}

const QString kSys = QStringLiteral(LL_SYS_DIR "/");

// The table is built outside the loop, so only the refill is timed. The row count is checked
// afterwards because a table that missed books would look faster than it is.
void BM_FillInstanceTable(benchmark::State& state) {
  vmkQDInstanceListTable table(kSys, folders().user.path() + QLatin1Char('/'));
  for (auto _ : state) {
    table.updateInstanceDetails({folders().books.path()});
    benchmark::DoNotOptimize(table.model()->rowCount());
  }
  if (table.model()->rowCount() != kBooks) state.SkipWithError("books missing from the table");
}

// The base of the table's ratio. Each book gets its own session, opened and closed inside the
// timed loop, while the list of names is read once before it. A book that does not open is
// skipped, but its session is still closed.
void BM_EngineHeaders(benchmark::State& state) {
  vmkengine::EnginePort* engine = vmkengine::enginePort();
  const std::string tables = (kSys + QStringLiteral("QOVW*.TAB")).toStdString();
  const QStringList names = QDir(folders().books.path()).entryList(QDir::Files, QDir::Name);
  for (auto _ : state) {
    int read = 0;
    for (const QString& n : names) {
      vmkengine::BookFields f;
      engine->Sopen(f, 500, 850, tables, 0);
      if (engine->Bopen(f, f.stoken, folders().books.filePath(n).toStdString()) == 0) {
        engine->Binfo(f, f.booktoken);
        read += f.jTitle.has_value();
        engine->Close(f, f.booktoken);
      }
      engine->Sclose(f, f.stoken);
    }
    benchmark::DoNotOptimize(read);
  }
}

void BM_SaveDialogListing(benchmark::State& state) {
  vmkSaveDialog dialog(nullptr, QString(), folders().listing.path(), kSys);
  for (auto _ : state) {
    dialog.chooseFilter(0);  // lists the folder again
    benchmark::DoNotOptimize(dialog.listedPaths().size());
  }
}

void BM_PlainListing(benchmark::State& state) {
  // Taken before the loop, where the local count `folders` hides the function of that name.
  const std::string dir = folders().listing.path().toStdString();
  for (auto _ : state) {
    // Names, and which are folders: what any listing needs to show.
    std::vector<std::string> names;
    int folders = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
      folders += e.is_directory();
    }
    benchmark::DoNotOptimize(names.data());
    benchmark::DoNotOptimize(folders);
  }
}

// The function names are the keys main looks the times up by. The two sides of a ratio must keep
// the same unit, since the reporter stores each time in its run's own unit.
BENCHMARK(BM_FillInstanceTable)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineHeaders)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveDialogListing)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainListing)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which chooses its platform plugin when constructed. The
  // offscreen one needs no display; a platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  folders();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing when either side has no time, as when a filter left one benchmark out, which
  // also avoids dividing by 0. The goal is only printed: missing it does not change the exit
  // status.
  auto ratio = [&](const char* slow, const char* base, const char* what, double goal) {
    if (reporter.time(slow) > 0 && reporter.time(base) > 0)
      std::printf("Ratio %s: %.2f (goal: under %.0f)\n", what, reporter.time(slow) / reporter.time(base), goal);
  };
  ratio("BM_FillInstanceTable", "BM_EngineHeaders", "table fill / engine headers, 500 books", 2);
  ratio("BM_SaveDialogListing", "BM_PlainListing", "save dialog listing / plain listing, 5,000 entries", 3);
  benchmark::Shutdown();
  return 0;
}
