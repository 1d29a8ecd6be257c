// Spelling aid: dictionary words near a misspelt word, scored, ranked per
// dictionary and written in groups.
#include "word_engine.h"

#include "compound.h"
#include "rewrite_rules.h"
#include "word_services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace yvd {

namespace {

struct Limits {
  int maxDiff, tolerance;
};

Limits limitsFor(int length) {
  if (length <= 0) return {2, 0};
  if (length <= 2) return {2, 1};
  if (length == 3) return {2, 2};
  if (length <= 8) return {3, 2};
  if (length <= 14) return {4, 3};
  if (length <= 17) return {5, 3};
  if (length <= 25) return {5, 4};
  return {5, 5};
}

// The German compound pass found the whole input to be a compound.
constexpr int kStWholeSplits = 1;

// The letter-equivalence table of a dictionary: the plain lower-case
// table; Greek compares its letters without their accents.
inline uint8_t equivalent(int language, uint8_t c) {
  return language == 15 ? YvdWrdMapLetter(15, toLowerCode(c)) : toLowerCode(c);
}

// Greek: lower-case letters without their accents, for writing capitals.
const uint8_t* greekCapitalTable() {
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = YvdWrdGreekPlain(uint8_t(c));
    return t;
  }();
  return table.data();
}

// The Greek accent rule: a word whose last vowel carries an accent while
// exactly one earlier letter carries one (an enclitic follows it) is
// searched without the last one.
bool dropEncliticAccent(YvdWordArea& a) {
  int accents = 0, lastAccent = -1, lastVowel = -1;
  for (int k = 0; k < a.length; ++k) {
    const uint8_t c = a.lower[k];
    if (YvdWrdGreekPlain(c) != c) ++accents, lastAccent = k;
    if (YvdWrdGreekVowel(c)) lastVowel = k;
  }
  if (accents != 2 || lastAccent != lastVowel) return false;
  const uint8_t plain = YvdWrdGreekPlain(a.lower[lastAccent]);
  a.word[lastAccent] = isCapitalCode(a.word[lastAccent]) ? toUpperCode(plain) : plain;
  YvdWrdFoldCase(0, a);
  return true;
}

struct Score {
  int high = 0, low = 0, errors = 0;
};

// Aligns candidate and input letter by letter (both through the letter
// equivalences); may set the prune flags of the scan.
Score align(YvdWordArea& a, const uint8_t* cand, int cl, const uint8_t* in, int il, bool prune) {
  Score s;
  int c = 0, i = 0;
  bool far = std::abs(cl - il) > 1, swapped = false;
  const int language = a.languageNumber;
  auto C = [&](int k) { return c + k < cl ? int(equivalent(language, cand[c + k])) : -1; };
  auto I = [&](int k) { return i + k < il ? int(in[i + k]) : -2; };
  while (c < cl && i < il) {
    const int c1 = C(0), c2 = C(1), c3 = C(2), i0 = I(0), i1 = I(1), i2 = I(2);
    if (c1 == i0) {
      ++s.high, ++s.low, ++c, ++i;
      continue;
    }
    if (++s.errors > a.maxDiff) {
      if (prune) {
        a.status |= kHitPrune;
        if (cl - c > 3) a.status |= kHitSkipForms;
        a.prunePosition = unsigned(c);
      }
      break;
    }
    const int cLeft = cl - c, iLeft = il - i;
    if (cLeft > iLeft) {
      if (c2 == i0 && !swapped && c1 == i1) {
        if (cLeft == 2 || c3 != i1) {
          s.high += 2, s.low += 1, c += 2, i += 2, swapped = true;
        } else {
          s.high += 2, s.low += 1, i += 2, c += 3;
        }
      } else if (c2 == i0) {
        s.high += 1, i += 1, c += 2;
      } else if (c1 == i1) {
        s.high += 1, i += 2, c += 1;
      } else if (c2 == i1) {
        s.high += 1, s.low += 1, c += 2, i += 2;
      } else if (cLeft > 2 && c3 == i0) {
        s.high += 1, c += 3, i += 1, far = false;
      } else {
        ++c, ++i;
      }
    } else {
      if (c1 == i1) {
        if (swapped || cLeft < 2 || i0 != c2) {
          s.high += 1, i += 2, c += 1;
        } else if (cLeft == iLeft || i2 != c2) {
          s.high += 2, s.low += 1, c += 2, i += 2, swapped = true;
        } else {
          s.high += 2, s.low += 1, c += 2, i += 3;
        }
      } else if (cLeft < 2) {
        break;
      } else if (c2 == i0) {
        s.high += 1, c += 2, i += 1;
      } else if (c2 == i1) {
        s.high += 1, s.low += 1, c += 2, i += 2;
      } else if (far && iLeft > 2 && c1 == i2) {
        s.high += 1, i += 3, c += 1, far = false;
      } else {
        ++c, ++i;
      }
    }
  }
  return s;
}

uint32_t packScore(int high, int low) { return uint32_t(high) << 16 | uint32_t(low & 0xFFFF); }
int highOf(uint32_t s) { return int(int32_t(s) >> 16); }

// Sorted string of the distinct letters a-z of a word.
int letterSet(const uint8_t* w, int n, uint8_t* out) {
  bool seen[27] = {};
  for (int i = 0; i < n; ++i) {
    uint8_t c = toLowerCode(w[i]);
    if (c >= 1 && c <= 26) seen[c] = true;
  }
  int k = 0;
  for (int c = 1; c <= 26; ++c)
    if (seen[c]) out[k++] = uint8_t(c);
  out[k] = 0;
  return k;
}

