// Inserts 20,000 English words into a compact user-dictionary store, looks
// each up and deletes half; SQLite does the same in the same run (1024-byte
// pages, one table keyed by the word, one transaction, prepared statements,
// synchronous=OFF). Goals: lookups at most 2x SQLite, inserts and deletes
// at most 3x.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "collation_tables.h"
#include "compact_store.h"
#include "nlp.h"
#include "ratio_reporter.h"

namespace {

using namespace yvd;

// The limit words() cuts to and the least main accepts, so a run that starts has exactly this many
// words. The result labels in main spell out 20,000 and 10,000 and must change along with it.
constexpr size_t kWords = 20000;
const char* kWordList = "/usr/share/hunspell/en_US.dic";

// The two lists run in parallel: internal[i] is the key of text[i]. The store works on internal
// and SQLite on text, so both get the same words in the same order.
struct Words {
  std::vector<std::string> text;      // as typed
  std::vector<std::string> internal;  // keys in the internal alphabet
};

// Lower case maps to 1..26 and capitals to 0x81..0x9A, so a capital is its small letter plus 0x80:
// "aB" becomes 01 82. Any other character would fall into the capitals' branch, so callers must
// pass plain ASCII letters, as words() makes sure.
std::string toInternal(const std::string& w) {
  std::string k;
  for (char c : w) k += (c >= 'a' && c <= 'z') ? char(c - 'a' + 1) : char(0x81 + (c - 'A'));
  return k;
}

const Words& words() {
  // Built once, on the first call. main makes that call before any benchmark starts, which keeps
  // reading the list out of the timings.
  static const Words w = [] {
    Words out;
    std::ifstream in(kWordList);
    std::string line;
    std::set<std::string> seen;
    std::getline(in, line);  // the count
    while (std::getline(in, line)) {
      // Drops the affix flags after the slash. Without a slash find gives npos and substr keeps
      // the whole line.
      const std::string word = line.substr(0, line.find('/'));
      if (word.empty() || word.size() > 64) continue;
      if (!std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
        continue;
      // A word listed twice with different flags must go in once: a repeated key would break the
      // table's primary key and make the insert fail.
      if (seen.insert(word).second) out.text.push_back(word);
    }
    // Shuffled before the cut, so the sample comes from the whole list and not just its beginning.
    // The fixed seed repeats the same choice and order on the next run.
    std::shuffle(out.text.begin(), out.text.end(), std::mt19937(22));
    if (out.text.size() > kWords) out.text.resize(kWords);
    for (const auto& t : out.text) out.internal.push_back(toInternal(t));
    return out;
  }();
  return w;
}

// The directory is made on the first call and shared by the whole process. mkdtemp writes the
// final name over the X's, so the template has to be a writable array. An empty name gives the
// directory itself with a trailing slash.
std::string tempPath(const char* name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/userdict-bench-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return dir + "/" + name;
}

// ---- compact store ------------------------------------------------------

struct Store {
  YvdAddRegistry* reg = nullptr;
  YvdAddHandle h = 0;
  std::string path;
  explicit Store(const char* name) : path(tempPath(name)) {
    ::unlink(path.c_str());
    YvdAddInitSession(&reg);
    YvdAddStoreDesc d;
    d.kind = 8;
    d.ccsid = 999;
    d.languageId = 2168;
    d.weights = defaultWeights();
    d.alphabet = defaultAlphabet();
    YvdAddCreateStore(reg, path, 0, false, d, &h);
  }
  ~Store() {
    YvdAddClose(reg, h);
    YvdAddFreeSession(reg);
    ::unlink(path.c_str());
  }
  // Stops at the first word that fails. The words carry empty data, matched on the SQLite side by
  // a blob of length zero.
  bool insertAll() {
    for (const auto& k : words().internal)
      if (YvdAddInsert(reg, h, k, "") != kAddOk) return false;
    return true;
  }
};

// Times the inserts and the close on a new store in each pass; creating and removing the file stay
// outside.
void BM_StoreInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Store s("insert.adb");
      state.ResumeTiming();
      if (!s.insertAll()) state.SkipWithError("insert failed");
      YvdAddClose(s.reg, s.h);
      // The destructor closes h again, so it must not still hold the handle closed above.
      s.h = 0;
      // Paused before the brace, because the destructor runs there and its clean-up should not
      // count.
      state.PauseTiming();
    }
    // The next pass begins with a pause, which needs a running timer.
    state.ResumeTiming();
  }
}

void BM_StoreLookup(benchmark::State& state) {
  Store s("lookup.adb");
  s.insertAll();
  std::vector<std::string> order = words().internal;
  // The same seed and list length as in BM_SqliteLookup give the same permutation, so both sides
  // look up the same words in the same order.
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  std::string found, data;
  uint32_t ord, len;
  for (auto _ : state) {
    for (const auto& k : order) {
      // A failed find skips the read. Each word costs a search and a fetch of its data, as
      // SQLite's SELECT returns both columns.
      if (YvdAddFind(s.reg, s.h, AddMode::Exact, k, &found, &ord, &len) != kAddOk ||
          YvdAddReadData(s.reg, s.h, nullptr, nullptr, &data, &len) != kAddOk)
        state.SkipWithError("word not found");
    }
  }
}

