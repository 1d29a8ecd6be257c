// Shelf searches through an index, as the library window's Quick Search
// starts them (the shelf-search entry, request "shelfgroup5": a twentieth
// of the books), against earlier builds of the engine timed in the same
// run: shelves of 1,000 and 5,000 indexed books on a local folder,
// and the 5,000 on a "network folder", where every stat, lstat, fstatat,
// open, openat, fopen, opendir and statfs of a path below it first waits a
// 0.5 ms round trip, and statfs answers that it lies on NFS
// (the latency seam below: this program's own definitions of those
// functions, which the engine libraries it loads call in place of the C
// library's). Each case is timed for the first search of a process (a
// child forked before any search, for each library in turn) and for a
// search repeated in one process. The shelves' books were last modified
// two hours ago and their index one hour ago, as on a shelf indexed some
// time before.
//
// Every library is loaded by path, each with its own state: this build's
// from the system folder, and each earlier build given as
//   --baseline=NAME=PATH-OF-libvmkwam.so
// (built from that commit in a folder of its own). Each round runs a case
// on every library in turn, the order reversed every round; the medians of
// the rounds are reported with this build's ratio to each earlier one
// (goal: at most 1.3 on the local folder), the repeated search on the
// network folder against the same on the local one (goal: at most 3), and
// the first search on the network folder (goal: at most 1.5 s). Every
// library must list the same number of books. The shelves are written to
// a folder this process makes in the temporary directory.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_book.h"
#include "bkiwriter.h"
#include "engine_libraries.h"
#include "ratio_reporter.h"
#include "vmkwam/shelf.h"

