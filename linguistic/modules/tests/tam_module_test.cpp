// The Tamil module's own entries over a section the project's writer makes:
// recognising words with the joining changes, the analyses block, the
// letter conversions both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tam_fixture.h"
#include "tamil/tam_module.h"

using namespace yvd::tam;

namespace {

struct Loaded {
  std::unique_ptr<YvdTamAnalysis> record;
  std::unique_ptr<yvd::ModuleObject> area;
  int rc = 0;
  explicit Loaded(const dictwriter::Bytes& data, size_t offset = 0) {
    uint32_t flags = 0xFFFF;
    rc = YvdTamLoad(record, ModFile{data.data(), data.size()}, offset, area, flags);
    EXPECT_EQ(flags, 0u);
  }
  int check(const char* w) { return YvdTamCheckWord(area.get(), record.get(), w); }
};

std::string bytes(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }
std::string str(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

TEST(TamilModule, WordsAreRecognisedAsStemAndSuffixWithTheJoiningUndone) {
  const auto data = tamtest::section();
  Loaded t(data);
  ASSERT_EQ(t.rc, 73);
  struct Case {
    const char* word;
    int rc;
    const char* stem;
    const char* suffix;
  } cases[] = {
      {"maram", 73, "maram", ""},          // a stem alone
      {"  maram  ", 73, "maram", ""},      // white space is trimmed
      {"maram-x", 73, "maram", ""},        // read up to a byte outside the alphabet
      {"kaTalY", 73, "kaTal", "Y"},        // noun + noun suffix
      {"marankil", 73, "maram", "il"},     // nk before a suffix other than kaL was m
      {"vITTil", 73, "vITu", "il"},        // TT before a suffix was Tu
      {"pasiyil", 73, "pasi", "il"},       // the glide y after i goes
      {"kiNaRRu", 73, "kiNaRu", ""},       // RRu without a suffix was Ru
      {"maramA", 73, "maram", ""},         // a final A goes
      {"paTiyA", 73, "paTi", ""},          // ... and a final yA
      {"paTikkiRAn2", 73, "paTi", "kkiRAn2"},  // verb + verb ending (two digits, no class)
      {"naTantAn2", 73, "naTa", "ntAn2"},  // class 3/8 with a code 98
      {"naTappAn2", 87, "", ""},           // class 3/8 refuses a code 9 other than 98, 99
      {"maramkkiRAn2", 87, "", ""},        // a noun takes no verb ending
      {"paTikaL", 87, "", ""},             // a verb takes no noun suffix
      {"rAmu", 87, "", ""},                // r cannot begin a word
      {"kaaTal", 87, "", ""},              // two vowels in a row
      {"kaTalk", 87, "", ""},              // k cannot end a word
      {"", 87, "", ""},
      {"zzz", 87, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(t.check(c.word), c.rc);
    if (c.rc != 73) continue;
    EXPECT_EQ(t.record->stem, c.stem);
    EXPECT_EQ(t.record->suffix, c.suffix);
  }
}

TEST(TamilModule, ADoubledConsonantAfterAOrIOrEIsAPrefix) {
  const auto data = tamtest::section();
  Loaded t(data);
  EXPECT_EQ(t.check("avvITu"), 73);
  EXPECT_EQ(t.record->stem, "vITu");
  EXPECT_EQ(t.record->prefix, 'a');
  EXPECT_EQ(t.check("ikkaTal"), 73);
  EXPECT_EQ(t.record->stem, "kaTal");
  EXPECT_EQ(t.record->prefix, 'i');
  // u does not take the prefix.
  EXPECT_EQ(t.check("ukkaTal"), 87);
  EXPECT_EQ(t.check("maram"), 73);
  EXPECT_EQ(t.record->prefix, 0);
}

TEST(TamilModule, WordsLongerThanTheRecordAreNotRecognised) {
  const auto data = tamtest::section();
  Loaded t(data);
  std::string w = "maram";
  w += std::string(kMaxWord, ' ');  // trimmed, but first measured whole
  EXPECT_EQ(t.check(w.c_str()), 87);
  EXPECT_EQ(t.check(std::string(200, 'a').c_str()), 87);
  EXPECT_EQ(t.check(nullptr), 87);
}

TEST(TamilModule, AnalysesGoToTheBlockByPartOfSpeech) {
  const auto data = tamtest::section();
  Loaded t(data);
  std::vector<uint8_t> block(kBlockSize, 0xEE);
  // A noun: kind 2 in the first entry, the second left empty.
  ASSERT_EQ(YvdTamAnalyse(block.data(), block.size(), t.area.get(), t.record.get(), "kaTalY"), 73);
  EXPECT_EQ(block[0], 1);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(block[size_t(i)], 0);
  EXPECT_EQ(block[8], 2);
  EXPECT_EQ(block[13], 1);
  EXPECT_EQ(block[14], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[15]), 5), "kaTal");
  EXPECT_EQ(block[15 + 5], 0);
  EXPECT_EQ(block[kEntrySize], 0);
  // Noun and verb: both, the noun first.
  ASSERT_EQ(YvdTamAnalyse(block.data(), block.size(), t.area.get(), t.record.get(), "Ur"), 73);
  EXPECT_EQ(block[8], 2);
  EXPECT_EQ(block[kEntrySize], 1);
  EXPECT_EQ(block[kEntrySize + 8], 1);
  EXPECT_EQ(block[2 * kEntrySize], 0);
  // A verb without a class: kind 1 first.
  ASSERT_EQ(YvdTamAnalyse(block.data(), block.size(), t.area.get(), t.record.get(), "paTikkiRAn2"), 73);
  EXPECT_EQ(block[8], 1);
  EXPECT_EQ(block[kEntrySize], 0);
}

TEST(TamilModule, ANumericClassIsRecognisedButLeavesTheFirstEntryEmpty) {
  const auto data = tamtest::section();
  Loaded t(data);
  std::vector<uint8_t> block(kBlockSize, 0);
  ASSERT_EQ(YvdTamAnalyse(block.data(), block.size(), t.area.get(), t.record.get(), "naTa"), 73);
  EXPECT_EQ(block[0], 0);
  const uint8_t* extra = &block[kEntries * kEntrySize];
  EXPECT_EQ(extra[0], 1);
  EXPECT_EQ(extra[8], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(extra + 15), extra[14]), "naTa");
  // A block without the 101st entry is not written past its end.
  std::vector<uint8_t> small(kEntries * kEntrySize + 8, 0x55);
  ASSERT_EQ(YvdTamAnalyse(small.data(), kEntries * kEntrySize, t.area.get(), t.record.get(), "vA"), 73);
  for (size_t i = kEntries * kEntrySize; i < small.size(); ++i) EXPECT_EQ(small[i], 0x55);
  EXPECT_EQ(YvdTamAnalyse(block.data(), block.size(), t.area.get(), t.record.get(), "rAmu"), 87);
}

