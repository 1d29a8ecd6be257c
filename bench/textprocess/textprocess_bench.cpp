// Runs request code 768 over 100 KB (and 50 KB) of generated English text,
// and over 100 KB of Debian's English manual pages (section 7),
// with zuvengl.dic listed and word forms attached, through a 64 KB data
// buffer continued until the text is done. In the same run ICU's word
// BreakIterator walks the same text and Snowball's English stemmer stems
// every word it finds: the nearest outside equivalent of cutting a text and
// finding each word's forms. The ratio is reported (goal: at most 3); the
// 100/50 ratio shows that a longer text costs proportionally more, not
// quadratically.
#include <benchmark/benchmark.h>
#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "man_pages.h"
#include "nlp.h"
#include "ratio_reporter.h"

namespace {

constexpr uint32_t kBufferBytes = 65536;
constexpr size_t kEntryBytes = 60000;

// Sentences of 5 to 15 words of the English list, commas now and then.
std::string makeText(size_t bytes) {
  std::vector<std::string> list;
  std::ifstream in(US_WORDS);
  for (std::string w; std::getline(in, w);) {
    bool plain = !w.empty();
    for (char c : w) plain = plain && c >= 'a' && c <= 'z';
    if (plain) list.push_back(w);
  }
  if (list.empty()) list = {"alpha", "beta", "gamma"};
  std::mt19937 rng(11);
  std::string out;
  while (out.size() < bytes) {
    const int n = 5 + int(rng() % 11);
    for (int i = 0; i < n; ++i) {
      std::string w = list[rng() % list.size()];
      if (i == 0) w[0] = char(w[0] - 32);
      out += w;
      if (i + 1 < n) out += rng() % 7 == 0 ? ", " : " ";
    }
    out += ". ";
  }
  return out;
}

const std::string& text(size_t kb) {
  static std::string t50 = makeText(50 * 1024), t100 = makeText(100 * 1024);
  return kb == 50 ? t50 : t100;
}

// Text nobody here wrote, with the repeats of real prose.
constexpr const char* kManDir = "/usr/share/man/man7";
const std::string& manText() {
  static std::string t = llbench::asciiManText(kManDir, 100 * 1024);
  return t;
}

struct Session {
  NlpRequest rq{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
  uint8_t slot = 0;
  Session() {
    rq.functionCode = 512;
    NlpEntry(&rq);
    const std::string path = std::string(LL_SYS_DIR) + "/zuvengl.dic";
    rq.dictName = path.c_str();
    rq.dataBuffer = buffer.data();
    rq.dataLength = kBufferBytes;
    rq.functionCode = 9;
    rq.ccsid = 850;
    NlpEntry(&rq);
    rq.dictName = nullptr;
    slot = rq.returnCode == 73 ? buffer[0] : 0;
  }
  ~Session() {
    rq.functionCode = 513;
    rq.continueFlag = 0;
    NlpEntry(&rq);
  }
};

Session& session() {
  static Session s;
  return s;
}

// The text as word entries of at most kEntryBytes, cut at blanks.
std::vector<NlpWordEntry> entries(const std::string& t) {
  std::vector<NlpWordEntry> list;
  size_t at = 0;
  while (at < t.size()) {
    size_t n = std::min(kEntryBytes, t.size() - at);
    if (at + n < t.size())
      while (n > 1 && t[at + n - 1] != ' ') --n;
    NlpWordEntry e{};
    e.word = t.data() + at;
    e.length = uint16_t(n);
    e.processed = 1;
    list.push_back(e);
    at += n;
  }
  return list;
}

// Word results of one whole text; 0 on a failure.
size_t process(const std::string& t) {
  Session& s = session();
  std::vector<NlpWordEntry> list = entries(t);
  NlpRequest& rq = s.rq;
  rq.wordList = list.data();
  rq.wordCount = uint16_t(list.size());
  rq.dataBuffer = s.buffer.data();
  rq.dataLength = kBufferBytes;
  rq.slotCount = 1;
  rq.slotList[0] = s.slot;
  rq.textFlag218 = 1;
  rq.languageId = 6011;
  rq.listMode = 0;
  rq.functionCode = 768;
  rq.continueFlag = 0;
  size_t results = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    NlpEntry(&rq);
    if (rq.returnCode != 73 && rq.returnCode != 76) return 0;
    for (uint16_t tok = uint16_t(rq.tokenHandle), next = 0; tok; tok = next, ++results)
      if (NlpGetNextToken(rq.handle, tok, &next) != 73) next = 0;
    if (rq.returnCode == 73) return results;
    rq.continueFlag = 1;
  }
  return 0;
}

// ICU's words, each stemmed.
size_t peer(const std::string& t) {
  static sb_stemmer* st = sb_stemmer_new("english", nullptr);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getUS(), err));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(t);
  it->setText(u);
  size_t words = 0;
  std::string w;
  for (int32_t a = it->first(), b = it->next(); b != icu::BreakIterator::DONE; a = b, b = it->next()) {
    if (it->getRuleStatus() < UBRK_WORD_LETTER) continue;
    w.clear();
    u.tempSubStringBetween(a, b).toUTF8String(w);
    words += sb_stemmer_stem(st, reinterpret_cast<const sb_symbol*>(w.data()), int(w.size())) != nullptr;
  }
  return words;
}

void runProcess(benchmark::State& state, const std::string& t) {
  size_t n = 0;
  for (auto _ : state) n = process(t);
  if (n == 0) state.SkipWithError("code 768 failed");
  state.counters["results"] = double(n);
}

void runPeer(benchmark::State& state, const std::string& t) {
  size_t n = 0;
  for (auto _ : state) n = peer(t);
  state.counters["words"] = double(n);
}

void BM_TextProcess(benchmark::State& state) { runProcess(state, text(size_t(state.range(0)))); }
void BM_IcuWordsStemmed(benchmark::State& state) { runPeer(state, text(size_t(state.range(0)))); }
void BM_TextProcessManPages(benchmark::State& state) { runProcess(state, manText()); }
void BM_IcuWordsStemmedManPages(benchmark::State& state) { runPeer(state, manText()); }

// Interleaved, so that both see the same load.
BENCHMARK(BM_TextProcess)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IcuWordsStemmed)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TextProcessManPages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IcuWordsStemmedManPages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TextProcess)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IcuWordsStemmed)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (manText().size() < 100 * 1000) {
    std::fprintf(stderr, "needs English manual pages in %s (scripts/deps.sh)\n", kManDir);
    return 1;
  }
  if (session().slot == 0) {
    std::fprintf(stderr, "zuvengl.dic did not open from %s\n", LL_SYS_DIR);
    return 1;
  }
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double t100 = reporter.time("BM_TextProcess/100_median"), p100 = reporter.time("BM_IcuWordsStemmed/100_median");
  const double t50 = reporter.time("BM_TextProcess/50_median");
  if (t100 > 0 && p100 > 0)
    std::printf("code 768 over 100 KB: %.2f x ICU words + Snowball stems (goal: at most 3)\n", t100 / p100);
  const double tMan = reporter.time("BM_TextProcessManPages_median");
  const double pMan = reporter.time("BM_IcuWordsStemmedManPages_median");
  if (tMan > 0 && pMan > 0)
    std::printf("code 768 over 100 KB of English manual pages: %.2f x ICU words + Snowball stems (goal: at most 3)\n",
                tMan / pMan);
  if (t100 > 0 && t50 > 0) std::printf("code 768, 100 KB against 50 KB: %.2f x (2 is linear)\n", t100 / t50);
  return 0;
}
