// The Hebrew module's own entries and service routine over module data the
// project's writer makes from the small lexicon of heb_fixture.h.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "fs/safereplace.h"
#include "hebrew/heb_module.h"
#include "heb_fixture.h"

using namespace yvd::heb;
using modtest::cp862;

namespace {

uint32_t be32(const dictwriter::Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void put32(dictwriter::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The module data at an offset inside a larger file.
struct Loaded {
  dictwriter::Bytes file;
  std::unique_ptr<yvd::ModuleObject> area;
  std::unique_ptr<HebFrequencies> frequencies;
  int rc = 0;
  explicit Loaded(dictwriter::Bytes section, size_t offset = 100) {
    file.assign(offset, 0xEE);
    file.insert(file.end(), section.begin(), section.end());
    uint32_t flags = 0x1234;
    rc = YvdHebLoad(ModFile{file.data(), file.size()}, offset, area, frequencies, &flags);
    EXPECT_EQ(flags, 0u);
  }
  YvdHebArea* heb() { return static_cast<YvdHebArea*>(area.get()); }
};

dictwriter::Bytes section() { return dictwriter::writeHebSection(modtest::hebrew()); }

// Operation 3 or 4 for a word (UTF-8): the engine's result.
int run(YvdHebArea* a, const std::string& utf8, int operation = 4, uint16_t mode = 0) {
  HebRequest rq;
  const std::string w = cp862(utf8);
  std::memcpy(rq.word, w.data(), std::min<size_t>(w.size(), 19));
  rq.mode = mode;
  HebResult res;
  const int rc = YvdHebService(a, operation, rq, res);
  EXPECT_EQ(res.code, rc);
  return rc;
}

TEST(HebrewFrame, LoadsAndRefusesASecondOpen) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  ASSERT_TRUE(l.frequencies);
  YvdHebArea* a = l.heb();
  EXPECT_TRUE(a->open);
  const auto keys = a->keys;
  HebRequest rq;
  HebResult res;
  EXPECT_EQ(YvdHebService(a, 1, rq, res), 11);
  EXPECT_TRUE(a->open);
  EXPECT_EQ(a->keys, keys);
  EXPECT_EQ(run(a, "ספר"), 0);  // still answers
}

TEST(HebrewFrame, OperationsNeedAnOpenAreaAndAKnownCode) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  HebRequest rq;
  HebResult res;
  for (int op : {0, 5, 7, 8, 15, 99}) EXPECT_EQ(YvdHebService(l.heb(), op, rq, res), 27) << op;
  EXPECT_EQ(YvdHebService(l.heb(), 2, rq, res), 0);
  for (int op : {2, 3, 4, 6, 9}) {
    EXPECT_EQ(YvdHebService(l.heb(), op, rq, res), 65) << op;
    EXPECT_EQ(res.code, 65);
  }
}

TEST(HebrewFrame, DamagedModuleDataIsRefused) {
  const dictwriter::Bytes good = section();
  const uint32_t d = be32(good, 0);
  const size_t directory = 12 + d - 676;
  struct Case {
    const char* what;
    std::function<void(dictwriter::Bytes&)> damage;
    int rc;
  } cases[] = {
      {"data block over 65535 bytes", [](auto& b) { put32(b, 0, 65535 + 676 + 1); }, 58},
      {"size below the directory", [](auto& b) { put32(b, 0, 600); }, 58},
      {"block past the file", [](auto& b) { put32(b, 0, 60000); }, 58},
      {"section outside the block", [&](auto& b) { put32(b, directory + 5 * 26 + 20, d); }, 58},
      {"lengths of a table overlapping", [&](auto& b) { b[12 + 1] = 0xFF; }, 58},
      {"truncated frequency table", [](auto& b) { b.resize(b.size() - 9); }, 58},
      {"header cut short", [](auto& b) { b.resize(10); }, 58},
  };
  for (auto& c : cases) {
    dictwriter::Bytes b = good;
    c.damage(b);
    Loaded l(b);
    EXPECT_EQ(l.rc, c.rc) << c.what;
    EXPECT_FALSE(l.area) << c.what;
    EXPECT_FALSE(l.frequencies) << c.what;
  }
  std::unique_ptr<yvd::ModuleObject> area;
  std::unique_ptr<HebFrequencies> f;
  EXPECT_EQ(YvdHebLoad(ModFile{}, 0, area, f, nullptr), 9);
}

TEST(HebrewFrame, TheFrequencyTableIsReadSlotBySlot) {
  auto desc = modtest::hebrew();
  desc.frequencies = {{7, 95}, {7 + 2501, 4}, {2500, 3}, {0xABCDEF, 12}};
  Loaded l(dictwriter::writeHebSection(desc));
  ASSERT_EQ(l.rc, 73);
  const HebFrequencies& f = *l.frequencies;
  EXPECT_EQ(f.key[7], 7u);
  EXPECT_EQ(f.key[8], 7u + 2501);  // probed on to the next slot
  EXPECT_EQ(f.key[9], 0xFFFFFFFFu);
  EXPECT_EQ(f.countOf(7), 95u);
  EXPECT_EQ(f.countOf(7 + 2501), 4u);
  EXPECT_EQ(f.countOf(2500), 3u);
  EXPECT_EQ(f.countOf(0xABCDEF), 12u);
  EXPECT_EQ(f.countOf(8), 0u);
}

TEST(HebrewFrame, FreeingAfterAFailedCloseKeepsTheFrequencyTable) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  HebRequest rq;
  HebResult res;
  ASSERT_EQ(YvdHebService(l.heb(), 2, rq, res), 0);  // closed already: the free's close fails
  YvdHebFree(l.area, l.frequencies);
  EXPECT_FALSE(l.area);
  EXPECT_TRUE(l.frequencies);
  Loaded m(section());
  YvdHebFree(m.area, m.frequencies);
  EXPECT_FALSE(m.frequencies);
}

