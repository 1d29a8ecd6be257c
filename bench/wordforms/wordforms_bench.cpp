// Expands the 5,000 most frequent words of Debian's licence and copyright
// texts into their forms (code 17, zuvengl.dic) and, in the same run, stems
// them with Snowball's English stemmer. Goal: expansion at most 20 times the
// stemmer's time. Quality on the same words, judged by Snowball and WordNet
// (wordforms_judge.h): precision at least 99 %, recall at least 98 %. On a
// generated book of 5,000 topics, a fuzzy search for "printed", which the
// book lacks, against an exact search for its forms joined by OR; goal: at
// most twice its time, and both find the same topics. Also reports the time
// to open zuvengl.dic, a process's first expansion (three words, in a child
// forked for it), and the wrong links among the forms of the 1,000 most
// frequent words of the English manual pages, with the ten words that have
// the most.
#include <benchmark/benchmark.h>
#include <libstemmer.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench_book.h"
#include "nlp.h"
#include "ratio_reporter.h"
#include "wordforms_judge.h"
#include "vmkwam/vmkwam.h"

namespace {

constexpr int kTopics = 5000;
constexpr int kLinesPerTopic = 40;

const std::vector<std::string>& words() {
  static const std::vector<std::string> list = wordforms::frequentWords(5000);
  return list;
}

struct Expander {
  NlpRequest rq{};
  uint8_t buffer[4096];
  uint8_t slot = 0;
  Expander() {
    rq.functionCode = NLP_OPEN_SESSION;
    rq.ccsid = 850;
    NlpEntry(&rq);
    const std::string path = std::string(LL_SYS_DIR) + "/zuvengl.dic";
    rq.functionCode = NLP_OPEN_DICT;
    rq.dictName = path.c_str();
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    NlpEntry(&rq);
    rq.dictName = nullptr;
    slot = buffer[0];
  }
  ~Expander() {
    rq.functionCode = NLP_CLOSE_SESSION;
    NlpEntry(&rq);
  }
  // The forms of a word (every entry's), empty when none.
  std::vector<std::string> expand(const std::string& w) {
    NlpWordEntry e{};
    e.word = w.data();
    e.length = uint16_t(w.size());
    rq.functionCode = 17;
    rq.wordList = &e;
    rq.wordCount = 1;
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    NlpEntry(&rq);
    std::vector<std::string> forms;
    if (rq.returnCode != 73) return forms;
    size_t at = 1 + buffer[0];
    const int n = buffer[at++];
    for (int k = 0; k < n; ++k) {
      const int f = buffer[at + 12];
      at += 13;
      for (int i = 0; i < f; ++i) {
        forms.emplace_back(reinterpret_cast<char*>(buffer + at + 1), buffer[at]);
        at += 1 + buffer[at];
      }
      at += 1 + 4 * size_t(buffer[at]);
    }
    return forms;
  }
};

void BM_ExpandForms(benchmark::State& state) {
  Expander x;
  if (x.rq.returnCode != 73) state.SkipWithError("cannot open zuvengl.dic");
  size_t forms = 0, known = 0;
  for (auto _ : state) {
    forms = known = 0;
    for (const auto& w : words()) {
      auto f = x.expand(w);
      forms += f.size();
      known += !f.empty();
    }
  }
  state.counters["forms"] = double(forms);
  state.counters["known"] = double(known);
}

void BM_SnowballStem(benchmark::State& state) {
  sb_stemmer* st = sb_stemmer_new("english", nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& w : words())
      bytes += size_t(sb_stemmer_stem(st, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size())) != nullptr);
  }
  sb_stemmer_delete(st);
  state.counters["stemmed"] = double(bytes);
}

// Wrong links among the forms of the 1,000 most frequent words of the
// manual pages: wrong by the judge, or by the rule for different words that
// share a spelling; and the ten words with the most.
void reportSharedSpellings(Expander& x, const wordforms::Judge& judge) {
  const std::vector<std::string> top = wordforms::frequentManWords(1000);
  if (!judge.ruleReady() || top.empty()) {
    std::printf("Shared spellings: not judged (no closed-class list, sense counts or manual pages)\n");
    return;
  }
  struct Word {
    size_t rank;
    std::string word;
    std::vector<std::string> wrong;
  };
  std::vector<Word> bad;
  size_t forms = 0, wrong = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    std::set<std::string> given;
    for (std::string f : x.expand(top[i])) {
      for (char& ch : f) ch = char(std::tolower(uint8_t(ch)));
      if (f != top[i]) given.insert(f);
    }
    Word w{i + 1, top[i], {}};
    for (const auto& f : given)
      if (!judge.linked(top[i], f) || judge.ruleWrong(top[i], f)) w.wrong.push_back(f);
    forms += given.size();
    wrong += w.wrong.size();
    if (!w.wrong.empty()) bad.push_back(std::move(w));
  }
  std::stable_sort(bad.begin(), bad.end(), [](const Word& a, const Word& b) { return a.wrong.size() > b.wrong.size(); });
  std::printf("Wrong links among the forms of the %zu most frequent words of the manual pages: %zu of %zu (%.2f %%, "
              "in %zu words; goal: none)\n",
              top.size(), wrong, forms, forms ? 100.0 * double(wrong) / double(forms) : 0.0, bad.size());
  for (size_t i = 0; i < bad.size() && i < 10; ++i) {
    std::printf("  %zu. %s (rank %zu):", i + 1, bad[i].word.c_str(), bad[i].rank);
    for (const auto& f : bad[i].wrong) std::printf(" %s", f.c_str());
    std::printf("\n");
  }
}