// Worst-first order of the recording step: larger distance, smaller score, larger text.
int compareRecords(const Candidate& x, const Candidate& y) {
  if (x.distance != y.distance) return x.distance > y.distance ? 1 : -1;
  if (x.score != y.score) return int32_t(x.score) < int32_t(y.score) ? 1 : -1;
  int t = std::strcmp(reinterpret_cast<const char*>(x.letters), reinterpret_cast<const char*>(y.letters));
  return t > 0 ? 1 : t < 0 ? -1 : 0;
}

void recordCandidate(YvdEngineState& e, int32_t score) {
  YvdWordArea& a = e.area;
  CandidateList& list = a.lists[a.currentList];
  Candidate cand;
  cand.length = a.curLength;
  std::memcpy(cand.letters, a.cur, a.curLength);
  cand.letters[a.curLength] = 0;
  cand.score = uint32_t(score);
  bool chinese = false;
  int plainDistance = 0;
  if (a.singleSlot) {
    uint8_t s1[27], s2[27];
    letterSet(a.word, a.length, s1);
    letterSet(a.cur, int(a.curLength), s2);
    int d = YvdWrdEditDistance(s1, s2, a.maxSetDistance);
    if (d > a.maxSetDistance) return;
    cand.setDistance = int16_t(d);
  } else {
    const uint8_t first = e.slotList[0];
    const YvdDictSlot& s0 = e.slots[first - 1];
    chinese = s0.languageId == 4029 || s0.languageId == 4030;
    if (!chinese) {
      uint8_t lc[kMaxWord + 1];
      for (unsigned i = 0; i < a.curLength; ++i) lc[i] = toLowerCode(a.cur[i]);
      lc[a.curLength] = 0;
      plainDistance = YvdWrdEditDistance(a.lower, lc, 4);
      if (plainDistance > 4) return;
    }
  }
  cand.distance = 0;
  if (a.soundRules) {
    // Sounding alike: the rewritten forms may be closer than the spellings.
    const ByteView rules(a.soundRules, a.soundRulesSize);
    std::vector<uint8_t> lc(a.cur, a.cur + a.curLength);
    for (auto& c : lc) c = toLowerCode(c);
    std::vector<uint8_t> rewritten = YvdWrdRewriteWord(rules, lc);
    if (rewritten.size() > kMaxWord) return;
    rewritten.push_back(0);
    int d = YvdWrdEditDistance(a.soundInput, rewritten.data(), 2);
    if (!a.singleSlot && !chinese) d = std::min(d, plainDistance);
    if (d > 2) return;
    cand.distance = int16_t(d);
  }
  for (int i = 0; i < list.count; ++i)
    if (list.records[i].length == cand.length && std::memcmp(list.records[i].letters, cand.letters, cand.length) == 0)
      return;
  const int capacity = a.singleSlot ? 20 : 6;
  if (list.count < capacity) {
    list.records[list.count++] = cand;
  } else {
    int worst = 0;
    for (int i = 1; i < list.count; ++i)
      if (compareRecords(list.records[i], list.records[worst]) > 0) worst = i;
    if (compareRecords(list.records[worst], cand) <= 0) return;
    list.records[worst] = cand;
  }
  // The edits' words would otherwise raise the bar that ends the other
  // first letters' searches, disarms the compound pass and cuts the groups.
  uint32_t& best = a.judgingEdit ? a.editBestScore : a.bestScore;
  int& bestSlot = a.judgingEdit ? a.editBestSlot : a.bestSlot;
  if (bestSlot < 0 || score > int32_t(best)) {
    best = uint32_t(score);
    bestSlot = a.currentList;
  }
}

// Nordic first letters that leave a whole branch of the dictionary.
bool nordicBranchLeft(int language, uint8_t cand, uint8_t in) {
  constexpr uint8_t a = 0x01, o = 0x0F, aRing = 0x37, aUml = 0x2D, oUml = 0x30, aAcute = 0x1D,
                    oAcute = 0x20, oSlash = 0x3B;
  if (language == 9) {
    return (cand == a && (in == aRing || in == aUml)) || (cand == o && in == oUml) ||
           (cand == aUml && (in == aRing || in == a)) || (cand == oUml && in == o) ||
           (cand == aRing && (in == a || in == aUml));
  }
  if (language == 11 || language == 12 || language == 23) {
    return ((cand == a || cand == aAcute) && in == aRing) || ((cand == o || cand == oAcute) && in == oSlash) ||
           (cand == aRing && (in == aAcute || in == a)) || (cand == oSlash && (in == oAcute || in == o));
  }
  return false;
}

// Looks `length` letters up exactly in the slot's dictionary in place of
// the input, which is put back afterwards; a word found is left in `cur`.
bool foundExactly(YvdEngineState& e, const uint8_t* word, const uint8_t* lower, int length) {
  YvdWordArea& a = e.area;
  if (length < 1 || length > kMaxWord) return false;
  uint8_t savedWord[kMaxWord + 1], savedLower[kMaxWord + 1], savedThird[kMaxWord + 1];
  const int savedLength = a.length;
  std::memcpy(savedWord, a.word, sizeof savedWord);
  std::memcpy(savedLower, a.lower, sizeof savedLower);
  std::memcpy(savedThird, a.third, sizeof savedThird);
  std::memcpy(a.word, word, size_t(length));
  std::memcpy(a.lower, lower, size_t(length));
  a.length = length;
  a.word[length] = a.lower[length] = a.third[length] = 0;
  const uint16_t status = a.status;
  a.status = uint16_t((a.status & ~kHitSpellAid) | kHitVerify);
  YvdWrdSearchDict(e);
  const bool found = (a.status & kHitFound) != 0;
  a.status = status;
  if (found) {
    a.curLength = unsigned(length);
    std::memcpy(a.cur, word, size_t(length));
  }
  std::memcpy(a.word, savedWord, sizeof savedWord);
  std::memcpy(a.lower, savedLower, sizeof savedLower);
  std::memcpy(a.third, savedThird, sizeof savedThird);
  a.length = savedLength;
  return found;
}

