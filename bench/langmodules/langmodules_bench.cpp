// Segments 200 KB of Thai text (phrases of test-dictionary words, without
// spaces inside a phrase) with the table module's splitter, and 200 KB of
// Chinese text with the Chinese module's segmentation, and with ICU's word
// BreakIterator over the same texts; checks 50,000 words of a
// Finnish-like test list (forms, compounds and misspellings) with the tree
// module, and with Hunspell given the same words through an affix file
// written for the run. Goals: segmentation at most 3 times ICU's time,
// checks at most twice Hunspell's.
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "alphabet.h"
#include "cdb_writer.h"
#include "chinese/cdb_module.h"
#include "ratio_reporter.h"
#include "tab_writer.h"
#include "table/tab_module.h"
#include "tre_writer.h"
#include "tree/tre_module.h"

namespace {

constexpr size_t kThaiBytes = 200 * 1024;
constexpr int kTreeWords = 50000;

// Common Thai words.
const char* const kThai[] = {
    "กิน", "ข้าว", "น้ำ", "บ้าน", "ไป", "มา", "ดี", "คน", "รถ", "ใหญ่", "เล็ก", "แมว", "หมา", "โรงเรียน",
    "ครู", "นักเรียน", "วัน", "นี้", "ที่", "และ", "ของ", "ใน", "เรา", "เขา", "ฉัน", "รัก", "ทำงาน", "หนังสือ",
    "อ่าน", "เขียน", "พูด", "ภาษา", "ไทย", "เมือง", "ตลาด", "ซื้อ", "ขาย", "ผลไม้", "สวย", "ร้อน", "เย็น",
    "ฝน", "ตก", "ทะเล", "ภูเขา", "เวลา", "ปี", "เดือน", "ใหม่", "เก่า", "พ่อ", "แม่", "ลูก", "เพื่อน", "อาหาร",
    "อร่อย", "มาก", "น้อย", "เร็ว", "ช้า"};

// Decodes UTF-8 of one to three bytes a character, which covers the Thai words. The lead byte
// gives the length and the top bits, each further byte adds six bits: E0 B8 81 goes 0, 0x38,
// 0xE01.
std::u32string utf32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = uint8_t(s[i]);
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : 3;
    char32_t ch = n == 1 ? c : n == 2 ? (c & 0x1F) : (c & 0x0F);
    for (int k = 1; k < n; ++k) ch = ch << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out.push_back(ch);
    i += size_t(n);
  }
  return out;
}
// A Thai letter as the module sees it: the core's own internal code.
uint8_t thaiByte(char32_t c) {
  const uint16_t v = yvd::unicodeValue(c, yvd::Script::Thai);
  if (v > 0xFF) std::abort();  // every letter of the test words has a code
  return uint8_t(v);
}
dictwriter::Bytes thaiBytes(const std::string& utf8) {
  dictwriter::Bytes b;
  for (char32_t c : utf32(utf8)) b.push_back(thaiByte(c));
  return b;
}

struct ThaiText {
  std::vector<dictwriter::Bytes> phrases;  // module bytes, one run each
  icu::UnicodeString unicode;              // the same phrases, blank-separated
  // Counted in UTF-8 with the blank after each phrase, not in module bytes: a phrase of ten
  // letters adds 31 here but is a run of 10 bytes.
  size_t bytes = 0;
};
const ThaiText& thaiText() {
  static const ThaiText t = [] {
    ThaiText t;
    std::mt19937 rng(3);
    std::string utf8;
    while (t.bytes < kThaiBytes) {
      dictwriter::Bytes phrase;
      std::string p;
      const int n = 3 + int(rng() % 6);
      for (int i = 0; i < n; ++i) {
        const char* w = kThai[rng() % std::size(kThai)];
        p += w;
        auto b = thaiBytes(w);
        phrase.insert(phrase.end(), b.begin(), b.end());
      }
      utf8 += p + " ";
      t.bytes += p.size() + 1;
      t.phrases.push_back(phrase);
    }
    t.unicode = icu::UnicodeString::fromUTF8(utf8);
    return t;
  }();
  return t;
}

struct ThaiModule {
  dictwriter::Bytes section;
  std::unique_ptr<yvd::ModuleObject> dict;
  std::unique_ptr<yvd::tab::TabWorkArea> area;
  ThaiModule() {
    std::vector<dictwriter::TabEntry> e;
    for (const char* w : kThai) e.push_back({thaiBytes(w), thaiBytes(w), 0, {}});
    dictwriter::TabLexiconOptions o;
    o.compounds = o.tagged = o.thaiSeparators = true;
    section = dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, o));
    if (yvd::tab::YvdTabLoad("th", {section.data(), section.size()}, 0, dict) != 73) std::abort();
    yvd::tab::YvdTabInitSession(area);
  }
};

