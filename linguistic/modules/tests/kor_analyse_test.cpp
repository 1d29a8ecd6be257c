// The Korean analyser over a fake core: a small dictionary of stems with
// their class codes. Words are turned into Johab with iconv, which also
// judges the analyser's own conversion of its built-in lists.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>

#include "korean/kor_module.h"

using namespace yvd::kor;

namespace {

// UTF-8 to Johab through the C library's iconv.
std::string jb(const std::string& utf8) {
  iconv_t cd = iconv_open("JOHAB", "UTF-8");
  if (cd == iconv_t(-1)) {
    ADD_FAILURE() << "iconv has no JOHAB";
    return {};
  }
  std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  EXPECT_NE(rc, size_t(-1)) << utf8;
  out.resize(out.size() - ol);
  return out;
}

// Latin letters of the Korean base page: EBCDIC letters after 0x42.
std::string latin(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    uint8_t e = 0;
    if (c >= 'A' && c <= 'I') e = uint8_t(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') e = uint8_t(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') e = uint8_t(0xE2 + (c - 'S'));
    else if (c >= '0' && c <= '9') e = uint8_t(0xF0 + (c - '0'));
    s += char(0x42);
    s += char(e);
  }
  return s;
}

struct FakeCore : KorLookup {
  std::map<std::string, std::vector<KorReading>> words;
  std::vector<std::string> asked;
  void add(const char* utf8, uint16_t cls, uint16_t id = 7, uint8_t wordClass = 1) {
    KorReading r;
    r.cls = cls;
    r.identifier = id;
    r.wordClass = wordClass;
    r.tag[0] = char(0xC1 + cls % 9);  // a tag the analyser only copies
    words[jb(utf8)].push_back(r);
  }
  int find(const std::string& word, std::vector<KorReading>& out) override {
    asked.push_back(word);
    auto it = words.find(word);
    if (it == words.end()) return 87;
    out = it->second;
    return 73;
  }
};

// Class codes used below: 1 and 12 nouns (set 4), 6 a stem of set 1, 40 a
// regular verb (set 6), 36 a D-irregular verb (sets 6, 16, 18), 20 an
// L-type verb (sets 6, 13, 16, 21), 9 a 하다 verb (sets 8, 9), 4 set 10,
// 11 set 2.
FakeCore dictionary() {
  FakeCore c;
  for (const char* n : {"학교", "학생", "여기", "친구", "선생님", "집", "책", "한국", "팝"}) c.add(n, 1);
  for (const char* n : {"나", "너", "내", "네"}) c.add(n, 12);
  c.add("조용", 6);
  for (const char* v : {"가", "보", "잡", "먹", "오"}) c.add(v, 40);
  c.add("걷", 36);
  c.add("살", 20);
  c.add("하", 9);
  c.add("생각하", 9);
  c.add("자연", 6);
  c.add("그런데", 4);
  c.add("아주", 11);
  return c;
}

struct Result {
  int rc;
  YvdKorResult rec;
};

int analyse(FakeCore& core, const std::string& word, YvdKorResult& rec, int mode = 1) {
  return YvdKorAnalyse(core, mode, 3, reinterpret_cast<const uint8_t*>(word.data()), word.size(), rec);
}

// The analyses as "stem+ending/kind" texts in Johab, for comparison.
bool has(const YvdKorResult& rec, const std::string& stem, const std::string& ending, int kind) {
  for (size_t i = 0; i < rec.count; ++i) {
    const YvdKorAnalysis& a = *rec.entries[i];
    if (a.stem == stem && a.ending == ending && a.kind == kind) return true;
  }
  return false;
}

std::string dump(const YvdKorResult& rec) {
  std::string s;
  for (size_t i = 0; i < rec.count; ++i)
    s += "[" + std::to_string(rec.entries[i]->kind) + "/" + std::to_string(rec.entries[i]->stemKind) + " " +
         std::to_string(rec.entries[i]->stem.size() / 2) + "+" + std::to_string(rec.entries[i]->ending.size() / 2) + "]";
  return s;
}

TEST(KoreanAnalyser, TheBuiltInListsAreJohabAsIconvWritesIt) {
  for (const char* w : {"가", "같이", "에게서", "하고조차도", "습니다", "ㄴ다", "ㅂ니다", "ㄹ", "ㅁ", "힣", "뭘"})
    EXPECT_EQ(johabOf(w), jb(w)) << w;
  EXPECT_TRUE(isParticle(jb("에게서")));
  EXPECT_TRUE(isParticle(jb("하고조차도")));
  EXPECT_FALSE(isParticle(jb("한테")));  // looked up as 에게
  EXPECT_TRUE(isEnding(jb("습니다")));
  EXPECT_FALSE(isEnding(jb("학교")));
  std::string pronoun, particle;
  ASSERT_TRUE(contraction(jb("걸로"), pronoun, particle));
  EXPECT_EQ(pronoun, jb("것"));
  EXPECT_EQ(particle, jb("으로"));
  EXPECT_FALSE(contraction(jb("나"), pronoun, particle));
}