TEST(HebrewFrame, TheCheckEntryMapsTheEngineResult) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    char mode;
    int rc;
    uint16_t code;
  } cases[] = {
      {"ספר", 'a', 73, 73},   {"חלן", 'a', 73, 73},  // a variant counts as known for the core
      {"חלן", 'b', 73, 72},   {"ספרים", 'a', 73, 87}, {"ס", 'a', 37, 0},
      {"ספרספרספרספרספרספרס", 'a', 73, 87},            // 19 letters
      {"ספרספרספרספרספרספרספ", 'a', 37, 0},            // 20 letters
  };
  for (const auto& c : cases) {
    const std::string w = cp862(c.word);
    uint16_t code = 0;
    EXPECT_EQ(YvdHebCheckWord(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), c.mode, &code), c.rc)
        << c.word;
    EXPECT_EQ(code, c.code) << c.word;
  }
  uint16_t code = 0;
  EXPECT_EQ(YvdHebCheckWord(l.area.get(), nullptr, 'a', &code), 86);
  EXPECT_EQ(YvdHebCheckWord(l.area.get(), reinterpret_cast<const uint8_t*>("\x80\x81"), 'a', nullptr), 86);
}

TEST(HebrewLookup, WordsThroughTheLexicon) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int rc;
  } cases[] = {
      {"ספר", 0},    {"ספרי", 0},   {"ספרו", 0},   {"הספר", 0},   {"בספרו", 0},  {"ושבספר", 0},
      {"ספרים", 87}, {"בשספר", 87},  // bet shin is no prefix cluster
      {"מילה", 0},   {"למילה", 0},  {"מילתי", 0},  {"חלן", 72},   {"חלני", 72},  // a spelling the record stores
      {"כתבתי", 0},  {"כתבנו", 0},  {"כתבו", 0},   {"כתבת", 87},
      {"של", 0},     {"שלי", 0},    {"שלו", 0},    {"שלה", 87},   // the particle's allowed endings
      {"שלום", 0},   {"ושלום", 0},  {"אבל", 0},    {"ואבל", 0},   {"ורד", 0},    {"וורד", 0},
      {"שמש", 0},    {"השמש", 87},  // code 16 takes no article
      {"ילדים", 0},  {"וילדים", 0}, {"הילדים", 87},
      {"שמ", 0},     {"שם", 0},     // a regular mem at the end: only code 9 can match
      {"ספרכ", 87},  {"ספרך", 0},   // ...and the same holds for kaf
      {"דבר", 87},   // a key with no page
  };
  for (const auto& c : cases) EXPECT_EQ(run(l.heb(), c.word), c.rc) << c.word;
}

TEST(HebrewLookup, ModesStopEarly) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  // "וורד": "and rose" (0); the rose written with two vavs is the same
  // record, which the variant searches after the plain ones skip.
  auto variants = [&] {
    std::vector<std::string> written;
    for (int i = 0; i < l.heb()->recordCount; ++i)
      if (l.heb()->records[i].variant == 72) written.push_back(l.heb()->records[i].written);
    return written;
  };
  EXPECT_EQ(run(l.heb(), "וורד", 3, 0), 0);
  EXPECT_TRUE(variants().empty());
  EXPECT_EQ(run(l.heb(), "וורד", 3, 2), 0);
  // After a shin the two vavs can only be the stem's: a variant of rose.
  EXPECT_EQ(run(l.heb(), "שוורד", 3, 0), 72);
  EXPECT_EQ(variants(), std::vector<std::string>{cp862("שורד")});
  // A word found both ways keeps its plain reading first, whatever the mode.
  for (uint16_t mode : {0, 1, 2}) EXPECT_EQ(run(l.heb(), "וילדים", 3, mode), 0) << mode;
  // Mode 1 stops at the first reading, mode 0 collects all of them.
  EXPECT_EQ(run(l.heb(), "מילתי", 3, 1), 0);
  const int first = l.heb()->recordCount;
  EXPECT_EQ(run(l.heb(), "מילתי", 3, 0), 0);
  EXPECT_GE(l.heb()->recordCount, first);
  EXPECT_EQ(first, 1);
}

TEST(HebrewLookup, AStemBeginningWithVavIsAlsoLookedForWithoutIt) {
  Loaded l(dictwriter::writeHebSection(modtest::hebrewWithWine()));
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int rc;
  } cases[] = {
      // Shin vav is no prefix cluster: after the shin, the vav can only
      // belong to the stem.
      {"שואבל", 72},     // the stem from the letter after its vav
      {"שויין", 72},     // vav yod: the stem from the yod
      {"שוויין", 72},    // vav vav yod: the stem from the next yod
      {"ויילדים", 72},   // vav yod yod: the stem from the next yod
      {"ויין", 0},       // and wine: the prefix reading is plain
      {"וורד", 0},
      {"ויכילדים", 87},  // a kaf before the next yod: no variant from there
      {"וכילדים", 87},   // vav kaf: no next yod is looked for at all
  };
  for (const auto& c : cases) EXPECT_EQ(run(l.heb(), c.word), c.rc) << c.word;
  // Mode 1 stops at the variant, mode 2 goes on for a plain reading.
  EXPECT_EQ(run(l.heb(), "שואבל", 4, 1), 72);
  EXPECT_EQ(run(l.heb(), "שואבל", 4, 2), 72);
  // The variant's reading carries the spelling it stands for.
  YvdHebArea* a = l.heb();
  ASSERT_EQ(run(a, "שואבל", 3), 72);
  ASSERT_EQ(a->recordCount, 1);
  EXPECT_EQ(a->records[0].kind, 0);  // code 155: the invariable set's kind 0
  EXPECT_EQ(a->records[0].prefix, cp862("ש"));
  EXPECT_EQ(a->records[0].lemma, cp862("אבל"));
  EXPECT_EQ(a->records[0].variant, 72);
  EXPECT_EQ(a->records[0].written, cp862("שאבל"));
  // The check entry counts a variant as known, and says so outside mode 'a'.
  for (const char* word : {"שואבל", "ויילדים"}) {
    const std::string w = cp862(word);
    uint16_t code = 0;
    EXPECT_EQ(YvdHebCheckWord(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 'a', &code), 73) << word;
    EXPECT_EQ(code, 73) << word;
    EXPECT_EQ(YvdHebCheckWord(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 'b', &code), 73) << word;
    EXPECT_EQ(code, 72) << word;
  }
}

