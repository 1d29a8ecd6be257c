// Segments 200 KB of Japanese text (sentences of test-dictionary words in
// Shift-JIS, without spaces) with the Japanese module's segmenter, its
// candidates looked up in the same word list, and with ICU's word
// BreakIterator over the same text. Goal: at most 3 times ICU's time.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "japanese/jpn_module.h"
#include "jpn_writer.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kBytes = 200 * 1024;

// Common words (nouns, verbs, particles) and the category each gets.
const struct {
  const char* word;
  uint32_t category;
} kWords[] = {{"私", 3},     {"学校", 3},   {"先生", 3},   {"学生", 3},   {"日本", 3},   {"東京", 3},
              {"電車", 3},   {"時間", 3},   {"今日", 3},   {"明日", 3},   {"本", 3},     {"友達", 3},
              {"会社", 3},   {"仕事", 3},   {"映画", 3},   {"音楽", 3},   {"天気", 3},   {"雨", 3},
              {"は", 4},     {"が", 4},     {"を", 4},     {"に", 4},     {"で", 4},     {"と", 4},
              {"の", 4},     {"も", 4},     {"から", 4},   {"まで", 4},   {"行きます", 5}, {"来ます", 5},
              {"食べます", 5}, {"読みます", 5}, {"見ます", 5},   {"書きます", 5}, {"好きです", 5}, {"です", 5},
              {"ありました", 5}, {"コーヒー", 3}, {"テレビ", 3},   {"パン", 3}};

std::vector<uint16_t> sjis(const std::string& utf8) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cv = ucnv_open("Shift_JIS", &err);
  std::vector<char> out(utf8.size() * 2 + 8);
  const int32_t n = ucnv_fromAlgorithmic(cv, UCNV_UTF8, out.data(), int32_t(out.size()), utf8.data(),
                                         int32_t(utf8.size()), &err);
  ucnv_close(cv);
  if (U_FAILURE(err)) std::abort();
  std::vector<uint16_t> chars;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t b = uint8_t(out[size_t(i)]);
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < n)
      chars.push_back(uint16_t(b << 8 | uint8_t(out[size_t(++i)])));
    else
      chars.push_back(b);
  }
  return chars;
}

struct Text {
  std::vector<uint16_t> chars;  // two-byte characters
  icu::UnicodeString unicode;
  size_t bytes = 0;
};
const Text& text() {
  static const Text t = [] {
    Text t;
    std::mt19937 rng(5);
    std::string utf8;
    while (t.chars.size() * 2 < kBytes) {
      const int n = 6 + int(rng() % 10);
      std::string sentence;
      for (int i = 0; i < n; ++i) sentence += kWords[rng() % std::size(kWords)].word;
      sentence += rng() % 3 ? "、" : "。";
      utf8 += sentence;
      const auto c = sjis(sentence);
      t.chars.insert(t.chars.end(), c.begin(), c.end());
    }
    t.bytes = t.chars.size() * 2;
    t.unicode = icu::UnicodeString::fromUTF8(utf8);
    return t;
  }();
  return t;
}

// The dictionary look-up: the words that begin the run, with their category.
struct Lexicon : yvd::jpn::JpnLexicon {
  std::map<std::vector<uint16_t>, uint32_t> words;
  size_t longest = 0;
  Lexicon() {
    for (const auto& w : kWords) {
      auto c = sjis(w.word);
      longest = std::max(longest, c.size());
      words[c] = w.category;
    }
  }
  void wordsAt(const uint16_t* run, size_t count, std::vector<yvd::jpn::JpnHit>& hits) override {
    std::vector<uint16_t> key;
    for (size_t n = 1; n <= count && n <= longest; ++n) {
      key.push_back(run[n - 1]);
      auto it = words.find(key);
      if (it != words.end()) hits.push_back({uint32_t(n), {it->second}});
    }
  }
};

struct Module {
  std::unique_ptr<yvd::ModuleObject> area;
  Module() {
    dictwriter::JpnGrammar g;
    g.start = 1, g.end = 2, g.states = 2;
    for (uint32_t c = 1; c <= 57; ++c) {
      const uint32_t cost = c <= 5 ? 10 : 100;
      g.categories[c] = {{1, 2, c, cost}, {2, 2, c, cost}};
      g.information.push_back({c, "w", std::to_string(c), "-"});
    }
    g.stateNames[2] = "FINAL";
    const auto b = dictwriter::writeJpnSection(g);
    if (yvd::jpn::YvdJpnLoad(b.data(), b.size(), area) != 73) std::abort();
  }
  yvd::jpn::YvdJpnArea& get() { return *static_cast<yvd::jpn::YvdJpnArea*>(area.get()); }
};

void BM_JapaneseSegment(benchmark::State& state) {
  static Module m;
  static Lexicon lex;
  const auto& t = text();
  std::vector<yvd::jpn::JpnWord> words;
  for (auto _ : state) {
    if (yvd::jpn::jpnSegmentText(m.get(), t.chars, &lex, words) != 73) state.SkipWithError("segmentation failed");
  }
  state.counters["words"] = double(words.size());
  state.counters["bytes"] = double(t.bytes);
}

void BM_JapaneseIcu(benchmark::State& state) {
  const auto& t = text();
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("ja"), err));
  if (U_FAILURE(err)) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  size_t words = 0;
  for (auto _ : state) {
    words = 0;
    it->setText(t.unicode);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
      if (it->getRuleStatus() >= UBRK_WORD_LETTER) ++words;
  }
  state.counters["words"] = double(words);
}

BENCHMARK(BM_JapaneseSegment)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_JapaneseIcu)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Japanese: %zu bytes\n", text().bytes);
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double s = reporter.time("BM_JapaneseSegment"), i = reporter.time("BM_JapaneseIcu");
  if (s > 0 && i > 0) std::printf("Ratio Japanese segmentation / ICU BreakIterator: %.2f (goal: at most 3)\n", s / i);
  benchmark::Shutdown();
  return 0;
}
