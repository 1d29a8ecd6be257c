// Cuts 1 MB of generated English text into tokens with request code 257
// (data buffers of 64 KB, continued until the text is done) and, in the same
// run, walks the same text with ICU's word BreakIterator; both count the
// words and punctuation marks they find, and the counts must agree. Goal:
// tokens in at most twice ICU's time. Also groups the text into sentences
// with code 258 against ICU's sentence BreakIterator.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nlp.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;
constexpr size_t kEntryBytes = 60000;
constexpr uint32_t kBufferBytes = 65536;

// Words of the English list without marks both tokenizers read alike, in
// sentences of 5 to 15 words with commas and numbers, each sentence ended by
// a full stop and starting with a capital.
const std::string& text() {
  static const std::string t = [] {
    std::vector<std::string> list;
    std::ifstream in(US_WORDS);
    for (std::string w; std::getline(in, w);) {
      bool plain = !w.empty();
      for (char c : w) plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      if (plain) list.push_back(w);
    }
    if (list.empty()) list = {"alpha", "beta", "gamma"};
    std::mt19937 rng(7);
    std::string out;
    while (out.size() < kTextBytes) {
      const int n = 5 + static_cast<int>(rng() % 11);
      for (int i = 0; i < n; ++i) {
        // Sentences begin with a word: after a full stop, a number would not end the sentence for ICU.
        std::string w = i > 0 && rng() % 9 == 0 ? std::to_string(rng() % 100000) + (rng() % 2 ? "" : ".5")
                                                : list[rng() % list.size()];
        // A single letter before the full stop would be an initial, which does not end a sentence here.
        while (i + 1 == n && w.size() < 2) w = list[rng() % list.size()];
        if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
        out += w;
        if (i + 1 < n) out += rng() % 7 == 0 ? ", " : " ";
      }
      out += ". ";
    }
    return out;
  }();
  return t;
}

// The text as word entries, each cut after a blank.
std::vector<NlpWordEntry> entries() {
  const std::string& t = text();
  std::vector<NlpWordEntry> list;
  for (size_t at = 0; at < t.size();) {
    size_t end = std::min(t.size(), at + kEntryBytes);
    if (end < t.size()) end = t.rfind(' ', end - 1) + 1;
    NlpWordEntry e{};
    e.word = t.data() + at;
    e.length = static_cast<uint16_t>(end - at);
    e.processed = 1;
    list.push_back(e);
    at = end;
  }
  return list;
}

struct Session {
  NlpRequest rq{};
  std::vector<NlpWordEntry> list = entries();
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
  Session() {
    rq.functionCode = NLP_OPEN_SESSION;
    rq.ccsid = 850;
    NlpEntry(&rq);
  }
  ~Session() {
    rq.functionCode = NLP_CLOSE_SESSION;
    rq.continueFlag = 0;
    NlpEntry(&rq);
  }
  // All of the text with one code; the number of tokens or sentences, or -1.
  long run(uint16_t code) {
    rq.wordList = list.data();
    rq.wordCount = static_cast<uint16_t>(list.size());
    rq.dataBuffer = buffer.data();
    rq.dataLength = kBufferBytes;
    rq.languageId = 6011;
    rq.ccsid = 850;
    rq.functionCode = code;
    rq.continueFlag = 0;
    long count = 0;
    for (;;) {
      NlpEntry(&rq);
      count += rq.itemCount;
      if (rq.returnCode == 45) return count;
      if (rq.returnCode != 76 || rq.moreData != 1) return -1;
      rq.continueFlag = 1;
    }
  }
};

const icu::UnicodeString& utext() {
  static const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text());
  return u;
}

long icuCount(icu::BreakIterator* it, bool words) {
  it->setText(utext());
  long count = 0;
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (!words) {
      ++count;
      continue;
    }
    // Blank runs are not words.
    if (utext().charAt(start) != u' ') ++count;
  }
  return count;
}

long expected(bool words) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(words ? icu::BreakIterator::createWordInstance(icu::Locale::getUS(), err)
                                               : icu::BreakIterator::createSentenceInstance(icu::Locale::getUS(), err));
  return U_SUCCESS(err) ? icuCount(it.get(), words) : -1;
}

void BM_Tokens(benchmark::State& state) {
  Session s;
  const long want = expected(true);
  for (auto _ : state) {
    long n = s.run(257);
    if (n != want) state.SkipWithError(("tokens " + std::to_string(n) + ", ICU " + std::to_string(want)).c_str());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_IcuWords(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getUS(), err));
  for (auto _ : state) benchmark::DoNotOptimize(icuCount(it.get(), true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_Sentences(benchmark::State& state) {
  Session s;
  const long want = expected(false);
  for (auto _ : state) {
    long n = s.run(258);
    if (n != want) state.SkipWithError(("sentences " + std::to_string(n) + ", ICU " + std::to_string(want)).c_str());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_IcuSentences(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getUS(), err));
  for (auto _ : state) benchmark::DoNotOptimize(icuCount(it.get(), false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sentences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuSentences)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  text();
  utext();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    double x = reporter.time(a), y = reporter.time(b);
    return y > 0 ? x / y : 0.0;
  };
  const double tokens = ratio("BM_Tokens", "BM_IcuWords");
  std::printf("tokens (code 257) / ICU word iterator: %.2f (goal: at most 2.00)%s\n", tokens,
              tokens > 0 && tokens <= 2.0 ? "" : "  MISSED");
  std::printf("sentences (code 258) / ICU sentence iterator: %.2f\n", ratio("BM_Sentences", "BM_IcuSentences"));
  benchmark::Shutdown();
  return 0;
}