// Looks the input up exactly with its first two letters exchanged.
bool swappedWordFound(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  if (a.length < 2) return false;
  uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
  std::memcpy(word, a.word, size_t(a.length));
  std::memcpy(lower, a.lower, size_t(a.length));
  std::swap(lower[0], lower[1]);
  word[0] = isCapitalCode(a.word[0]) ? toUpperCode(lower[0]) : lower[0];
  word[1] = isCapitalCode(a.word[1]) ? toUpperCode(lower[1]) : lower[1];
  return foundExactly(e, word, lower, a.length);
}

// Looks up the input without its first letter (`drop` 1), with the letter
// `add` put before it, or with its first letter replaced by `replace`
// (0 for none of these); the new first letter takes the case the input's
// first letter had.
bool firstLetterEditFound(YvdEngineState& e, int drop, uint8_t add, uint8_t replace) {
  YvdWordArea& a = e.area;
  const int length = a.length - drop + (add ? 1 : 0);
  if (length < 2 || length > kMaxWord) return false;
  uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
  int at = 0;
  if (add) word[at] = lower[at] = add, ++at;
  for (int i = drop; i < a.length; ++i, ++at) lower[at] = a.lower[i], word[at] = a.word[i];
  if (replace) lower[0] = replace;
  const bool capital = isCapitalCode(a.word[0]);
  word[0] = capital ? toUpperCode(lower[0]) : lower[0];
  // the input's first letter, now second, keeps the case of the letters after it
  if (add && a.length > 1 && !isCapitalCode(a.word[1])) word[1] = a.lower[0];
  return foundExactly(e, word, lower, length);
}

// Judges the word a first-letter edit left in `cur` as the scan's words
// are judged, with `extraErrors` more errors.
void judgeFound(YvdEngineState& e, int extraErrors = 0) {
  YvdWordArea& a = e.area;
  const uint16_t status = a.status;
  const unsigned prune = a.prunePosition;
  a.extraErrors = extraErrors;
  a.judgingEdit = true;
  YvdWrdMatchFirstLetter(e);
  a.judgingEdit = false;
  a.extraErrors = 0;
  a.status = status;
  a.prunePosition = prune;
}

// The three letters (0 for none) the dictionary's table lists as
// alternatives to first letter `first`, or null when it lists none.
const uint8_t* alternativesOf(const Section& table, uint8_t first) {
  for (size_t at = 0; table && at + 4 <= table.size && table.data[at] != 0; at += 4)
    if (table.data[at] == first) return table.data + at + 1;
  return nullptr;
}

// Whether the dictionary lists `alt` as an alternative to first letter `first`.
bool listedAlternative(const Section& table, uint8_t first, uint8_t alt) {
  const uint8_t* alts = alternativesOf(table, first);
  return alts && (alts[0] == alt || alts[1] == alt || alts[2] == alt);
}

// A mistyped first letter: the search runs again from each letter that the
// dictionary lists as an alternative to the input's, while no candidate so
// far is good enough to end it. The input itself is judged unchanged.
void searchAlternativeFirstLetters(YvdEngineState& e, const Section& table) {
  YvdWordArea& a = e.area;
  if (a.length < 2) return;
  const uint8_t first = a.lower[0], typed = a.word[0];
  const uint8_t* alts = alternativesOf(table, first);
  for (size_t k = 0; alts && k < 3; ++k) {
    const uint8_t alt = alts[k];
    if (alt == 0 || alt == first) continue;
    if (a.bestSlot >= 0 && int64_t(int32_t(a.bestScore)) * 100 > int64_t(a.budget)) break;
    a.lower[0] = alt;
    a.word[0] = isCapitalCode(typed) ? toUpperCode(alt) : alt;
    YvdWrdSearchDict(e);
  }
  a.lower[0] = first;
  a.word[0] = typed;
}

// A first letter typed too many, left out or mistyped, which no search
// from the typed first letter reaches and the alternatives' search may
// never get to: the input without its first letter, and the input after
// each first letter the dictionary has and with its first letter replaced
// by it, looked up exactly and judged as the scan's words are. A first
// letter the dictionary does not list as an alternative counts one error
// more, so that the letters writers really confuse come first.
void tryFirstLetterEdits(YvdEngineState& e, const LoadedDic& dic) {
  YvdWordArea& a = e.area;
  if (a.length < 2 || a.dbcsWord) return;
  if (firstLetterEditFound(e, 1, 0, 0)) judgeFound(e);
  const WordData& wd = dic.words;
  bool tried[256] = {};
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    const uint8_t letter = toLowerCode(wd.letterOf(k));
    if (letter == 0 || tried[letter]) continue;
    tried[letter] = true;
    if (firstLetterEditFound(e, 0, letter, 0)) judgeFound(e);
    if (letter != a.lower[0] && firstLetterEditFound(e, 0, 0, letter))
      judgeFound(e, listedAlternative(dic.data.sectionI, a.lower[0], letter) ? 0 : 1);
  }
}

