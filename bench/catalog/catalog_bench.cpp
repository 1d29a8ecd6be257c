// Opens and validates a generated catalog of 5,000 documents with two
// instances each, beside xmllint --valid --noout on the same file (the
// baseline; goal: at most 1.5 times its time). What a user waits for first
// is a fresh process: this program runs itself again to open the catalog
// once, and each such run takes turns with a whole xmllint run, so that the
// two meet the same load; the medians of the rounds are compared, in wall
// and in processor time. A later open in a process that has opened the
// catalog before (warm) is compared with the same xmllint runs. Also times
// committing one changed instance of that catalog. Last, hostile catalogs
// (a million findings, a million and four million levels, values of 30 and
// 200 MB and a text of 40 MB, floods of line breaks, of undeclared and
// xmlns attributes on any element, many small documents each with
// findings, duplicate DOCIDs among them, floods of every node kind in every
// text with the first finding before or after them, floods of children
// past their parent's content model), each refused by a fresh process,
// with its time and peak resident memory beside xmllint --valid's on the
// same file (goal: within 64 MB and 2 s each, each shape's line says
// whether it is), and a catalog of 100,000
// publications read as the book engine reads it, which takes at most
// 65,535 records, and its header as the library manager reads it, which
// stops there too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_catalog.h"
#include "measured_process.h"
#include "qdx_binding.h"
#include "qdx_hostile_shapes.h"
#include "qdx_oops.h"
#include "qdx_reader.h"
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

void writeCatalog(const std::string& path) { llbench::writeBenchCatalog(path, kDocuments); }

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

double ownCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using llbench::median;
using llbench::Run;
using llbench::runProgram;

const std::string& self() { return llbench::selfPath(); }

// runProgram with the program's own peak in run.peakKB.
bool runMeasured(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, Run& run) {
  return llbench::runMeasured(self(), workDir() + "peak", args, extraEnv, run);
}

bool xmllintRun(Run& run) {
  return runProgram({"xmllint", "--valid", "--noout", "--nonet", catalogPath()},
                    {"XML_CATALOG_FILES=" + workDir() + "catalog.xml"}, run);
}

const char kOpenOnce[] = "--open-once";

// The child's side of a fresh-process run: starts the library, opens the
// catalog, closes it and ends the library, as a program that shows one
// catalog does.
int openOnceChild(const char* path) {
  Library lib;
  q::QDX_Shelf* s = nullptr;
  openOnce(path, false, s);
  delete s;
  return 0;
}

bool freshOpenRun(Run& run) { return runProgram({self(), kOpenOnce, catalogPath()}, {}, run); }

const char kOpenRefused[] = "--open-refused";
const char kEngineRefused[] = "--engine-refused";
const char kHeaderAtMost[] = "--header-at-most";

// The child's side of a hostile catalog's run: the open must be refused.
// As the engine reads it: through the C reader, at most 65,535 instances.
// As the library manager reads its header: through the binding, at most
// 65,535 instances, the header kept.
enum class Reader { library, engine, header };
int openRefusedChild(const char* path, Reader as) {
  Library lib;
  if (as == Reader::engine) {
    const QDX_ShelfReaderCalls* calls = QDX_shelfReaderCalls();
    QDX_ShelfReader* reader = nullptr;
    if (calls->create(path, &reader) != 0) return 1;
    const int r = calls->openReadAtMost(reader, 0xFFFF);
    calls->destroy(reader);
    return r == QDX_READER_TOO_MANY ? 0 : 1;
  }
  if (as == Reader::header) {
    const qdx_binding::ShelfHandle shelf = qdx_binding::NBI_QDX_Shelf_Constructor(path);
    bool whole = true;
    try {
      whole = qdx_binding::NBI_QDX_Shelf_openReadAtMost(shelf, 0xFFFF);
    } catch (const qdx_binding::QDOopsException&) {
    }
    const bool named = !qdx_binding::NBI_QDX_Shelf_getName(shelf).empty();
    qdx_binding::NBI_QDX_Shelf_Destructor(shelf);
    return !whole && named ? 0 : 1;
  }
  q::QDX_Shelf shelf(path, nullptr);
  try {
    shelf.openRead();
  } catch (q::QDX_Oops* o) {
    const bool serious = o->severity >= q::QDX_SEV_WARNING;
    q::QDX_deleteOopsChain(o);
    return serious ? 0 : 1;
  }
  return 1;
}

