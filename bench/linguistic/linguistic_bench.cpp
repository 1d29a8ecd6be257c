// Verifies 200,000 words of generated English text (request code 1, word
// lists of 1,000 words) and suggests corrections for 500 misspellings (code
// 2) with us.dic through the request entry, and does the same with Hunspell
// and its en_US dictionary (the list us.dic is derived from) in the same
// run. Goals: verification at most 1.5 times Hunspell's time, suggestions at
// most half of it. Also reports the time to open a session and us.dic.
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nlp.h"
#include "ratio_reporter.h"

namespace {

constexpr int kTextWords = 200000;
constexpr int kMisspellings = 500;

const std::vector<std::string>& listWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::ifstream in(US_WORDS);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) w.push_back(line);
    return w;
  }();
  return words;
}

// Half the words from the commonest English words, half from the whole
// list; sentences of about twelve words start with a capital.
const std::vector<std::string>& text() {
  static const std::vector<std::string> words = [] {
    static const char* common[] = {
        "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on", "are",
        "with", "as", "I", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by",
        "word", "but", "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up",
        "use", "your", "how", "said", "an", "each", "she", "which", "do", "their", "time", "if", "will",
        "way", "about", "many", "then", "them", "would", "like", "so", "these", "her", "long", "make",
        "thing", "see", "him", "two", "has", "look", "more", "day", "could", "go", "come", "did", "number",
        "sound", "no", "most", "people", "my", "over", "know", "water", "than", "call", "first", "who",
        "may", "down", "side", "been", "now", "find"};
    const auto& list = listWords();
    std::mt19937 rng(1);
    std::vector<std::string> out;
    for (int i = 0; i < kTextWords; ++i) {
      std::string w = rng() % 2 ? common[rng() % std::size(common)] : list[rng() % list.size()];
      if (i % 12 == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 32);
      out.push_back(w);
    }
    return out;
  }();
  return words;
}

// One edit (exchange, drop, double, replace) of a list word that makes a
// word outside the list; the list word is kept beside it.
std::vector<std::string> sources;
const std::vector<std::string>& misspellings() {
  static const std::vector<std::string> words = [] {
    const auto& list = listWords();
    std::set<std::string> known(list.begin(), list.end());
    std::mt19937 rng(2);
    std::vector<std::string> out;
    while (out.size() < size_t(kMisspellings)) {
      std::string w = list[rng() % list.size()];
      if (w.size() < 4 || w.find('\'') != std::string::npos) continue;
      const std::string source = w;
      size_t at = 1 + rng() % (w.size() - 2);
      switch (rng() % 4) {
        case 0: std::swap(w[at], w[at + 1]); break;
        case 1: w.erase(at, 1); break;
        case 2: w.insert(at, 1, w[at]); break;
        default: w[at] = char('a' + rng() % 26); break;
      }
      if (!known.count(w)) {
        out.push_back(w);
        sources.push_back(source);
      }
    }
    return out;
  }();
  return words;
}

// A session with us.dic open, found through DICTPATH.
struct Ours {
  NlpRequest rq{};
  uint8_t buffer[4096] = {};
  uint8_t slot = 0;
  std::vector<NlpWordEntry> entries;
  uint16_t call(uint16_t code) {
    rq.functionCode = code;
    rq.ccsid = 1252;
    NlpEntry(&rq);
    return rq.returnCode;
  }
  Ours() {
    setenv("DICTPATH", LL_SYS_DIR, 1);
    call(NLP_OPEN_SESSION);
    rq.dictName = "us.dic";
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    if (call(NLP_OPEN_DICT) != 73) std::fprintf(stderr, "cannot open us.dic: %d\n", rq.returnCode);
    slot = buffer[0];
    rq.dictName = nullptr;
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    rq.listMode = 1;
  }
  ~Ours() { call(NLP_CLOSE_SESSION); }
  // Verifies words [from, to): the number not found.
  size_t verify(const std::vector<std::string>& words, size_t from, size_t to) {
    entries.assign(to - from, NlpWordEntry{});
    for (size_t i = from; i < to; ++i) {
      entries[i - from].word = words[i].data();
      entries[i - from].length = uint16_t(words[i].size());
    }
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
    rq.verifyOption2 = 1;
    call(NLP_VERIFY);
    size_t wrong = 0;
    for (auto& e : entries) wrong += e.result != 73;
    return wrong;
  }
  std::vector<std::string> suggest(const std::string& word) {
    entries.assign(1, NlpWordEntry{});
    entries[0].word = word.data();
    entries[0].length = uint16_t(word.size());
    rq.wordList = entries.data();
    rq.wordCount = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = 1024;
    std::vector<std::string> out;
    if (call(NLP_SPELL_AID) != 73) return out;
    size_t p = 1 + buffer[0];
    while (p + 5 <= 1024 && buffer[p] != 0) {
      int n = buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i) {
        out.emplace_back(reinterpret_cast<char*>(&buffer[p + 1]), buffer[p]);
        p += 1 + buffer[p];
      }
    }
    return out;
  }
};
Ours& ours() {
  static Ours o;
  return o;
}