void searchSlot(YvdEngineState& e, int index) {
  YvdWordArea& a = e.area;
  const YvdDictSlot& slot = e.slots[e.slotList[index] - 1];
  CandidateList& list = a.lists[index];
  list.count = 0;
  list.elided = 0;
  list.caseFlags = uint16_t(a.caseFlags & ~0x200);
  e.currentSlot = index;
  a.currentList = index;
  // An elided article is left out of the search (l'avoin is searched as avoin).
  uint8_t savedWord[kMaxWord + 1], savedLower[kMaxWord + 1];
  const int savedLength = a.length;
  const uint16_t savedCase = a.caseFlags;
  std::memcpy(savedWord, a.word, sizeof savedWord);
  std::memcpy(savedLower, a.lower, sizeof savedLower);
  if (YvdWrdCheckElision(slot.languageNumber, e) == 0 && a.length - a.cutCount >= 2) {
    const int cut = a.cutCount;
    std::memmove(a.word, savedWord + cut, size_t(savedLength - cut) + 1);
    std::memmove(a.lower, savedLower + cut, size_t(savedLength - cut) + 1);
    a.length = savedLength - cut;
    a.caseFlags = a.restCase;
    list.elided = cut;
    list.caseFlags = uint16_t(a.restCase | (slot.languageNumber == 5 ? 0x180 : 0));
  }
  // Language preparation: Dutch and Afrikaans are searched without their
  // accents; an Italian word before an apostrophe ends in a grave vowel.
  const int lang = slot.languageNumber;
  if (lang == 4 || lang == 16 || lang == 22) YvdWrdMapLetters(a, lang);
  // Greek: letters compared without accents, an enclitic's accent left
  // out and put back on the words written.
  if (lang == 15) {
    list.caseFlags |= 0x280;
    if (dropEncliticAccent(a)) a.mode |= kModeGreekAccent;
  }
  if (lang == 7 && a.length > 0 && YvdWrdFollowingCode(e) == 0x1B) {
    static const uint8_t plain[] = {1, 5, 9, 15, 21}, grave[] = {0x23, 0x24, 0x25, 0x26, 0x27};
    uint8_t& last = a.word[a.length - 1];
    for (int k = 0; k < 5; ++k)
      if (toLowerCode(last) == plain[k]) last = isCapitalCode(last) ? toUpperCode(grave[k]) : grave[k];
    YvdWrdFoldCase(0, a);
  }
  // Dictionaries with rules for the spelling aid judge by sound too.
  a.soundRules = nullptr;
  if ((slot.slotFlags & 0x80) && slot.data && slot.data->data.rewriteRules) {
    const Section& rules = slot.data->data.rewriteRules;
    std::vector<uint8_t> rewritten =
        YvdWrdRewriteWord(ByteView(rules.data, rules.size), std::vector<uint8_t>(a.lower, a.lower + a.length));
    if (!rewritten.empty() && rewritten.size() <= kMaxWord) {
      std::memcpy(a.soundInput, rewritten.data(), rewritten.size());
      a.soundInput[rewritten.size()] = 0;
      a.soundRules = rules.data;
      a.soundRulesSize = rules.size;
    }
  }
  const Limits lim = limitsFor(a.length);
  a.maxDiff = lim.maxDiff;
  a.tolerance = lim.tolerance;
  a.languageNumber = lang;
  for (int i = 0; i < a.length; ++i) a.aidInput[i] = equivalent(lang, a.lower[i]);
  a.aidLength = a.length;
  if (index == 0) {
    Score self = align(a, a.lower, a.length, a.aidInput, a.length, false);
    const uint32_t selfScore = packScore(self.high, self.low);
    a.budget = 69u * (2u * selfScore + 131074u);
  }
  if (swappedWordFound(e)) {
    Candidate& c = list.records[0];
    c = Candidate{};
    c.length = a.curLength;
    std::memcpy(c.letters, a.cur, a.curLength);
    c.score = packScore(2 * a.length, 2 * (a.length - 1));
    list.count = 1;
    if (a.bestSlot < 0 || int32_t(c.score) > int32_t(a.bestScore)) {
      a.bestScore = c.score;
      a.bestSlot = index;
    }
  }
  a.status &= uint16_t(~(kHitFound | kHitVerify));
  a.status |= kHitSpellAid;
  a.languageNumber = slot.languageNumber;
  YvdWrdSearchDict(e);
  // Code 1024 stops at a main dictionary: nothing more is looked up there.
  const bool stopped = a.singleSlot && e.status == kStSearchStopped;
  if (slot.kind <= 2 && slot.data && !stopped) {
    searchAlternativeFirstLetters(e, slot.data->data.sectionI);
    // The gaps of the compound pass lie inside a word: no first letter there.
    if (!(a.aidFlags & 0x02)) tryFirstLetterEdits(e, *slot.data);
  }
  std::memcpy(a.word, savedWord, sizeof savedWord);
  std::memcpy(a.lower, savedLower, sizeof savedLower);
  a.length = savedLength;
  a.caseFlags = savedCase;
  a.cutCount = 0;
  a.soundRules = nullptr;
}

// The German compound pass: suggestions built as compounds from the parts
// of the input that split into components, a short gap between them
// dropped or a longer one corrected by the German dictionaries.
class CompoundPass {
 public:
  CompoundPass(YvdEngineState& e, int language) : e_(e), a_(e.area), language_(language) {}

  // Runs the pass on the prepared word; false when the whole word splits.
  bool run() {
    const int n = a_.length;
    if (n < 6 || n > 52) return true;
    std::memcpy(word_, a_.word, sizeof word_);
    std::memcpy(lower_, a_.lower, sizeof lower_);
    length_ = n;
    caseFlags_ = a_.caseFlags;
    std::vector<int> ends;
    if (YvdWrdSplitPrefixes(e_, language_, ends)) return false;
    const int limit = n >= 15 ? 4 : 3;
    for (int p = n - 1; p >= 4; --p) {
      const int prefixParts = ends[size_t(p)];
      if (prefixParts == 0) continue;
      if (n - p == 2 || n - p == 3) add(p, n, n - p, {});  // the trailing letters dropped
      for (int start = p; start <= n - 4; ++start) {
        const int gap = start - p;
        if (gap > 23) break;
        const int suffixParts = YvdWrdSplitSuffix(e_, language_, start);
        if (suffixParts == 0) continue;
        if (gap <= 3) {
          if (prefixParts + suffixParts <= limit) add(p, start, gap, {});
          continue;
        }
        if (prefixParts + suffixParts >= limit) continue;
        // A consonant doubled at the join (Schiff|fart): the gap read from
        // one letter earlier is that letter and the gap after its repeat,
        // the gap itself; a correction beginning with the letter then
        // shares it with the prefix (Schiff|ahrt).
        const int link = YvdWrdLinkingClass(language_);
        const uint8_t last = lower_[p - 1];
        const bool doubled = (link == 1 || link == 2) && p > 3 && isConsonant(last) && lower_[p] == last &&
                             lower_[p + 1] != last;
        for (const auto& c : correct(p, start)) {
          add(p, start, gap, c);
          if (doubled && c.size() > 1 && c[0] == last) add(p, start, gap, {c.begin() + 1, c.end()});
        }
      }
    }
    finish();
    return true;
  }