TEST(KoreanAnalyser, ClassSetsAreTheFixedOnes) {
  struct Case {
    uint16_t cls;
    int set;
    bool in;
  } cases[] = {{6, 1, true}, {41, 1, true}, {11, 2, true}, {12, 4, true}, {21, 4, true}, {27, 6, true},
               {45, 6, true}, {9, 8, true}, {35, 8, false}, {35, 9, true}, {13, 17, true}, {30, 18, true},
               {44, 25, true}, {44, 24, false}, {1, 6, false}, {1, 26, false}, {1, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(inClassSet(c.cls, c.set), c.in) << c.cls << " in " << c.set;
}

TEST(KoreanAnalyser, AContractedPronounAndTheFinalConsonantRetry) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  // 난 from the contraction list: 나 + 는, tag NN.
  ASSERT_EQ(analyse(core, jb("난"), rec), 73) << dump(rec);
  ASSERT_EQ(rec.count, 1);
  const YvdKorAnalysis& a = *rec.entries[0];
  EXPECT_EQ(a.stem, jb("나"));
  EXPECT_EQ(a.ending, jb("는"));
  EXPECT_EQ(uint8_t(a.tag[0]), 0xD5);
  EXPECT_EQ(uint8_t(a.tag[1]), 0xD5);
  EXPECT_EQ(a.tag[2], 0);
  EXPECT_EQ(a.stemKind, 1);
  EXPECT_EQ(a.classValue, 1);
  EXPECT_EQ(a.finalByte, 2);
  EXPECT_EQ(a.kind, 4);
  // 학굔 has no analysis: 학교 + 는; 학굘: 학교 + 를.
  ASSERT_EQ(analyse(core, jb("학굔"), rec), 73) << dump(rec);
  EXPECT_TRUE(has(rec, jb("학교"), jb("는"), 4)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("학굘"), rec), 73);
  EXPECT_TRUE(has(rec, jb("학교"), jb("를"), 4)) << dump(rec);
  EXPECT_EQ(analyse(core, jb("쿽"), rec), 87);
  EXPECT_EQ(rec.count, 0);
}

TEST(KoreanAnalyser, LatinAndHanjaWords) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  // Wholly Latin: 87, but one entry.
  ASSERT_EQ(analyse(core, latin("ABC"), rec), 87);
  ASSERT_EQ(rec.count, 1);
  EXPECT_EQ(rec.entries[0]->stemKind, 102);
  EXPECT_EQ(rec.entries[0]->kind, 1);
  EXPECT_EQ(rec.entries[0]->stem, latin("ABC"));
  // A Latin prefix and a particle; and a noun.
  ASSERT_EQ(analyse(core, latin("TV") + jb("를"), rec), 73);
  EXPECT_TRUE(has(rec, latin("TV"), jb("를"), 61)) << dump(rec);
  EXPECT_EQ(rec.entries[0]->stemKind, 102);
  ASSERT_EQ(analyse(core, latin("K") + jb("팝"), rec), 73);
  EXPECT_TRUE(has(rec, jb("팝"), "", 62));
  EXPECT_EQ(rec.entries[0]->prefix, latin("K"));
  EXPECT_EQ(rec.entries[0]->stemKind, 12);
  // A Latin prefix before an inflected verb: the first entry takes it.
  ASSERT_EQ(analyse(core, latin("A") + jb("간다"), rec), 73) << dump(rec);
  EXPECT_EQ(rec.entries[0]->kind, 63);
  EXPECT_EQ(rec.entries[0]->stemKind, 12);
  EXPECT_EQ(rec.entries[0]->prefix, latin("A"));
  EXPECT_EQ(rec.entries[0]->classValue, 0);
  EXPECT_EQ(rec.entries[0]->tag[0], 0);
  // Two Hanja then Hangul: 75 with the Hanja as stem.
  const std::string hanja = "\x50\x41\x6C\xFE";
  ASSERT_EQ(analyse(core, hanja + jb("을"), rec), 75);
  ASSERT_EQ(rec.count, 1);
  EXPECT_EQ(rec.entries[0]->stem, hanja);
  EXPECT_EQ(rec.entries[0]->stemKind, 107);
  EXPECT_EQ(rec.entries[0]->kind, 71);
  EXPECT_EQ(rec.entries[0]->finalByte, 255);
  EXPECT_EQ(analyse(core, hanja, rec, 2), 73);
  EXPECT_EQ(rec.count, 0);
}