// The tokenizer's use: each run split into alternatives, the one with the
// fewest pieces taken. Counts the pieces.
void BM_ThaiSplit(benchmark::State& state) {
  // Static because the framework may call this function several times while it looks for an
  // iteration count; the dictionary is built and loaded once, outside the timed loop.
  static ThaiModule m;
  const auto& t = thaiText();
  std::vector<uint8_t> out(32 * 2048);
  size_t pieces = 0;
  for (auto _ : state) {
    pieces = 0;
    for (const auto& p : t.phrases) {
      // The splitter is given no length for the word, so the run needs a closing zero. The stored
      // phrases have none; the copy that adds it is part of the measured time.
      dictwriter::Bytes w = p;
      w.push_back(0);
      size_t n = 0;
      int r = yvd::tab::YvdTabSplitWord(m.dict.get(), m.area.get(), w.data(), 16, out.data(), out.size(), &n);
      // Each alternative ends with 0xFF and has 0xBF between its pieces, so count starts at 1. For
      // a BF b BF c FF d BF e FF the counts are 3 and 2, and best becomes 2.
      size_t best = SIZE_MAX, count = 1;
      for (size_t i = 0; i < n; ++i) {
        if (out[i] == 0xBF) ++count;
        if (out[i] == 0xFF) {
          best = std::min(best, count);
          count = 1;
        }
      }
      // A result of 0 counts the run as one piece; otherwise the smallest count found above is
      // added.
      pieces += r == 0 ? 1 : best;
    }
  }
  state.counters["pieces"] = double(pieces);
  state.counters["bytes"] = double(t.bytes);
}

void BM_ThaiIcu(benchmark::State& state) {
  const auto& t = thaiText();
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("th"), err));
  if (U_FAILURE(err)) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  size_t pieces = 0;
  for (auto _ : state) {
    pieces = 0;
    // Set anew in each pass so that ICU finds the boundaries again instead of answering from what
    // it cached in the last one.
    it->setText(t.unicode);
    // The status belongs to the stretch that ends at p. Blanks and numbers have one below
    // UBRK_WORD_LETTER, so only words are counted, to match the module, whose runs hold no blanks.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
      if (it->getRuleStatus() >= UBRK_WORD_LETTER) ++pieces;
  }
  state.counters["pieces"] = double(pieces);
}

// Chinese: phrases of the sub-dictionary's words in GB2312, 200 KB, cut
// by the module's segmentation (as the tokenizer asks for it) and by ICU.
const char* const kChinese[] = {
    "我们", "你们", "他们", "是", "的", "学生", "老师", "学校", "北京", "大学", "中国", "人民", "今天", "明天",
    "时间", "工作", "学习", "研究", "问题", "发展", "经济", "社会", "文化", "历史", "语言", "文字", "电脑",
    "朋友", "家庭", "城市", "国家", "世界", "生活", "喜欢", "知道", "认为", "可以", "已经", "非常", "重要",
    "图书馆", "大学生", "研究生", "中国人", "计算机", "电视", "新闻", "报纸", "书", "看", "说", "写", "读"};

