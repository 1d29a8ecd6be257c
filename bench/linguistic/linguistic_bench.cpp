// Verifies 200,000 words of generated English text (request code 1, word
// lists of 1,000 words) and suggests corrections for 500 misspellings (code
// 2) with us.dic through the request entry, and does the same with Hunspell
// and its en_US dictionary (the list us.dic is derived from) in the same
// run. Goals: verification at most 1.5 times Hunspell's time, suggestions at
// most half of it. Also reports the time to open a session and us.dic.
//
// Quality, on real text nobody here wrote (Debian's licence texts in
// /usr/share/common-licenses): single-edit misspellings of its 500 most
// frequent words (a letter dropped, added, replaced or two exchanged, and a
// first letter replaced by one that us.dic lists as its alternative), with
// the share whose word is among the first five suggestions, ours beside
// Hunspell's; and code 3's breaks beside libhyphen's with the hyphen-en-us
// patterns, on the text's words whose breaks the format can store.
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nlp.h"
#include "pattern_breaks.h"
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

// The words of the licence texts, lower-case runs of a-z, by frequency
// (most frequent first, ties alphabetical).
const std::vector<std::string>& licenceWords() {
  static const std::vector<std::string> words = [] {
    std::map<std::string, int> counts;
    for (const auto& f : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
      if (!f.is_regular_file() || f.is_symlink()) continue;
      std::ifstream in(f.path());
      std::string w;
      for (char c; in.get(c);) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          w += char(std::tolower(static_cast<unsigned char>(c)));
          continue;
        }
        if (!w.empty()) ++counts[w];
        w.clear();
      }
      if (!w.empty()) ++counts[w];
    }
    std::vector<std::pair<int, std::string>> byCount;
    for (auto& [w, n] : counts) byCount.push_back({-n, w});
    std::sort(byCount.begin(), byCount.end());
    std::vector<std::string> out;
    for (auto& [n, w] : byCount) out.push_back(w);
    return out;
  }();
  return words;
}

// us.dic's alternative first letters, read from its description: for each
// letter meant, the letters typed instead that lead the search to it.
const std::map<char, std::string>& typedFor() {
  static const std::map<char, std::string> table = [] {
    std::map<char, std::string> t;
    std::ifstream in(US_DESC);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[') inTable = line == "[firstletters]";
      else if (inTable && line.size() >= 3 && line[0] != '#') {
        std::istringstream ss(line);
        std::string typed, meant;
        ss >> typed >> meant;
        for (char m : meant) t[m] += typed[0];
      }
    }
    return t;
  }();
  return table;
}

enum EditKind { kDeletion, kInsertion, kSubstitution, kTransposition, kFirstLetter, kEditKinds };
const char* const kEditNames[kEditKinds] = {"deletion", "insertion", "substitution", "transposition", "first letter"};

struct Misspelling {
  EditKind kind;
  std::string wrong, right;
};

// One misspelling of each kind for each of the 500 most frequent words of
// 4 letters or more that both spellers accept; a misspelling that either
// accepts as a word is tried again.
const std::vector<Misspelling>& licenceMisspellings();

// Counts of misspellings whose word is among the first five suggestions.
// Apart: the misspellings that keep the word's first letter, the only
// ones the search from the typed first letter can reach.
struct Quality {
  int cases[kEditKinds] = {}, top5[kEditKinds] = {};
  int sameFirst = 0, sameFirstTop5 = 0;
  void add(const Misspelling& m, bool found) {
    ++cases[m.kind];
    top5[m.kind] += found;
    if (m.wrong[0] == m.right[0]) ++sameFirst, sameFirstTop5 += found;
  }
};
Quality oursQuality, hunspellQuality;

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

