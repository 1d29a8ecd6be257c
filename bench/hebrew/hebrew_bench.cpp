// Checks 50,000 words of a Hebrew test list (stems with proclitic letters
// and possessive endings, one in five misspelt) with the Hebrew module's
// check entry, and with Hunspell given the same words through an affix file
// written for the run. Goal: at most twice Hunspell's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hebrew/heb_module.h"
#include "heb_writer.h"
#include "hunspell_run.h"
#include "ratio_reporter.h"

namespace {

constexpr int kWords = 50000;
// Stems begin with a letter that is never a proclitic and end with one that
// has no final form; possessive endings of the first row (my, his, her, our).
const uint8_t kFirst[] = {0x80, 0x82, 0x83, 0x86, 0x87, 0x88, 0x91, 0x92, 0x97, 0x98, 0x9A};
const uint8_t kInner[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x8B, 0x8C, 0x8E,
                          0x90, 0x91, 0x92, 0x94, 0x96, 0x97, 0x98, 0x99, 0x9A};
const uint8_t kLast[] = {0x80, 0x81, 0x82, 0x83, 0x86, 0x87, 0x88, 0x8C, 0x91, 0x92, 0x97, 0x98, 0x99, 0x9A};
const char* const kSuffixes[] = {"", "\x89", "\x85", "\x84", "\x90\x85"};
const char* const kPrefixes[] = {"", "\x84", "\x85", "\x81", "\x8C", "\x8E", "\x99"};

std::string utf8(const std::string& cp862) {
  std::string out;
  for (char c : cp862) {
    const char32_t u = 0x05D0 + (uint8_t(c) - 0x80);
    out.push_back(char(0xC0 | (u >> 6)));
    out.push_back(char(0x80 | (u & 0x3F)));
  }
  return out;
}

struct Data {
  std::vector<std::string> stems, words;  // code page 862
  dictwriter::Bytes section;
};
const Data& data() {
  static const Data d = [] {
    Data d;
    std::mt19937 rng(5);
    while (d.stems.size() < 3000) {
      std::string s(1, char(kFirst[rng() % std::size(kFirst)]));
      for (int k = 1 + int(rng() % 2); k > 0; --k) s.push_back(char(kInner[rng() % std::size(kInner)]));
      s.push_back(char(kLast[rng() % std::size(kLast)]));
      d.stems.push_back(s);
    }
    std::sort(d.stems.begin(), d.stems.end());
    d.stems.erase(std::unique(d.stems.begin(), d.stems.end()), d.stems.end());
    dictwriter::HebDescription h;
    for (const auto& s : d.stems) h.lexicon.push_back({s, 1, 0, "", {0x01, 0x00}, {}});
    d.section = dictwriter::writeHebSection(h);
    for (int i = 0; i < kWords; ++i) {
      std::string w = kPrefixes[rng() % std::size(kPrefixes)] + d.stems[rng() % d.stems.size()] +
                      kSuffixes[rng() % std::size(kSuffixes)];
      if (rng() % 5 == 0) w[rng() % w.size()] = char(kInner[rng() % std::size(kInner)]);
      d.words.push_back(w);
    }
    return d;
  }();
  return d;
}

struct Module {
  std::unique_ptr<yvd::ModuleObject> area;
  std::unique_ptr<yvd::heb::HebFrequencies> frequencies;
  Module() {
    const auto& s = data().section;
    if (yvd::heb::YvdHebLoad({s.data(), s.size()}, 0, area, frequencies, nullptr) != 73) std::abort();
  }
};

void BM_HebrewCheck(benchmark::State& state) {
  static Module m;
  const auto& words = data().words;
  size_t known = 0;
  for (auto _ : state) {
    known = 0;
    for (const auto& w : words) {
      uint16_t code = 0;
      if (yvd::heb::YvdHebCheckWord(m.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 'a', &code) == 73 &&
          code == 73)
        ++known;
    }
  }
  state.counters["known"] = double(known);
}

// Hunspell: the stems with the proclitic letters as prefixes and the
// endings as suffixes, combinable.
struct Hun {
  std::vector<std::string> words;
  llbench::HunspellRun run;
  Hun() : run("he", affixes(), entries()) {
    for (const auto& w : data().words) words.push_back(utf8(w));
  }
  static std::string affixes() {
    std::ostringstream aff;
    aff << "SET UTF-8\n";
    aff << "PFX P Y " << std::size(kPrefixes) - 1 << "\n";
    for (const char* p : kPrefixes)
      if (*p) aff << "PFX P 0 " << utf8(p) << " .\n";
    aff << "SFX S Y " << std::size(kSuffixes) - 1 << "\n";
    for (const char* s : kSuffixes)
      if (*s) aff << "SFX S 0 " << utf8(s) << " .\n";
    return aff.str();
  }
  static std::vector<std::string> entries() {
    std::vector<std::string> e;
    for (const auto& s : data().stems) e.push_back(utf8(s) + "/PS");
    return e;
  }
};

void BM_HebrewHunspell(benchmark::State& state) {
  static Hun h;
  llbench::checkWithHunspell(state, h.run, h.words);
}

BENCHMARK(BM_HebrewCheck)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_HebrewHunspell)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_HebrewCheck)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_HebrewHunspell)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Hebrew: %zu words over %zu stems\n", data().words.size(), data().stems.size());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double co = reporter.time("BM_HebrewCheck"), ch = reporter.time("BM_HebrewHunspell");
  if (co > 0 && ch > 0) std::printf("Ratio Hebrew checks / Hunspell: %.2f (goal: at most 2)\n", co / ch);
  benchmark::Shutdown();
  return 0;
}
