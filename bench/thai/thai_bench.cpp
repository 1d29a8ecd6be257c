// Cuts real Thai text into words through the request entry (code 256,
// language 19311, code page 874) with a Thai dictionary written for the run
// from Debian's hunspell-th list, and walks the same text with ICU's word
// BreakIterator (Thai locale). The text is every translation of the Thai
// message catalogues installed on the machine that TIS-620 can hold, one
// line per entry. Prints the time ratio (goal: at most 3 times ICU's) and
// the agreement of the Thai words with ICU's (F1 over exact word spans), for
// the whole text and again for the lines whose runs of Thai letters average
// 20 characters or more (longer stretches than most of the list's words).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "alphabet.h"
#include "dictwriter.h"
#include "nlp.h"
#include "ratio_reporter.h"
#include "tab_writer.h"

namespace {

namespace fs = std::filesystem;
using Span = std::pair<uint32_t, uint32_t>;

constexpr const char* kWordList = "/usr/share/hunspell/th_TH.dic";
constexpr const char* kCatalogues = "/usr/share/locale/th/LC_MESSAGES";

std::u32string utf32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = uint8_t(s[i]);
    const int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t ch = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) ch = ch << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out.push_back(ch);
    i += size_t(n);
  }
  return out;
}
bool thaiLetter(char32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }

// The translations of a message catalogue (.mo, either byte order).
std::vector<std::string> translations(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  if (b.size() < 28) return out;
  auto u32 = [&](size_t at, bool big) -> uint32_t {
    if (at + 4 > b.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
    return big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3] : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  };
  const bool big = u32(0, false) != 0x950412DE;
  if (u32(0, big) != 0x950412DE) return out;
  const uint32_t count = u32(8, big), table = u32(16, big);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = u32(table + 8 * size_t(i), big), at = u32(table + 8 * size_t(i) + 4, big);
    if (size_t(at) + length > b.size()) break;
    // Plural forms are separated by NULs; each is a text of its own.
    std::string all = b.substr(at, length);
    for (size_t s = 0; s <= all.size();) {
      size_t e = all.find('\0', s);
      if (e == std::string::npos) e = all.size();
      out.push_back(all.substr(s, e - s));
      s = e + 1;
    }
  }
  return out;
}

std::string toTis(const std::string& utf8, bool& ok) {
  iconv_t cd = iconv_open("TIS-620", "UTF-8");
  std::string in = utf8, out(utf8.size() + 4, '\0');
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// The lines of Thai text, in TIS-620 and UTF-8, joined by line feeds (one
// byte of TIS-620 and one UTF-16 unit per character, so offsets agree).
struct ThaiText {
  std::string tis, utf8;
  std::vector<Span> lines;  // start, length in the joined text
  icu::UnicodeString unicode;
};
// The mean length of a line's runs of Thai letters.
double meanRun(const std::u32string& u) {
  size_t letters = 0, runs = 0;
  for (size_t i = 0; i < u.size(); ++i)
    if (thaiLetter(u[i])) {
      ++letters;
      runs += i == 0 || !thaiLetter(u[i - 1]);
    }
  return runs ? double(letters) / double(runs) : 0;
}

enum Which { kAll = 0, kLongRuns = 1 };
constexpr double kLongRun = 20;

ThaiText load(int which) {
  ThaiText t;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kCatalogues, ec))
    if (e.path().extension() == ".mo") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::set<std::string> seen;
  for (const auto& f : files)
    for (const std::string& msg : translations(f)) {
      size_t s = 0;
      while (s < msg.size()) {
        size_t e = msg.find('\n', s);
        if (e == std::string::npos) e = msg.size();
        const std::string line = msg.substr(s, e - s);
        s = e + 1;
        const std::u32string u = utf32(line);
        bool ok = false;
        if (std::none_of(u.begin(), u.end(), thaiLetter) || !seen.insert(line).second) continue;
        if (which == kLongRuns && meanRun(u) < kLongRun) continue;
        const std::string tis = toTis(line, ok);
        if (!ok || tis.size() != u.size() || tis.size() > 60000 || t.lines.size() >= 65535) continue;
        t.lines.push_back({uint32_t(t.tis.size()), uint32_t(tis.size())});
        t.tis += tis + "\n";
        t.utf8 += line + "\n";
      }
    }
  t.unicode = icu::UnicodeString::fromUTF8(t.utf8);
  return t;
}
const ThaiText& text(int which = kAll) {
  static const ThaiText texts[2] = {load(kAll), load(kLongRuns)};
  return texts[which];
}

