// Searches a shelf of 200 generated books through its shelf index and, as
// the baseline in the same run, the same books one by one (the same shelf
// without an index); also lists a shelf of 1,000 books.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkiwriter.h"
#include "ratio_reporter.h"
#include "vmkwam/shelf.h"

namespace bk = lumeleaf::bkiwriter;

namespace {

constexpr int kBooks = 200;
constexpr int kTopicsPerBook = 12;
constexpr int kListedBooks = 1000;

// Stands in for a real caller of the shelf search: it drops most callbacks and keeps only a tally.
// The tally is never reset, so every search needs a fresh object or its count would include the
// previous search's books.
class CountingCaller : public vmkwam::ShelfSearchCaller {
 public:
  std::string runDir() const override { return std::string(LL_SYS_DIR) + "/"; }
  void setVerifyShelfResult(int) override {}
  void setVerifyIndexResult(int v) override { indexResult = v; }
  void setReturnedNativeString(const std::string&) override {}
  void setReturnedNativeInt(int) override {}
  // The comparison adds 1 for kind 1 and 0 for any other kind.
  void addElementToVector(int kind) override { books += kind == 1; }
  int books = 0, indexResult = 0;
};

struct Shelves {
  std::string dir, indexed, unindexed, listed;
};

// The function-local static builds the files once, on the first call. main() makes that call
// before the benchmarks run, so generating the books is not part of a measured time.
const Shelves& shelves() {
  static const Shelves s = [] {
    Shelves r;
    r.dir = (std::filesystem::temp_directory_path() / "shelves_bench").string();
    // Leftovers of an earlier run are cleared here rather than at exit; main() leaves the
    // directory in place.
    std::filesystem::remove_all(r.dir);
    std::filesystem::create_directories(r.dir);
    // main() opens INDEXED.BKI in this directory by name to print its size, so a new shelf name
    // here has to be changed there too.
    r.indexed = bk::writeGeneratedShelf(r.dir, "INDEXED", kBooks, kBooks, kTopicsPerBook, 11).shelfPath;
    // The same books without an index: every book is searched on its own.
    std::ifstream in(r.indexed);
    std::string text((std::istreambuf_iterator<char>(in)), {}), out;
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
      std::string line = text.substr(at, nl - at);
      // rfind with position 0 matches only at the start of the line. The key stays and its value
      // goes; all other lines are copied as they are, so both shelves list the same books.
      if (line.rfind("BKSINDEX=", 0) == 0) line = "BKSINDEX=";
      out += line + "\n";
      at = nl + 1;
    }
    r.unindexed = r.dir + "/PLAIN.BKS";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a search reads it.
    std::ofstream(r.unindexed) << out;
    std::string listDir = r.dir + "/list";
    std::filesystem::create_directories(listDir);
    r.listed = bk::writeGeneratedShelf(listDir, "LISTED", kListedBooks, 0, 0, 5).shelfPath;
    return r;
  }();
  return s;
}

// Both sides of a comparison run through here with the same directory and request, so only the
// shelf file differs between them.
void search(benchmark::State& state, const std::string& shelf, const char* request) {
  int books = 0;
  for (auto _ : state) {
    CountingCaller c;
    int r = vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, 1, shelves().dir, 1, request);
    if (r != 0) state.SkipWithError("search failed");
    books = c.books;
  }
  // Shows the last iteration's count beside the time, so that the two runs of a pair can be
  // checked for finding equally many books.
  state.counters["books"] = books;
}

void BM_SearchThroughIndex(benchmark::State& state) { search(state, shelves().indexed, "shelf"); }
void BM_SearchBookByBook(benchmark::State& state) { search(state, shelves().unindexed, "shelf"); }
// "shelfgroup7" is in every twentieth book.
void BM_RareWordThroughIndex(benchmark::State& state) { search(state, shelves().indexed, "shelfgroup7"); }
void BM_RareWordBookByBook(benchmark::State& state) { search(state, shelves().unindexed, "shelfgroup7"); }
// "shelfgroup1*" matches shelfgroup1 and shelfgroup10 to 19: 11 books in 20.
void BM_WildcardThroughIndex(benchmark::State& state) { search(state, shelves().indexed, "shelfgroup1*"); }
void BM_WildcardBookByBook(benchmark::State& state) { search(state, shelves().unindexed, "shelfgroup1*"); }

void BM_List1000Books(benchmark::State& state) {
  for (auto _ : state) {
    CountingCaller c;
    // The call comes first because it fills c.books; a listing that comes up short is reported as
    // an error instead of a fast time.
    if (vmkwam::NBI_qixdbsap_shelfSearch(c, shelves().listed, 2, "", 0, "") != 0 || c.books != kListedBooks)
      state.SkipWithError("listing failed");
  }
}

BENCHMARK(BM_SearchThroughIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchBookByBook)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RareWordThroughIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RareWordBookByBook)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WildcardThroughIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WildcardBookByBook)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_List1000Books)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Shelf: %d books, index %.1f MB\n", kBooks,
              double(std::filesystem::file_size(shelves().dir + "/INDEXED.BKI")) / 1e6);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* slow, const char* fast, const char* what) {
    // Both times must be positive, so a pair with a missing time prints nothing. For example, 50
    // ms against 4 ms prints 12.5, which meets the goal.
    if (reporter.time(slow) > 0 && reporter.time(fast) > 0)
      std::printf("Ratio book by book / through the index (%s): %.1f (goal: at least 10)\n", what,
                  reporter.time(slow) / reporter.time(fast));
  };
  ratio("BM_SearchBookByBook", "BM_SearchThroughIndex", "a word in every book");
  ratio("BM_RareWordBookByBook", "BM_RareWordThroughIndex", "a word in 10 books");
  // 11 books in 20 over 200 books gives 110.
  ratio("BM_WildcardBookByBook", "BM_WildcardThroughIndex", "a pattern matching words of 110 books");
  if (const double list = reporter.time("BM_List1000Books"); list > 0)
    std::printf("Listing a 1,000-book shelf: %.2f ms\n", list);
  benchmark::Shutdown();
  return 0;
}