// ---- The latency seam.
namespace seam {
std::atomic<bool> on{false};
std::string folder;  // paths below it wait; set before any search

bool slow(const char* path) {
  return on.load(std::memory_order_relaxed) && path && std::strncmp(path, folder.c_str(), folder.size()) == 0;
}
// A path taken against a folder's descriptor is below the folder when the
// descriptor's folder is.
bool slowAt(int dirFd, const char* path) {
  if (!on.load(std::memory_order_relaxed) || !path) return false;
  if (path[0] == '/' || dirFd == AT_FDCWD) return slow(path);
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '/';
  return size_t(n) + 1 >= folder.size() && std::strncmp(target, folder.c_str(), folder.size()) == 0;
}
void roundTrip() {
  timespec t{0, 500'000};
  while (nanosleep(&t, &t) != 0) {
  }
}
// An open's mode argument, passed only with the flags that create.
mode_t modeOf(int flags, va_list ap) { return flags & (O_CREAT | O_TMPFILE) ? mode_t(va_arg(ap, unsigned)) : 0; }
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace seam

extern "C" {
int stat(const char* __restrict path, struct stat* __restrict st) noexcept {
  static const auto real = seam::next<int (*)(const char*, struct stat*)>("stat");
  if (seam::slow(path)) seam::roundTrip();
  return real(path, st);
}
int lstat(const char* __restrict path, struct stat* __restrict st) noexcept {
  static const auto real = seam::next<int (*)(const char*, struct stat*)>("lstat");
  if (seam::slow(path)) seam::roundTrip();
  return real(path, st);
}
int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = seam::modeOf(flags, ap);
  va_end(ap);
  static const auto real = seam::next<int (*)(const char*, int, ...)>("open");
  if (seam::slow(path)) seam::roundTrip();
  return real(path, flags, mode);
}
int openat(int dirFd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = seam::modeOf(flags, ap);
  va_end(ap);
  static const auto real = seam::next<int (*)(int, const char*, int, ...)>("openat");
  if (seam::slowAt(dirFd, path)) seam::roundTrip();
  return real(dirFd, path, flags, mode);
}
int fstatat(int dirFd, const char* __restrict path, struct stat* __restrict st, int flags) noexcept {
  static const auto real = seam::next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  if (seam::slowAt(dirFd, path)) seam::roundTrip();
  return real(dirFd, path, st, flags);
}
FILE* fopen(const char* __restrict path, const char* __restrict mode) {
  static const auto real = seam::next<FILE* (*)(const char*, const char*)>("fopen");
  if (seam::slow(path)) seam::roundTrip();
  return real(path, mode);
}
DIR* opendir(const char* path) {
  static const auto real = seam::next<DIR* (*)(const char*)>("opendir");
  if (seam::slow(path)) seam::roundTrip();
  return real(path);
}
int statfs(const char* path, struct statfs* fs) noexcept {
  static const auto real = seam::next<int (*)(const char*, struct statfs*)>("statfs");
  if (!seam::slow(path)) return real(path, fs);
  seam::roundTrip();
  const int r = real(path, fs);
  if (r == 0) fs->f_type = 0x6969;  // NFS
  return r;
}
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1000, 5000};
constexpr int kNetworkSize = 5000;
const std::string kRequest = "shelfgroup5";
constexpr double kLocalGoal = 1.3, kNetworkGoal = 3.0, kFirstNetworkGoalMs = 1500;

// The shelf-search entry (C++: vmkwam::NBI_qixdbsap_shelfSearch of the
// shelf file form), by its name in the library.
using ShelfSearch = int (*)(vmkwam::ShelfSearchCaller&, const std::string&, int, const std::string&, int,
                            const std::string&);
constexpr const char* kShelfSearchName =
    "_ZN6vmkwam24NBI_qixdbsap_shelfSearchERNS_17ShelfSearchCallerERKNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEEiS9_iS9_";

struct Engine {
  std::string name;
  void* lib = nullptr;
  ShelfSearch shelfSearch = nullptr;
  bool load(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    shelfSearch = reinterpret_cast<ShelfSearch>(dlsym(lib, kShelfSearchName));
    return shelfSearch != nullptr;
  }
};

std::vector<Engine>& engines() {
  static std::vector<Engine> all;
  return all;
}

// Counts the books listed.
class Caller : public vmkwam::ShelfSearchCaller {
 public:
  int books = 0;
  std::string runDir() const override { return std::string(LL_SYS_DIR) + "/"; }
  void setVerifyShelfResult(int) override {}
  void setVerifyIndexResult(int) override {}
  void setReturnedNativeString(const std::string&) override {}
  void setReturnedNativeInt(int) override {}
  void addElementToVector(int kind) override { books += kind == vmkwam::kElementTitle; }
};

const std::string& root() {
  static const std::string r = llbench::benchTempPath("shelves");
  return r;
}
std::string folderOf(int size) { return root() + "/S" + std::to_string(size); }
std::string shelfOf(int size) { return folderOf(size) + "/INDEXED.BKS"; }

void setModified(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void writeShelves() {
  const time_t now = time(nullptr);
  for (int size : kSizes) {
    fs::create_directories(folderOf(size));
    const auto g = lumeleaf::bkiwriter::writeGeneratedShelf(folderOf(size), "INDEXED", size, size, 1, 7);
    for (const std::string& book : g.bookPaths) setModified(book, now - 7200);
    setModified(g.indexPath, now - 3600);
    setModified(g.shelfPath, now - 3600);
  }
  seam::folder = folderOf(kNetworkSize) + "/";
}

// The engine's messages on standard output would only fill the report:
// they go to /dev/null while a search runs.
int quiet() {
  static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::fflush(stdout);
  const int kept = dup(1);
  dup2(null, 1);
  return kept;
}
void loud(int kept) {
  std::fflush(stdout);
  dup2(kept, 1);
  close(kept);
}

// One search: milliseconds, and the books listed.
std::pair<double, int> searchOnce(const Engine& e, int size) {
  Caller c;
  const int kept = quiet();
  const auto t0 = Clock::now();
  const int r = e.shelfSearch(c, shelfOf(size), 1, folderOf(size), 1, kRequest);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  loud(kept);
  return {ms, r == 0 ? c.books : -1 - r};
}

// The first search of a process: a child forked before this process
// searched anything.
std::pair<double, int> firstSearch(const Engine& e, int size, bool network) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {0, -1};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    seam::on = network;
    const auto result = searchOnce(e, size);
    const ssize_t w = write(pipeFds[1], &result, sizeof result);
    _exit(w == ssize_t(sizeof result) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::pair<double, int> result{0, -1};
  if (child < 0 || read(pipeFds[0], &result, sizeof result) != ssize_t(sizeof result)) result = {0, -1};
  close(pipeFds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return result;
}

struct Figures {
  std::vector<double> ms;  // median per library
  std::vector<int> books;
};
std::map<std::tuple<bool, bool, int>, Figures> figures;  // (first, network, size)

// state.range(0): 1 first search, 0 repeated; range(1): 1 network folder;
// range(2): books.
void BM_IndexedShelfSearch(benchmark::State& state) {
  const bool first = state.range(0), network = state.range(1);
  const int size = int(state.range(2));
  const size_t n = engines().size();
  std::vector<std::vector<double>> times(n);
  std::vector<int> books(n, -1);
  seam::on = network && !first;
  if (!first)
    for (size_t i = 0; i < n; ++i) searchOnce(engines()[i], size);  // warm
  int round = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = round % 2 ? n - 1 - k : k;
      const auto [ms, listed] = first ? firstSearch(engines()[i], size, network) : searchOnce(engines()[i], size);
      times[i].push_back(ms);
      books[i] = listed;
      if (i == 0) own = ms / 1e3;
    }
    state.SetIterationTime(own);
    ++round;
  }
  seam::on = false;
  Figures f;
  for (size_t i = 0; i < n; ++i) {
    f.ms.push_back(llbench::median(times[i]));
    state.counters[engines()[i].name + "_ms"] = f.ms.back();
  }
  f.books = books;
  state.counters["books"] = books[0];
  for (int b : books)
    if (b != books[0] || b < 0) state.SkipWithError("the libraries listed different books, or failed");
  figures[{first, network, size}] = f;
}

// First searches before any search of this process: their children must
// start with nothing kept.
void firstArgs(benchmark::internal::Benchmark* b) {
  for (int size : kSizes) b->Args({1, 0, size});
  b->Args({1, 1, kNetworkSize});
}
void repeatedArgs(benchmark::internal::Benchmark* b) {
  for (int size : kSizes) b->Args({0, 0, size});
  b->Args({0, 1, kNetworkSize});
}
BENCHMARK(BM_IndexedShelfSearch)->Apply(firstArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IndexedShelfSearch)->Apply(repeatedArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  const auto libraries = llbench::engineLibraries(argc, argv, LL_SYS_DIR);
  benchmark::Initialize(&argc, argv);
  if (!llbench::loadEngineLibraries(libraries, engines())) return 1;
  writeShelves();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedians of the rounds, ms; this build's ratio to each earlier one (goal on the local folder: at "
              "most %.1f)\n%-9s %-8s %6s",
              kLocalGoal, "search", "folder", "books");
  for (const Engine& e : engines()) std::printf(" %10s", e.name.c_str());
  for (size_t i = 1; i < engines().size(); ++i) std::printf(" %10s", ("/" + engines()[i].name).c_str());
  std::printf("\n");
  for (const auto& [key, f] : figures) {
    const auto [first, network, size] = key;
    std::printf("%-9s %-8s %6d", first ? "first" : "repeated", network ? "network" : "local", size);
    for (double ms : f.ms) std::printf(" %10.2f", ms);
    bool over = false;
    for (size_t i = 1; i < f.ms.size(); ++i) {
      const double ratio = f.ms[i] > 0 ? f.ms[0] / f.ms[i] : 0;
      over |= !network && ratio > kLocalGoal;
      std::printf(" %10.2f", ratio);
    }
    std::printf("%s\n", over ? "  OVER" : "");
  }
  const auto local = figures.find({false, false, kNetworkSize}), remote = figures.find({false, true, kNetworkSize}),
             firstRemote = figures.find({true, true, kNetworkSize});
  if (local != figures.end() && remote != figures.end() && local->second.ms[0] > 0)
    std::printf("Ratio repeated search of %d books, network folder / local folder: %.2f (goal: at most %.1f)\n",
                kNetworkSize, remote->second.ms[0] / local->second.ms[0], kNetworkGoal);
  if (firstRemote != figures.end())
    std::printf("First search of %d books on the network folder: %.0f ms (goal: at most %.0f ms)\n", kNetworkSize,
                firstRemote->second.ms[0], kFirstNetworkGoalMs);
  benchmark::Shutdown();
  return 0;
}