TEST(KoreanAnalyser, ParticlesAreNormalisedAndMustAgreeWithTheNoun) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  struct Case {
    const char* word;
    const char* stem;
    const char* particle;  // as looked up
    int kind;              // 4 as written, 5 expanded; 0: no such analysis
  } cases[] = {
      {"학교로", "학교", "으로", 5},    {"집으로", "집", "으로", 4},     {"여기서", "여기", "에서", 5},
      {"친구한테", "친구", "에게", 5},  {"선생님께", "선생님", "에게", 5}, {"선생님께옵서", "선생님", "께옵서", 4},
      {"내게", "내", "에게", 5},        {"책이", "책", "이", 4},         {"학교가", "학교", "가", 4},
      {"책가", "책", "가", 0},          {"학교을", "학교", "을", 0},     {"나는", "나", "는", 4},
      {"나가", "나", "가", 0},          {"네가", "네", "가", 4},         {"네는", "네", "는", 0},
      {"학생들이", "학생들", "이", 4},  {"학교으로", "학교", "으로", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    analyse(core, jb(c.word), rec);
    const bool found = has(rec, jb(c.stem), jb(c.particle), 4) || has(rec, jb(c.stem), jb(c.particle), 5);
    EXPECT_EQ(found, c.kind != 0) << dump(rec);
    if (c.kind) {
      EXPECT_TRUE(has(rec, jb(c.stem), jb(c.particle), c.kind)) << dump(rec);
    }
  }
}

TEST(KoreanAnalyser, VerbStemsAndEndings) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  struct Case {
    const char* word;
    const char* stem;
    const char* ending;
    int kind;  // 0: no analysis with this stem
  } cases[] = {
      {"간다", "가", "ㄴ다", 32},   // the final ㄴ begins the ending
      {"봐요", "보", "아요", 33},   // ㅘ is ㅗ + 아
      {"가요", "가", "아요", 34},   // 아 swallowed by the stem's ㅏ
      {"했다", "하", "였다", 34},   // 해 is 하 + 여
      {"잡아", "잡", "아", 31},     // 아 after ㅏ
      {"잡어", "잡", "어", 0},      // 어 not after ㅏ
      {"먹어", "먹", "어", 31},
      {"먹아", "먹", "아", 0},
      {"잡았어", "잡았", "어", 0},  // no stem 잡았, but the ending test lets 어 follow 았
      {"가오", "가", "오", 31},     // 오 after a syllable without a final
      {"먹오", "먹", "오", 0},
      {"걸어", "걷", "어", 35},     // ㄷ irregular: 걷 + 어 written 걸어
      {"걷어", "걷", "어", 0},      // and not as it stands
      {"사는", "살", "는", 35},     // ㄹ drops before ㄴ
      {"살아", "살", "아", 31},     // but stays before 아
      {"감", "가", "음", 37},       // nominalised with ㅁ
      {"안가요", "가", "아요", 34}, // with a negation in front
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    analyse(core, jb(c.word), rec);
    bool stemFound = false;
    for (size_t i = 0; i < rec.count; ++i)
      if (rec.entries[i]->stem == jb(c.stem) && rec.entries[i]->ending == jb(c.ending)) stemFound = true;
    EXPECT_EQ(stemFound, c.kind != 0) << dump(rec);
    if (c.kind) {
      EXPECT_TRUE(has(rec, jb(c.stem), jb(c.ending), c.kind)) << dump(rec);
    }
  }
  analyse(core, jb("안가요"), rec);
  ASSERT_GE(rec.count, 1);
  EXPECT_EQ(rec.entries[0]->prefix, jb("안"));
  EXPECT_EQ(rec.entries[0]->stemKind, 101);
  EXPECT_EQ(rec.entries[0]->classValue, 7);
  EXPECT_EQ(rec.entries[0]->finalByte, 1);
}