TEST(HebrewLookup, RecordsOfTheLexicon) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  YvdHebArea* a = l.heb();
  ASSERT_EQ(run(a, "בספרו", 3), 0);
  bool seen = false;
  for (int i = 0; i < a->recordCount; ++i) {
    const EngineRecord& r = a->records[i];
    if (r.kind != 2) continue;
    seen = true;
    EXPECT_EQ(r.prefix, cp862("ב"));
    EXPECT_EQ(r.lemma, cp862("ספר"));
    EXPECT_EQ(std::string(r.suffix, 3), "113");
    EXPECT_EQ(r.n, '1');
    EXPECT_EQ(r.variant, 0);
  }
  EXPECT_TRUE(seen);
  // A final letter at the end is searched as the regular form and given back.
  ASSERT_EQ(run(a, "שלום", 3), 0);
  ASSERT_GE(a->recordCount, 1);
  EXPECT_EQ(a->records[0].kind, 9);
  EXPECT_EQ(a->records[0].lemma, cp862("שלום"));
  // The second-person feminine also reads as the masculine in mode 0.
  ASSERT_EQ(run(a, "ספרך", 3), 0);
  std::vector<std::string> codes;
  for (int i = 0; i < a->recordCount; ++i)
    if (a->records[i].kind == 2) codes.emplace_back(a->records[i].suffix, 3);
  EXPECT_NE(std::find(codes.begin(), codes.end(), "112"), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), "122"), codes.end());
  // The exact form takes its lemma from the record.
  ASSERT_EQ(run(a, "וילדים", 3), 0);
  ASSERT_GE(a->recordCount, 1);
  EXPECT_EQ(a->records[0].kind, 1);
  EXPECT_EQ(a->records[0].lemma, cp862("ילד"));
  EXPECT_EQ(a->records[0].prefix, cp862("ו"));
  // The person set writes the person's code.
  ASSERT_EQ(run(a, "כתבנו", 3), 0);
  ASSERT_GE(a->recordCount, 1);
  EXPECT_EQ(a->records[0].kind, 3);
  EXPECT_EQ(a->records[0].n, '2');
  EXPECT_EQ(a->records[0].g, '1');
  EXPECT_EQ(a->records[0].r, '1');
}

TEST(HebrewLookup, ADamagedPageIsAReadFailure) {
  dictwriter::Bytes b = section();
  const uint32_t d = be32(b, 0);
  const size_t dir = 12 + d - 676;
  const uint32_t s19 = be32(b, dir + 19 * 26 + 20) & 0xFFFF;
  // Every key's page offset far past its letter's pages.
  const uint32_t keyCount = uint32_t(b[12 + (be32(b, dir + 17 * 26 + 20) & 0xFFFF)]) << 8 |
                            b[12 + (be32(b, dir + 17 * 26 + 20) & 0xFFFF) + 1];
  for (uint32_t k = 0; k < keyCount; ++k) {
    b[12 + s19 + 2 * k] = 0xF0;
    b[12 + s19 + 2 * k + 1] = 0x00;
  }
  Loaded l(b);
  ASSERT_EQ(l.rc, 73);
  EXPECT_EQ(run(l.heb(), "מילה"), 58);
  EXPECT_EQ(run(l.heb(), "ספר"), 0);  // its page is resident
  uint16_t code = 0;
  const std::string w = cp862("מילה");
  EXPECT_EQ(YvdHebCheckWord(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 'a', &code), 58);
  EXPECT_EQ(code, 87);
}

TEST(HebrewLookup, KeysSkipProcliticsVavAndYod) {
  struct Case {
    const char* word;
    const char* key;
  } cases[] = {
      {"ספר", "ספר"}, {"ובבית", "ת"}, {"מילה", "0"}, {"ורד", "רד"}, {"וורד", "רד"}, {"שלום", "מ"}, {"כתבתי", "תבת"},
  };
  for (const auto& c : cases) {
    std::string expect = std::string(c.key) == "0" ? "0" : cp862(c.key);
    expect.resize(3, ' ');
    EXPECT_EQ(modtest::hebKey(c.word), expect) << c.word;
  }
}

}  // namespace

namespace {

TEST(HebrewAnalyser, WordsThroughTheAffixTables) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int rc;
  } cases[] = {
      {"תלמיד", 0},   {"תלמידים", 0}, {"התלמיד", 0},  {"והתלמידים", 0}, {"תלמידי", 0},
      {"תלמידות", 87},  // the stem admits no -ות
      {"תלמד", 72},     // its yod left out
      {"גדול", 0},    {"גדולים", 0},  {"גדולות", 0},  {"גדולותיו", 0},   // a long ending
      {"גדדול", 72},    // a doubled letter
      {"הדבר", 0},      // tav assimilated to the dalet
      {"מדבר", 0},
      {"השתמר", 0},     // the infixed tav put back
      {"שתמר", 87},     // without a prefix class that admits the verb
  };
  for (const auto& c : cases) EXPECT_EQ(run(l.heb(), c.word), c.rc) << c.word;
}

