// What opening a middle-sized catalog for update (2,000 documents of two
// instances each, 1.1 MB: the parse, the resolver's DTD and every
// instance's checks) and committing one change of it (backup, writing,
// reading back, rename) cost, against earlier builds of the catalog library
// timed in the same run.
//
// Every library is loaded by path and reached through the binding's entry
// points by their linkage names: this build's from the system folder, and
// each earlier build given as
//   --baseline=NAME=PATH-OF-libQDXAPI.so
// (built from that commit in a folder of its own). Each library works on a
// catalog file of its own. Each round opens and commits once with every
// library in turn, the order reversed every round; the medians of the
// rounds, in wall time and in the thread's CPU time (a commit's syncs wait
// for the disk, which the CPU time leaves out), are reported with this
// build's ratio to each earlier one (goal: at most 1.05), and the ratio of
// the fastest rounds beside it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_libraries.h"
#include "bench_catalog.h"
#include "qdx_binding.h"
#include "ratio_reporter.h"

namespace {

namespace b = qdx_binding;
using Clock = std::chrono::steady_clock;
using llbench::kCpu;
using llbench::kMeasureNames;
using llbench::kWall;
using llbench::median;
using llbench::threadSeconds;

constexpr int kDocuments = 2000;
constexpr double kGoal = 1.05;

// One catalog library, loaded by path.
struct Library {
  std::string name, catalog;
  void (*initialize)(const std::string&, const std::string&) = nullptr;
  void (*terminate)() = nullptr;
  b::ShelfHandle (*construct)(const std::string&) = nullptr;
  void (*destroy)(b::ShelfHandle) = nullptr;
  bool (*openUpdate)(b::ShelfHandle) = nullptr;
  void (*setTitle)(b::ShelfHandle, const std::string&) = nullptr;
  bool (*commit)(b::ShelfHandle) = nullptr;

  template <class F>
  bool find(void* h, const char* symbol, F& f) {
    f = reinterpret_cast<F>(dlsym(h, symbol));
    return f != nullptr;
  }
  bool load(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return h && find(h, kInitialize, initialize) && find(h, kTerminate, terminate) &&
           find(h, kConstruct, construct) && find(h, kDestroy, destroy) && find(h, kOpenUpdate, openUpdate) &&
           find(h, kSetTitle, setTitle) && find(h, kCommit, commit);
  }