TEST(TamilModule, ASecondDictionaryInTheSessionIsRefused) {
  const auto data = tamtest::section();
  Loaded t(data);
  auto* first = t.record.get();
  std::unique_ptr<yvd::ModuleObject> second;
  uint32_t flags = 0;
  EXPECT_EQ(YvdTamLoad(t.record, ModFile{data.data(), data.size()}, 0, second, flags), 86);
  EXPECT_EQ(t.record.get(), first);
  EXPECT_EQ(second, nullptr);
  YvdTamFree(t.record, t.area);
  EXPECT_EQ(t.record, nullptr);
  EXPECT_EQ(t.area, nullptr);
}

TEST(TamilModule, AShortOrCutSectionLoadsWhatIsThere) {
  auto data = tamtest::section();
  // Cut inside the stems: the ones read stay findable, nothing read past the end.
  for (size_t cut : {size_t(0), size_t(1), size_t(9518), size_t(9521), data.size() - 2}) {
    dictwriter::Bytes part(data.begin(), data.begin() + long(cut));
    part.shrink_to_fit();
    Loaded t(part);
    EXPECT_EQ(t.rc, 73) << cut;
    EXPECT_EQ(t.check("zzz"), 87);
  }
  // An offset past the end of the file.
  Loaded t(data, data.size() + 10);
  EXPECT_EQ(t.rc, 73);
  EXPECT_EQ(t.check("maram"), 87);
  // A record longer than what is left.
  dictwriter::Bytes odd = {0xFF, 'a' ^ kScramble};
  Loaded u(odd);
  EXPECT_EQ(u.rc, 73);
}

TEST(TamilModule, TamilLettersRomaniseByTheLetterTable) {
  auto roman = [](std::initializer_list<int> letters) {
    std::string w = str(letters);
    return bytes(YvdTamToRoman(reinterpret_cast<const uint8_t*>(w.c_str())).get());
  };
  // Internal letters of the romanisation: a-z from 0x01, A-Z from 0x81, digits from 0x40.
  EXPECT_EQ(roman({0x5E}), str({0x91}));                   // Q, not W
  EXPECT_EQ(roman({0x53}), str({0x01}));                   // a
  EXPECT_EQ(roman({0x5F}), str({0x0B, 0x01}));             // a consonant alone carries a
  EXPECT_EQ(roman({0x5F, 0xDB}), str({0x0B}));             // with the no-vowel sign it is bare
  EXPECT_EQ(roman({0x5F, 0x7D}), str({0x0B, 0x81}));       // kA
  EXPECT_EQ(roman({0x68, 0xD1}), str({0x0E, 0x42, 0x09})); // n2i
  EXPECT_EQ(roman({0x60, 0xDA}), str({0x0E, 0x0B, 0x97})); // nkW
  EXPECT_EQ(roman({0x52}), str({0x52}));                   // no row: unchanged
  EXPECT_EQ(roman({0xBF}), str({0x4A, 0x10, 0x15, 0x0E, 0x03, 0x4C}));        // punc
  EXPECT_EQ(roman({0xD1}), str({0x4A, 0x15, 0x0E, 0x04, 0x05, 0x06, 0x4C}));  // a lone sign: undef
  // kaTal in Tamil letters.
  EXPECT_EQ(roman({0x5F, 0x64, 0x6E, 0xDB}), str({0x0B, 0x01, 0x94, 0x01, 0x0C}));
}