  const std::vector<Candidate>& results() const { return kept_; }

 private:
  static bool isConsonant(uint8_t c) {
    if (!((c >= 1 && c <= 26) || c == 0x3A)) return false;
    return c != 1 && c != 5 && c != 9 && c != 15 && c != 21 && c != 25;
  }

  // Records a candidate: the prefix up to `p`, `middle`, the input from
  // `start` on (nothing after the prefix when `start` is the length).
  // Reverse ranking keeps the shortest gap, then the longest prefix, first.
  void add(int p, int start, int gap, const std::vector<uint8_t>& middle) {
    Candidate c;
    unsigned len = 0;
    auto put = [&](uint8_t ch) {
      if (len < unsigned(kMaxWord)) c.letters[len] = ch;
      ++len;
    };
    for (int i = 0; i < p; ++i) put(word_[i]);
    for (uint8_t ch : middle) put(ch);
    for (int i = start; i < length_; ++i) put(word_[i]);
    if (len > unsigned(kMaxWord) || len == 0) return;
    c.length = len;
    c.letters[len] = 0;
    if (!middle.empty()) {
      uint8_t a[kMaxWord + 1], b[kMaxWord + 1];
      for (unsigned i = 0; i < len; ++i) a[i] = toLowerCode(c.letters[i]);
      a[len] = 0;
      std::memcpy(b, lower_, size_t(length_));
      b[length_] = 0;
      if (YvdWrdEditDistance(a, b, 3) > 3) return;
    }
    c.distance = 0;
    c.score = packScore(gap, 64 - p);
    for (const Candidate& k : list_)
      if (k.length == c.length && std::memcmp(k.letters, c.letters, c.length) == 0) return;
    list_.push_back(c);
    if (list_.size() >= 12) {
      int count = int(list_.size());
      YvdWrdRankCandidates(list_.data(), count, 6, count, true);
      list_.resize(size_t(count));
    }
  }

  // Corrections of the letters from `from` to `to` by the German slots'
  // own search, in lower case.
  std::vector<std::vector<uint8_t>> correct(int from, int to) {
    std::vector<std::vector<uint8_t>> out;
    const int gap = to - from;
    if (gap < 4 || gap > 23) return out;
    // the request's own lists and bests stay as they were
    struct Saved {
      uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
      int length;
      uint16_t caseFlags, status;
      uint32_t bestScore, budget;
      int bestSlot, currentList, currentSlot, maxDiff, tolerance, aidLength;
      uint8_t aidInput[kMaxWord + 1];
    } saved;
    std::memcpy(saved.word, a_.word, sizeof saved.word);
    std::memcpy(saved.lower, a_.lower, sizeof saved.lower);
    saved.length = a_.length;
    saved.caseFlags = a_.caseFlags;
    saved.status = a_.status;
    saved.bestScore = a_.bestScore;
    saved.budget = a_.budget;
    saved.bestSlot = a_.bestSlot;
    saved.currentList = a_.currentList;
    saved.currentSlot = e_.currentSlot;
    saved.maxDiff = a_.maxDiff;
    saved.tolerance = a_.tolerance;
    saved.aidLength = a_.aidLength;
    std::memcpy(saved.aidInput, a_.aidInput, sizeof saved.aidInput);
    const int16_t savedStatus = e_.status;
    for (int index = 0; index < e_.slotCount; ++index) {
      const YvdDictSlot& slot = e_.slots[e_.slotList[index] - 1];
      const int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
      if (language != language_) continue;
      CandidateList keep = a_.lists[index];
      for (int i = 0; i < gap; ++i) a_.word[i] = a_.lower[i] = lower_[from + i];
      a_.word[gap] = a_.lower[gap] = 0;
      a_.length = gap;
      a_.caseFlags = kCaseLower;
      a_.bestSlot = -1;
      a_.bestScore = 0;
      searchSlot(e_, index);
      CandidateList& found = a_.lists[index];
      int count = found.count;
      YvdWrdRankCandidates(found.records, count, 3, 20, false);
      for (int r = 0; r < count; ++r) {
        const Candidate& c = found.records[r];
        std::vector<uint8_t> letters;
        for (unsigned i = 0; i < c.length; ++i) letters.push_back(toLowerCode(c.letters[i]));
        out.push_back(std::move(letters));
      }
      a_.lists[index] = keep;
    }
    std::memcpy(a_.word, saved.word, sizeof saved.word);
    std::memcpy(a_.lower, saved.lower, sizeof saved.lower);
    a_.length = saved.length;
    a_.caseFlags = saved.caseFlags;
    a_.status = saved.status;
    a_.bestScore = saved.bestScore;
    a_.budget = saved.budget;
    a_.bestSlot = saved.bestSlot;
    a_.currentList = saved.currentList;
    e_.currentSlot = saved.currentSlot;
    a_.maxDiff = saved.maxDiff;
    a_.tolerance = saved.tolerance;
    a_.aidLength = saved.aidLength;
    std::memcpy(a_.aidInput, saved.aidInput, sizeof saved.aidInput);
    e_.status = savedStatus;
    return out;
  }