TEST(HebrewAnalyser, VariantSearchAsksForASecondLongSplit) {
  Loaded l(dictwriter::writeHebSection(modtest::hebrewWithLongEndingsAfterAVowelLetter()));
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    int rc;
  } cases[] = {
      {"ביתיו", 0},   // the split after the stored בית: ending יו
      {"הביתיו", 0},  // the same after a prefix
      {"בית", 87},    // no ending: a class the stem does not admit
      {"ביתו", 87},   // ו is no long ending
      {"בתיו", 87},   // the stored spelling is no beginning of the stem
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(l.heb(), c.word), c.rc) << c.word;
    EXPECT_EQ(run(l.heb(), c.word, 4, 1), c.rc) << c.word;
  }
  YvdHebArea* a = l.heb();
  ASSERT_EQ(run(a, "הביתיו", 3), 0);
  ASSERT_EQ(a->recordCount, 1);
  const EngineRecord& r = a->records[0];
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.prefix, cp862("ה"));
  EXPECT_EQ(r.lemma, cp862("בית"));
  EXPECT_EQ(std::string(r.suffix, 3), "113");
  EXPECT_EQ(r.variant, 0);
  EXPECT_TRUE(r.written.empty());
  // The first data knows no such split: the same word stays unknown.
  Loaded plain(section());
  EXPECT_EQ(run(plain.heb(), "ביתיו"), 87);
}

}  // namespace

namespace {

EngineRecord reading(uint8_t kind, const std::string& lemma, uint32_t category, const std::string& prefix = "") {
  EngineRecord r;
  r.kind = kind;
  r.lemma = lemma;
  r.category = category;
  r.prefix = prefix;
  return r;
}

struct Collected {
  uint8_t block[kMaxEngineRecords * kAnalysisBytes] = {};
  uint32_t n = 0;
  uint8_t kind(int i) const { return block[i * kAnalysisBytes]; }
  std::string text(int i, int at) const { return reinterpret_cast<const char*>(block + i * kAnalysisBytes + at); }
  uint32_t u32(int i, int at) const {
    uint32_t v;
    std::memcpy(&v, block + i * kAnalysisBytes + at, 4);
    return v;
  }
};

Collected collect(const std::vector<EngineRecord>& r, const HebFrequencies* f, const std::string& word = "x",
                  int flag = 1) {
  Collected c;
  c.n = YvdHebCollectAnalyses(word, r.data(), int(r.size()), 10, f, flag, c.block);
  return c;
}

HebFrequencies table(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  HebFrequencies f;
  f.key.fill(0xFFFFFFFF);
  for (auto [k, c] : entries) {
    size_t at = k % kFrequencySlots;
    while (f.key[at] != 0xFFFFFFFF) at = (at + 1) % kFrequencySlots;
    f.key[at] = k;
    f.count[at] = c;
  }
  return f;
}

TEST(HebrewRecords, FeatureBitsAndFrequencyKeys) {
  struct Case {
    const char* codes;  // G N R S T, suffix number gender person
    uint32_t bits;
  } cases[] = {
      {"99999999", 0},
      {"01230" "012", 0x18000 | 1 | 0x10 | 0x280 | 0x600000 | 0x4000 | 0x800},  // S "3" has no value
      {"12301" "123", 0x8000 | 2 | 0x18 | 0x60 | 0x80 | 0x200000 | 0x6000 | 0x400},
      {"20092" "999", 0x10000 | 3 | 4 | 0x100},
      {"91993" "200", 1 | 0x180 | 0x400000 | 0x2000 | 0x1800},
      {"91994" "999", 0x800000 | 0x200},  // T "4" with G "9": no G, N, S, R values
      {"01234" "999", 0x18000 | 1 | 0x10 | 0x200},
  };
  for (const auto& c : cases) {
    EngineRecord r;
    r.g = c.codes[0];
    r.n = c.codes[1];
    r.r = c.codes[2];
    r.s = c.codes[3];
    r.t = c.codes[4];
    std::memcpy(r.suffix, c.codes + 5, 3);
    EXPECT_EQ(detail::featureBits(r), c.bits) << c.codes;
  }
  // Kind 1 after bet (position 7) with category 0x300: (3 + 7 x 8) << 25 | 0x200000.
  EXPECT_EQ(detail::frequencyKey(1, "\x85\x81", 0x300, 5), 0x76200000u + 5);
  // Kind 2 after mem (position 1): (2 + 128) << 21; no prefix: 2 << 21.
  EXPECT_EQ(detail::frequencyKey(2, "\x8E", 7, 0), 130u << 21);
  EXPECT_EQ(detail::frequencyKey(2, "", 7, 0x20), (2u << 21) + 0x20);
  EXPECT_EQ(detail::frequencyKey(2, "\x80", 7, 0), 2u << 21);  // alef is no listed prefix letter
}

TEST(HebrewRecords, FrequencyFiltering) {
  const std::vector<EngineRecord> two = {reading(2, "a", 1), reading(5, "b", 131)};  // keys 2 << 21 and 5 << 21
  const HebFrequencies rare = table({{2u << 21, 95}, {5u << 21, 4}});
  Collected c = collect(two, &rare);
  ASSERT_EQ(c.n, 1u);  // 4 of 99 is below 10 percent
  EXPECT_EQ(c.kind(0), 2);
  const HebFrequencies even = table({{2u << 21, 90}, {5u << 21, 10}});
  EXPECT_EQ(collect(two, &even).n, 2u);  // exactly 10 percent stays
  const HebFrequencies none = table({});
  EXPECT_EQ(collect(two, &none).n, 2u);  // all counts 0: nothing dropped
  // A single reading is given even with no count at all.
  c = collect({reading(5, "b", 131)}, &rare);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.kind(0), 5);
  // Eleven readings of equal count: each below 10 percent, so the first of
  // the highest is given.
  std::vector<EngineRecord> many;
  for (int i = 0; i < 11; ++i) many.push_back(reading(0, std::string(1, char('a' + i)), 151));
  const HebFrequencies same = table({{0, 3}});
  c = collect(many, &same);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.text(0, 65), "a");
}

