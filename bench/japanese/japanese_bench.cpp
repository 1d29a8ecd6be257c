// The Japanese tokenizer through the request entry (code 259, page 932,
// language 10564) on about 200 KB of Debian's Japanese manual pages, one
// request a line, with a dictionary of the IPA word lists that the
// project's writer makes at run time; beside it ICU's word BreakIterator on
// the same lines. Prints the time ratio (goal: at most 3), the agreement of
// the two sets of word boundaries (F1, goal: at least 0.90) and how a long
// session's requests cost (goal: the last pass within 10% of the first,
// memory flat). What a user waits for first is timed too, each against
// ICU's own first time (goal: at most 3): a fresh process's first request
// and first pass (one process a measurement), a later session's first
// request and first pass in a process that has the dictionary open
// already, and the memory each further session of the file adds (goal: at
// most 2 MB).
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "ipadic_dict.h"
#include "man_text.h"
#include "nlp.h"
#include "nlp_tokenizer.h"
#include "ratio_reporter.h"
#include "session.h"
#include "token_arena.h"

namespace {

constexpr size_t kBytes = 200 * 1024;
constexpr const char* kManRoot = "/usr/share/man/ja";
constexpr const char* kIpadic = "/usr/share/mecab/dic/ipadic";

const std::vector<jpnbench::Line>& lines() {
  static const auto l = jpnbench::manLines(kManRoot, kBytes);
  return l;
}

// A directory with the dictionary, removed at exit.
struct DictionaryDir {
  std::string path;
  size_t words = 0;
  DictionaryDir() {
    char pattern[] = "/tmp/jpnbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path = pattern;
    const auto dic = jpnbench::ipadicDictionary(kIpadic);
    words = dic.words;
    std::ofstream(path + "/ja.dic", std::ios::binary)
        .write(reinterpret_cast<const char*>(dic.bytes.data()), std::streamsize(dic.bytes.size()));
  }
  ~DictionaryDir() { std::filesystem::remove_all(path); }
};
const DictionaryDir& dictionary() {
  static const DictionaryDir d;
  return d;
}

// A session with the dictionary open, tokenizing one line a request.
struct Session : llbench::NlpTokenizer {
  Session() : NlpTokenizer(dictionary().path, "ja.dic", 932, 10564) {}
};

const std::string& cp932(const jpnbench::Line& l) { return l.cp932; }

// Of the tokenizer's last pass.
uint32_t tokenDigest = 0;

void BM_JapaneseNlp(benchmark::State& state) {
  static Session s;
  tokenDigest = llbench::timeTokenizer(state, s, lines(), cp932);
}

void BM_JapaneseIcu(benchmark::State& state) { llbench::timeIcu(state, "ja", lines()); }

// Medians of repeated runs: the machine may be loaded.
BENCHMARK(BM_JapaneseNlp)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JapaneseIcu)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// F1 of the tokenizer's boundaries against ICU's, over every line.
void agreement() {
  Session s;
  const llbench::Agreement a = llbench::agreement(s, "ja", lines(), cp932);
  std::printf("Japanese boundaries: %zu ours, %zu ICU, %zu shared; precision %.3f, recall %.3f\n", a.ours, a.theirs,
              a.both, a.precision(), a.recall());
  std::printf("F1 Japanese tokenizer / ICU BreakIterator: %.3f (goal: at least 0.90)%s\n", a.f1(),
              a.failed ? " (some requests failed)" : "");
}

long residentKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One pass of the text through a session: its processor time (which the
// machine's other load disturbs less than the clock).
double passMs(Session& s) {
  const double start = threadCpuMs();
  for (const auto& l : lines()) s.tokenize(l.cp932);
  return threadCpuMs() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A long session against young ones, pass for pass in turn so that the
// machine's load weighs on both alike: the long session has served tens of
// thousands of requests, each young one a single pass before the one
// timed (a new session's first pass is timed on its own below). The long
// session's address table and the process's memory stay flat.
void longSession() {
  Session old;
  yvd::YvdSession* session = yvd::findSession(old.rq.handle);
  constexpr int kWarm = 4, kRounds = 7;
  for (int i = 0; i < kWarm; ++i) passMs(old);
  const long residentBefore = residentKb();
  const size_t tableBefore = session ? yvd::tokTables(*session).addresses.size() : 0;
  std::vector<double> late, fresh;
  for (int i = 0; i < kRounds; ++i) {
    late.push_back(passMs(old));
    Session young;
    passMs(young);
    fresh.push_back(passMs(young));
  }
  const size_t tableAfter = session ? yvd::tokTables(*session).addresses.size() : 0;
  std::printf("Japanese long session: %zu requests; a pass %.1f ms against %.1f ms in a young session's second "
              "pass; address table %zu then %zu entries; resident %ld then %ld KB\n",
              lines().size() * (kWarm + kRounds), median(late), median(fresh), tableBefore, tableAfter,
              residentBefore, residentKb());
  std::printf("Ratio Japanese long session / young session: %.2f (goal: at most 1.10)\n",
              median(late) / median(fresh));
}

// What a first time costs: the first request (the first line) and the
// whole first pass, each from before the session (ICU: the iterator) is
// made, in processor time.
struct FirstTimes {
  double request = 0, pass = 0;
};

FirstTimes firstOurs(const std::string& dir) {
  FirstTimes t;
  const double start = threadCpuMs();
  llbench::NlpTokenizer s(dir, "ja.dic", 932, 10564);
  s.tokenize(lines()[0].cp932);
  t.request = threadCpuMs() - start;
  for (size_t i = 1; i < lines().size(); ++i) s.tokenize(lines()[i].cp932);
  t.pass = threadCpuMs() - start;
  return t;
}

FirstTimes firstIcu() {
  FirstTimes t;
  const double start = threadCpuMs();
  auto it = llbench::icuWordIterator("ja");
  size_t words = 0;
  for (size_t i = 0; it && i < lines().size(); ++i) {
    const icu::UnicodeString u(lines()[i].utf16.data(), int32_t(lines()[i].utf16.size()));
    it->setText(u);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) ++words;
    if (i == 0) t.request = threadCpuMs() - start;
  }
  t.pass = threadCpuMs() - start;
  if (words == 0) t = {};
  return t;
}

// The child's side of a fresh-process measurement: prints the two times.
int firstTimesChild(const std::string& who, const std::string& dir) {
  lines();  // the text is read before anything is timed
  const FirstTimes t = who == "icu" ? firstIcu() : firstOurs(dir);
  std::printf("%.3f %.3f\n", t.request, t.pass);
  return t.pass > 0 ? 0 : 1;
}

// Runs this program again as one fresh-process measurement.
bool freshProcess(const char* self, const std::string& who, FirstTimes& t) {
  std::string out;
  if (!llbench::runFreshProcess({self, "--first-times", who, dictionary().path}, out)) return false;
  return std::sscanf(out.c_str(), "%lf %lf", &t.request, &t.pass) == 2;
}

void printFirst(const char* what, const std::vector<FirstTimes>& ours, const std::vector<FirstTimes>& icu) {
  std::vector<double> oRequest, oPass, iRequest, iPass;
  for (const FirstTimes& t : ours) oRequest.push_back(t.request), oPass.push_back(t.pass);
  for (const FirstTimes& t : icu) iRequest.push_back(t.request), iPass.push_back(t.pass);
  const double orq = median(oRequest), irq = median(iRequest), op = median(oPass), ip = median(iPass);
  std::printf("Japanese %s: first request %.1f ms against ICU's %.1f ms; first pass %.1f ms against %.1f ms "
              "(processor time, median of %zu)\n",
              what, orq, irq, op, ip, ours.size());
  std::printf("Ratio Japanese %s first request / ICU: %.2f (goal: at most 3)\n", what, orq / irq);
  std::printf("Ratio Japanese %s first pass / ICU: %.2f (goal: at most 3)\n", what, op / ip);
}

// Fresh processes, ours and ICU's in turn so that the machine's load
// weighs on both alike.
void freshProcesses(const char* self) {
  constexpr int kRounds = 7;
  std::vector<FirstTimes> ours, icu;
  for (int i = 0; i < kRounds; ++i) {
    FirstTimes o, c;
    if (!freshProcess(self, "ours", o) || !freshProcess(self, "icu", c)) {
      std::printf("Japanese fresh process: a measurement failed\n");
      return;
    }
    ours.push_back(o), icu.push_back(c);
  }
  printFirst("fresh process", ours, icu);
}

// New sessions of the file in a process that has it open and has used it,
// against new ICU iterators in the same process; then the memory each
// further session that has made a pass adds.
void laterSessions() {
  Session first;
  passMs(first);
  constexpr int kRounds = 7;
  std::vector<FirstTimes> ours, icu;
  for (int i = 0; i < kRounds; ++i) {
    ours.push_back(firstOurs(dictionary().path));
    icu.push_back(firstIcu());
  }
  printFirst("later session", ours, icu);
  constexpr int kExtra = 8;
  std::vector<std::unique_ptr<Session>> extra;
  // One session made and closed first, so that what the process keeps
  // (allocator arenas, caches) is counted once and not per session.
  {
    Session warm;
    passMs(warm);
  }
  const long before = residentKb();
  for (int i = 0; i < kExtra; ++i) {
    extra.push_back(std::make_unique<Session>());
    passMs(*extra.back());
  }
  const double perSession = double(residentKb() - before) / 1024.0 / kExtra;
  std::printf("Japanese memory per further session: %.2f MB (%d sessions, each after a pass; goal: at most 2 MB)\n",
              perSession, kExtra);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--first-times") return firstTimesChild(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (!std::filesystem::is_directory(kManRoot) || !std::filesystem::is_directory(kIpadic)) {
    std::fprintf(stderr, "needs manpages-ja and mecab-ipadic-utf8 (scripts/deps.sh)\n");
    return 1;
  }
  size_t bytes = 0;
  for (const auto& l : lines()) bytes += l.cp932.size();
  const auto start = std::chrono::steady_clock::now();
  const size_t words = dictionary().words;
  std::printf("Japanese: %zu lines, %zu bytes of manual pages; dictionary of %zu words written in %.1f s\n",
              lines().size(), bytes, words,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double n = reporter.time("BM_JapaneseNlp_median"), i = reporter.time("BM_JapaneseIcu_median");
  std::printf("Japanese tokens digest: %08x\n", unsigned(tokenDigest));
  if (n > 0 && i > 0) std::printf("Ratio Japanese tokenizer / ICU BreakIterator: %.2f (goal: at most 3)\n", n / i);
  agreement();
  longSession();
  freshProcesses("/proc/self/exe");
  laterSessions();
  benchmark::Shutdown();
  return 0;
}
