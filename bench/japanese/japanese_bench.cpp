// Segments 200 KB of Japanese text (sentences of test-dictionary words in
// Shift-JIS, without spaces) with the Japanese module's segmenter, its
// candidates looked up in a dictionary of those words written by the
// project's writer, and with ICU's word BreakIterator over the same text.
// Goal: at most 3 times ICU's time.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "japanese/jpn_lexicon.h"
#include "japanese/jpn_module.h"
#include "jpn_writer.h"
#include "nlp.h"
#include "session.h"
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
  std::vector<size_t> sentences;  // where each sentence (ended by 。) ends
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
      if (c.back() == 0x8142) t.sentences.push_back(t.chars.size());
    }
    if (t.sentences.empty() || t.sentences.back() != t.chars.size()) t.sentences.push_back(t.chars.size());
    t.bytes = t.chars.size() * 2;
    t.unicode = icu::UnicodeString::fromUTF8(utf8);
    return t;
  }();
  return t;
}

// The test dictionary: each word a family of its own, its tag's leading
// digits the category; written by the project's writer, opened through the
// request entry, and looked up by the tokenizer's own look-up.
std::string dictionaryDescription() {
  std::string d = "language 30\nsubkind 32\ndbcs CP932\nblocksize 512\n[categories]\n3N 2\n4P 255\n5V 1\n[families]\n";
  for (const auto& w : kWords) d += std::to_string(w.category) + (w.category == 3 ? "N " : w.category == 4 ? "P " : "V ") + w.word + "\n";
  return d;
}

struct Dictionary {
  NlpRequest rq{};
  std::string dir;
  uint8_t slot = 0;
  yvd::YvdSession* session = nullptr;
  Dictionary() {
    char pattern[] = "/tmp/jpnbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    std::istringstream in(dictionaryDescription());
    const auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
    std::ofstream(dir + "/ja.dic", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
    NlpSetSearchPath(rq.handle, dir.c_str());
    uint8_t out[256] = {};
    rq.dictName = "ja.dic";
    rq.dataBuffer = out;
    rq.dataLength = sizeof out;
    rq.functionCode = NLP_OPEN_DICT;
    rq.ccsid = 932;
    NlpEntry(&rq);
    if (rq.returnCode != 73) std::abort();
    slot = out[0];
    session = yvd::findSession(rq.handle);
    if (!session) std::abort();
  }
  ~Dictionary() {
    rq.functionCode = NLP_CLOSE_SESSION;
    NlpEntry(&rq);
    std::filesystem::remove_all(dir);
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

// Of the last segmentation: it changes with any word's text, class, string
// or flag, so a faster segmenter shows it gives the same words.
uint32_t segmentDigest = 0;

// FNV-1a over a word's characters, class, string and flag.
uint32_t wordDigest(uint32_t h, const yvd::jpn::JpnWord& w) {
  auto mix = [&h](uint32_t v) {
    h ^= v;
    h *= 16777619u;
  };
  for (uint16_t c : w.text) mix(c);
  mix(0x10000u | w.cls);
  for (char c : w.string) mix(uint8_t(c));
  mix(0x20000u | w.flag);
  return h;
}

void BM_JapaneseSegment(benchmark::State& state) {
  static Module m;
  static Dictionary dic;
  const auto& t = text();
  std::vector<yvd::jpn::JpnWord> words;
  std::vector<uint16_t> span;
  size_t count = 0;
  uint32_t digest = 0;
  for (auto _ : state) {
    // Sentence by sentence, each with a look-up of its own, as the tokenizer
    // segments each span of a request.
    count = 0;
    digest = 2166136261u;
    size_t from = 0;
    for (size_t end : t.sentences) {
      span.assign(t.chars.begin() + long(from), t.chars.begin() + long(end));
      yvd::jpn::JpnDictLexicon lexicon(*dic.session, &dic.slot, 1);
      if (yvd::jpn::jpnSegmentText(m.get(), span, &lexicon, words) != 73) state.SkipWithError("segmentation failed");
      count += words.size();
      for (const auto& w : words) digest = wordDigest(digest, w);
      from = end;
    }
  }
  state.counters["words"] = double(count);
  state.counters["bytes"] = double(t.bytes);
  segmentDigest = digest;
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
  std::printf("Japanese words digest: %08x\n", unsigned(segmentDigest));
  if (s > 0 && i > 0) std::printf("Ratio Japanese segmentation / ICU BreakIterator: %.2f (goal: at most 3)\n", s / i);
  benchmark::Shutdown();
  return 0;
}