// The rounds of both benchmarks, kept for the ratio lines.
struct Rounds {
  std::vector<double> oursWall, oursCpu, peerWall, peerCpu;
  void add(benchmark::State& state, const Run& ours, const Run& peer) {
    state.SetIterationTime(ours.wall);
    oursWall.push_back(ours.wall);
    oursCpu.push_back(ours.cpu);
    peerWall.push_back(peer.wall);
    peerCpu.push_back(peer.cpu);
  }
  void count(benchmark::State& state, const char* ours) const {
    state.counters[ours] = median(oursWall) * 1e3;
    state.counters["xmllint_ms"] = median(peerWall) * 1e3;
  }
};
Rounds coldRounds, warmRounds;

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void printRatio(const char* what, const Rounds& r) {
  if (r.oursWall.empty() || r.peerWall.empty()) return;
  const double ow = median(r.oursWall), oc = median(r.oursCpu), pw = median(r.peerWall), pc = median(r.peerCpu);
  std::printf("%s: %.1f ms (processor %.1f ms) against a whole xmllint --valid run's %.1f ms (%.1f ms), medians "
              "of %zu interleaved rounds\n",
              what, ow * 1e3, oc * 1e3, pw * 1e3, pc * 1e3, r.oursWall.size());
  std::printf("Ratio %s / xmllint: %.2f wall, %.2f processor (goal: at most 1.5)\n", what, ow / pw, oc / pc);
}

// A fresh process's open (the whole process: start, library start, open,
// validation, close) beside a whole xmllint run, in turns; which of the two
// runs first alternates from round to round.
void BM_ColdOpenVsXmllint(benchmark::State& state) {
  catalogPath();
  Rounds& r = coldRounds;
  bool oursFirst = true;
  for (auto _ : state) {
    Run ours, peer;
    const bool ok = oursFirst ? freshOpenRun(ours) && xmllintRun(peer) : xmllintRun(peer) && freshOpenRun(ours);
    if (!ok) {
      state.SkipWithError("a fresh open or xmllint failed");
      break;
    }
    oursFirst = !oursFirst;
    r.add(state, ours, peer);
  }
  r.count(state, "cold_ms");
}
BENCHMARK(BM_ColdOpenVsXmllint)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

// A later open of the catalog in a process that has opened it before (the
// DTD's grammar is cached), each beside a whole xmllint run.
void BM_WarmOpenVsXmllint(benchmark::State& state) {
  Library lib;
  const std::string& path = catalogPath();
  q::QDX_Shelf* s = nullptr;
  openOnce(path, false, s);
  delete s;
  Rounds& r = warmRounds;
  for (auto _ : state) {
    Run peer;
    if (!xmllintRun(peer)) {
      state.SkipWithError("xmllint refused the catalog");
      break;
    }
    Run ours;
    const double cpu = ownCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    openOnce(path, false, s);
    delete s;
    ours.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours.cpu = ownCpuSeconds() - cpu;
    r.add(state, ours, peer);
  }
  r.count(state, "warm_ms");
}
BENCHMARK(BM_WarmOpenVsXmllint)->Unit(benchmark::kMillisecond)->Iterations(11)->UseManualTime();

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

struct Hostile {
  std::string name;
  std::function<std::string()> make;
  Reader as = Reader::library;  // the engine's and the library manager's stop at the engine's record limit
};

// 100,000 publications of one instance each, valid.
std::string publications(int count) {
  std::string out = std::string(qdxhostile::kHead) + "<QDX><SHELFHEADER NAME=\"PUBS\"><TITLE>Publications</TITLE>" +
                    qdxhostile::kUpdate + "</SHELFHEADER>";
  for (int i = 0; i < count; ++i)
    out += "<DOCUMENT DOCID=\"D" + std::to_string(i) +
           "\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>Publication " + std::to_string(i) +
           "</TITLE>" + qdxhostile::kUpdate + "</INSTANCE></DOCUMENT>";
  return out + "</QDX>\n";
}
const Hostile kFixedShapes[] = {
    {"1,000,000 findings", [] { return qdxhostile::undeclaredElements(1000000); }},
    {"1,000,000 levels", [] { return qdxhostile::nested(1000000); }},
    {"4,000,000 levels", [] { return qdxhostile::nested(4000000); }},
    {"attribute of 30 MB", [] { return qdxhostile::shelfNamed(std::string(30u << 20, 'A')); }},
    {"attribute of 200 MB", [] { return qdxhostile::shelfNamed(std::string(200u << 20, 'A')); }},
    {"text of 40 MB", [] { return qdxhostile::shelfTitled(std::string(40u << 20, 'A')); }},
    {"title of 1,000,000 line breaks", [] { return qdxhostile::lineBreaksInTitle(1000000); }},
    {"title of 4,000,000 line breaks", [] { return qdxhostile::lineBreaksInTitle(4000000); }},
    {"title of 1,000,000 undeclared elements", [] { return qdxhostile::undeclaredInTitle(1000000); }},
    {"DOCUMENT of 600,000 undeclared attributes",
     [] { return qdxhostile::oneDocument(qdxhostile::undeclaredAttributes(600000), ""); }},
    {"INSTANCE of 600,000 undeclared attributes",
     [] { return qdxhostile::oneDocument("", qdxhostile::undeclaredAttributes(600000)); }},
    {"DOCUMENT of 200,000 xmlns attributes",
     [] { return qdxhostile::oneDocument(qdxhostile::undeclaredAttributes(200000, "xmlns:p"), ""); }},
    {"100,000 documents of 5 undeclared attributes", [] { return qdxhostile::documentsWithAttributes(100000, 5); }},
    {"100,000 documents with findings and duplicate DOCIDs", [] { return qdxhostile::documentsWithFindings(100000); }},
    {"AUTHOR of 4,000,000 line breaks", [] { return qdxhostile::lineBreaksInAuthor(4000000); }},
    {"SUBJECT of 4,000,000 line breaks",
     [] { return qdxhostile::oneDocument("", " X=\"\"", qdxhostile::repeated("<BR/>", 4000000)); }},
    {"100,000 publications past the engine's record limit", [] { return publications(100000); }, Reader::engine},
    {"100,000 publications past the engine's record limit, their header as the library manager reads it",
     [] { return publications(100000); }, Reader::header},
};