  // The binding's entry points by their linkage names.
  static constexpr char kInitialize[] =
      "_ZN11qdx_binding27NBI_QDX_Shelf_initializeQDXERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_";
  static constexpr char kTerminate[] = "_ZN11qdx_binding26NBI_QDX_Shelf_terminateQDXEv";
  static constexpr char kConstruct[] =
      "_ZN11qdx_binding25NBI_QDX_Shelf_ConstructorERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
  static constexpr char kDestroy[] = "_ZN11qdx_binding24NBI_QDX_Shelf_DestructorENS_11ShelfHandleE";
  static constexpr char kOpenUpdate[] = "_ZN11qdx_binding24NBI_QDX_Shelf_openUpdateENS_11ShelfHandleE";
  static constexpr char kSetTitle[] =
      "_ZN11qdx_binding22NBI_QDX_Shelf_setTitleENS_11ShelfHandleERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
  static constexpr char kCommit[] = "_ZN11qdx_binding27NBI_QDX_Shelf_commitChangesENS_11ShelfHandleE";
};

std::vector<Library>& libraries() {
  static std::vector<Library> all;
  return all;
}

void writeCatalog(const std::string& path) { llbench::writeBenchCatalog(path, kDocuments); }

enum Step { kOpen, kCommit };
constexpr const char* kStepNames[] = {"open for update", "commit"};

struct Figures {
  // By step and measure, per library: the median and the fastest round, ms.
  std::vector<double> ms[2][2], fastest[2][2];
  bool failed = false;
};
Figures figures;

// One open and commit; its times added by step and measure. False when the
// library refused either.
bool openAndCommit(Library& l, int round, std::vector<double> (&times)[2][2]) {
  try {
    double cpu0 = threadSeconds();
    auto t0 = Clock::now();
    const b::ShelfHandle s = l.construct(l.catalog);
    l.openUpdate(s);
    times[kOpen][kWall].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    times[kOpen][kCpu].push_back((threadSeconds() - cpu0) * 1e3);
    l.setTitle(s, "Round " + std::to_string(round));
    cpu0 = threadSeconds();
    t0 = Clock::now();
    l.commit(s);
    times[kCommit][kWall].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    times[kCommit][kCpu].push_back((threadSeconds() - cpu0) * 1e3);
    l.destroy(s);
  } catch (...) {
    return false;
  }
  return true;
}

void BM_OpenAndCommit(benchmark::State& state) {
  const size_t n = libraries().size();
  std::vector<std::vector<double>> perLibrary[2][2];
  std::vector<double> times[2][2];
  for (auto& step : perLibrary)
    for (auto& measure : step) measure.resize(n);
  for (size_t i = 0; i < n; ++i) figures.failed |= !openAndCommit(libraries()[i], -1, times);  // warm
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      for (auto& step : times)
        for (auto& measure : step) measure.clear();
      figures.failed |= !openAndCommit(libraries()[i], round, times);
      for (int s : {kOpen, kCommit})
        for (int m : {kWall, kCpu})
          if (!times[s][m].empty()) perLibrary[s][m][i].push_back(times[s][m].back());
      if (i == 0 && !times[kCommit][kWall].empty()) own = times[kOpen][kWall].back() + times[kCommit][kWall].back();
    }
    state.SetIterationTime(own / 1e3);
    ++round;
  }
  for (int s : {kOpen, kCommit})
    for (int m : {kWall, kCpu})
      for (size_t i = 0; i < n; ++i) {
        const auto& v = perLibrary[s][m][i];
        figures.ms[s][m].push_back(median(v));
        figures.fastest[s][m].push_back(v.empty() ? 0 : *std::min_element(v.begin(), v.end()));
      }
  if (figures.failed) state.SkipWithError("a library refused the open or the commit");
}
BENCHMARK(BM_OpenAndCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> paths = {{"this", std::string(LL_SYS_DIR) + "/libQDXAPI.so"}};
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* eq = std::strncmp(a, "--baseline=", 11) == 0 ? std::strchr(a + 11, '=') : nullptr;
    if (eq)
      paths.emplace_back(std::string(a + 11, eq), eq + 1);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "catalogcommit_bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  for (const auto& [name, path] : paths) {
    Library l;
    l.name = name;
    if (!l.load(path)) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      return 1;
    }
    l.catalog = dir + "/" + name + ".QDX";
    writeCatalog(l.catalog);
    l.initialize(LL_SYS_DIR, "UTF-8");
    libraries().push_back(l);
  }
  std::printf("Catalog: %d documents (%.1f MB)\n", kDocuments,
              double(std::filesystem::file_size(libraries()[0].catalog)) / 1e6);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int m : {kWall, kCpu}) {
    std::printf("\n%s: medians of the rounds, ms; this build's ratio to each earlier one (goal: at most %.2f), "
                "of the medians and of the fastest rounds\n",
                kMeasureNames[m], kGoal);
    std::printf("%-16s", "step");
    for (const Library& l : libraries()) std::printf(" %10s", l.name.c_str());
    for (size_t i = 1; i < libraries().size(); ++i)
      std::printf(" %10s %7s", ("/" + libraries()[i].name).c_str(), "fastest");
    std::printf("\n");
    for (int s : {kOpen, kCommit}) {
      const auto& ms = figures.ms[s][m];
      const auto& fastest = figures.fastest[s][m];
      std::printf("%-16s", kStepNames[s]);
      for (double v : ms) std::printf(" %10.3f", v);
      bool over = false;
      for (size_t i = 1; i < ms.size(); ++i) {
        const double ratio = ms[i] > 0 ? ms[0] / ms[i] : 0;
        over |= ratio > kGoal;
        std::printf(" %10.3f %7.3f", ratio, fastest[i] > 0 ? fastest[0] / fastest[i] : 0);
      }
      std::printf("%s\n", over ? "  OVER" : "");
    }
  }
  for (Library& l : libraries()) l.terminate();
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return figures.failed ? 1 : 0;
}