struct Hun {
  Hunhandle* h = Hunspell_create("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  ~Hun() { Hunspell_destroy(h); }
};
Hun& hun() {
  static Hun h;
  return h;
}

void BM_VerifyOurs(benchmark::State& state) {
  auto& o = ours();
  const auto& words = text();
  size_t wrong = 0;
  for (auto _ : state) {
    wrong = 0;
    for (size_t i = 0; i < words.size(); i += 1000) wrong += o.verify(words, i, std::min(words.size(), i + 1000));
  }
  state.counters["unknown"] = double(wrong);
}

void BM_VerifyHunspell(benchmark::State& state) {
  auto& h = hun();
  const auto& words = text();
  size_t wrong = 0;
  for (auto _ : state) {
    wrong = 0;
    for (const auto& w : words) wrong += Hunspell_spell(h.h, w.c_str()) == 0;
  }
  state.counters["unknown"] = double(wrong);
}

// Counters: suggestions made, and misspellings whose source word is among them.
void BM_SuggestOurs(benchmark::State& state) {
  auto& o = ours();
  size_t total = 0, hits = 0;
  for (auto _ : state) {
    total = hits = 0;
    for (size_t i = 0; i < misspellings().size(); ++i) {
      auto s = o.suggest(misspellings()[i]);
      total += s.size();
      hits += std::find(s.begin(), s.end(), sources[i]) != s.end();
    }
  }
  state.counters["suggestions"] = double(total);
  state.counters["source found"] = double(hits);
}

void BM_SuggestHunspell(benchmark::State& state) {
  auto& h = hun();
  size_t total = 0, hits = 0;
  for (auto _ : state) {
    total = hits = 0;
    for (size_t i = 0; i < misspellings().size(); ++i) {
      char** list = nullptr;
      int n = Hunspell_suggest(h.h, &list, misspellings()[i].c_str());
      total += size_t(n);
      for (int k = 0; k < n; ++k) hits += sources[i] == list[k];
      Hunspell_free_list(h.h, &list, n);
    }
  }
  state.counters["suggestions"] = double(total);
  state.counters["source found"] = double(hits);
}

// Opening a session and us.dic (found through DICTPATH), then closing both.
void BM_OpenUsDic(benchmark::State& state) {
  setenv("DICTPATH", LL_SYS_DIR, 1);
  uint8_t buffer[64];
  for (auto _ : state) {
    NlpRequest rq{};
    rq.functionCode = NLP_OPEN_SESSION;
    rq.ccsid = 850;
    NlpEntry(&rq);
    rq.functionCode = NLP_OPEN_DICT;
    rq.dictName = "us.dic";
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    NlpEntry(&rq);
    if (rq.returnCode != 73) state.SkipWithError("cannot open us.dic");
    rq.functionCode = NLP_CLOSE_SESSION;
    NlpEntry(&rq);
  }
}

void BM_OpenHunspell(benchmark::State& state) {
  for (auto _ : state) {
    Hun h;
    benchmark::DoNotOptimize(h.h);
  }
}

BENCHMARK(BM_VerifyOurs)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_VerifyHunspell)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_SuggestOurs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SuggestHunspell)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenUsDic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHunspell)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Text: %zu words; %zu misspellings; word list %zu words\n", text().size(), misspellings().size(),
              listWords().size());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double vo = reporter.time("BM_VerifyOurs"), vh = reporter.time("BM_VerifyHunspell");
  const double so = reporter.time("BM_SuggestOurs"), sh = reporter.time("BM_SuggestHunspell");
  if (vo > 0 && vh > 0) std::printf("Ratio verification us.dic / Hunspell: %.2f (goal: at most 1.5)\n", vo / vh);
  if (so > 0 && sh > 0) std::printf("Ratio suggestions us.dic / Hunspell: %.3f (goal: at most 0.5)\n", so / sh);
  if (const double open = reporter.time("BM_OpenUsDic"); open > 0)
    std::printf("Open a session and us.dic: %.2f ms (Hunspell en_US: %.2f ms)\n", open, reporter.time("BM_OpenHunspell"));
  benchmark::Shutdown();
  return 0;
}