  // The best candidates that split once more, at most 4.
  void finish() {
    int count = int(list_.size());
    YvdWrdRankCandidates(list_.data(), count, count, count, true);
    list_.resize(size_t(count));
    uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
    std::memcpy(word, a_.word, sizeof word);
    std::memcpy(lower, a_.lower, sizeof lower);
    const int length = a_.length;
    const uint16_t caseFlags = a_.caseFlags;
    for (const Candidate& c : list_) {
      if (kept_.size() >= 4) break;
      std::memcpy(a_.word, c.letters, c.length);
      a_.length = int(c.length);
      a_.caseFlags = 0;
      for (int i = 0; i < a_.length; ++i) {
        if (isCapitalCode(a_.word[i])) a_.caseFlags |= i == 0 ? kCaseFirstCapital : kCaseLaterCapital;
        else if (isCasedLower(a_.word[i])) a_.caseFlags |= kCaseLower;
      }
      if (a_.caseFlags & (kCaseFirstCapital | kCaseLaterCapital)) a_.caseFlags |= kCaseAnyCapital;
      YvdWrdFoldCase(0, a_);
      if (YvdWrdSplitsIn(e_, language_)) kept_.push_back(c);
    }
    std::memcpy(a_.word, word, sizeof word);
    std::memcpy(a_.lower, lower, sizeof lower);
    a_.length = length;
    a_.caseFlags = caseFlags;
  }

  YvdEngineState& e_;
  YvdWordArea& a_;
  const int language_;
  uint8_t word_[kMaxWord + 1] = {}, lower_[kMaxWord + 1] = {};
  int length_ = 0;
  uint16_t caseFlags_ = 0;
  std::vector<Candidate> list_, kept_;
};

bool isCompoundLanguage(int language) {
  switch (language) {
    case 3: case 4: case 9: case 11: case 12: case 14: case 16: case 21: case 22: case 23: case 35:
      return true;
  }
  return false;
}

// A candidate of a dictionary with compound classes is looked up again and
// kept by the class filter mode: 0 drops classes 5 and 6, and 2 unless a
// hyphen follows; 1 keeps 2-4; 2 drops classes below 2 and 5; 3 drops 1,
// and 2 and 4 unless a hyphen follows.
bool passesClassFilter(YvdEngineState& e, int index, const Candidate& c) {
  YvdWordArea& a = e.area;
  uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
  std::memcpy(word, a.word, sizeof word);
  std::memcpy(lower, a.lower, sizeof lower);
  const int length = a.length;
  const uint16_t caseFlags = a.caseFlags, status = a.status;
  const int cur = e.currentSlot;
  std::memcpy(a.word, c.letters, c.length);
  a.length = int(c.length);
  a.caseFlags = 0;
  for (int i = 0; i < a.length; ++i) {
    if (isCapitalCode(a.word[i])) a.caseFlags |= i == 0 ? kCaseFirstCapital : kCaseLaterCapital;
    else if (isCasedLower(a.word[i])) a.caseFlags |= kCaseLower;
  }
  if (a.caseFlags & (kCaseFirstCapital | kCaseLaterCapital)) a.caseFlags |= kCaseAnyCapital;
  YvdWrdFoldCase(0, a);
  a.status = kHitVerify;
  e.currentSlot = index;
  // Without a class filter mode a word of the sub-dictionary stands as it is.
  bool inSub = false;
  if (!(a.aidOptions & 2) && YvdWrdHasSubDict(e.slots[e.slotList[index] - 1])) {
    YvdWrdSearchSubDict(e);
    inSub = (a.status & kHitFound) != 0;
    a.status = kHitVerify;
  }
  int cls = -1;
  if (!inSub) YvdWrdSearchDict(e);
  if (!inSub && (a.status & kHitFound)) cls = YvdWrdFoundClass(e, index, a.hitWordNumber, a.hitForm, a.length);
  std::memcpy(a.word, word, sizeof word);
  std::memcpy(a.lower, lower, sizeof lower);
  a.length = length;
  a.caseFlags = caseFlags;
  a.status = status;
  e.currentSlot = cur;
  if (cls < 0) return true;
  const bool hyphen = YvdWrdFollowedByHyphen(e);
  switch (a.classFilter) {
    case 1: return cls >= 2 && cls <= 4;
    case 2: return cls >= 2 && cls != 5;
    case 3: return cls != 1 && (hyphen || (cls != 2 && cls != 4));
  }
  return cls != 5 && cls != 6 && (hyphen || cls != 2);
}

// The word just written reads as the input (less its elided letters), in
// the caller's code page and with the case the emitter gave it.
bool writtenAsInput(const YvdEngineState& e, const uint8_t* item, int elided, int skip) {
  const uint8_t* input = e.output;
  if (elided > 0 && skip == 0) return false;
  const int rest = int(input[0]) - skip;
  return rest > 0 && item[0] == rest && std::memcmp(item + 1, input + 1 + skip, size_t(rest)) == 0;
}

// Italian: a dictionary word that differs from the input only by the
// accent of its last letter counts as the input (perche for perché).
bool italianAccentOnly(const YvdDictSlot& slot, const Candidate& c, const YvdWordArea& a, int elided) {
  const int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
  if (language != 7 || int(c.length) != a.length - elided || c.length < 1) return false;
  const unsigned last = c.length - 1;
  for (unsigned i = 0; i < last; ++i)
    if (toLowerCode(c.letters[i]) != a.lower[unsigned(elided) + i]) return false;
  const uint8_t mine = toLowerCode(c.letters[last]), typed = a.lower[unsigned(elided) + last];
  return mine != typed && YvdWrdMapLetter(7, mine) == typed;
}