void BM_StoreDeleteHalf(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Store s("delete.adb");
      s.insertAll();
      state.ResumeTiming();
      const auto& w = words().internal;
      // Every second word, indices 0, 2, ... 19998, makes 10,000 deletes. As the list is shuffled,
      // they are scattered over the key order.
      for (size_t i = 0; i < w.size(); i += 2)
        if (YvdAddDelete(s.reg, s.h, w[i]) != kAddOk) state.SkipWithError("delete failed");
      YvdAddClose(s.reg, s.h);
      s.h = 0;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

// ---- SQLite -----------------------------------------------------------------

struct Sql {
  sqlite3* db = nullptr;
  std::string path;
  explicit Sql(const char* name) : path(tempPath(name)) {
    ::unlink(path.c_str());
    sqlite3_open(path.c_str(), &db);
    // The page size only takes effect while the database is still empty, so the old file is
    // removed first and this comes before CREATE TABLE.
    exec("PRAGMA page_size=1024");
    exec("PRAGMA synchronous=OFF");
    // WITHOUT ROWID keeps the rows in the primary key's own tree, so a lookup is one search
    // instead of an index search followed by a table search.
    exec("CREATE TABLE words(word TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID");
  }
  ~Sql() {
    sqlite3_close(db);
    ::unlink(path.c_str());
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  bool insertAll() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO words(word, data) VALUES(?, ?)", -1, &st, nullptr);
    exec("BEGIN");
    // Failures are collected instead of returned at once, so that COMMIT and finalize still run.
    bool ok = true;
    for (const auto& w : words().text) {
      // SQLITE_STATIC makes SQLite use the bytes without copying them. They must outlive the step,
      // which holds because words() is never destroyed before exit.
      sqlite3_bind_text(st, 1, w.data(), int(w.size()), SQLITE_STATIC);
      sqlite3_bind_zeroblob(st, 2, 0);
      ok &= sqlite3_step(st) == SQLITE_DONE;
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(st);
    }
    exec("COMMIT");
    sqlite3_finalize(st);
    return ok;
  }
};

void BM_SqliteInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Sql s("insert.db");
      state.ResumeTiming();
      if (!s.insertAll()) state.SkipWithError("insert failed");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_SqliteLookup(benchmark::State& state) {
  Sql s("lookup.db");
  s.insertAll();
  std::vector<std::string> order = words().text;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT word, data FROM words WHERE word = ?", -1, &st, nullptr);
  for (auto _ : state) {
    // One transaction around the pass; otherwise each SELECT would take and release the file lock
    // by itself.
    s.exec("BEGIN");
    for (const auto& w : order) {
      sqlite3_bind_text(st, 1, w.data(), int(w.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("word not found");
      benchmark::DoNotOptimize(sqlite3_column_blob(st, 1));
      sqlite3_reset(st);
    }
    s.exec("COMMIT");
  }
  // Must come before the destructor's sqlite3_close, which refuses to close a connection that
  // still has a prepared statement.
  sqlite3_finalize(st);
}

void BM_SqliteDeleteHalf(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Sql s("delete.db");
      s.insertAll();
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(s.db, "DELETE FROM words WHERE word = ?", -1, &st, nullptr);
      state.ResumeTiming();
      s.exec("BEGIN");
      const auto& w = words().text;
      for (size_t i = 0; i < w.size(); i += 2) {
        sqlite3_bind_text(st, 1, w[i].data(), int(w[i].size()), SQLITE_STATIC);
        // A DELETE that matches no row also ends with SQLITE_DONE, so only the change count shows
        // that the word was there.
        if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(s.db) != 1) state.SkipWithError("delete failed");
        sqlite3_reset(st);
      }
      s.exec("COMMIT");
      sqlite3_finalize(st);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

// ---- the 20,000-word dictionary through the request entry -----------------

// A session with the words in a compact dictionary (slot 1), saved as
// words.adb and words.add.
struct Entry {
  // One request block serves all calls, and a field keeps its value until something sets it again.
  NlpRequest rq{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  // The open reads a copy: the dictionary itself is open in slot 1.
  std::string compact = tempPath("words.adb"), copy = tempPath("copy.adb"), text = tempPath("words.add");
  Entry() {
    // Set before the session opens, so that whatever consults TMPDIR from then on gets the
    // benchmark's own directory.
    setenv("TMPDIR", tempPath("").c_str(), 1);
    ::unlink(compact.c_str());
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
    rq.dataBuffer = buffer.data();
    rq.dataLength = uint32_t(buffer.size());
    rq.dictName = compact.c_str();
    rq.languageId = 6011;
    call(NLP_CREATE_USER_DICT);
    std::vector<NlpWordEntry> list(words().text.size());
    for (size_t i = 0; i < list.size(); ++i) {
      // The entries point into the strings of words() and own nothing.
      list[i].word = words().text[i].data();
      list[i].length = uint16_t(words().text[i].size());
    }
    rq.wordList = list.data();
    // The count field has 16 bits: 20,000 fits, but more than 65,535 words would wrap.
    rq.wordCount = uint16_t(list.size());
    rq.listMode = 1;
    slot(1);
    call(NLP_ADD_WORDS);
    // list ends with this constructor while rq lives on, so the pointer must not stay behind for
    // later calls.
    rq.wordList = nullptr;
    rq.wordCount = 0;
    save(1, nullptr, 0);
    // This file and the next are what BM_OpenCompact and BM_OpenText read. They have to be written
    // after the words are added.
    save(1, copy.c_str(), 1);
    save(1, text.c_str(), 2);
  }
  ~Entry() {
    rq.functionCode = NLP_CLOSE_SESSION;
    NlpEntry(&rq);
    for (const std::string* p : {&compact, &copy, &text}) ::unlink(p->c_str());
  }
  uint16_t call(uint16_t code) {
    rq.functionCode = code;
    rq.ccsid = 850;
    NlpEntry(&rq);
    return rq.returnCode;
  }
  void slot(uint8_t n) {
    rq.slotCount = 1;
    rq.slotList[0] = n;
  }
  uint16_t save(uint8_t n, const char* name, int16_t format) {
    slot(n);
    rq.dictName = name;
    rq.saveOption1 = format;
    rq.saveOption2 = 0;
    rq.saveLanguage = -1;
    return call(NLP_SAVE_DICT);
  }
  // Opens and closes a dictionary: the open's code.
  uint16_t openClose(const std::string& path) {
    rq.dictName = path.c_str();
    // Kept now, because the close below overwrites rq.returnCode.
    const uint16_t rc = call(NLP_OPEN_DICT);
    // The open leaves the slot number in the first byte of the shared data buffer, and the close
    // needs it.
    const uint8_t n = buffer[0];
    slot(n);
    call(NLP_CLOSE_DICT);
    return rc;
  }
};

// Built on first use, so a run filtered to the store and SQLite benchmarks never creates the
// session. The open and save benchmarks share it.
Entry& entry() {
  static Entry e;
  return e;
}

void BM_OpenCompact(benchmark::State& state) {
  for (auto _ : state)
    if (entry().openClose(entry().copy) != 73) state.SkipWithError("open failed");
}

void BM_OpenText(benchmark::State& state) {
  for (auto _ : state)
    if (entry().openClose(entry().text) != 73) state.SkipWithError("import failed");
}

void BM_SaveCompact(benchmark::State& state) {
  for (auto _ : state)
    if (entry().save(1, nullptr, 0) != 73) state.SkipWithError("save failed");
}

void BM_SaveText(benchmark::State& state) {
  // A file of its own, so that words.add, the input of BM_OpenText, is left alone.
  const std::string out = tempPath("saved.add");
  for (auto _ : state)
    if (entry().save(1, out.c_str(), 2) != 73) state.SkipWithError("save failed");
  ::unlink(out.c_str());
}

// The repetitions and aggregates are what yield the _median results that main asks for.
BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreLookup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreDeleteHalf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteDeleteHalf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenCompact)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveCompact)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // words() never returns more than kWords, so this lets only a full set through, and the labels
  // below stay true.
  if (words().text.size() < kWords) {
    std::fprintf(stderr, "%s has fewer than %zu plain words\n", kWordList, kWords);
    return 1;
  }
  std::printf("Words: %zu from %s\n", words().text.size(), kWordList);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const struct { const char *what, *store, *sql; double goal; } ratios[] = {
      {"insert 20,000 words", "BM_StoreInsert_median", "BM_SqliteInsert_median", 3},
      {"look up 20,000 words", "BM_StoreLookup_median", "BM_SqliteLookup_median", 2},
      {"delete 10,000 words", "BM_StoreDeleteHalf_median", "BM_SqliteDeleteHalf_median", 3},
  };
  // Store time over SQLite time: 30 ms against 15 ms prints 2.00. The goal is only printed;
  // missing it does not change the exit code.
  for (const auto& r : ratios) {
    const double a = reporter.time(r.store), b = reporter.time(r.sql);
    // A benchmark left out by a filter has no time to show; the test also prevents a division by
    // zero.
    if (a > 0 && b > 0)
      std::printf("Ratio compact store / SQLite, %s: %.2f (goal: at most %.0f)\n", r.what, a / b, r.goal);
  }
  // These have no SQLite counterpart, so they are reported as plain times.
  const struct { const char *what, *name; } figures[] = {
      {"open the 20,000-word compact dictionary (code 9)", "BM_OpenCompact_median"},
      {"import the 20,000-word text dictionary (code 9)", "BM_OpenText_median"},
      {"save it compact (code 23)", "BM_SaveCompact_median"},
      {"save it as text (code 23)", "BM_SaveText_median"},
  };
  for (const auto& f : figures)
    if (const double t = reporter.time(f.name); t > 0) std::printf("Time to %s: %.2f ms\n", f.what, t);
  benchmark::Shutdown();
  return 0;
}
