// Hunspell as the peer of a word-check benchmark: an affix file and a word
// list written for the run into a scratch folder, removed again with the
// object, and the check of a word list timed the same way for every peer.
#pragma once
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace llbench {

class HunspellRun {
 public:
  // `affixes`: the affix file's text; `entries`: the dictionary's lines
  // (word and flags) without the count line, which is written first.
  HunspellRun(const std::string& name, const std::string& affixes, const std::vector<std::string>& entries) {
    char tmpl[] = "/tmp/llhunXXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    dir_ = made;
    aff_ = dir_ + "/" + name + ".aff";
    dic_ = dir_ + "/" + name + ".dic";
    std::ofstream(aff_) << affixes;
    std::ofstream dic(dic_);
    dic << entries.size() << "\n";
    for (const auto& e : entries) dic << e << "\n";
    dic.close();
    h_ = Hunspell_create(aff_.c_str(), dic_.c_str());
  }
  ~HunspellRun() {
    Hunspell_destroy(h_);
    std::remove(aff_.c_str());
    std::remove(dic_.c_str());
    rmdir(dir_.c_str());
  }
  HunspellRun(const HunspellRun&) = delete;
  HunspellRun& operator=(const HunspellRun&) = delete;

  // How many of the words (UTF-8) Hunspell knows.
  size_t known(const std::vector<std::string>& words) const {
    size_t n = 0;
    for (const auto& w : words) n += Hunspell_spell(h_, w.c_str()) != 0;
    return n;
  }

 private:
  Hunhandle* h_ = nullptr;
  std::string dir_, aff_, dic_;
};

// The benchmark body of the Hunspell half: checks every word once per
// iteration and reports how many were known.
inline void checkWithHunspell(benchmark::State& state, const HunspellRun& run, const std::vector<std::string>& words) {
  size_t known = 0;
  for (auto _ : state) known = run.known(words);
  state.counters["known"] = double(known);
}

}  // namespace llbench