// The compound group: header 0, the language id (little-endian), 0 and the
// count, then the words.
bool writeCompoundGroup(YvdEngineState& e, int language, const std::vector<Candidate>& words) {
  YvdWordArea& a = e.area;
  if (words.empty()) return false;
  if (a.outEnd - a.outPos < 5) raiseEngine(e, kStOutputSmall);
  uint8_t* header = a.outPos;
  const unsigned id = unsigned(languageIdOfNumber(language));
  header[0] = 0;
  header[1] = uint8_t(id);
  header[2] = uint8_t(id >> 8);
  header[3] = 0;
  header[4] = 0;
  a.outPos += 5;
  for (const Candidate& c : words) {
    uint8_t* at = a.outPos;
    YvdWrdEmitWord(e, c.letters, int(c.length), false);
    bool duplicate = false;
    for (uint8_t* p = header + 5; p < at && !duplicate; p += 1 + *p)
      duplicate = *p == *at && std::memcmp(p + 1, at + 1, *at) == 0;
    if (duplicate) {
      a.outPos = at;
      continue;
    }
    ++header[4];
    ++a.resultCount;
  }
  if (header[4] == 0) {
    a.outPos = header;
    return false;
  }
  return true;
}

void writeSuggestions(YvdEngineState& e, int compoundLanguage = 0, const std::vector<Candidate>* compounds = nullptr) {
  YvdWordArea& a = e.area;
  // The input first, then the groups.
  YvdWrdEmitWord(e, a.word, a.length, false);
  a.resultCount = 0;
  bool anyWritten = false;
  int threshold = 0, thresholdLow = 0;
  if (a.bestSlot >= 0) {
    int high = highOf(a.bestScore);
    threshold = high >= 5 ? high - 4 : 0;
    thresholdLow = int(a.bestScore & 0xFFFF);
  }
  const int32_t cut = int32_t(packScore(threshold, thresholdLow));
  for (int index = 0; index < e.slotCount; ++index) {
    CandidateList& list = a.lists[index];
    const int keep = a.singleSlot ? 20 : 6;
    YvdWrdRankCandidates(list.records, list.count, keep, keep, false);
    if (!a.singleSlot)
      while (list.count > 0 && int32_t(list.records[list.count - 1].score) < cut) --list.count;
    if (list.count == 0) continue;
    if (a.outEnd - a.outPos < 5) raiseEngine(e, kStOutputSmall);
    uint8_t* header = a.outPos;
    header[0] = e.slotList[index];
    header[1] = header[2] = 0;
    header[3] = uint8_t(list.elided);
    header[4] = 0;
    a.outPos += 5;
    const uint16_t inputCase = a.caseFlags;
    a.caseFlags = list.caseFlags;
    // Greek typed in capitals gets its words in capitals without accents.
    const bool plainCapitals = (list.caseFlags & 0x200) && !(inputCase & kCaseLower);
    if (plainCapitals) {
      a.status |= kHitAccents;
      a.accentTable = greekCapitalTable();
    }
    const YvdDictSlot& slot = e.slots[e.slotList[index] - 1];
    const bool classes = slot.data && (slot.slotFlags & 0x10) && slot.kind != 4 && slot.kind != 8;
    // bytes of the input's elided letters, which the group's words leave out
    int inputSkip = 0;
    for (int i = 0; i < list.elided && i < a.length; ++i) {
      uint8_t scratch[4];
      inputSkip += YvdWrdPutChar(e, scratch, a.word[i]);
    }
    for (int r = 0; r < list.count; ++r) {
      const Candidate& c = list.records[r];
      if (classes && !passesClassFilter(e, index, c)) continue;
      uint8_t* at = a.outPos;
      YvdWrdEmitWord(e, c.letters, int(c.length), false);
      const int written = *at;
      if (writtenAsInput(e, at, list.elided, inputSkip) || italianAccentOnly(slot, c, a, list.elided))
        e.status = kStOk;
      // a word equal to one already written in this group is taken back
      bool duplicate = false;
      for (uint8_t* p = header + 5; p < at && !duplicate; p += 1 + *p)
        duplicate = *p == written && std::memcmp(p + 1, at + 1, size_t(written)) == 0;
      if (duplicate) {
        a.outPos = at;
        continue;
      }
      ++header[4];
      ++a.resultCount;
    }
    a.caseFlags = inputCase;
    if (plainCapitals) {
      a.status &= uint16_t(~kHitAccents);
      a.accentTable = nullptr;
    }
    if (header[4] == 0) a.outPos = header;
    else anyWritten = true;
  }
  if (compounds && writeCompoundGroup(e, compoundLanguage, *compounds)) anyWritten = true;
  if (!anyWritten && e.status != kStOk && e.status != kStWholeSplits) e.status = kStNothingToGive;
  const size_t left = size_t(e.output + e.outputSize - a.outPos);
  std::memset(a.outPos, 0, std::min<size_t>(4, left));
  e.outBytes = int16_t(a.outPos - e.output + 1);
  e.outCount = int16_t(a.resultCount);
}

}  // namespace

int YvdWrdEditDistance(const uint8_t* a, const uint8_t* b, int limit) {
  const int n = int(std::strlen(reinterpret_cast<const char*>(a)));
  const int m = int(std::strlen(reinterpret_cast<const char*>(b)));
  if (n > 70 || m > 70) return std::max(n, m);
  if (std::abs(n - m) > limit) return std::max(n, m);
  constexpr int kBig = 1000;
  static thread_local int d[71][71];
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= m; ++j) d[i][j] = kBig;
  for (int i = 0; i <= std::min(n, limit); ++i) d[i][0] = i;
  for (int j = 0; j <= std::min(m, limit); ++j) d[0][j] = j;
  for (int i = 1; i <= n; ++i) {
    const int lo = std::max(1, i - limit), hi = std::min(m, i + limit);
    for (int j = lo; j <= hi; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int v = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, d[i - 2][j - 2] + 1);
      d[i][j] = v;
    }
  }
  return std::min(d[n][m], kBig);
}