// A stem ending in an auxiliary verb: the main verb, its connective
// ending and the auxiliary (kept in the entry's further part).
TEST(KoreanAnalyser, AuxiliaryVerbsAreSplitFromTheMainVerb) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  struct Case {
    const char* word;
    const char* stem;  // "": no auxiliary analysis
    const char* ending;
    const char* extra;  // connective + auxiliary
  } cases[] = {
      {"먹어봤다", "먹", "았다", "어보"},      // 어 written out, 보 contracted with 았
      {"가봤다", "가", "았다", "아보"},        // 아 swallowed by 가
      {"먹어버렸다", "먹", "었다", "어버리"},  // a two-syllable auxiliary
      {"먹어있다", "먹", "다", "어있"},
      {"먹는척했다", "먹", "였다", "는척하"},  // 하 after 척 after a final ㄴ
      {"간듯싶다", "가", "다", "ㄴ듯싶"},      // the ㄴ on the main verb's syllable
      {"사는척했다", "살", "였다", "는척하"},  // the main verb's own ㄹ change
      {"먹척했다", "", "", ""},                // 척 must follow a final ㄴ or ㄹ
      {"쿽어봤다", "", "", ""},                // no such main verb
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    analyse(core, jb(c.word), rec);
    const YvdKorAnalysis* aux = nullptr;
    for (size_t i = 0; i < rec.count; ++i)
      if (rec.entries[i]->kind == 38 && (!aux || rec.entries[i]->stem == jb(c.stem))) aux = rec.entries[i].get();
    if (!*c.stem) {
      EXPECT_EQ(aux, nullptr) << dump(rec);
      continue;
    }
    ASSERT_NE(aux, nullptr) << dump(rec);
    EXPECT_EQ(aux->stem, jb(c.stem));
    EXPECT_EQ(aux->ending, jb(c.ending));
    EXPECT_EQ(aux->extra, jb(c.extra));
    EXPECT_EQ(aux->stemKind, 101);
    EXPECT_EQ(aux->classValue, 7);
  }
  // A negation before the main verb stays in the entry.
  ASSERT_EQ(analyse(core, jb("안먹어봤다"), rec), 73) << dump(rec);
  EXPECT_EQ(rec.entries[0]->kind, 38);
  EXPECT_EQ(rec.entries[0]->prefix, jb("안"));
}

TEST(KoreanAnalyser, CopulaCompoundsAndWholeWords) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  ASSERT_EQ(analyse(core, jb("학생이다"), rec), 73);
  EXPECT_TRUE(has(rec, jb("학생"), jb("이다"), 9)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("학교다"), rec), 73);
  EXPECT_TRUE(has(rec, jb("학교"), jb("이다"), 10)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("학교도"), rec), 73);
  EXPECT_TRUE(has(rec, jb("학교"), jb("도"), 29)) << dump(rec);
  // Two nouns.
  ASSERT_EQ(analyse(core, jb("한국학교"), rec), 73);
  EXPECT_TRUE(has(rec, jb("한국학교"), "", 41)) << dump(rec);
  // Whole words: class set 10 gives stem kind 4, set 2 stem kind 11, a noun its class code.
  ASSERT_EQ(analyse(core, jb("그런데"), rec), 73);
  ASSERT_EQ(rec.count, 1);
  EXPECT_EQ(rec.entries[0]->stemKind, 4);
  ASSERT_EQ(analyse(core, jb("아주"), rec), 73);
  EXPECT_EQ(rec.entries[0]->stemKind, 11);
  ASSERT_EQ(analyse(core, jb("학교"), rec), 73);
  EXPECT_TRUE(has(rec, jb("학교"), "", 1));
  // A verb stem alone is no whole-word analysis.
  EXPECT_EQ(analyse(core, jb("먹"), rec), 87);
}

TEST(KoreanAnalyser, ContractedHadaForms) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  ASSERT_EQ(analyse(core, jb("조용토록"), rec), 73) << dump(rec);
  EXPECT_TRUE(has(rec, jb("조용"), jb("도록"), 21)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("생각토록"), rec), 73) << dump(rec);
  EXPECT_TRUE(has(rec, jb("생각"), jb("도록"), 21)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("조용케"), rec), 73) << dump(rec);
  EXPECT_TRUE(has(rec, jb("조용"), jb("게"), 21)) << dump(rec);
  ASSERT_EQ(analyse(core, jb("자연스런"), rec), 73) << dump(rec);
  EXPECT_TRUE(has(rec, jb("자연스럽"), jb("스럽은"), 21)) << dump(rec);
  EXPECT_EQ(rec.entries[0]->stemKind, 101);
  // Too short (two syllables) for the contracted forms.
  EXPECT_EQ(analyse(core, jb("용케"), rec), 87);
}

TEST(KoreanAnalyser, TheRecordIsReusedAndBounded) {
  FakeCore core = dictionary();
  YvdKorResult rec;
  ASSERT_EQ(analyse(core, jb("학교로"), rec), 73);
  const YvdKorAnalysis* first = rec.entries[0].get();
  ASSERT_EQ(analyse(core, jb("난"), rec), 73);
  EXPECT_EQ(rec.entries[0].get(), first);
  EXPECT_EQ(rec.count, 1);
  EXPECT_EQ(rec.word, jb("난"));
  // Words longer than the record's copy, odd byte counts, empty words.
  std::string longWord;
  for (int i = 0; i < 34; ++i) longWord += jb("가");
  EXPECT_EQ(analyse(core, longWord, rec), 87);
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(analyse(core, jb("학교로") + "\x01", rec), 73);
  EXPECT_EQ(YvdKorAnalyse(core, 1, 3, nullptr, 4, rec), 87);
  EXPECT_EQ(analyse(core, std::string("\0\0", 2), rec), 87);
}

}  // namespace