std::string toGb(const std::string& utf8) {
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  // GB2312 takes two bytes for a Chinese character, UTF-8 three, so there is room to spare. iconv
  // lowers ol by what it writes: 是 gets a buffer of 10, leaves 8 and so yields 2 bytes.
  std::string in = utf8, out(2 * utf8.size() + 4, '\0');
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

struct ChineseText {
  std::vector<std::string> phrases;  // GB2312, one run each
  icu::UnicodeString unicode;        // the same phrases, each ended by 。
  size_t bytes = 0;
};
const ChineseText& chineseText() {
  static const ChineseText t = [] {
    ChineseText t;
    std::mt19937 rng(5);
    std::string utf8;
    while (t.bytes < kThaiBytes) {
      std::string p;
      const int n = 3 + int(rng() % 6);
      for (int i = 0; i < n; ++i) p += kChinese[rng() % std::size(kChinese)];
      // The full stop goes only into ICU's text, where it keeps the words of neighbouring phrases
      // apart; the module gets each phrase as a string of its own.
      utf8 += p + "。";
      t.phrases.push_back(toGb(p));
      // Size in GB2312, where the full stop takes 2 bytes: three two-character words add 12 + 2 =
      // 14. The Thai text counts UTF-8 instead, so the two "bytes" counters differ in unit.
      t.bytes += t.phrases.back().size() + 2;
    }
    t.unicode = icu::UnicodeString::fromUTF8(utf8);
    return t;
  }();
  return t;
}

struct ChineseModule {
  dictwriter::Bytes section;
  ChineseModule() {
    dictwriter::CdbDescription d;
    for (const char* w : kChinese) {
      dictwriter::CdbWord cw;
      const std::string g = toGb(w);
      cw.text.assign(g.begin(), g.end());
      d.words.push_back(cw);
    }
    section = dictwriter::writeCdbSection(d);
    // The open call hands back only a status and YvdCdbSegment is given no dictionary, so the
    // module itself holds what is open: a ChineseModule must be made before anything is segmented.
    if (yvd::cdb::YvdCdbOpen(section.data(), section.size(), -1) != yvd::cdb::kCdbOk) std::abort();
  }
};

void BM_ChineseSegment(benchmark::State& state) {
  static ChineseModule m;
  const auto& t = chineseText();
  size_t pieces = 0;
  for (auto _ : state) {
    pieces = 0;
    for (const auto& p : t.phrases) {
      yvd::cdb::CdbSegmentResult r;
      yvd::cdb::YvdCdbSegment(reinterpret_cast<const uint8_t*>(p.c_str()), yvd::cdb::kSegPartOfSpeech, &r);
      pieces += r.count;
    }
  }
  state.counters["pieces"] = double(pieces);
  state.counters["bytes"] = double(t.bytes);
}

void BM_ChineseIcu(benchmark::State& state) {
  const auto& t = chineseText();
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("zh"), err));
  if (U_FAILURE(err)) {
    state.SkipWithError("no ICU word iterator");
    return;
  }
  size_t pieces = 0;
  for (auto _ : state) {
    pieces = 0;
    it->setText(t.unicode);
    // Chinese words carry the ideograph status, which lies above UBRK_WORD_LETTER and so passes
    // the test, while the full stop between phrases does not.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
      if (it->getRuleStatus() >= UBRK_WORD_LETTER) ++pieces;
  }
  state.counters["pieces"] = double(pieces);
}

// Finnish-like words: stems of two or three syllables, noun endings, and
// compounds of two stems.
const char* const kEndings[] = {"", "n", "ssa", "sta", "lla", "lta", "t", "ksi", "na", "a"};
struct TreeData {
  std::vector<std::string> stems, words;
  dictwriter::Bytes section;
};
const TreeData& treeData() {
  static const TreeData d = [] {
    TreeData d;
    std::mt19937 rng(4);
    const char* cons[] = {"k", "t", "p", "s", "l", "m", "n", "v", "h", "r", "j"};
    const char* vow[] = {"a", "e", "i", "o", "u", "y", "ä", "ö", "aa", "ee", "ii", "uu", "ai", "ei", "oi"};
    std::vector<std::string> stems;
    while (stems.size() < 3000) {
      std::string s;
      const int syl = 2 + int(rng() % 2);
      for (int k = 0; k < syl; ++k) s += std::string(cons[rng() % std::size(cons)]) + vow[rng() % std::size(vow)];
      stems.push_back(s);
    }
    // unique drops only equal neighbours, hence the sort. Random stems can repeat, so fewer than
    // 3000 may be left; main prints the real number.
    std::sort(stems.begin(), stems.end());
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
    d.stems = stems;
    dictwriter::TreLexicon lex;
    // Each entry's second field is the class that follows it. Stems (1) go on to an ending (2) or
    // a joint (3), the joint leads back to the stems, and endings lead to the end (4). "kala" +
    // "talo" + "ssa" runs 1, 3, 1, 2, 4.
    lex.classes.resize(5);
    lex.end = 4;
    for (const auto& s : stems) {
      lex.classes[1].entries.push_back({s, 2, {}, 0});
      lex.classes[1].entries.push_back({s, 3, {}, 0});
    }
    for (const char* e : kEndings) lex.classes[2].entries.push_back({e, 4, {}, 0});
    lex.classes[3].entries = {{"", 1, {}, 0}};
    lex.classes[3].flags = 0x01;
    d.section = dictwriter::writeTreSection(dictwriter::buildTreLexicon(lex));
    // The test list: forms, compounds with endings, and one edit of a form.
    for (int i = 0; i < kTreeWords; ++i) {
      // A stem has at least two syllables, so w is never empty and the modulo by its size below is
      // valid.
      std::string w = stems[rng() % stems.size()];
      if (rng() % 3 == 0) w += stems[rng() % stems.size()];
      w += kEndings[rng() % std::size(kEndings)];
      if (rng() % 5 == 0) {
        // The remainder is taken first and then halved, so the edit falls in the first half: for 9
        // bytes, 0 to 8 becomes 0 to 4. No stem or ending has a q, so an edited word is never a
        // correct form.
        const size_t at = rng() % w.size() / 2;
        if (uint8_t(w[at]) < 0x80) w[at] = 'q';  // never inside a two-byte letter
      }
      d.words.push_back(w);
    }
    return d;
  }();
  return d;
}