// The hunspell-th words in the core's alphabet, shortest first.
std::vector<dictwriter::Bytes> thaiWords() {
  std::ifstream in(kWordList);
  std::vector<dictwriter::Bytes> words;
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('/'));
    dictwriter::Bytes w;
    bool ok = !line.empty();
    for (char32_t c : utf32(line)) {
      const uint16_t v = yvd::unicodeValue(c, yvd::Script::Thai);
      ok = ok && v < 256;
      w.push_back(uint8_t(v));
    }
    if (ok) words.push_back(w);
  }
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

dictwriter::Bytes section(const std::vector<dictwriter::Bytes>& words, size_t n) {
  std::vector<dictwriter::TabEntry> e;
  for (size_t i = 0; i < n; ++i) e.push_back({words[i], words[i], 0, {}});
  dictwriter::TabLexiconOptions o;
  o.compounds = o.tagged = o.thaiSeparators = o.compact = true;
  return dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o));
}

size_t gListWords = 0, gWrittenWords = 0;

// The dictionary file: as many of the words, shortest first, as the
// lexicon's 16-bit arc targets allow.
dictwriter::Bytes dictionary() {
  const std::vector<dictwriter::Bytes> words = thaiWords();
  gListWords = words.size();
  size_t lo = 0, hi = words.size();
  dictwriter::Bytes best;
  while (lo < hi) {  // the largest count that fits
    const size_t mid = (lo + hi + 1) / 2;
    try {
      best = section(words, mid);
      lo = mid;
    } catch (const dictwriter::WriteError&) {
      hi = mid - 1;
    }
  }
  gWrittenWords = lo;
  best = section(words, lo);
  dictwriter::DictDescription desc;
  desc.language = 34;
  desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
  desc.moduleData = best;
  return dictwriter::writeDictionary(desc);
}

struct Session {
  NlpRequest rq{};
  fs::path dir;
  std::vector<NlpWordEntry> list[2];
  std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(1) << 24);
  bool ready = false;
  // Of the last pass's word entries: it changes with any entry's place or
  // flags, so a faster module shows it gives the same words.
  uint32_t digest = 0;
  Session() {
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
    dir = fs::temp_directory_path() / ("thai_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const dictwriter::Bytes dic = dictionary();
    std::ofstream(dir / "th.dic", std::ios::binary).write(reinterpret_cast<const char*>(dic.data()), long(dic.size()));
    NlpSetSearchPath(rq.handle, dir.string().c_str());
    uint8_t out[256] = {};
    rq.dictName = "th.dic";
    rq.dataBuffer = out;
    rq.dataLength = sizeof out;
    rq.languageId = 19311;
    rq.ccsid = 874;
    rq.functionCode = NLP_OPEN_DICT;
    NlpEntry(&rq);
    rq.dictName = nullptr;
    ready = rq.returnCode == 73;
    for (int which : {kAll, kLongRuns})
      for (const Span& l : text(which).lines) {
        NlpWordEntry e{};
        e.word = text(which).tis.data() + l.first;
        e.length = uint16_t(l.second);
        e.processed = 1;
        list[which].push_back(e);
      }
  }
  ~Session() {
    rq.functionCode = NLP_CLOSE_SESSION;
    rq.continueFlag = 0;
    NlpEntry(&rq);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The word entries of the whole text, as spans of the joined text; false
  // when a request fails.
  bool words(int which, std::vector<Span>& out) {
    out.clear();
    digest = 2166136261u;
    rq.wordList = list[which].data();
    rq.wordCount = uint16_t(list[which].size());
    rq.dataBuffer = buffer.data();
    rq.dataLength = uint32_t(buffer.size());
    rq.languageId = 19311;
    rq.ccsid = 874;
    rq.listMode = 0;
    rq.functionCode = 256;
    rq.continueFlag = 0;
    const char* base = text(which).tis.data();
    for (;;) {
      NlpEntry(&rq);
      const auto* e = reinterpret_cast<const NlpWordEntry*>(buffer.data());
      for (uint32_t i = 0; i < rq.itemCount; ++i) {
        out.push_back({uint32_t(e[i].word - base), e[i].length});
        for (uint32_t v : {uint32_t(e[i].word - base), uint32_t(e[i].length), uint32_t(e[i].result),
                           uint32_t(e[i].joining), uint32_t(e[i].following), uint32_t(e[i].resultByte)})
          digest = (digest ^ v) * 16777619u;
      }
      if (rq.returnCode == 73) return true;
      if (rq.returnCode != 76 || rq.moreData != 1) return false;
      rq.continueFlag = 1;
    }
  }
};

// ICU's words (letters, numbers, kana, ideographs) as spans.
void icuWords(icu::BreakIterator* it, int which, std::vector<Span>& out) {
  out.clear();
  it->setText(text(which).unicode);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    if (it->getRuleStatus() >= UBRK_WORD_NUMBER) out.push_back({uint32_t(start), uint32_t(end - start)});
}

// Spans that hold a Thai letter (the joined UTF-8 text, read by offset).
std::set<Span> thaiSpans(int which, const std::vector<Span>& spans) {
  const std::u32string u = utf32(text(which).utf8);
  std::set<Span> out;
  for (const Span& s : spans)
    if (s.first + s.second <= u.size() && std::any_of(u.begin() + s.first, u.begin() + s.first + s.second, thaiLetter))
      out.insert(s);
  return out;
}

std::vector<Span> gOurs[2], gIcu[2];
uint32_t gDigest[2] = {};

void BM_ThaiEntry(benchmark::State& state) {
  static Session s;
  if (!s.ready) {
    state.SkipWithError("the Thai dictionary did not open");
    return;
  }
  const int which = int(state.range(0));
  for (auto _ : state)
    if (!s.words(which, gOurs[which])) state.SkipWithError("code 256 failed");
  state.counters["words"] = double(gOurs[which].size());
  state.counters["lexicon"] = double(gWrittenWords);
  gDigest[which] = s.digest;
  state.SetBytesProcessed(int64_t(state.iterations() * text(which).tis.size()));
}

void BM_ThaiIcu(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("th"), err));
  if (U_FAILURE(err)) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  const int which = int(state.range(0));
  for (auto _ : state) icuWords(it.get(), which, gIcu[which]);
  state.counters["words"] = double(gIcu[which].size());
  state.SetBytesProcessed(int64_t(state.iterations() * text(which).tis.size()));
}