TEST(HebrewRecords, DuplicatesAndVariantsAreRemoved) {
  // Two possessive readings of one lemma and category collapse into the first.
  std::vector<EngineRecord> r = {reading(2, "a", 1, "\x81"), reading(2, "a", 1), reading(2, "a", 2)};
  Collected c = collect(r, nullptr);
  ASSERT_EQ(c.n, 2u);
  EXPECT_EQ(c.text(0, 1), "\x81");
  EXPECT_EQ(c.u32(1, 129), 2u);
  // Analyser readings: the same lemma and low category byte.
  c = collect({reading(1, "a", 0x101), reading(1, "a", 0x201), reading(1, "a", 0x102)}, nullptr);
  EXPECT_EQ(c.n, 2u);
  // Fixed words: the same lemma whatever the category.
  c = collect({reading(9, "a", 141), reading(9, "a", 142)}, nullptr);
  EXPECT_EQ(c.n, 1u);
  // A person reading whose lemma begins a possessive reading's (category
  // above 1, the same low five feature bits) goes.
  c = collect({reading(3, "ab", 111), reading(2, "abc", 5)}, nullptr);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.kind(0), 2);
  c = collect({reading(3, "ab", 111), reading(2, "abc", 1)}, nullptr);
  EXPECT_EQ(c.n, 2u);
  // Readings through a variant spelling never reach the core when others exist.
  EngineRecord v = reading(2, "b", 1);
  v.variant = 72;
  v.written = "standard";
  c = collect({v, reading(2, "c", 1)}, nullptr);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.text(0, 65), "c");
  c = collect({v}, nullptr);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.text(0, 133), "standard");
  // An infinitive after lamed leaves no possessive or person reading.
  EngineRecord inf = reading(1, "l", 0x100, "\x8C");
  inf.t = '4';
  inf.g = '9';
  c = collect({reading(2, "x", 1), inf, reading(3, "y", 111)}, nullptr);
  ASSERT_EQ(c.n, 1u);
  EXPECT_EQ(c.kind(0), 1);
  EXPECT_EQ(c.u32(0, 197), 0x800000u | 0x200);
  inf.prefix.clear();
  c = collect({reading(2, "x", 1), inf}, nullptr, "\x8E");  // not after lamed
  EXPECT_EQ(c.n, 2u);
  c = collect({reading(2, "x", 1), inf}, nullptr, "\x8C\x8E");  // the word begins with lamed
  EXPECT_EQ(c.n, 1u);
}

TEST(HebrewRecords, TheAnalyseEntryWritesRecords) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  uint8_t block[kMaxEngineRecords * kAnalysisBytes];
  uint32_t n = 99;
  const std::string w = cp862("תלמידים");
  ASSERT_EQ(YvdHebAnalyse(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 10, l.frequencies.get(), &n, 1,
                          block),
            73);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(block[0], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 65), cp862("תלמיד").c_str());
  uint32_t category, features;
  std::memcpy(&category, block + 129, 4);
  std::memcpy(&features, block + 197, 4);
  EXPECT_EQ(category, 0x100u);
  EXPECT_EQ(features, 0x8000u | 2);  // G "1", N "2"
  // With the flag 0 an analyser reading carries its affix code instead.
  ASSERT_EQ(YvdHebAnalyse(l.area.get(), reinterpret_cast<const uint8_t*>(w.c_str()), 10, l.frequencies.get(), &n, 0,
                          block),
            73);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 65), "1****");
  // Unknown words: the engine's code, no records.
  const std::string u = cp862("ספרים");
  EXPECT_EQ(YvdHebAnalyse(l.area.get(), reinterpret_cast<const uint8_t*>(u.c_str()), 10, nullptr, &n, 1, block), 87);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(YvdHebAnalyse(l.area.get(), reinterpret_cast<const uint8_t*>("\x80"), 10, nullptr, &n, 1, block), 37);
  // A variant reading's engine record carries the standard spelling.
  ASSERT_EQ(run(l.heb(), "תלמד", 3), 72);
  ASSERT_GE(l.heb()->recordCount, 1);
  EXPECT_EQ(l.heb()->records[0].written, cp862("תלמיד"));
  EXPECT_EQ(l.heb()->records[0].variant, 72);
}

TEST(HebrewRecords, AFourteenthReadingOverwritesTheThirteenth) {
  YvdHebArea a;
  for (int i = 0; i < 14; ++i) detail::addRecord(a, reading(0, std::string(1, char('a' + i)), 151));
  EXPECT_EQ(a.recordCount, 13);
  EXPECT_EQ(a.records[11].lemma, "l");
  EXPECT_EQ(a.records[12].lemma, "n");
}

}  // namespace

