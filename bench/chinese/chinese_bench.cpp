// The Chinese tokenizer through the request entry (code 259, page 1381,
// language 4029) on about 200 KB of Debian's simplified Chinese manual
// pages, one request a line, with the Chinese module's sub-dictionary
// written at run time by the project's writer from the word list that
// Debian's python3-jieba ships (read as data only); beside it ICU's word
// BreakIterator on the same lines. Prints the time ratio (goal: at most 3)
// and the agreement of the two sets of word boundaries (F1).
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdb_writer.h"
#include "converter.h"
#include "dictwriter.h"
#include "man_pages.h"
#include "nlp_tokenizer.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kBytes = 200 * 1024;
constexpr const char* kManRoot = "/usr/share/man/zh_CN";
constexpr const char* kWordList = "/usr/lib/python3/dist-packages/jieba/dict.txt";

// GB 2312 as EUC: a byte from 0x81 on leads a two-byte character.
bool gbLead(uint8_t b) { return b >= 0x81; }

const std::vector<llbench::ManLine>& lines() {
  static const auto l = llbench::manLines(kManRoot, kBytes, "GB2312", gbLead);
  return l;
}

// The list's words ("word count class" lines) that GB 2312 holds as
// ideographs only, in the code set's bytes, sorted and unique.
std::vector<dictwriter::Bytes> listWords(size_t& listed) {
  std::ifstream in(kWordList);
  llbench::Converter toGb("GB2312", "UTF-8");
  std::vector<dictwriter::Bytes> words;
  listed = 0;
  std::string gb;
  for (std::string line; std::getline(in, line);) {
    const std::string word = line.substr(0, line.find(' '));
    if (word.empty()) continue;
    ++listed;
    if (!toGb.run(word, gb) || gb.empty() || gb.size() % 2) continue;
    bool ideographs = true;
    for (size_t i = 0; i < gb.size() && ideographs; i += 2)
      ideographs = dictwriter::cdbCharIndex(1, uint8_t(gb[i]), uint8_t(gb[i + 1])) >= 0;
    if (!ideographs) continue;
    words.emplace_back(gb.begin(), gb.end());
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// A directory with the dictionary, removed at exit.
struct DictionaryDir {
  std::string path;
  size_t listed = 0, written = 0;
  DictionaryDir() {
    char pattern[] = "/tmp/chnbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path = pattern;
    dictwriter::CdbDescription cdb;
    cdb.codeSet = 1;
    for (auto& w : listWords(listed)) {
      dictwriter::CdbWord cw;
      cw.text = std::move(w);
      cdb.words.push_back(std::move(cw));
    }
    written = cdb.words.size();
    dictwriter::DictDescription desc;
    desc.language = 28;
    desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
    desc.moduleData = dictwriter::writeCdbSection(cdb);
    const dictwriter::Bytes dic = dictwriter::writeDictionary(desc);
    std::ofstream(path + "/zh.dic", std::ios::binary)
        .write(reinterpret_cast<const char*>(dic.data()), std::streamsize(dic.size()));
  }
  ~DictionaryDir() { std::filesystem::remove_all(path); }
};
const DictionaryDir& dictionary() {
  static const DictionaryDir d;
  return d;
}

// The process holds one Chinese dictionary at a time: one session serves
// the timing and the agreement.
llbench::NlpTokenizer& session() {
  static llbench::NlpTokenizer s(dictionary().path, "zh.dic", 1381, 4029);
  return s;
}

const std::string& encoded(const llbench::ManLine& l) { return l.encoded; }

// Of the tokenizer's last pass.
uint32_t tokenDigest = 0;

void BM_ChineseNlp(benchmark::State& state) { tokenDigest = llbench::timeTokenizer(state, session(), lines(), encoded); }

void BM_ChineseIcu(benchmark::State& state) { llbench::timeIcu(state, "zh", lines()); }

// Medians of repeated runs: the machine may be loaded.
BENCHMARK(BM_ChineseNlp)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChineseIcu)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// F1 of the tokenizer's boundaries against ICU's, over every line.
void agreement() {
  const llbench::Agreement a = llbench::agreement(session(), "zh", lines(), encoded);
  std::printf("Chinese boundaries: %zu ours, %zu ICU, %zu shared; precision %.3f, recall %.3f\n", a.ours, a.theirs,
              a.both, a.precision(), a.recall());
  std::printf("F1 Chinese tokenizer / ICU BreakIterator: %.3f%s\n", a.f1(), a.failed ? " (some requests failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::filesystem::is_directory(kManRoot) || !std::filesystem::exists(kWordList)) {
    std::fprintf(stderr, "needs manpages-zh and python3-jieba (scripts/deps.sh)\n");
    return 1;
  }
  size_t bytes = 0;
  for (const auto& l : lines()) bytes += l.encoded.size();
  const auto start = std::chrono::steady_clock::now();
  const DictionaryDir& d = dictionary();
  std::printf("Chinese: %zu lines, %zu bytes of manual pages; %zu of the list's %zu words written in %.1f s\n",
              lines().size(), bytes, d.written, d.listed,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double n = reporter.time("BM_ChineseNlp_median"), i = reporter.time("BM_ChineseIcu_median");
  std::printf("Chinese tokens digest: %08x\n", unsigned(tokenDigest));
  if (n > 0 && i > 0)
    std::printf("Ratio Chinese tokenizer / ICU BreakIterator: %.2f (goal: at most 3)%s\n", n / i,
                n / i <= 3 ? "" : "  MISSED");
  agreement();
  benchmark::Shutdown();
  return 0;
}