const std::vector<Misspelling>& licenceMisspellings() {
  static const std::vector<Misspelling> cases = [] {
    auto& o = ours();
    auto& h = hun();
    auto accepted = [&](const std::string& w) {
      std::vector<std::string> one{w};
      return Hunspell_spell(h.h, w.c_str()) != 0 || o.verify(one, 0, 1) == 0;
    };
    auto bothAccept = [&](const std::string& w) {
      std::vector<std::string> one{w};
      return Hunspell_spell(h.h, w.c_str()) != 0 && o.verify(one, 0, 1) == 0;
    };
    std::mt19937 rng(3);
    std::vector<Misspelling> out;
    int taken = 0;
    for (const std::string& w : licenceWords()) {
      if (taken == 500) break;
      if (w.size() < 4 || !bothAccept(w)) continue;
      ++taken;
      for (int k = 0; k < kEditKinds; ++k) {
        const auto typed = typedFor().find(w[0]);
        if (k == kFirstLetter && typed == typedFor().end()) continue;
        for (int attempt = 0; attempt < 20; ++attempt) {
          std::string m = w;
          const size_t at = rng() % w.size();
          const char letter = char('a' + rng() % 26);
          switch (k) {
            case kDeletion: m.erase(at, 1); break;
            case kInsertion: m.insert(rng() % (w.size() + 1), 1, letter); break;
            case kSubstitution: m[at] = letter; break;
            case kTransposition: {
              const size_t t = rng() % (w.size() - 1);
              std::swap(m[t], m[t + 1]);
              break;
            }
            default: m[0] = typed->second[rng() % typed->second.size()]; break;
          }
          if (m == w || accepted(m)) continue;
          out.push_back({EditKind(k), m, w});
          break;
        }
      }
    }
    return out;
  }();
  return cases;
}

// Runs every licence-text misspelling through `firstFive` (the speller's
// first five suggestions) and counts those whose word is among them.
template <class FirstFive>
void measureQuality(benchmark::State& state, Quality& q, FirstFive firstFive) {
  const auto& cases = licenceMisspellings();
  for (auto _ : state) {
    q = {};
    for (const auto& c : cases) {
      const std::vector<std::string> s = firstFive(c.wrong);
      q.add(c, std::find(s.begin(), s.end(), c.right) != s.end());
    }
  }
  state.counters["misspellings"] = double(cases.size());
}

void BM_SuggestQualityOurs(benchmark::State& state) {
  auto& o = ours();
  measureQuality(state, oursQuality, [&](const std::string& w) {
    auto s = o.suggest(w);
    if (s.size() > 5) s.resize(5);
    return s;
  });
}

void BM_SuggestQualityHunspell(benchmark::State& state) {
  auto& h = hun();
  measureQuality(state, hunspellQuality, [&](const std::string& w) {
    char** list = nullptr;
    const int n = Hunspell_suggest(h.h, &list, w.c_str());
    std::vector<std::string> s(list, list + std::min(n, 5));
    Hunspell_free_list(h.h, &list, n);
    return s;
  });
}

// Hyphenation: the licence texts' words of 4 letters or more whose pattern
// breaks (at least one) the format can all store.
struct Patterns {
  HyphenDict* dict = hnj_hyphen_load("/usr/share/hyphen/hyph_en_US.dic");
  ~Patterns() {
    if (dict) hnj_hyphen_free(dict);
  }
};
Patterns& patterns() {
  static Patterns p;
  return p;
}

struct BreakCase {
  std::string word;
  std::vector<size_t> breaks;
};
const std::vector<BreakCase>& breakCases() {
  static const std::vector<BreakCase> cases = [] {
    std::vector<BreakCase> out;
    if (!patterns().dict) return out;
    for (const std::string& w : licenceWords()) {
      if (w.size() < 4) continue;
      auto b = dictwriter::patternBreaks(patterns().dict, w);
      if (!b.empty() && dictwriter::storableBreaks(w, b) == b) out.push_back({w, b});
    }
    return out;
  }();
  return cases;
}

