// Checks 50,000 words of an Arabic test list (verbs and nouns of made-up
// roots with prefixes and suffixes, one in five misspelt) with the Arabic
// module, and with Hunspell given the same stems and affixes through files
// written for the run. Goal: at most twice Hunspell's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ara_writer.h"
#include "arabic/ara_module.h"
#include "hunspell_run.h"
#include "ratio_reporter.h"

namespace {

constexpr int kWords = 50000;
constexpr int kVerbCat = 2, kNounCat = 59;

// Internal letters 0x51-0x6F and 0x7A-0x7E as UTF-8.
std::string utf8(const std::string& internal) {
  static const char16_t kLetters[] = u"ءآأؤئابةتثجحخدذرزسشصضطظعغفقكلمن";
  std::string out;
  for (char c : internal) {
    const uint8_t b = uint8_t(c);
    char16_t u = b >= 0x51 && b <= 0x6F ? kLetters[b - 0x51] : b == 0x7A ? u'ه' : b == 0x7B ? u'و' : b == 0x7C ? u'ى' : u'ي';
    out += char(0xC0 | u >> 6);
    out += char(0x80 | (u & 0x3F));
  }
  return out;
}

struct Affix {
  const char* text;
  bool verb;  // a verb affix; otherwise a noun affix
};
// Texts are in internal letters. An affix has one kind only, so "zV", which both verbs and nouns
// take, is listed twice in the suffixes.
const Affix kPrefixes[] = {{"{", true}, {"j", true}, {"Vm", false}, {"{Vm", false}};
const Affix kSuffixes[] = {{"Y", true}, {"oV", true}, {"zV", true}, {"zV", false}};

struct Data {
  std::vector<std::string> verbs, nouns, words;
  dictwriter::Bytes section;
};

const Data& data() {
  static const Data d = [] {
    Data d;
    // The fixed seed gives the same words on every run. Adding, dropping or reordering a draw
    // below changes the whole list after it.
    std::mt19937 rng(5);
    const std::string consonants = "WYZ[\\]^_`abcdefghijklmnoz";
    std::set<std::string> roots;
    while (roots.size() < 6000) {
      std::string r;
      for (int i = 0; i < 3; ++i) r += consonants[rng() % consonants.size()];
      roots.insert(r);
    }
    int i = 0;
    // The set yields distinct roots in sorted order, and they alternate: 3,000 become nouns,
    // starting with the first, and 3,000 verbs. A noun gets "V" before its last letter, so root
    // "WYZ" gives "WYVZ".
    for (const auto& r : roots) {
      if (i++ % 2) d.verbs.push_back(r);
      else d.nouns.push_back(r.substr(0, 2) + "V" + r.substr(2));
    }
    using namespace dictwriter;
    const AraMask verb = araMask({kVerbCat}), noun = araMask({kNounCat}), all = araMask({kVerbCat, kNounCat});
    AraTables t;
    // These rows repeat the texts of kPrefixes and kSuffixes by hand, so a change there must be
    // made here too. The empty rows stand for words without a prefix or suffix.
    t.prefixes = {{"{", all, 0}, {"j", all, 0}, {"Vm", noun, 0}, {"{Vm", noun, 0}, {"", all, 0}};
    t.suffixes = {{"Y", verb, 1}, {"oV", verb, 1}, {"zV", all, 1}, {"", all, 1}};
    t.verbs = {{"$qs", 0, {{"$qs", {{araClassWord(1, 0, 3, 0, 1), 10, verb, 0, 0}}}}}};
    t.nouns = {{"$qVs", 0, {{"$qVs", {{araClassWord(2, 0, 0, 0, 0), 10, noun, 0, 0}}}}}};
    t.verbMasks[1] = verb;
    t.nounMasks[1] = noun;
    for (const auto& v : d.verbs) t.stems.push_back({v, 1, 10, araStemClass(1, 0, 3, 0, 1, 0)});
    for (const auto& n : d.nouns) t.stems.push_back({n, 2, 10, araStemClass(2, 0, 0, 0, 1, 1)});
    t.groupSize = 700;
    d.section = writeAraSection(buildAraSection(t));
    for (int k = 0; k < kWords; ++k) {
      const bool isVerb = rng() % 2;
      std::string w = isVerb ? d.verbs[rng() % d.verbs.size()] : d.nouns[rng() % d.nouns.size()];
      const Affix& p = kPrefixes[rng() % std::size(kPrefixes)];
      const Affix& s = kSuffixes[rng() % std::size(kSuffixes)];
      // An affix of the other kind is dropped, and a fitting one is added half the time. So a verb
      // gets a suffix in 3/4 × 1/2 = 3/8 of cases, a noun in 1/8.
      if (p.verb == isVerb && rng() % 2) w = p.text + w;
      if (s.verb == isVerb && rng() % 2) w += s.text;
      // This comes after the affixes, so the changed letter may fall in one of them. The drawn
      // consonant can also equal the letter it replaces, which leaves the word as it was.
      if (rng() % 5 == 0) w[rng() % w.size()] = consonants[rng() % consonants.size()];
      d.words.push_back(w);
    }
    return d;
  }();
  return d;
}

struct Module {
  std::unique_ptr<yvd::ModuleObject> set;
  Module() {
    const auto& d = data();
    // 73 is the only result accepted as a successful load; any other ends the program before
    // anything is timed.
    if (yvd::ara::YvdAraLoad({d.section.data(), d.section.size()}, nullptr, 0, set) != 73) std::abort();
  }
};

void BM_ArabicCheck(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static loads the module once, outside the timed loop.
  static Module m;
  const auto& words = data().words;
  size_t known = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass over the list and not the sum of all
    // iterations.
    known = 0;
    for (const auto& w : words) {
      yvd::ara::YvdAraWordDesc d;
      d.word = reinterpret_cast<const uint8_t*>(w.data());
      d.length = uint32_t(w.size());
      // Starts at 1, so a word counts as known only if the call itself sets the code to 0 and also
      // returns 0.
      uint16_t code = 1;
      known += yvd::ara::YvdAraCheckWord(&d, &code, m.set.get()) == 0 && code == 0;
    }
  }
  state.counters["known"] = double(known);
}

