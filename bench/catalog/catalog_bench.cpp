// Opens and validates a generated catalog of 5,000 documents with two
// instances each, and validates the same file with xmllint --valid --noout
// in the same run (the baseline; goal: at most 1.5 times its time). The
// ratio of CPU times is reported beside it. Also times committing one
// changed instance of that catalog.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <ctime>

#include "qdx_oops.h"
#include "qdx_shelf.h"

namespace q = com_kwd_tessel_quillan_qdx;

namespace {

constexpr int kDocuments = 5000;

// A folder of this run's own: runs at once (of several builds) would
// otherwise rewrite the catalog while another's xmllint reads it.
const std::string& workDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "catalog_bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
  }();
  return dir;
}

std::string instance(const char* type, const std::string& name, int n) {
  return std::string("<INSTANCE DOCOBJTYPE=\"") + type + "\" NAME=\"" + name + "\" VERSION=\"1.0\"><TITLE>Title of book " +
         std::to_string(n) + "<BR/>second line</TITLE><AUTHOR>Writer</AUTHOR><UPDATE DATETIME=\"2007-04-10T18:57:39\">"
         "note</UPDATE></INSTANCE>\n";
}

void writeCatalog(const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
         "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n<QDX>\n"
         "<SHELFHEADER NAME=\"BENCH\"><TITLE>Benchmark shelf</TITLE><UPDATE DATETIME=\"2007-04-10T18:57:39\"/>"
         "</SHELFHEADER>\n<INDEX NAME=\"IDX\" LEXIS=\"ZUVENGL\"><UPDATE DATETIME=\"2007-04-10T18:57:39\"/></INDEX>\n"
         "<DOCOBJPROCESSING DOCOBJTYPE=\"text/html\" COMMONNAME=\"HTML\" GENERICPROGRAMS=\"BROWSER\"/>\n";
  for (int i = 0; i < kDocuments; ++i) {
    std::string name = "B" + std::to_string(i % 9999999);
    out << "<DOCUMENT DOCID=\"doc_" << i << "\">\n"
        << instance("application/x-boo", name, i) << instance("application/pdf", name, i) << "</DOCUMENT>\n";
  }
  out << "</QDX>\n";
}

const std::string& catalogPath() {
  static const std::string path = [] {
    std::string p = workDir() + "bench.qdx";
    writeCatalog(p);
    std::ofstream cat(workDir() + "catalog.xml", std::ios::trunc);
    cat << "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
           "<system systemId=\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\" uri=\"file://"
        << LL_SYS_DIR << "/qdx0100.dtd\"/>\n</catalog>\n";
    return p;
  }();
  return path;
}

struct Library {
  Library() { q::QDX_Shelf::initializeQDX(LL_SYS_DIR, "UTF-8", 0, nullptr, nullptr, nullptr); }
  ~Library() { q::QDX_Shelf::terminateQDX(); }
};

void openOnce(const std::string& path, bool update, q::QDX_Shelf*& shelf) {
  shelf = new q::QDX_Shelf(path.c_str(), nullptr);
  try {
    update ? shelf->openUpdate() : shelf->openRead();
  } catch (q::QDX_Oops* o) {
    q::QDX_deleteOopsChain(o);
    std::abort();  // the generated catalog is valid
  }
}

double xmllintSeconds = 0, xmllintCpuSeconds = 0;

// CPU time: on a loaded machine the wall-clock ratio mostly measures the
// other processes, so the ratio of CPU times is reported beside it.
double childCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_XmllintValid(benchmark::State& state) {
  std::string cmd = "XML_CATALOG_FILES='" + workDir() + "catalog.xml' xmllint --valid --noout --nonet '" +
                    catalogPath() + "'";
  double total = 0;
  const double cpu = childCpuSeconds();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("xmllint refused the catalog");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  xmllintSeconds = total / double(state.iterations());
  xmllintCpuSeconds = (childCpuSeconds() - cpu) / double(state.iterations());
}
BENCHMARK(BM_XmllintValid)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OpenAndValidate(benchmark::State& state) {
  Library lib;
  const std::string& path = catalogPath();
  double total = 0;
  const double cpu = ownCpuSeconds();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    q::QDX_Shelf* s = nullptr;
    openOnce(path, false, s);
    delete s;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (xmllintSeconds > 0) state.counters["ratio_vs_xmllint"] = total / double(state.iterations()) / xmllintSeconds;
  if (xmllintCpuSeconds > 0)
    state.counters["cpu_ratio_vs_xmllint"] = (ownCpuSeconds() - cpu) / double(state.iterations()) / xmllintCpuSeconds;
}
BENCHMARK(BM_OpenAndValidate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Committing one changed instance; the open for update is not timed.
void BM_CommitOneInstance(benchmark::State& state) {
  Library lib;
  std::string path = workDir() + "commit.qdx";
  writeCatalog(path);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    q::QDX_Shelf* s = nullptr;
    openOnce(path, true, s);
    s->getShelfDocument("doc_2500")->getDocumentFirstInstance()->setInstanceTitle(("Changed " + std::to_string(n++)).c_str());
    state.ResumeTiming();
    try {
      s->commitChanges();
    } catch (q::QDX_Oops* o) {
      q::QDX_deleteOopsChain(o);
      state.SkipWithError("commit failed");
    }
    state.PauseTiming();
    delete s;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitOneInstance)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(workDir());
  return 0;
}