// Code 3 without a limit: the word with every break marked.
std::vector<size_t> oursBreaks(Ours& o, const std::string& word) {
  o.entries.assign(1, NlpWordEntry{});
  o.entries[0].word = word.data();
  o.entries[0].length = uint16_t(word.size());
  o.rq.wordList = o.entries.data();
  o.rq.wordCount = 1;
  o.rq.dataBuffer = o.buffer;
  o.rq.dataLength = 512;
  o.rq.serviceLimit = 0;
  std::vector<size_t> breaks;
  o.call(NLP_HYPHENATE);
  if (o.rq.bytesUsed < 2) return breaks;
  size_t letters = 0;
  for (int i = 0; i < o.buffer[1]; ++i) {
    const uint8_t c = o.buffer[2 + i];
    if (c == '-' || c == 0xAD) breaks.push_back(letters);
    else ++letters;
  }
  return breaks;
}

int hyphenAgree = 0, hyphenCases = 0;

void BM_HyphenateOurs(benchmark::State& state) {
  auto& o = ours();
  const auto& cases = breakCases();
  for (auto _ : state) {
    hyphenAgree = 0;
    for (const auto& c : cases) hyphenAgree += oursBreaks(o, c.word) == c.breaks;
  }
  hyphenCases = int(cases.size());
  state.counters["words"] = double(cases.size());
}

void BM_HyphenateLibhyphen(benchmark::State& state) {
  const auto& cases = breakCases();
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& c : cases) total += dictwriter::patternBreaks(patterns().dict, c.word).size();
  }
  state.counters["breaks"] = double(total);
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
// Hunspell takes over a minute for the licence-text misspellings: one run each.
BENCHMARK(BM_SuggestQualityOurs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SuggestQualityHunspell)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HyphenateOurs)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HyphenateLibhyphen)->Unit(benchmark::kMillisecond)->MinTime(0.5);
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
  const double qo = reporter.time("BM_SuggestQualityOurs"), qh = reporter.time("BM_SuggestQualityHunspell");
  if (qo > 0 && qh > 0) {
    std::printf("Licence-text misspellings, word among the first five: us.dic / Hunspell\n");
    int co = 0, ch = 0, n = 0;
    for (int k = 0; k < kEditKinds; ++k) {
      const int cases = oursQuality.cases[k];
      if (cases == 0) continue;
      std::printf("  %-14s %4d  %5.1f%%  %5.1f%%%s\n", kEditNames[k], cases, 100.0 * oursQuality.top5[k] / cases,
                  100.0 * hunspellQuality.top5[k] / cases, k == kFirstLetter ? " (goal: at least Hunspell's)" : "");
      co += oursQuality.top5[k];
      ch += hunspellQuality.top5[k];
      n += cases;
    }
    std::printf("  %-14s %4d  %5.1f%%  %5.1f%% (goal: at least Hunspell's)\n", "overall", n, 100.0 * co / n,
                100.0 * ch / n);
    const int same = oursQuality.sameFirst;
    std::printf("  %-14s %4d  %5.1f%%  %5.1f%%\n", "first kept", same, 100.0 * oursQuality.sameFirstTop5 / same,
                100.0 * hunspellQuality.sameFirstTop5 / same);
    std::printf("Ratio licence-text suggestions us.dic / Hunspell: %.3f (goal: at most 0.5)\n", qo / qh);
  }
  if (hyphenCases > 0)
    std::printf("Code 3 on us.dic agrees with libhyphen en_US on %d of %d words (%.1f%%, goal: at least 97%%); "
                "time ratio %.2f\n",
                hyphenAgree, hyphenCases, 100.0 * hyphenAgree / hyphenCases,
                reporter.time("BM_HyphenateOurs") / std::max(1e-9, reporter.time("BM_HyphenateLibhyphen")));
  if (const double open = reporter.time("BM_OpenUsDic"); open > 0)
    std::printf("Open a session and us.dic: %.2f ms (Hunspell en_US: %.2f ms)\n", open, reporter.time("BM_OpenHunspell"));
  benchmark::Shutdown();
  return 0;
}