TEST(TamilModule, FormsAreSpelledBackInTamilLetters) {
  auto tamil = [](const char* form) { return bytes(YvdTamFromRoman(form).get()); };
  EXPECT_EQ(tamil("kaTal"), str({0x5F, 0x64, 0x6E, 0xDB}));
  EXPECT_EQ(tamil("n2i"), str({0x68, 0xD1}));
  EXPECT_EQ(tamil("n2"), str({0x68, 0xDB}));
  EXPECT_EQ(tamil("nka"), str({0x60}));
  EXPECT_EQ(tamil("nsO"), str({0x63, 0xD9}));
  EXPECT_EQ(tamil("W"), str({0x5E}));
  EXPECT_EQ(tamil("Q"), str({0x5E}));
  EXPECT_EQ(tamil("aY"), str({0x53, 0x5B}));
  // A bare nk is not one group: n and k.
  EXPECT_EQ(tamil("nk"), str({0x67, 0xDB, 0x5F, 0xDB}));
  EXPECT_EQ(tamil("k-"), str({0x5F, 0xDB, 0x4A, 0x15, 0x0E, 0x04, 0x05, 0x06, 0x4C}));
  // Every syllable and vowel goes there and back.
  const char* cons[] = {"k", "nk", "s", "ns", "T", "N", "t", "n", "n2", "p", "m", "y", "r", "R", "l", "L", "z", "v"};
  const char* vowels[] = {"a", "A", "i", "I", "u", "U", "e", "E", "Y", "o", "O", "W"};
  for (const char* c : cons)
    for (const char* v : vowels) {
      const std::string form = std::string(c) + v;
      const std::string t = tamil(form.c_str());
      ASSERT_FALSE(t.empty()) << form;
      const std::string back = bytes(YvdTamToRoman(reinterpret_cast<const uint8_t*>(t.c_str())).get());
      std::string internal;
      for (char ch : form) internal += char(ch >= 'a' ? 0x01 + (ch - 'a') : ch >= 'A' ? 0x81 + (ch - 'A') : 0x40 + (ch - '0'));
      EXPECT_EQ(back, internal) << form;
    }
}

TEST(TamilModule, ResultsStayInTheirSixtyFourByteAreas) {
  // 40 syllables "ka" romanise to 80 bytes: only whole groups up to 63 bytes are kept.
  std::string w(40, char(0x5F));
  auto r = YvdTamToRoman(reinterpret_cast<const uint8_t*>(w.c_str()));
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(r.get())), 62u);
  for (size_t i = 62; i < kFormArea; ++i) EXPECT_EQ(r[i], 0);
  // "nka" x 30: three letters to one byte; 64 bytes read at most.
  std::string f;
  for (int i = 0; i < 30; ++i) f += "nka";
  auto t = YvdTamFromRoman(f.c_str());
  // 21 whole groups, then the cut n alone (n with the no-vowel sign).
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(t.get())), 23u);
  EXPECT_EQ(t[kFormArea - 1], 0);
}

TEST(TamilModule, TheCoreHandsOverWordsThroughTheInverseLetterTable) {
  const auto& forward = tamilLetterTable();
  EXPECT_EQ(forward['k'], 0x0B);
  EXPECT_EQ(forward['T'], 0x94);
  EXPECT_EQ(forward['2'], 0x42);
  EXPECT_GE(forward['-'], 256);
  uint8_t inverse[256] = {};
  for (int c = 0; c < 256; ++c)
    if (forward[size_t(c)] < 256) inverse[forward[size_t(c)]] = uint8_t(c);
  const uint8_t romanised[] = {0x0B, 0x01, 0x94, 0x01, 0x0C};
  EXPECT_EQ(tamModuleWord(inverse, romanised, 5), "kaTal");
  // In Tamil letters: romanised first.
  const uint8_t tamil[] = {0x5F, 0x64, 0x6E, 0xDB};
  EXPECT_EQ(tamModuleWord(inverse, tamil, 4), "kaTal");
  // A letter without a module letter ends the word.
  const uint8_t cut[] = {0x0B, 0x01, 0xE5, 0x01};
  EXPECT_EQ(tamModuleWord(inverse, cut, 4), "ka");
}

}  // namespace