struct TreeModule {
  std::unique_ptr<yvd::ModuleObject> dict;
  std::unique_ptr<yvd::tre::TreWorkArea> area;
  std::vector<dictwriter::Bytes> words;  // internal letters
  TreeModule() {
    const auto& d = treeData();
    if (yvd::tre::YvdTreLoad("fi", {d.section.data(), d.section.size()}, 0, dict) != 73) std::abort();
    yvd::tre::YvdTreInitSession(area);
    // Converted and zero-terminated ahead of the timed loop, so that BM_TreeCheck measures the
    // checks alone; Hunspell takes the same words as UTF-8.
    for (const auto& w : d.words) {
      auto b = dictwriter::toInternal(w);
      b.push_back(0);
      words.push_back(b);
    }
  }
};

void BM_TreeCheck(benchmark::State& state) {
  static TreeModule m;
  size_t known = 0;
  for (auto _ : state) {
    known = 0;
    for (const auto& w : m.words) known += yvd::tre::YvdTreCheckWord(m.dict.get(), m.area.get(), w.data(), 1);
  }
  state.counters["known"] = double(known);
}

// Hunspell with the same stems, the endings as a suffix and compounding.
struct Hun {
  Hunhandle* h = nullptr;
  std::string dir;
  Hun() {
    char tmpl[] = "/tmp/llhunXXXXXX";
    dir = mkdtemp(tmpl);
    const auto& d = treeData();
    std::ofstream aff(dir + "/fi.aff");
    aff << "SET UTF-8\nCOMPOUNDFLAG C\nCOMPOUNDMIN 1\nONLYINCOMPOUND O\n";
    // The header gives the number of rules that follow. The empty ending is left out, as the bare
    // stem is already a word: 10 endings, 9 rules.
    aff << "SFX E Y " << std::size(kEndings) - 1 << "\n";
    for (const char* e : kEndings)
      if (*e) aff << "SFX E 0 " << e << " .\n";
    // Closed here, like the .dic below, so that the text is written out before Hunspell_create
    // reads the files.
    aff.close();
    std::ofstream dic(dir + "/fi.dic");
    dic << d.stems.size() << "\n";
    // Flag E lets a stem take the endings and flag C lets it join a compound, as classes 2 and 3
    // do in the tree lexicon.
    for (const auto& s : d.stems) dic << s << "/EC\n";
    dic.close();
    h = Hunspell_create((dir + "/fi.aff").c_str(), (dir + "/fi.dic").c_str());
  }
  ~Hun() {
    Hunspell_destroy(h);
    std::remove((dir + "/fi.aff").c_str());
    std::remove((dir + "/fi.dic").c_str());
    rmdir(dir.c_str());
  }
};

void BM_TreeHunspell(benchmark::State& state) {
  static Hun h;
  const auto& words = treeData().words;
  size_t known = 0;
  for (auto _ : state) {
    known = 0;
    for (const auto& w : words) known += Hunspell_spell(h.h, w.c_str()) != 0;
  }
  state.counters["known"] = double(known);
}

BENCHMARK(BM_ThaiSplit)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ThaiIcu)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ChineseSegment)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ChineseIcu)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_TreeCheck)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_TreeHunspell)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for these numbers builds the Thai text and the tree data before any benchmark starts;
  // the Chinese text is built on first use, ahead of the timed loop.
  std::printf("Thai: %zu bytes in %zu runs; tree: %zu words over %zu stems\n", thaiText().bytes,
              thaiText().phrases.size(), treeData().words.size(), treeData().stems.size());
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double to = reporter.time("BM_ThaiSplit"), ti = reporter.time("BM_ThaiIcu");
  // co and ch are the tree check and Hunspell; the Chinese pair is cs and ci.
  const double co = reporter.time("BM_TreeCheck"), ch = reporter.time("BM_TreeHunspell");
  if (to > 0 && ti > 0) std::printf("Ratio Thai segmentation / ICU BreakIterator: %.2f (goal: at most 3)\n", to / ti);
  const double cs = reporter.time("BM_ChineseSegment"), ci = reporter.time("BM_ChineseIcu");
  if (cs > 0 && ci > 0) std::printf("Ratio Chinese segmentation / ICU BreakIterator: %.2f (goal: at most 3)\n", cs / ci);
  if (co > 0 && ch > 0) std::printf("Ratio tree checks / Hunspell: %.2f (goal: at most 2)\n", co / ch);
  benchmark::Shutdown();
  return 0;
}