void YvdWrdRankCandidates(Candidate* list, int& count, int keep, int capacity, bool reverse) {
  (void)capacity;
  const uint32_t removed = reverse ? 1000000000u : 0u;
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      Candidate& x = list[i];
      Candidate& y = list[j];
      if (x.length != y.length || std::memcmp(x.letters, y.letters, x.length) != 0) continue;
      Candidate& lose = (int32_t(x.score) < int32_t(y.score)) != reverse ? x : y;
      lose.distance = reverse ? 0 : 70;
      lose.score = removed;
    }
  auto before = [&](const Candidate& x, const Candidate& y) {
    if (x.distance != y.distance) return reverse ? x.distance > y.distance : x.distance < y.distance;
    if (x.score != y.score) return reverse ? int32_t(x.score) < int32_t(y.score) : int32_t(x.score) > int32_t(y.score);
    int t = std::strcmp(reinterpret_cast<const char*>(x.letters), reinterpret_cast<const char*>(y.letters));
    return reverse ? t > 0 : t < 0;
  };
  for (int pass = 0; pass < count; ++pass)
    for (int i = 0; i + 1 < count - pass; ++i)
      if (before(list[i + 1], list[i])) std::swap(list[i], list[i + 1]);
  if (count > keep) count = keep;
  while (count > 0 && list[count - 1].score == removed &&
         list[count - 1].distance == (reverse ? 0 : 70))
    --count;
}

void YvdWrdMatchFirstLetter(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  const int cl = int(a.curLength);
  if (cl == 0) return;
  if (nordicBranchLeft(a.languageNumber, toLowerCode(a.cur[0]), a.lower[0])) {
    a.status |= kHitPrune | kHitSkipForms;
    a.prunePosition = 0;
    return;
  }
  Score s = align(a, a.cur, cl, a.aidInput, a.aidLength, true);
  int high = s.high, low = s.low;
  if (s.errors <= a.maxDiff || a.singleSlot) {
    high *= 2;
    low *= 2;
    if (equivalent(a.languageNumber, a.cur[cl - 1]) == a.aidInput[a.aidLength - 1]) high += 1;
    if (a.languageNumber == 3) {
      const bool inSmall = !isCapitalCode(a.word[0]), candCapital = isCapitalCode(a.cur[0]);
      if (inSmall && candCapital) high -= 5;
      if (!inSmall && (a.caseFlags & kCaseLower) && !candCapital) high -= 5;
    }
    high -= s.errors + a.extraErrors + 3 * std::abs(cl - a.aidLength) / 2;
  }
  const int32_t score = int32_t(uint32_t(high) << 16) + low;
  if (score > 0 || a.singleSlot) recordCandidate(e, score);
}

void YvdWrdSuggest(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  e.status = kStNotFound;
  if ((a.aidOptions & 3) == 3) raiseEngine(e, kStContradiction);
  // The class filter keeps to the first compound language of the selection.
  a.aidLanguage = -1;
  if (a.aidOptions & 2) {
    a.aidLanguage = 0;
    for (int i = 0; i < e.slotCount && a.aidLanguage == 0; ++i) {
      const uint8_t n = e.slotList[i];
      if (n < 1 || n > kSlotCount || !e.slots[n - 1].inUse) continue;
      const YvdDictSlot& slot = e.slots[n - 1];
      const int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
      if (isCompoundLanguage(language)) a.aidLanguage = language;
    }
  }
  a.bestScore = a.editBestScore = 0;
  a.bestSlot = a.editBestSlot = -1;
  a.aidFlags = 0;
  a.mode &= uint16_t(~kModeGreekAccent);
  a.caseRule = 0;
  for (auto& l : a.lists) l.count = 0;
  a.status = kHitSpellAid;
  YvdWrdPrepareWord(e);
  if (a.length == 1) {
    e.status = kStNothingToGive;
    e.outBytes = 0;
    return;
  }
  YvdWrdSetOutput(e);
  // Option 1: German input may get suggestions built as compounds.
  int passLanguage = 0;
  if (a.aidOptions & 1)
    for (int i = 0; i < e.slotCount && passLanguage == 0; ++i) {
      const uint8_t n = e.slotList[i];
      if (n < 1 || n > kSlotCount || !e.slots[n - 1].inUse) continue;
      const YvdDictSlot& slot = e.slots[n - 1];
      const int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
      if (isCompoundLanguage(language)) passLanguage = language == 3 || language == 35 ? language : -1;
    }
  bool armed = passLanguage > 0;
  for (int index = 0; index < e.slotCount; ++index) {
    const uint8_t n = e.slotList[index];
    if (n < 1 || n > kSlotCount || !e.slots[n - 1].inUse) raiseEngine(e, kStBadSlot);
    const YvdDictSlot& slot = e.slots[n - 1];
    const int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
    if (a.aidLanguage >= 0 && (a.aidLanguage == 0 || language != a.aidLanguage)) {
      a.lists[index].count = 0;
      continue;
    }
    searchSlot(e, index);
    if (a.singleSlot && e.status == kStSearchStopped) return;
    // A good candidate ends the search from other first letters; in the
    // compound pass's language it makes the pass needless.
    if (armed && language == passLanguage && a.bestSlot >= 0 &&
        int64_t(int32_t(a.bestScore)) * 100 > int64_t(a.budget))
      armed = false;
  }
  e.status = kStNotFound;
  std::vector<Candidate> compounds;
  if (armed) {
    a.aidFlags |= 0x02;
    CompoundPass pass(e, passLanguage);
    if (!pass.run()) e.status = kStWholeSplits;
    compounds = pass.results();
  }
  writeSuggestions(e, passLanguage, armed ? &compounds : nullptr);
  // The slot of the best candidate, a first-letter edit's included.
  int answer = a.bestSlot;
  if (a.editBestSlot >= 0 && (answer < 0 || int32_t(a.editBestScore) > int32_t(a.bestScore)))
    answer = a.editBestSlot;
  e.answerSlot = answer >= 0 ? e.slotList[answer] : 0;
}

}  // namespace yvd