BENCHMARK(BM_ThaiEntry)->Arg(kAll)->Arg(kLongRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThaiIcu)->Arg(kAll)->Arg(kLongRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Thai text: %zu lines, %zu characters; lines whose Thai runs average %.0f or more: %zu, %zu characters\n",
              text(kAll).lines.size(), text(kAll).tis.size(), kLongRun, text(kLongRuns).lines.size(),
              text(kLongRuns).tis.size());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("hunspell-th words: %zu, written to the lexicon (shortest first): %zu\n", gListWords, gWrittenWords);
  std::printf("Thai words digest: %08x (long runs: %08x)\n", unsigned(gDigest[kAll]), unsigned(gDigest[kLongRuns]));
  // The median of repeated runs when there are repetitions.
  auto time = [&](const std::string& name) {
    const double median = reporter.time(name + "_median");
    return median > 0 ? median : reporter.time(name);
  };
  for (int which : {kAll, kLongRuns}) {
    const std::string arg = "/" + std::to_string(which);
    const char* label = which == kAll ? "" : " on long runs";
    const double ours = time("BM_ThaiEntry" + arg), icu = time("BM_ThaiIcu" + arg);
    const double ratio = icu > 0 ? ours / icu : 0;
    std::printf("Thai words (code 256) / ICU word iterator%s: %.2f (goal: at most 3.00)%s\n", label, ratio,
                ratio > 0 && ratio <= 3.0 ? "" : "  MISSED");
    const std::set<Span> a = thaiSpans(which, gOurs[which]), b = thaiSpans(which, gIcu[which]);
    size_t both = 0;
    for (const Span& s : a) both += b.count(s);
    const double p = a.empty() ? 0 : double(both) / double(a.size()),
                 r = b.empty() ? 0 : double(both) / double(b.size());
    std::printf("Thai words agreeing with ICU%s: F1 %.3f (precision %.3f, recall %.3f; %zu ours, %zu ICU's)\n", label,
                p + r > 0 ? 2 * p * r / (p + r) : 0.0, p, r, a.size(), b.size());
  }
  benchmark::Shutdown();
  return 0;
}
