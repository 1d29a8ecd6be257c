// YvdKorAnalyse: Latin and Hanja words, the main analysis at every split
// position (noun + particle, verb stem + ending, the copula, negation),
// compound nouns, whole words, contracted pronouns and contracted 하다 forms.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kor_johab.h"
#include "kor_module.h"

namespace yvd::kor {
namespace {

using Codes = std::vector<uint16_t>;

// Analysis kinds of the project's rules (docs/formats.md lists them).
enum Kind : int16_t {
  // Two values are used twice: kWholeWord equals kLatinWord (1) and kContraction equals
  // kNounParticle (4). A Latin word is marked by the stem kind kStemLatin, but a contraction and a
  // noun with its particle both carry kStemNoun, so kind and stemKind together do not tell those
  // two apart.
  kLatinWord = 1, kNounParticle = 4, kNounExpandedParticle = 5, kCopula = 9, kCopulaDropped = 10,
  kHadaContraction = 21, kNounBareParticle = 29, kVerbEnding = 31, kFinalMoved = 32, kVowelContracted = 33,
  kVowelElided = 34, kIrregular = 35, kDerived = 36, kNominalised = 37, kAuxiliary = 38, kCompound = 41, kWholeWord = 1,
  kContraction = 4, kLatinParticle = 61, kLatinNoun = 62, kLatinPrefixed = 63, kHanjaStem = 71
};
// Stem kinds.
constexpr int16_t kStemNoun = 1, kStemVerb = 101, kStemDerived = 104, kStemBuilt = 105, kStemLatin = 102,
                  kStemLatinPrefix = 12, kStemHanja = 107;

// Writes the high byte of a code first, the order codesOf reads back. The end is cut to the size
// of the code list, so the defaults give the whole of it.
std::string bytesOf(const Codes& c, size_t from = 0, size_t to = SIZE_MAX) {
  std::string s;
  for (size_t i = from; i < c.size() && i < to; ++i) {
    s += char(c[i] >> 8);
    s += char(c[i] & 0xFF);
  }
  return s;
}
// The casts through uint8_t keep a byte of 0x80 or more from being sign-extended and spoiling the
// other half of the code. An odd byte at the end is dropped.
Codes codesOf(const std::string& s) {
  Codes c;
  for (size_t i = 0; i + 1 < s.size(); i += 2) c.push_back(uint16_t(uint8_t(s[i]) << 8 | uint8_t(s[i + 1])));
  return c;
}
Codes join(Codes a, const Codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Both bounds are cut to the size, so a start past the end gives an empty list. The caller must
// keep from <= to.
Codes slice(const Codes& c, size_t from, size_t to) {
  return Codes(c.begin() + long(std::min(from, c.size())), c.begin() + long(std::min(to, c.size())));
}
// The set is written in Unicode and converted by J, because the words hold codes and not Unicode
// characters.
bool oneOf(uint16_t c, std::initializer_list<char32_t> set) {
  for (char32_t u : set)
    if (J(u) == c) return true;
  return false;
}
bool intIn(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }
bool startsWith(const Codes& c, std::initializer_list<char32_t> text) {
  size_t i = 0;
  for (char32_t u : text)
    if (i >= c.size() || c[i++] != J(u)) return false;
  return true;
}
// The size test comes first: without it the unsigned subtraction below would wrap for a word
// shorter than the text.
bool endsWith(const Codes& c, std::initializer_list<char32_t> text) {
  if (c.size() < text.size()) return false;
  size_t i = c.size() - text.size();
  for (char32_t u : text)
    if (c[i++] != J(u)) return false;
  return true;
}
bool equals(const Codes& c, std::initializer_list<char32_t> text) { return c.size() == text.size() && startsWith(c, text); }

// The four single codes are tested before the lead byte, since 0x4142 and 0x4166 would fail the
// test for 0x42 and the other two lie outside its ranges. The ranges have gaps: 0x4289 passes,
// 0x428A does not.
bool isLatin(uint16_t c) {
  const uint8_t lo = uint8_t(c & 0xFF);
  if (c == 0x4142 || c == 0x4166 || c == 0x424B || c == 0x4260) return true;
  if ((c >> 8) != 0x42) return false;
  return (lo >= 0x81 && lo <= 0x89) || (lo >= 0x91 && lo <= 0x99) || (lo >= 0xA2 && lo <= 0xA9) ||
         (lo >= 0xC1 && lo <= 0xC9) || (lo >= 0xD1 && lo <= 0xD9) || (lo >= 0xE2 && lo <= 0xE9) ||
         (lo >= 0xF0 && lo <= 0xF9);
}
bool isHanja(uint16_t c) { return (c >> 8) >= 0x50 && (c >> 8) <= 0x6C; }

// Irregular conjugation types of a class: B D G H L N R S U from class sets 17-25.
char typeOf(uint16_t cls) {
  // The order of the letters is tied to the numbers of the class sets: index 0 is set 17 and index
  // 2 is set 19, so a class in set 19 gives G. The first set that holds the class wins, and 0
  // means a class without such a type.
  const char letters[] = "BDGHLNRSU";
  for (int i = 0; i < 9; ++i)
    if (inClassSet(cls, 17 + i)) return letters[i];
  return 0;
}

// A stem and ending pair, and the change that made it.
struct Pair {
  // The ending is kept in the form to be recorded, which can differ from the form that was looked
  // up. The stem may be empty; verifyPair turns such a pair away.
  Codes stem, ending;
  Kind kind;
};

// The state of one call. The methods append to rec and read word, so a retry on another form has
// to replace word first. They also share one readings buffer, which each lookup overwrites.
struct Analyser {
  KorLookup& core;
  int limit;
  YvdKorResult& rec;
  Codes word;  // the word of this run (the whole input, or its longer retry)

  // --- recording ---
  YvdKorAnalysis* add() {
    // A full table drops the analysis and gives null. Entries are allocated once and cleared on
    // reuse, so those from rec.count onwards may still hold an earlier word's analysis and must
    // not be read.
    if (rec.count >= kMaxAnalyses) return nullptr;
    auto& slot = rec.entries[rec.count];
    if (!slot) slot.reset(new YvdKorAnalysis);
    *slot = YvdKorAnalysis{};
    ++rec.count;
    return slot.get();
  }
  // Without a reading, the tag, class value and final byte keep their cleared values, as for Latin
  // and Hanja stems. The result is null when the table is full, so a caller that goes on to change
  // the entry has to test it.
  YvdKorAnalysis* record(Kind kind, int16_t stemKind, const Codes& stem, const KorReading* r, const Codes& ending = {},
                         const Codes& prefix = {}, const Codes& extra = {}) {
    YvdKorAnalysis* a = add();
    if (!a) return nullptr;
    a->kind = kind;
    a->stemKind = stemKind;
    a->stem = bytesOf(stem);
    a->ending = bytesOf(ending);
    a->prefix = bytesOf(prefix);
    a->extra = bytesOf(extra);
    if (r) {
      std::memcpy(a->tag, r->tag, sizeof r->tag);
      a->classValue = int16_t(r->identifier);
      a->finalByte = r->wordClass;
    }
    return a;
  }

  // --- dictionary ---
  std::vector<KorReading> readings;
  // Empties readings before anything else, so a pointer got from findClass does not outlive the
  // next lookup. A find that succeeds without giving a reading counts as a failure.
  bool lookup(const Codes& w) {
    readings.clear();
    if (w.empty()) return false;
    return core.find(bytesOf(w), readings) == kAnalysed && !readings.empty();
  }
  // YvdKorFindClass: the first reading whose class is in one of the sets.
  const KorReading* findClass(std::initializer_list<int> sets) const {
    // The order of the readings outranks the order of the sets: for {4, 5}, a first reading in set
    // 5 is taken before a second one in set 4.
    for (const KorReading& r : readings)
      for (int s : sets)
        if (inClassSet(r.cls, s)) return &r;
    return nullptr;
  }
  // Copies the reading out, so the caller may look up other words and still use it. On failure out
  // is left as it was.
  bool known(const Codes& w, std::initializer_list<int> sets, KorReading& out) {
    if (!lookup(w)) return false;
    const KorReading* r = findClass(sets);
    if (r) out = *r;
    return r != nullptr;
  }

  // --- nouns and particles ---
  // YvdKorNounStem.
  bool nounStem(const Codes& head, KorReading& r) {
    // The head is tried whole first, then without a suffix. The reading returned is then that of
    // the shorter base, while the callers record the full head as the stem.
    if (head.empty()) return false;
    if (known(head, {4, 5}, r)) return true;
    const uint16_t last = head.back();
    const bool plural = oneOf(last, {U'들', U'등', U'뿐'});
    const bool suffix = plural || last == J(U'적') ||
                        (limit != 1 && oneOf(last, {U'간', U'별', U'성', U'상', U'식', U'시', U'용', U'중', U'측',
                                                    U'화', U'형'}));
    // A head with a suffix is decided here, with no fall-through to the test below. 뿐 may stand on
    // 들, so 학생들뿐 loses both and 학생 is looked up. The plural group takes a base from set 4 or 5,
    // the other suffixes from set 4 alone.
    if (suffix && head.size() >= 2) {
      Codes base = slice(head, 0, head.size() - 1);
      if (last == J(U'뿐') && !base.empty() && base.back() == J(U'들')) base.pop_back();
      if (!base.empty() && (plural ? known(base, {4, 5}, r) : known(base, {4}, r))) return true;
      return false;
    }
    // A one-syllable noun behind a one-syllable modifier: for 새집, 집 is looked up and its reading
    // stands for the whole.
    if (head.size() == 2 &&
        oneOf(head[0], {U'이', U'저', U'그', U'새', U'두', U'세', U'헌', U'한', U'석', U'넉', U'열', U'큰'}))
      return known(slice(head, 1, 2), {4}, r);
    return false;
  }

  // YvdKorNormaliseParticle: false when the split is refused here.
  bool normalise(const Codes& head, const Codes& tail, Codes& out) const {
    // The result is the form the particle list is asked for, which may be longer than the text in
    // the word. A tail that no case below changes is passed on as it stands.
    out = tail;
    if (tail.empty() || head.empty()) return false;
    const uint16_t t0 = tail[0], last = head.back();
    // 로 is looked up as 으로. A head ending in 으 is refused because the split one syllable earlier
    // already has 으로 as its tail: 집으로 is taken as 집 + 으로, not 집으 + 로.
    if (t0 == J(U'로')) {
      if (last == J(U'으')) return false;
      out = join({J(U'으')}, tail);
    } else if (t0 == J(U'서') && (equals(head, {U'여', U'기'}) || equals(head, {U'저', U'기'}) ||
                                  equals(head, {U'거', U'기'}) || startsWith(word, {U'어', U'디'}) ||
                                  endsWith(head, {U'학', U'교'}))) {
      // 여기서 becomes 여기 + 에서. The test for 어디 looks at the start of the whole word, the other tests
      // at the head.
      out = join({J(U'에')}, tail);
    } else if (startsWith(tail, {U'한', U'테'})) {
      // Both syllables are replaced and what follows is kept, so 한테서 gives 에게서.
      out = join({J(U'에'), J(U'게')}, slice(tail, 2, tail.size()));
    } else if (t0 == J(U'께')) {
      if (!(tail.size() > 1 && tail[1] == J(U'옵'))) out = join({J(U'에'), J(U'게')}, slice(tail, 1, tail.size()));
    } else if (head.size() == 1 && t0 == J(U'게')) {
      // A single syllable before 게 must be one of these three: 내게 becomes 내 + 에게, and other heads
      // are refused.
      if (!oneOf(head[0], {U'내', U'네', U'제'})) return false;
      out = join({J(U'에')}, tail);
    }
    return true;
  }

  // YvdKorParticleAgrees.
  static bool agrees(const Codes& head, const Codes& tail) {
    // Takes the tail as written, not its normalised form, and needs both head and tail to be
    // non-empty.
    const uint16_t last = head.back(), t0 = tail[0];
    if (isLatin(last)) return true;
    // The pronouns come before the general tests, which would let 나 + 가 through because 나 has no
    // final. 네 and 제 take 게 or 가 and nothing else.
    if (head.size() == 1 && oneOf(last, {U'나', U'너', U'저'})) return t0 != J(U'가');
    if (head.size() == 1 && oneOf(last, {U'네', U'제'})) return t0 == J(U'게') || t0 == J(U'가');
    if (oneOf(t0, {U'는', U'니', U'고', U'야', U'든', U'라', U'랑', U'를', U'와', U'여', U'며', U'가', U'나', U'다'}))
      return !hasFinal(last);
    // 이 needs a final before it, as in 책이. Before 고 or 며 it is exempt, so 학교이고 goes on to the last
    // line and is accepted.
    if (oneOf(t0, {U'은', U'을', U'과', U'아'}) ||
        (t0 == J(U'이') && !(tail.size() > 1 && oneOf(tail[1], {U'고', U'며'}))))
      return hasFinal(last);
    if (t0 == J(U'으')) return hasFinal(last);
    // A final ㄹ counts like an open syllable here: 서울로 agrees, 집로 does not.
    if (t0 == J(U'로')) return last != J(U'으') && (!hasFinal(last) || finalOf(last) == fin::L);
    return true;
  }

  // The tail as a particle after the head: its looked-up form, or false.
  bool particleAfter(const Codes& head, const Codes& tail, Codes& norm) const {
    // normalise has to run first: it refuses an empty head or tail, and agrees reads the last code
    // of one and the first of the other without a test.
    return normalise(head, tail, norm) && agrees(head, tail) && isParticle(bytesOf(norm));
  }

  // --- endings ---
  // YvdKorEndingTest.
  bool endingTest(const Codes& head, const Codes& tail) const {
    // Tests the sound rules between a stem and an ending written out in full. Both must be
    // non-empty.
    const uint16_t h = head.back(), t0 = tail[0];
    const int i = initialOf(t0), v = vowelOf(t0);
    auto finalCheck = [&] {
      // Lets a two-syllable head such as 모으 pass in a word that begins with 모, though the next
      // line refuses a head ending in 으.
      if (head.size() == 2 && !word.empty() && word[0] == J(U'모')) return true;
      return !hasFinal(h) && h != J(U'으');
    };
    // Vowel harmony: 아 follows a stem with ㅏ or ㅗ (잡아), 어 follows the others (먹어). 았 has the vowel
    // ㅏ yet takes 어, hence its own test in both lines.
    if (i == ini::O && v == vow::A) return h != J(U'았') && intIn(vowelOf(h), {vow::A, vow::O});
    if (i == ini::O && v == vow::EO) return h == J(U'았') || !intIn(vowelOf(h), {vow::A, vow::O});
    // An ending that starts with ㄹ or ㅁ needs an open syllable unless the stem ends in ㄹ: 가면 and
    // 살면 pass, 먹면 does not.
    if ((i == ini::O && v == vow::O) || ((i == ini::R || i == ini::M) && finalOf(h) != fin::L)) return finalCheck();
    if (equals(tail, {U'나', U'마'}) || equals(tail, {U'소', U'서'})) return finalCheck();
    return true;
  }

  // YvdKorEndingPairs.
  std::vector<Pair> endingPairs(const Codes& head, const Codes& tail) const {
    // Collects each way to divide the text at this point; several can hold at once, and verifyPair
    // later decides which stems exist. An empty tail is allowed, since the ending may lie wholly
    // inside the last syllable of the head.
    std::vector<Pair> pairs;
    if (head.empty() || !isHangul(head.back()) || vowelOf(head.back()) == vow::Fill) return pairs;
    const uint16_t h = head.back();
    const Codes rest = slice(head, 0, head.size() - 1);
    // A final that begins the ending.
    const int f = finalOf(h);
    if (intIn(f, {fin::N, fin::L, fin::B, fin::M})) {
      // The ending is looked up in its full form but recorded with the lone consonant. For 간 + 다
      // the list is asked for 는다, and the pair is 가 + ㄴ다. ㅂ is looked up as 읍 before 시 and as 습
      // otherwise, so 갑니다 is found through 습니다.
      Codes looked;
      int lone = 0;
      if (f == fin::N) looked = tail.empty() ? Codes{J(U'은')} : join({J(U'는')}, tail), lone = ini::N;
      if (f == fin::L) looked = join({J(U'을')}, tail), lone = ini::R;
      if (f == fin::B)
        looked = join({!tail.empty() && tail[0] == J(U'시') ? J(U'읍') : J(U'습')}, tail), lone = ini::B;
      if (f == fin::M) looked = join({J(U'음')}, tail), lone = ini::M;
      if (isEnding(bytesOf(looked)))
        pairs.push_back({join(rest, {withFinal(h, fin::None)}), join({loneConsonant(lone)}, tail), kFinalMoved});
    }
    // A contracted vowel.
    const struct {
      // One vowel stands for the stem's and the ending's together. The final of the syllable moves
      // to the ending: 마셨다, cut after 셨, gives 마시 + 었다.
      int contracted, stem, ending;
    } vowels[] = {{vow::YEO, vow::I, vow::EO}, {vow::WA, vow::O, vow::A}, {vow::WAE, vow::OE, vow::EO},
                  {vow::WO, vow::U, vow::EO}};
    for (const auto& x : vowels)
      if (vowelOf(h) == x.contracted) {
        const Codes ending = join({syllable(ini::O, x.ending, f)}, tail);
        if (isEnding(bytesOf(ending)))
          pairs.push_back({join(rest, {withFinal(withVowel(h, x.stem), fin::None)}), ending, kVowelContracted});
      }
    // 아 or 어 swallowed by the stem's vowel (also with the past tense's ㅆ).
    if (f == fin::None || f == fin::SS) {
      const uint16_t open = withFinal(h, fin::None);
      const int i = initialOf(h), v = vowelOf(h);
      int joined = 0;
      Codes stem = join(rest, {open});
      // 해 has to be tested before the ㅐ case, which would otherwise make it 해 + 어. As it is, 했다
      // gives 하 + 였다.
      if (open == J(U'해')) {
        stem.back() = J(U'하');
        joined = J(U'여');
      } else if (v == vow::AE || v == vow::E) {
        joined = J(U'어');
      } else if (v == vow::A && !intIn(i, {ini::D, ini::B, ini::BB, ini::O, ini::K, ini::H})) {
        joined = J(U'아');
      } else if (v == vow::EO && intIn(i, {ini::GG, ini::N, ini::DD, ini::R, ini::BB, ini::S, ini::SS, ini::K, ini::T,
                                         ini::P})) {
        joined = J(U'어');
      }
      // joined stays 0 when no vowel can have been swallowed. Otherwise a final ㅆ goes over to the
      // restored syllable: 갔다 gives 가 + 았다.
      if (joined) {
        const Codes ending = join({withFinal(uint16_t(joined), f)}, tail);
        if (isEnding(bytesOf(ending))) pairs.push_back({stem, ending, kVowelElided});
      }
    }
    // The tail as it stands.
    if (!tail.empty() && endingTest(head, tail) && isEnding(bytesOf(tail))) pairs.push_back({head, tail, kVerbEnding});
    return pairs;
  }

  // YvdKorStemVariants and YvdKorVerifyStem: the stem's forms before the
  // irregular changes, each checked against the class its change needs.
  int verifyPair(const Pair& p, const Codes& negation) {
    // Returns the number of stems found. This counts matches and not entries, so it can exceed
    // what was recorded once the table is full.
    if (p.stem.empty()) return 0;
    const uint16_t e0 = p.ending.empty() ? 0 : p.ending[0];
    const bool vowelEnding = isHangul(e0) && initialOf(e0) == ini::O;
    const bool aEo = vowelEnding && intIn(vowelOf(e0), {vow::A, vow::EO});
    const uint16_t s = p.stem.back();
    struct Variant {
      Codes stem;
      char type;  // 0: as it stands
    };
    std::vector<Variant> variants{{p.stem, 0}};
    // Undoes ㄷ turning into ㄹ before a vowel: 들 + 어 also tries 듣.
    if (vowelEnding && finalOf(s) == fin::L) variants.push_back({join(slice(p.stem, 0, p.stem.size() - 1), {withFinal(s, fin::D)}), 'D'});
    if (vowelEnding && finalOf(s) == fin::None)
      variants.push_back({join(slice(p.stem, 0, p.stem.size() - 1), {withFinal(s, fin::S)}), 'S'});
    // Undoes ㅂ turning into 우. 고마워 arrives here as 고마우 + 어 from the contracted vowels, and 고맙 is
    // tried.
    if (vowelEnding && s == J(U'우') && p.stem.size() >= 2 && !hasFinal(p.stem[p.stem.size() - 2]))
      variants.push_back({join(slice(p.stem, 0, p.stem.size() - 2), {withFinal(p.stem[p.stem.size() - 2], fin::B)}), 'B'});
    // A stem ending in ㄹ loses it before ㄴ, ㅅ and the lone consonants ㄴ, ㄹ and ㅂ, so 사 + 는 also
    // tries 살.
    const bool dropsL = isHangul(e0) && (initialOf(e0) == ini::N || initialOf(e0) == ini::S ||
                                         (vowelOf(e0) == vow::Fill && intIn(initialOf(e0), {ini::N, ini::R, ini::B})));
    if (dropsL && finalOf(s) == fin::None && vowelOf(s) != vow::Fill)
      variants.push_back({join(slice(p.stem, 0, p.stem.size() - 1), {withFinal(s, fin::L)}), 'L'});
    int found = 0;
    for (const Variant& v : variants) {
      if (found >= 5) break;
      if (lookup(v.stem)) {
        for (const KorReading& r : readings) {
          if (!inClassSet(r.cls, 6) && !inClassSet(r.cls, 9)) continue;
          const char t = typeOf(r.cls);
          // A restored stem counts only if its class has the very type that was undone. A stem as
          // it stands is refused before 아 or 어 when its type changes there: 듣 + 어 is not accepted,
          // because that verb is written 들어.
          if (v.type ? t != v.type : (aEo && t && std::strchr("BDHRSU", t))) continue;
          const KorReading kept = r;
          record(v.type ? kIrregular : p.kind, kStemVerb, v.stem, &kept, p.ending, negation);
          // One reading per variant is enough, so the loop over the readings ends here.
          ++found;
          break;
        }
        // Once a stem has been found, a variant that the dictionary holds is not tried as a
        // derived stem. One that it does not hold still is.
        if (found) continue;
      }
      found += derived(v.stem, p.ending, negation);
    }
    if (found == 0 && !inAuxiliary) found += auxiliary(p, negation);
    return found;
  }

  // A stem that ends in an auxiliary verb: the main verb with its
  // connective ending, then the auxiliary (먹어보 + 았다: 먹 + 어 + 보).
  bool inAuxiliary = false;  // an auxiliary's main verb is not split again
  // Works by calling verifyPair again on the main verb, then rewriting the entries that call
  // added. The flag inAuxiliary stops the second call from coming back here, so the nesting is one
  // level deep.
  int auxiliary(const Pair& p, const Codes& negation) {
    const Codes& s = p.stem;
    const size_t n = s.size();
    std::vector<std::pair<Pair, Codes>> splits;  // (main verb + connective, auxiliary)
    size_t aux = 0;
    if (n >= 3 && (endsWith(s, {U'버', U'리'}) || endsWith(s, {U'드', U'리'}))) aux = 2;
    else if (n >= 2 && oneOf(s.back(), {U'가', U'놓', U'대', U'두', U'주', U'보', U'오', U'지', U'있'})) aux = 1;
    if (aux) {
      const Codes head = slice(s, 0, n - aux), tail = slice(s, n - aux, n);
      const uint16_t h = head.back();
      // 아 or 어 written out, 여 after 하, or a vowel contracted or swallowed.
      if (head.size() >= 2 && (h == J(U'아') || h == J(U'어') || (h == J(U'여') && head[head.size() - 2] == J(U'하'))))
        splits.push_back({{slice(head, 0, head.size() - 1), {h}, kAuxiliary}, tail});
      // With an empty tail endingPairs gives contracted or swallowed forms and moved finals. The
      // filter keeps the connectives: for 가보, the head 가 gives 가 + 아.
      for (const Pair& c : endingPairs(head, {}))
        if (c.ending.size() == 1 && oneOf(c.ending[0], {U'아', U'어', U'여'}))
          splits.push_back({{c.stem, c.ending, kAuxiliary}, tail});
    }
    // 하 or 싶 after 양, 듯, 척, 만, 법 or 뻔 that follow a final ㄴ or ㄹ.
    if (n >= 3 && oneOf(s.back(), {U'하', U'싶'}) &&
        oneOf(s[n - 2], {U'양', U'듯', U'척', U'만', U'법', U'뻔'}) && isHangul(s[n - 3]) &&
        (finalOf(s[n - 3]) == fin::N || finalOf(s[n - 3]) == fin::L)) {
      // The form before the dependent noun either ends in a syllable of its own or in a moved
      // final: 먹을만하 gives 먹 + 을, 갈만하 gives 가 + ㄹ.
      const Codes head = slice(s, 0, n - 2), tail = slice(s, n - 2, n);
      const uint16_t h = head.back();
      if (oneOf(h, {U'은', U'는', U'을'}))
        splits.push_back({{slice(head, 0, head.size() - 1), {h}, kAuxiliary}, tail});
      else
        splits.push_back({{join(slice(head, 0, head.size() - 1), {withFinal(h, fin::None)}),
                           {loneConsonant(finalOf(h) == fin::N ? ini::N : ini::R)}, kAuxiliary},
                          tail});
    }
    int found = 0;
    inAuxiliary = true;
    for (const auto& [main, auxiliaryVerb] : splits) {
      if (main.stem.empty()) continue;
      const size_t at = rec.count;
      found += verifyPair(main, negation);
      // verifyPair recorded the connective as the ending. It moves to extra together with the
      // auxiliary, and the outer ending takes its place: 먹어보 + 았다 ends as stem 먹, extra 어보, ending
      // 았다. For a derived main verb this overwrites the base that derived had put in extra.
      for (size_t i = at; i < rec.count; ++i) {
        YvdKorAnalysis& a = *rec.entries[i];
        a.kind = kAuxiliary;
        a.extra = bytesOf(join(main.ending, auxiliaryVerb));
        a.ending = bytesOf(p.ending);
      }
    }
    inAuxiliary = false;
    return found;
  }

  // A stem made of a known base and a derivational suffix.
  int derived(const Codes& stem, const Codes& ending, const Codes& negation) {
    if (stem.size() < 2) return 0;
    size_t cut = 0;
    // The two-syllable suffixes must be tested first, or 당하 would be cut as 하 alone.
    if (endsWith(stem, {U'스', U'럽'}) || endsWith(stem, {U'시', U'키'}) || endsWith(stem, {U'당', U'하'})) cut = 2;
    else if (oneOf(stem.back(), {U'같', U'되', U'받', U'없', U'있', U'짓', U'하', U'이'}) ||
             (limit != 1 && stem.back() == J(U'답')))
      cut = 1;
    if (cut == 0 || stem.size() <= cut) return 0;
    const Codes base = slice(stem, 0, stem.size() - cut);
    if (!lookup(base)) return 0;
    // The first reading is used whatever its class. It describes the base, which goes into extra,
    // while the stem is recorded with its suffix.
    const KorReading r = readings.front();
    return record(kDerived, kStemDerived, stem, &r, ending, negation, base) ? 1 : 0;
  }

  // --- the main analysis (YvdKorAnalyseWord) ---
  int analyseWord() {
    // Earlier entries may already be in the table, so success is judged by growth past this count.
    const size_t before = rec.count;
    const Codes& w = word;
    const size_t n = w.size();
    bool split = false;
    for (size_t k = n; k >= 1; --k) {
      // The tail grows as k falls, so the loop can end at the first one over 24 bytes, which is 12
      // codes. The first round has an empty tail and finds endings held within the last syllable.
      if ((n - k) * 2 > 24) break;
      const Codes head = slice(w, 0, k), tail = slice(w, k, n);
      KorReading r;
      Codes norm;
      // 1. Noun + particle.
      if (!tail.empty() && particleAfter(head, tail, norm) && nounStem(head, r)) {
        record(norm == tail ? kNounParticle : kNounExpandedParticle, kStemNoun, head, &r, norm);
        split = true;
      }
      // 2. A nominalised form: ㅁ restored as 음.
      if (isHangul(head.back()) && finalOf(head.back()) == fin::M) {
        const Codes ending = join({J(U'음')}, tail);
        if (isEnding(bytesOf(ending))) {
          Pair p{join(slice(head, 0, k - 1), {withFinal(head.back(), fin::None)}), ending, kNominalised};
          // verifyPair may record irregular, derived or auxiliary stems; all entries from this
          // index on are relabelled as nominalised. endingPairs can offer the same stem again in
          // step 3, there with a lone ㅁ as the ending.
          const size_t at = rec.count;
          if (verifyPair(p, {}) > 0) {
            for (size_t i = at; i < rec.count; ++i) rec.entries[i]->kind = kNominalised, rec.entries[i]->stemKind = kStemBuilt;
            split = true;
          }
        }
      }
      // 3. Verb + ending, 5. with a negation in front.
      int verbs = 0;
      for (const Pair& p : endingPairs(head, tail)) verbs += verifyPair(p, {});
      // A leading 안 or 못 is taken off only when the head gave no verb as it stands. 안먹 + 는다 is
      // then checked as 먹 + 는다, with 안 recorded as the prefix.
      if (verbs == 0 && head.size() >= 2 && head.size() <= 10 && oneOf(head[0], {U'안', U'못'}))
        for (const Pair& p : endingPairs(slice(head, 1, k), tail)) verbs += verifyPair(p, {head[0]});
      if (verbs) split = true;
      // 4. The copula.
      if (!tail.empty()) split |= copula(head, tail);
    }
    // Compounds are a last resort, tried when no split recorded anything. The whole word comes
    // after them because it needs to know whether a split was found.
    if (rec.count == before && limit >= 3 && n * 2 <= 29) compounds();
    wholeWord(split && rec.count > before);
    std::string pronoun, particle;
    if (contraction(bytesOf(w), pronoun, particle)) {
      // The pronoun is not looked up, so a reading is filled in by hand for record to copy.
      KorReading nn;
      nn.tag[0] = char(0xD5), nn.tag[1] = char(0xD5);
      nn.identifier = 1;
      nn.wordClass = 2;
      record(kContraction, kStemNoun, codesOf(pronoun), &nn, codesOf(particle));
    }
    return rec.count > before ? kAnalysed : kUnknown;
  }

  bool copula(const Codes& head, const Codes& tail) {
    KorReading r;
    bool any = false;
    // 이 is part of the recorded ending, but the list is asked for what follows it: 책이다 is checked
    // with 다 and recorded with 이다.
    if (tail[0] == J(U'이') && tail.size() >= 2 && isEnding(bytesOf(slice(tail, 1, tail.size()))) && nounStem(head, r)) {
      record(kCopula, kStemNoun, head, &r, tail);
      any = true;
    }
    // After an open syllable 이 may be left out. It is put back for the record, so 학교다 gives 학교 +
    // 이다.
    if (!hasFinal(head.back()) && oneOf(tail[0], {U'다', U'라', U'야', U'고', U'며', U'면', U'니'}) &&
        isEnding(bytesOf(tail)) && nounStem(head, r)) {
      record(kCopulaDropped, kStemNoun, head, &r, join({J(U'이')}, tail));
      any = true;
    }
    if (tail.size() == 1 && oneOf(tail[0], {U'만', U'은', U'는', U'도'}) && nounStem(head, r)) {
      record(kNounBareParticle, kStemNoun, head, &r, tail);
      any = true;
    }
    return any;
  }

  // Two or three nouns of class set 4 (words of 3 to 6 syllables, or their head before a particle).
  void compounds() {
    // The whole word is tried first, then the heads from the longest to the shortest. The first
    // division found ends the search, so at most one compound is recorded.
    std::vector<std::pair<Codes, Codes>> candidates{{word, {}}};
    for (size_t k = word.size() - 1; k >= 1; --k) {
      Codes norm;
      const Codes head = slice(word, 0, k), tail = slice(word, k, word.size());
      if (particleAfter(head, tail, norm)) candidates.push_back({head, norm});
    }
    for (const auto& [x, particle] : candidates) {
      if (x.size() < 3 || x.size() > 6) continue;
      KorReading a, b, c;
      for (size_t i = 1; i < x.size(); ++i) {
        if (!known(slice(x, 0, i), {4}, a)) continue;
        if (known(slice(x, i, x.size()), {4}, b)) {
          // The reading is that of the last noun, and extra holds everything after the first noun.
          // With three nouns, extra therefore holds the second and third together.
          record(kCompound, kStemBuilt, x, &b, particle, {}, slice(x, i, x.size()));
          return;
        }
        for (size_t j = i + 1; j < x.size(); ++j)
          if (known(slice(x, i, j), {4}, b) && known(slice(x, j, x.size()), {4}, c)) {
            record(kCompound, kStemBuilt, x, &c, particle, {}, slice(x, i, x.size()));
            return;
          }
      }
    }
  }

  // The whole word as the dictionaries hold it.
  void wholeWord(bool splitFound) {
    if (!lookup(word)) return;
    const std::vector<KorReading> all = readings;
    for (const KorReading& r : all) {
      if (inClassSet(r.cls, 6) || inClassSet(r.cls, 9) || inClassSet(r.cls, 1) || inClassSet(r.cls, 12) ||
          inClassSet(r.cls, 11))
        continue;
      // Noun readings are left out when a split was found, so that the bare word does not stand
      // beside its analysis.
      if (splitFound && (inClassSet(r.cls, 4) || inClassSet(r.cls, 5))) continue;
      // The sets are tried in this order, and a class in none of the three is used as the stem
      // kind itself.
      const int16_t kind = inClassSet(r.cls, 10) ? 4 : inClassSet(r.cls, 2) ? 11 : inClassSet(r.cls, 7) ? 14 : int16_t(r.cls);
      record(kWholeWord, kind, word, &r);
    }
  }

  // --- contracted 하다 forms (YvdKorHadaContraction) ---
  int hadaContraction() {
    const Codes& w = word;
    const size_t n = w.size();
    struct Form {
      std::initializer_list<char32_t> ends;
      std::initializer_list<char32_t> recorded;
    };
    // Each row pairs the ending as written with the one recorded: 예컨대 is tried as 예 + 건대. The rows
    // are tried in order, and the first with a stem that hadaStem accepts ends the search.
    const Form forms[] = {{{U'컨', U'대'}, {U'건', U'대'}}, {{U'토', U'록'}, {U'도', U'록'}},
                          {{U'키', U'로'}, {U'기', U'로'}}, {{U'코', U'자'}, {U'고', U'자'}},
                          {{U'지', U'도'}, {U'지', U'도'}}, {{U'치'}, {U'지'}},
                          {{U'케'}, {U'게'}}};
    for (const Form& f : forms) {
      if (!endsWith(w, f.ends) || n <= f.ends.size()) continue;
      Codes ending;
      for (char32_t u : f.recorded) ending.push_back(J(u));
      if (hadaStem(slice(w, 0, n - f.ends.size()), ending)) return kAnalysed;
    }
    // Three syllables are cut off although two are compared, so the one before 못해 goes into the
    // ending: 생각지못해 gives 생각 + 지못해.
    if (n >= 4 && endsWith(w, {U'못', U'해'}) && hadaStem(slice(w, 0, n - 3), slice(w, n - 3, n))) return kAnalysed;
    if (n >= 3 && endsWith(w, {U'스', U'런'})) {
      // Recorded with the stem + 스럽 as its stem.
      const Codes stem = slice(w, 0, n - 2);
      // For 사랑스런 the stem recorded is 사랑스럽. It is accepted if 사랑 passes hadaStem, if 사랑스럽 itself
      // is in the dictionary, or if 사랑 is in class set 11, tried in that order.
      const Codes built = join(stem, {J(U'스'), J(U'럽')});
      const Codes ending = {J(U'스'), J(U'럽'), J(U'은')};
      KorReading r;
      if (hadaStem(stem, ending, built, kStemVerb)) return kAnalysed;
      if (lookup(built)) {
        r = readings.front();
        record(kHadaContraction, kStemVerb, built, &r, ending);
        return kAnalysed;
      }
      if (known(stem, {11}, r)) {
        record(kHadaContraction, kStemVerb, built, &r, ending);
        return kAnalysed;
      }
    }
    return kUnknown;
  }
  // The stem alone in class set 1, or with 하 in class set 8.
  bool hadaStem(const Codes& stem, const Codes& ending, const Codes& recorded = {}, int16_t stemKind = kStemNoun) {
    KorReading r;
    if (stem.empty()) return false;
    if (known(stem, {1}, r) || known(join(stem, {J(U'하')}), {8}, r)) {
      record(kHadaContraction, stemKind, recorded.empty() ? stem : recorded, &r, ending);
      return true;
    }
    return false;
  }

  // --- Latin words (YvdKorLatin) ---
  int latin() {
    size_t m = 0;
    while (m < word.size() && isLatin(word[m])) ++m;
    if (m == word.size()) {
      // A word of Latin letters alone is recorded but still answers kUnknown, so the caller can
      // find one entry beside that result.
      record(kLatinWord, kStemLatin, word, nullptr);
      return kUnknown;
    }
    const Codes prefix = slice(word, 0, m), rest = slice(word, m, word.size());
    Codes norm;
    KorReading r;
    if (particleAfter(prefix, rest, norm)) {
      record(kLatinParticle, kStemLatin, prefix, nullptr, norm);
      return kAnalysed;
    }
    if (known(rest, {4}, r)) {
      record(kLatinNoun, kStemLatinPrefix, rest, &r, {}, prefix);
      return kAnalysed;
    }
    // The methods read word, so the Latin part must be taken off before the main analysis.
    word = rest;
    const int rc = analyseWord();
    if (rc != kAnalysed) return rc;
    // The table was empty when analyseWord began, so entry 0 exists after kAnalysed. The Latin
    // prefix is put on this entry alone, replacing any negation there; the later ones keep their
    // own kind, class and prefix.
    YvdKorAnalysis& first = *rec.entries[0];
    first.prefix = bytesOf(prefix);
    first.stemKind = kStemLatinPrefix;
    first.classValue = 0;
    std::memset(first.tag, 0, sizeof first.tag);
    first.kind = kLatinPrefixed;
    return kAnalysed;
  }
};

}  // namespace

// The first code chooses the route: Latin, Hanja, or the main analysis with its two retries. An
// odd last byte is ignored, and an empty or overlong word leaves an empty record. The record can
// be used again for the next word.
int YvdKorAnalyse(KorLookup& core, int mode, int limit, const uint8_t* word, size_t length, YvdKorResult& record) {
  record.count = 0;
  length &= ~size_t(1);
  if (!word || length == 0 || length > kMaxWordBytes) {
    record.length = 0;
    record.word.clear();
    return kUnknown;
  }
  record.word.assign(reinterpret_cast<const char*>(word), length);
  record.length = int16_t(length);
  Analyser a{core, limit, record, codesOf(record.word), {}};
  if (a.word.empty() || a.word[0] == 0) return kUnknown;
  if (isLatin(a.word[0])) return a.latin();
  if (isHanja(a.word[0])) {
    // In other modes a Hanja word answers kAnalysed with no entry, so that result does not promise
    // that entries[0] exists.
    if (mode != 1) return kAnalysed;
    size_t m = 0;
    while (m < a.word.size() && isHanja(a.word[m])) ++m;
    YvdKorAnalysis* e = a.record(kHanjaStem, kStemHanja, slice(a.word, 0, m), nullptr);
    if (e) e->classValue = 0;
    return kHanja;
  }
  int rc = a.analyseWord();
  // The contracted forms are tried when nothing was found or when the one analysis is a derived or
  // built stem. They are added after it and do not replace it. The length is even here, so more
  // than 5 bytes means at least three codes.
  if ((rc == kUnknown || (rc == kAnalysed && record.count == 1 &&
                          (record.entries[0]->stemKind == kStemDerived || record.entries[0]->stemKind == kStemBuilt))) &&
      length > 5) {
    if (a.hadaContraction() == kAnalysed) rc = kAnalysed;
  }
  const uint16_t last = a.word.back();
  // The final may be a shortened particle: 난 is tried as 나는 and 날 as 나를. The analyses then refer
  // to the longer form, while record.word and record.length keep the input.
  if (rc == kUnknown && isHangul(last) && (finalOf(last) == fin::N || finalOf(last) == fin::L)) {
    Codes longer = a.word;
    longer.back() = withFinal(last, fin::None);
    longer.push_back(finalOf(last) == fin::N ? J(U'는') : J(U'를'));
    a.word = longer;
    rc = a.analyseWord();
  }
  return rc;
}

}  // namespace yvd::kor