namespace {

std::vector<std::string> suggestions(YvdHebArea* a, const std::string& utf8, int* rc = nullptr) {
  HebRequest rq;
  const std::string w = cp862(utf8);
  std::memcpy(rq.word, w.data(), std::min<size_t>(w.size(), 19));
  rq.mode = 16;
  HebResult res;
  const int r = YvdHebService(a, 6, rq, res);
  if (rc) *rc = r;
  std::vector<std::string> out;
  for (int i = 0; i < res.count; ++i) out.emplace_back(reinterpret_cast<const char*>(res.candidates[i]));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(HebrewSuggestions, AVariantSpellingComesFirst) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  for (const char* c : {"חלן:חלון", "תלמד:תלמיד", "חלני:חלוני"}) {
    const std::string pair = c;
    const size_t colon = pair.find(':');
    auto s = suggestions(l.heb(), pair.substr(0, colon));
    ASSERT_FALSE(s.empty()) << c;
    EXPECT_EQ(s[0], cp862(pair.substr(colon + 1))) << c;
  }
}

TEST(HebrewSuggestions, EditsAndTwoWords) {
  Loaded l(section());
  ASSERT_EQ(l.rc, 73);
  struct Case {
    const char* word;
    const char* expect;
  } cases[] = {
      {"ספרשלי", "ספר שלי"},  // two words run together
      {"עבל", "אבל"},          // alef and ayin sound alike
      {"סרפ", "ספר"},          // neighbours exchanged
      {"גדל", "גדול"},         // vav left out
      {"ספא", "ספר"},          // resh is alef's neighbour on the keyboard
      {"ספרר", "ספר"},         // a letter too many
      {"כתבתיי", "כתבתי"},
  };
  for (const auto& c : cases) {
    auto s = suggestions(l.heb(), c.word);
    EXPECT_TRUE(has(s, cp862(c.expect))) << c.word;
    EXPECT_LE(s.size(), 16u) << c.word;
  }
  int rc = 0;
  EXPECT_TRUE(suggestions(l.heb(), "צצצצצ", &rc).empty());
  EXPECT_EQ(rc, 62);
}

TEST(HebrewSuggestions, TheRawCandidatePool) {
  const auto pool = [](const char* utf8) { return detail::rawCandidates(cp862(utf8)); };
  auto p = pool("ספרות");
  EXPECT_TRUE(has(p, cp862("ספרותה")));   // he appended
  EXPECT_TRUE(has(p, cp862("ספרים")));    // yod final mem for vav tav
  EXPECT_TRUE(has(p, cp862("ספרו\"ת")));  // the acronym mark before the last letter
  EXPECT_TRUE(has(pool("ספרו"), cp862("ספרות")));   // vav: tav appended
  EXPECT_TRUE(has(pool("מילה"), cp862("מילית")));   // he: yod tav in its place
  EXPECT_TRUE(has(pool("מילית"), cp862("מילה")));   // yod tav: he
  EXPECT_TRUE(has(pool("ספרים"), cp862("ספרות")));  // yod final mem: vav tav
  EXPECT_EQ(pool("אבל")[0], cp862("עבל"));          // phonetic confusions come first
  // A doubled letter is deleted once.
  p = pool("ספרר");
  EXPECT_EQ(std::count(p.begin(), p.end(), cp862("ספר")), 1);
  // Final forms only at the end: kaf's neighbour final kaf never starts a word.
  for (const auto& c : pool("כתג"))
    for (size_t i = 0; i + 1 < c.size(); ++i) EXPECT_FALSE(detail::isFinalForm(uint8_t(c[i]))) << i;
  // The pool's limits.
  p = pool("ספרספרספרספרספרספרס");
  EXPECT_LE(p.size(), 60u);
  size_t bytes = 0;
  for (const auto& c : p) bytes += c.size() + 1;
  EXPECT_LE(bytes, 580u);
  EXPECT_GT(bytes, 500u);
}

TEST(HebrewSuggestions, ScoresAndTheCut) {
  auto rec = [](uint8_t kind, const char* prefix, char t = '9', char s = '9', const char* suffix = "999") {
    EngineRecord r;
    r.kind = kind;
    r.prefix = prefix;
    r.t = t;
    r.s = s;
    std::memcpy(r.suffix, suffix, 3);
    return r;
  };
  const std::string word = "\x85\x81\x82";  // vav bet gimel
  struct Case {
    EngineRecord r;
    std::string candidate;
    int score;
  } cases[] = {
      {rec(0, ""), "abc", 3 + 5},
      {rec(11, "\x85"), "abc", 5 + 2},                 // the prefix begins with the word's letter
      {rec(1, "\x8E"), "abc", 3 + 3 + 3},
      {rec(1, "", '3'), "abc", 3 + 23},
      {rec(1, "", '9', '9', "101"), "abc", 3 + 3 + 30 + 3},
      {rec(2, "\x8B"), "abc", 3 + 1 + 10},
      {rec(3, "", '9', '2'), "abc", 3 + 22 + 2},
      {rec(3, ""), "abcde", 3 + 2 + 2 + 20},            // two letters longer
      {rec(4, "\x85\x84"), "ab", 7 + 4},
      {rec(5, "\x81\x81"), "ab", 3 + 4 + 10},
      {rec(7, "\x85\x8B\x99"), "ab", 8 + 4},
      {rec(8, "\x8B\x99\x8C"), "ab", 3 + 9 + 20},
      {rec(9, "\x85\x8B\x99\x84"), "ab", 6 + 30},
      {rec(10, "\x99"), "ab", 3 + 10 + 2},
      {rec(12, "\x84"), "ab", 3 + 11 + 2},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::suggestionScore(c.r, word, c.candidate), c.score) << int(c.r.kind);
  struct Cut {
    std::vector<uint8_t> scores;
    size_t kept;
  } cuts[] = {{{}, 0}, {{35}, 1}, {{35, 40}, 1}, {{0, 20, 29, 30, 31}, 3}, {{29, 29}, 2}};
  for (const auto& c : cuts) EXPECT_EQ(detail::keptSuggestions(c.scores), c.kept);
}

// Word lists: files the tests write in a fresh folder (short, since a list
// path has at most 49 bytes).
struct Lists : ::testing::Test {
  Loaded l{section()};
  std::string dir;
  void SetUp() override {
    ASSERT_EQ(l.rc, 73);
    char name[] = "/tmp/hebl-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    llfs::clearFailureForTesting();
    for (const auto& f : files()) ::unlink((dir + "/" + f).c_str());
    ::rmdir(dir.c_str());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int service(int op, HebRequest& rq, HebResult& res) {
    const int rc = YvdHebService(l.heb(), op, rq, res);
    EXPECT_EQ(res.code, rc);
    return rc;
  }
  // Operation 9 for a file path; the list number in *number.
  int open(const std::string& file, int* number = nullptr) {
    HebRequest rq;
    std::strncpy(rq.listPath, file.c_str(), sizeof rq.listPath);
    HebResult res;
    res.count = 0xFFFF;
    const int rc = service(9, rq, res);
    if (number) *number = res.count;
    return rc;
  }
  // Operations 12-14 on list n (13 with a direction).
  int onList(int op, uint16_t n, uint16_t direction = 0, HebResult* out = nullptr) {
    HebRequest rq;
    std::memcpy(rq.bytes(), &n, 2);
    std::memcpy(rq.bytes() + 2, &direction, 2);
    HebResult res;
    const int rc = service(op, rq, res);
    if (out) *out = res;
    return rc;
  }
  int add(uint16_t n, const std::string& word, char extra = '1') {
    HebRequest rq;
    std::memcpy(rq.bytes(), word.data(), std::min<size_t>(word.size(), 19));
    std::memcpy(rq.bytes() + 20, &n, 2);
    rq.bytes()[22] = uint8_t(extra);
    HebResult res;
    return service(10, rq, res);
  }
  // The words of list n in order, through operation 13.
  std::vector<std::string> words(uint16_t n) {
    std::vector<std::string> out;
    HebResult res;
    for (int rc = onList(13, n, 0, &res); rc == 0; rc = onList(13, n, 1, &res)) {
      const char* w = reinterpret_cast<const char*>(res.text());
      out.emplace_back(w);
      EXPECT_EQ(res.text()[out.back().size() + 1], 0);  // the extra NUL
    }
    return out;
  }
};

std::string manyWords(int count, size_t length) {
  std::string s = "###Addenda$$$\n";
  for (int i = 0; i < count; ++i) {
    std::string w = std::to_string(100000 + i);
    w.resize(length, 'x');
    s += w + "\n";
  }
  return s;
}

TEST_F(Lists, OpenReadsTheFile) {
  const std::string w62(62, 'w'), w63(63, 'w');
  // 64 words of 61 bytes take 3968 bytes of the pool with their NULs.
  const std::string full = manyWords(64, 61);
  struct Case {
    const char* what;
    std::string text;  // "-": no file
    int rc;
    size_t count;
    std::vector<std::string> words;  // when given
  } cases[] = {
      {"missing file", "-", 0, 0, {}},
      {"empty file", "", 0, 0, {}},
      {"header only", "###Addenda$$$\n", 0, 0, {}},
      {"sorted by byte order", "###Addenda$$$\nzeta1 \x80\x81\x31\n  alpha1\tBeta1\n", 0, 4,
       {"Beta1", "alpha1", "zeta1", "\x80\x81\x31"}},
      {"62-byte word", "###Addenda$$$\n" + w62 + "\n", 0, 1, {w62}},
      {"blanks only", " \n\n", 94, 0, {}},
      {"another first line", "Addenda\nword1\n", 95, 0, {}},
      {"header with more", "###Addenda$$$x\n", 95, 0, {}},
      {"63-byte first token", std::string(63, '#') + "\n", 95, 0, {}},
      {"63-byte word", "###Addenda$$$\nok1\n" + w63 + "\n", 96, 0, {}},
      {"longer word", "###Addenda$$$\n" + std::string(200, 'w') + "\n", 96, 0, {}},
      {"500 words", manyWords(500, 6), 0, 500, {}},
      {"501 words", manyWords(501, 6), 97, 0, {}},
      {"pool of 3998 bytes", full + std::string(29, 'q') + "\n", 0, 65, {}},
      {"pool past 3998 bytes", full + std::string(30, 'q') + "\n", 97, 0, {}},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "l" + std::to_string(k++);
    if (c.text != "-") write(name, c.text);
    int number = -1;
    EXPECT_EQ(open(path(name), &number), c.rc) << c.what;
    if (c.rc != 0) {
      EXPECT_FALSE(l.heb()->lists[0]) << c.what;  // the slot is free again
      continue;
    }
    EXPECT_EQ(number, 0) << c.what;
    const auto got = words(0);
    EXPECT_EQ(got.size(), c.count) << c.what;
    if (!c.words.empty()) { EXPECT_EQ(got, c.words) << c.what; }
    EXPECT_EQ(read(name), c.text == "-" ? "" : c.text) << c.what;  // created, never changed
    EXPECT_EQ(onList(14, 0), 0);
  }
}

TEST_F(Lists, OpenRefusesAPathAnOpenListHasAndASixthList) {
  struct Case {
    std::string file;
    int rc, number;
  } cases[] = {
      {path("a"), 0, 0},
      {path("a"), 92, -1},
      {path("b"), 0, 1},
      {path("nodir/c"), 91, -1},
      {dir, 91, -1},  // a folder is no list file
      {path(std::string(49 - dir.size() - 1, 'n')), 0, 2},  // 49 bytes: the longest path
      {path(std::string(50 - dir.size() - 1, 'n')), 91, -1},
      {path("d"), 0, 3},
      {path("e"), 0, 4},
      {path("f"), 93, -1},
  };
  for (const auto& c : cases) {
    int number = -1;
    EXPECT_EQ(open(c.file, &number), c.rc) << c.file;
    if (c.rc == 0) { EXPECT_EQ(number, c.number) << c.file; }
  }
  // A closed list's slot is taken again, the first free one first.
  EXPECT_EQ(onList(14, 1), 0);
  int number = -1;
  EXPECT_EQ(open(path("f"), &number), 0);
  EXPECT_EQ(number, 1);
}

TEST_F(Lists, AddKeepsOneOfEachWordWithItsExtraCharacter) {
  ASSERT_EQ(open(path("a")), 0);
  struct Case {
    uint16_t list;
    std::string word;
    char extra;
    int rc;
    std::vector<std::string> after;
  } cases[] = {
      {0, "\x98\x85", '1', 0, {"\x98\x85\x31"}},
      {0, "\x81\x89", '2', 0, {"\x81\x89\x32", "\x98\x85\x31"}},
      {0, "\x98\x85", '3', 0, {"\x81\x89\x32", "\x98\x85\x31"}},  // known without its extra character
      {0, "\x98", '1', 0, {"\x81\x89\x32", "\x98\x31", "\x98\x85\x31"}},
      {5, "x", '1', 28, {}},
      {1, "x", '1', 58, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add(c.list, c.word, c.extra), c.rc) << c.word;
    if (c.rc == 0) { EXPECT_EQ(words(0), c.after) << c.word; }
  }
}

TEST_F(Lists, AddRefusesTheFiveHundredAndFirstWordAndAFullPool) {
  struct Case {
    std::string file;
    std::string word;
    int rc;
  } cases[] = {
      {manyWords(499, 6), "abc", 0},
      {manyWords(500, 6), "abc", 107},
      {manyWords(64, 61) + std::string(24, 'q') + "\n", "abc", 0},  // 3968 + 25 + 5 = 3998 bytes
      {manyWords(64, 61) + std::string(25, 'q') + "\n", "abc", 107},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "l" + std::to_string(k++);
    write(name, c.file);
    ASSERT_EQ(open(path(name)), 0);
    EXPECT_EQ(add(0, c.word), c.rc) << k;
    EXPECT_EQ(onList(14, 0), 0);
  }
}

TEST_F(Lists, SaveWritesTheHeaderAndTheWordsAndReadsBack) {
  write("a", "###Addenda$$$\nold1\n");
  ASSERT_EQ(open(path("a")), 0);
  ASSERT_EQ(open(path("b")), 0);
  EXPECT_EQ(onList(12, 1), 210);  // empty
  EXPECT_EQ(onList(12, 5), 28);
  EXPECT_EQ(onList(12, 2), 58);
  ASSERT_EQ(add(0, "new"), 0);
  EXPECT_EQ(onList(12, 0), 0);
  EXPECT_EQ(read("a"), "###Addenda$$$\nnew1\nold1\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(onList(14, 0), 0);
  ASSERT_EQ(open(path("a")), 0);
  EXPECT_EQ(words(0), (std::vector<std::string>{"new1", "old1"}));
}

TEST_F(Lists, AFailedSaveLeavesTheOldFileAndNoOther) {
  const std::string old = "###Addenda$$$\nold1\n";
  struct Case {
    llfs::Step step;
    int rc;
  } cases[] = {{llfs::Step::Create, 122}, {llfs::Step::Write, 123}, {llfs::Step::Sync, 123}, {llfs::Step::Rename, 121}};
  write("a", old);
  ASSERT_EQ(open(path("a")), 0);
  ASSERT_EQ(add(0, "new"), 0);
  for (const auto& c : cases) {
    llfs::failNextForTesting(c.step, EIO);
    EXPECT_EQ(onList(12, 0), c.rc);
    EXPECT_EQ(read("a"), old) << c.rc;
    EXPECT_EQ(files(), std::vector<std::string>{"a"}) << c.rc;
  }
}

TEST_F(Lists, IterateMovesTheCursorWithinTheList) {
  write("a", "###Addenda$$$\nc1 a1 b1\n");
  ASSERT_EQ(open(path("a")), 0);
  ASSERT_EQ(open(path("e")), 0);
  struct Step {
    uint16_t list, direction;
    int rc;
    const char* word;
  } steps[] = {
      {0, 2, 131, ""},  // before the start: the cursor stays on the first word
      {0, 0, 0, "a1"}, {0, 1, 0, "b1"}, {0, 1, 0, "c1"},
      {0, 1, 132, ""},  // past the end: the cursor stays on the last word
      {0, 2, 0, "b1"}, {0, 2, 0, "a1"}, {0, 2, 131, ""}, {0, 1, 0, "b1"},
      {0, 3, 133, ""}, {0, 0, 0, "a1"},
      {1, 0, 132, ""},  // an empty list
      {5, 0, 28, ""}, {2, 0, 58, ""},
  };
  for (const auto& s : steps) {
    HebResult res;
    EXPECT_EQ(onList(13, s.list, s.direction, &res), s.rc) << s.list << " " << s.direction;
    if (s.rc == 0) { EXPECT_STREQ(reinterpret_cast<const char*>(res.text()), s.word); }
  }
}

TEST_F(Lists, CloseFreesTheSlotAndOperationElevenDoesNothing) {
  ASSERT_EQ(open(path("a")), 0);
  HebRequest rq;
  HebResult res;
  EXPECT_EQ(service(11, rq, res), 0);
  struct Case {
    uint16_t list;
    int rc;
  } cases[] = {{0, 0}, {0, 58}, {5, 28}, {0xFFFF, 28}};
  for (const auto& c : cases) EXPECT_EQ(onList(14, c.list), c.rc) << c.list;
  EXPECT_EQ(add(0, "x"), 58);
  // A closed area refuses the list operations.
  ASSERT_EQ(open(path("a")), 0);
  ASSERT_EQ(service(2, rq, res), 0);
  for (int op : {9, 10, 11, 12, 13, 14}) EXPECT_EQ(service(op, rq, res), 65) << op;
}

}  // namespace