// Every flood of qdxhostile::kFloods a million pieces long, its finding
// before it and after it, and the largest after it.
const std::vector<Hostile>& hostileShapes() {
  static const std::vector<Hostile> shapes = [] {
    std::vector<Hostile> out(std::begin(kFixedShapes), std::end(kFixedShapes));
    for (const qdxhostile::Flood& f : qdxhostile::kFloods)
      for (auto at : {qdxhostile::FindingAt::before, qdxhostile::FindingAt::after})
        out.push_back({std::string("1,000,000 ") + f.what +
                           (at == qdxhostile::FindingAt::before ? ", finding before" : ", finding after"),
                       [&f, at] { return qdxhostile::floodIn(f.where, qdxhostile::repeated(f.piece, 1000000), at); }});
    out.push_back({"4,000,000 line breaks in an author, finding after", [] {
                     return qdxhostile::floodIn("INSTANCE AUTHOR", qdxhostile::repeated("<BR/>", 4000000),
                                                qdxhostile::FindingAt::after);
                   }});
    for (const qdxhostile::PastModelFlood& f : qdxhostile::kPastModelFloods)
      out.push_back({std::string("1,000,000 ") + f.what + " past the content model",
                     [&f] { return qdxhostile::pastModel(f, 1000000); }});
    return out;
  }();
  return shapes;
}

constexpr int kPeerSeconds = 20;

llbench::Refusals refusals;

// One hostile catalog refused by fresh processes, in turns with xmllint
// runs on the same file (which fail too: its status is not looked at).
void BM_HostileCatalog(benchmark::State& state) {
  catalogPath();  // the XML catalog that points xmllint at the DTD
  const Hostile& h = hostileShapes()[state.range(0)];
  state.SetLabel(h.name);
  const std::string path = workDir() + "hostile.qdx";
  {
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << h.make();
  }
  std::vector<double> wall, peerWall;
  long peak = 0, peerPeak = 0;
  for (auto _ : state) {
    Run ours, peer;
    const char* mode = h.as == Reader::engine ? kEngineRefused : h.as == Reader::header ? kHeaderAtMost : kOpenRefused;
    if (!runMeasured({self(), mode, path}, {}, ours)) {
      state.SkipWithError("the catalog was not refused");
      break;
    }
    // xmllint takes minutes over some shapes (a start tag of many
    // attributes): it is stopped after kPeerSeconds, which its time then
    // reads as.
    runMeasured({"timeout", std::to_string(kPeerSeconds), "xmllint", "--valid", "--noout", "--nonet", path},
                {"XML_CATALOG_FILES=" + workDir() + "catalog.xml"}, peer);
    state.SetIterationTime(ours.wall);
    wall.push_back(ours.wall);
    peerWall.push_back(peer.wall);
    peak = std::max(peak, ours.peakKB);
    peerPeak = std::max(peerPeak, peer.peakKB);
  }
  // The catalog read up to the engine's limit is valid: no refusal.
  if (!wall.empty() && h.as == Reader::library) refusals.add(h.name, median(wall), peak);
  state.counters["ms"] = median(wall) * 1e3;
  state.counters["peak_MB"] = double(peak) / 1024;
  state.counters["xmllint_ms"] = median(peerWall) * 1e3;
  state.counters["xmllint_peak_MB"] = double(peerPeak) / 1024;
  std::filesystem::remove(path);
}
BENCHMARK(BM_HostileCatalog)->DenseRange(0, int(hostileShapes().size()) - 1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kOpenOnce) == 0) return openOnceChild(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], kOpenRefused) == 0) return openRefusedChild(argv[2], Reader::library);
  if (argc == 3 && std::strcmp(argv[1], kEngineRefused) == 0) return openRefusedChild(argv[2], Reader::engine);
  if (argc == 3 && std::strcmp(argv[1], kHeaderAtMost) == 0) return openRefusedChild(argv[2], Reader::header);
  if (argc >= 4 && std::strcmp(argv[1], llbench::kPeakOf) == 0) return llbench::peakOfChild(argv[2], argv + 3);
  std::printf("load average at the start: %s\n", loadAverage().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printRatio("catalog open and validate, fresh process", coldRounds);
  printRatio("catalog open and validate, warm", warmRounds);
  refusals.print();
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  benchmark::Shutdown();
  std::filesystem::remove_all(workDir());
  return 0;
}