// Hunspell: verbs take the verb prefixes and suffixes, nouns the noun ones.
struct Hun {
  std::vector<std::string> words;
  llbench::HunspellRun run;
  Hun() : run("ar", affixes(), entries()) {
    for (const auto& w : data().words) words.push_back(utf8(w));
  }
  static std::string affixes() {
    std::ostringstream aff;
    aff << "SET UTF-8\n";
    // Hunspell wants the number of rules in the header line, hence the counting pass first. "Y"
    // lets prefixes and suffixes combine, "0" strips nothing and "." sets no condition. Flag B,
    // for example, gets "SFX B Y 3" and three rules.
    auto rules = [&](const char* kind, char flag, bool verb, const Affix* list, size_t n) {
      size_t count = 0;
      for (size_t i = 0; i < n; ++i) count += list[i].verb == verb;
      aff << kind << ' ' << flag << " Y " << count << "\n";
      for (size_t i = 0; i < n; ++i)
        if (list[i].verb == verb) aff << kind << ' ' << flag << " 0 " << utf8(list[i].text) << " .\n";
    };
    rules("PFX", 'A', true, kPrefixes, std::size(kPrefixes));
    rules("SFX", 'B', true, kSuffixes, std::size(kSuffixes));
    rules("PFX", 'C', false, kPrefixes, std::size(kPrefixes));
    rules("SFX", 'D', false, kSuffixes, std::size(kSuffixes));
    return aff.str();
  }
  static std::vector<std::string> entries() {
    std::vector<std::string> e;
    // The flags must match those given to rules(): A and B for verbs, C and D for nouns.
    for (const auto& v : data().verbs) e.push_back(utf8(v) + "/AB");
    for (const auto& n : data().nouns) e.push_back(utf8(n) + "/CD");
    return e;
  }
};

void BM_ArabicHunspell(benchmark::State& state) {
  static Hun h;
  llbench::checkWithHunspell(state, h.run, h.words);
}

BENCHMARK(BM_ArabicCheck)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ArabicHunspell)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This first use of data() builds the words and tables before any benchmark starts.
  std::printf("Arabic: %zu words over %zu verbs and %zu nouns\n", data().words.size(), data().verbs.size(),
              data().nouns.size());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double a = reporter.time("BM_ArabicCheck"), h = reporter.time("BM_ArabicHunspell");
  // Without two positive times, as when a filter leaves one benchmark out, no ratio is printed; 30
  // ms against 20 ms would print 1.50.
  if (a > 0 && h > 0) std::printf("Ratio Arabic checks / Hunspell: %.2f (goal: at most 2)\n", a / h);
  benchmark::Shutdown();
  return 0;
}