// Precision and recall of code 17 on the same words, against the judge.
void reportQuality() {
  Expander x;
  wordforms::Judge judge(US_WORDS);
  if (!judge.ready()) {
    std::printf("Quality: not judged (no WordNet lists in %s)\n", wordforms::kWordNet);
    return;
  }
  judge.readRule(CLOSED_WORDS);
  judge.readHunspell("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  wordforms::Tally t;
  for (const auto& w : words()) judge.count(w, x.expand(w), t);
  t.print(words().size());
  reportSharedSpellings(x, judge);
}

std::string tableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

const std::string& bookPath() {
  static const std::string path = [] {
    llbench::SyllableBook book("wordforms_bench.boo", 17, kTopics, kLinesPerTopic, "Word forms benchmark");
    // print, prints, printing: 0.002 % of the words each; never printed.
    book.word = [](llbench::Words& w, int, int, int) {
      const uint32_t r = w.rng()() % 100000;
      return r < 2 ? std::string("print") : r < 4 ? "prints" : r < 6 ? "printing" : w.pick();
    };
    return llbench::writeSyllableBook(book);
  }();
  return path;
}

struct Opened {
  int s = 0, b = 0;
  Opened() {
    Vrk_Sopen(2048, 850, tableSpec().c_str(), 0, &s);
    Vrk_Bopen(s, bookPath().c_str(), &b, nullptr);
    Vrk_LoadWorkDir(b, LL_SYS_DIR);
    Vrk_BooleanSym(s, "&", "|", "!");
  }
  ~Opened() {
    Vrk_Close(b);
    Vrk_Sclose(s);
  }
  std::vector<int> topics(const char16_t* text, uint8_t option) {
    std::vector<VrkUnit> req(text, text + std::char_traits<char16_t>::length(text));
    req.push_back(0);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = option, q.focus = 0xFF, q.rank = 1, q.setAlgebra = 1;
    int handle = 0;
    int32_t count = 0;
    Vrk_Search(b, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
    std::vector<int> t;
    if (handle)
      for (short first = 1; Vrk_Nxtht(b, handle, first, 0) == 0; first = 0) t.push_back(Vrk_Qrytopic(b));
    Vrk_Srchclose(b, handle);
    std::sort(t.begin(), t.end());
    return t;
  }
};

// One search as the reader makes it (session, book, search, close).
void BM_FuzzyPrinted(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    Opened o;
    n = o.topics(u"printed", 3).size();
  }
  state.counters["topics"] = double(n);
}

void BM_ExactForms(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    Opened o;
    n = o.topics(u"print | prints | printing", 1).size();
  }
  state.counters["topics"] = double(n);
}

// A process's first expansion: the median over children forked before
// this process opened zuvengl.dic (a dictionary it keeps open would be
// theirs too), each of which opens it and expands three words; -1 when a
// child expanded nothing.
double firstExpansionMs() {
  std::vector<double> ms;
  for (int round = 0; round < 21; ++round) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      Expander x;
      const auto start = std::chrono::steady_clock::now();
      size_t forms = 0;
      for (const char* w : {"printed", "books", "searching"}) forms += x.expand(w).size();
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const double result = forms ? took : -1;
      const ssize_t n = write(pipeFds[1], &result, sizeof result);
      _exit(n == ssize_t(sizeof result) ? 0 : 1);
    }
    close(pipeFds[1]);
    double took = -1;
    if (child < 0 || read(pipeFds[0], &took, sizeof took) != ssize_t(sizeof took)) took = -1;
    close(pipeFds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (took < 0) return -1;
    ms.push_back(took);
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

void BM_OpenZuvengl(benchmark::State& state) {
  for (auto _ : state) {
    Expander x;
    if (x.rq.returnCode != 73) state.SkipWithError("cannot open zuvengl.dic");
  }
}

BENCHMARK(BM_ExpandForms)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_SnowballStem)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_FuzzyPrinted)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ExactForms)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_OpenZuvengl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Five runs of each, interleaved, so that a loaded machine's noise falls
  // on both sides of a ratio; flags given on the command line win.
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {repetitions, interleave});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  const double first = firstExpansionMs();
  reportQuality();
  {
    Opened o;
    const auto fuzzy = o.topics(u"printed", 3), exact = o.topics(u"print | prints | printing", 1);
    std::printf("Topics: fuzzy \"printed\" %zu, exact forms %zu: %s\n", fuzzy.size(), exact.size(),
                fuzzy == exact ? "the same" : "DIFFERENT");
    if (fuzzy != exact || fuzzy.empty()) return 1;
  }
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The median of repeated runs (--benchmark_repetitions), else the one run.
  auto time = [&](const std::string& name) {
    const double median = reporter.time(name + "_median");
    return median > 0 ? median : reporter.time(name);
  };
  const double e = time("BM_ExpandForms"), s = time("BM_SnowballStem");
  const double f = time("BM_FuzzyPrinted"), x = time("BM_ExactForms");
  if (e > 0 && s > 0) std::printf("Ratio code 17 / Snowball stemmer: %.2f (goal: at most 20)\n", e / s);
  if (f > 0 && x > 0) std::printf("Ratio fuzzy search / exact search of the forms: %.2f (goal: at most 2)\n", f / x);
  if (const double open = time("BM_OpenZuvengl"); open > 0)
    std::printf("Open a session and zuvengl.dic: %.2f ms\n", open);
  if (first > 0) std::printf("A process's first expansion of three words: %.2f ms\n", first);
  benchmark::Shutdown();
  return 0;
}
