// Verification of word lists (with the English article check) and the
// rejoining of words hyphenated at a line end.
#include <algorithm>
#include <cstring>
#include <string>

#include "alphabet.h"
#include "article_words.h"
#include "compound.h"
#include "portuguese.h"
#include "session.h"
#include "word_services.h"

namespace yvd {
namespace {

// Dutch patterns at a break: letters before the break first.
struct DutchPattern {
  const char* pattern;   // internal codes, ASCII-coded as letters
  int before;            // letters of the pattern before the break
  // A null replacement still counts as a match: it ends the search of the table and leaves the
  // letters as they stand.
  const char* replace;
};

// Letters become 1 to 26 ('c' is 3), and the digits 1 to 6 stand for accented letters so that the
// tables can stay plain ASCII. Any other character gives 0.
uint8_t code(char c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 1);
  switch (c) {
    case '1': return 0x2D;  // ä
    case '2': return 0x2E;  // ë
    case '3': return 0x2F;  // ï
    case '4': return 0x30;  // ö
    case '5': return 0x31;  // ü
    case '6': return 0x1E;  // é
  }
  return 0;
}

// The first match wins, so a longer pattern must stand before the shorter one it begins with:
// "aui" before "au", "eij" before "ei", "ieu" before "ie". In the other order the short pattern
// would put a diaeresis where the long one leaves the word alone.
const DutchPattern kDutch[] = {
    {"aa", 1, "a1"},     {"ae", 1, "a2"},     {"ai", 1, "a3"},     {"aui", 1, nullptr},
    {"au", 1, "a5"},     {"ee", 1, "e2"},     {"eij", 1, "e3j"},   {"ei", 1, "e3"},
    {"eui", 1, nullptr}, {"eu", 1, "e5"},     {"iee", 1, nullptr}, {"ieu", 1, nullptr},
    {"ie", 1, "i2"},     {"oe", 1, "o2"},     {"oi", 1, "o3"},     {"oo", 1, "o4"},
    {"ui", 1, "u3"},     {"uu", 1, "u5"},     {"atje", 1, "aatje"}, {"6tje", 1, "eetje"},
    {"otje", 1, "ootje"}, {"utje", 1, "uutje"},
};

// Diminutives whose r must turn back into e when they are rejoined, as dinertje into dineetje.
// Each entry needs an r, because dutchWords() writes at its position without checking that one was
// found.
const char* const kDutchWords[] = {"dejeunertje", "dejeunertjes", "dinertje", "dinertjes", "soupertje",
                                   "soupertjes"};

// Takes capitals too, since it folds the code first. The plain vowels are a, e, i, o, u and y; the
// range at the end takes in the accented codes that code() yields.
bool vowelCode(uint8_t c) {
  c = lowerOf(c);
  return c == 1 || c == 5 || c == 9 || c == 15 || c == 21 || c == 25 || (c >= 0x1D && c <= 0x32);
}

// Edits the prepared word in place. Only the word, its length and the break marks are kept in step
// here; the lower-case copy and the case flags stay old until applyRejoinRules() folds the word at
// its end.
struct Rejoiner {
  YvdWordArea& a;
  bool changed = false;

  // Swaps `removed` letters at `at` for `added` new ones. The length is tested before anything
  // moves, so a word that would grow too long traps unaltered by this edit. Break marks are not
  // touched: each caller that changes the length must call shiftBreaks() itself.
  void replace(int at, int removed, const uint8_t* with, int added) {
    if (a.length - removed + added > kMaxWord) throw EngineTrap{kStNotWord};
    std::memmove(a.word + at + added, a.word + at + removed, size_t(a.length - at - removed));
    if (added > 0) std::memcpy(a.word + at, with, size_t(added));
    a.length += added - removed;
    changed = true;
  }
  // Moves only marks strictly after `from`. A rule that changes letters at or before its own break
  // passes a smaller position, so that its own mark moves too.
  void shiftBreaks(int from, int delta) {
    for (int k = 0; k < a.breakCount; ++k)
      if (a.breaks[k] > from) a.breaks[k] = uint8_t(a.breaks[k] + delta);
  }
  bool capitalsInside() const { return a.caseFlags & kCaseLaterCapital; }

  // Puts the middle dot between two l's that meet at the break. With the break at 3 the dot lands
  // at 3, and the mark moves to 4, behind the dot.
  void catalan(int b) {
    if (b > 0 && b < a.length && lowerOf(a.word[b - 1]) == 0x0C && lowerOf(a.word[b]) == 0x0C) {
      const uint8_t dot = kMiddleDot;
      replace(b, 0, &dot, 1);
      shiftBreaks(b - 1, 1);
    }
  }
  void tripled(int b, int language) {
    // Three equal letters around the break, not vowels, lose one.
    for (int start = b - 2; start <= b - 1; ++start) {
      // The three letters start two or one before the break, so they always straddle it; starts
      // that would run over either end of the word are passed over.
      if (start < 0 || start + 2 >= a.length) continue;
      uint8_t c = lowerOf(a.word[start]);
      if (vowelCode(c) || lowerOf(a.word[start + 1]) != c || lowerOf(a.word[start + 2]) != c) continue;
      // Language 3 drops the letter only before a vowel, and language 21 asks this only for s.
      // Schiff-fahrt has its break at 6 and f at 4, 5 and 6; the next letter is a, so it becomes
      // Schiffahrt. In Sauerstoff-flasche an l follows and all three stay.
      if (language == 3 || (language == 21 && c == 0x13)) {
        uint8_t next = start + 3 < a.length ? lowerOf(a.word[start + 3]) : 0;
        // Three t's before an h also lose one, although h is no vowel.
        bool ok = vowelCode(next) || (c == 0x14 && next == 0x08);
        if (!ok) continue;
      }
      replace(start, 1, nullptr, 0);
      shiftBreaks(start, -1);
      return;
    }
  }
  // Tries each pattern laid over the break and applies the first that fits. In co-operatie the
  // break is at 2, "oo" matches from 1, and "o4" makes it coöperatie.
  void dutch(int b) {
    for (const auto& p : kDutch) {
      int len = int(std::strlen(p.pattern));
      int at = b - p.before;
      if (at < 0 || at + len > a.length) continue;
      bool match = true;
      for (int i = 0; i < len && match; ++i) match = lowerOf(a.word[at + i]) == code(p.pattern[i]);
      if (!match) continue;
      if (p.replace) {
        uint8_t with[8];
        int n = int(std::strlen(p.replace));
        // The new letters are written as capitals when the word has a capital after its first
        // letter, otherwise in lower case. The longest replacement has five letters, within the
        // eight of the buffer.
        for (int i = 0; i < n; ++i) with[i] = capitalsInside() ? upperOf(code(p.replace[i])) : code(p.replace[i]);
        replace(at, len, with, n);
        // A replacement may change the length: é-tje becomes eetje, one letter more, and later
        // marks move up by one.
        shiftBreaks(at, n - len);
      }
      break;
    }
    changed = true;  // a Dutch break always counts as a change
  }
  void dutchWords() {
    std::string ascii;
    for (int i = 0; i < a.length; ++i) {
      uint8_t c = lowerOf(a.word[i]);
      // One character is written for each letter, so a position in `ascii` is also the position in
      // the word. Accented letters become '?' and can match no listed word.
      ascii += c >= 1 && c <= 26 ? char('a' + c - 1) : '?';
    }
    for (const char* w : kDutchWords)
      if (ascii == w) {
        size_t r = ascii.find('r');
        a.word[r] = capitalsInside() ? upperOf(5) : 5;
        changed = true;
        return;
      }
  }
  void hungarian(int b) {
    // Positions outside the word read as 0, which is no letter's code, so the tests below need no
    // bounds checks near the ends.
    auto low = [&](int i) { return i >= 0 && i < a.length ? lowerOf(a.word[i]) : 0; };
    // dzs + dzs -> ddzs
    if (low(b - 3) == 4 && low(b - 2) == 26 && low(b - 1) == 19 && low(b) == 4 && low(b + 1) == 26 &&
        low(b + 2) == 19) {
      // Taking out the z and s before the break leaves the first d in front of the whole second
      // dzs. The mark moves back by two, to just after that d.
      replace(b - 2, 2, nullptr, 0);
      shiftBreaks(b - 2, -2);
      return;
    }
    static const char* digraphs[] = {"cs", "zs", "dz", "sz", "gy", "ly", "ny", "ty"};
    for (const char* d : digraphs) {
      uint8_t d0 = code(d[0]), d1 = code(d[1]);
      if (low(b - 2) == d0 && low(b - 1) == d1 && low(b) == d0 && low(b + 1) == d1) {
        // The second letter of the first digraph goes: asz-szony has its break at 3, loses the z
        // at 2 and becomes asszony.
        replace(b - 1, 1, nullptr, 0);
        shiftBreaks(b - 1, -1);
        return;
      }
    }
  }
};

}  // namespace

namespace {

enum Article : uint8_t { kNone = 0, kA = 1, kAn = 2 };
// A word that needs neither disagrees with any article before it, while one that takes either
// agrees with both.
enum Need { kNeedA, kNeedAn, kNeedEither, kNeedNeither };

bool isDigit(uint8_t c) { return c >= kDigit0 && c <= kDigit0 + 9; }
bool isVowel(char c) { return std::strchr("aeiou", c) != nullptr; }
bool isConsonant(char c) { return c >= 'a' && c <= 'z' && !isVowel(c); }

// A binary search, so the list must be sorted in strcmp order; an entry out of order could be
// missed.
bool inList(const char* const* list, size_t n, const std::string& w) {
  const char* const* end = list + n;
  const char* const* it = std::lower_bound(list, end, w, [](const char* x, const std::string& y) {
    return std::strcmp(x, y.c_str()) < 0;
  });
  return it != end && w == *it;
}

// The article a word needs.
Need articleNeed(const uint8_t* word, int length) {
  if (length <= 0) return kNeedNeither;
  // The mask drops the capital bit, so that both cases of a letter are judged alike.
  if ((word[0] & 0x7F) > 73) return kNeedEither;
  // Lower case, cut at the first '.', apostrophe or hyphen after the first character.
  uint8_t w[kMaxWord + 1];
  int n = 0;
  for (int i = 0; i < length; ++i) {
    uint8_t c = lowerOf(word[i]);
    // Only the part before the mark decides, as the sound at the start is what counts. A mark in
    // first place is kept, so at least one character is left.
    if (i > 0 && (c == kFullStop || c == kApostrophe || c == kHyphen)) break;
    w[n++] = c;
  }
  if (n == 0) return kNeedNeither;
  if (isDigit(w[0])) {
    std::string digits;
    for (int i = 0; i < n; ++i) {
      // Grouping commas are skipped, so 1,100 is judged as 1100; any other mark ends the number.
      if (w[i] == kComma) continue;
      if (!isDigit(w[i])) break;
      digits += char('0' + (w[i] - kDigit0));
    }
    // Eight, eighty and eight hundred all begin with a vowel sound, whatever the number of digits.
    if (digits[0] == '8') return kNeedAn;
    // Beyond a leading 8, only numbers starting with 11 or 18 can be read as eleven or eighteen;
    // the rest take "a".
    if (digits.size() == 1 || (digits.rfind("11", 0) != 0 && digits.rfind("18", 0) != 0)) return kNeedA;
    // 1100 may be read "eleven hundred" or "one thousand one hundred", so both articles pass.
    if (digits.size() == 4) return kNeedEither;
    // Eleven or eighteen is spoken first only when two digits stand before the groups of three.
    // 11000 has five digits, 5 % 3 is 2, so "an"; 110 gives 0 and takes "a".
    return digits.size() % 3 == 2 ? kNeedAn : kNeedA;
  }
  std::string ascii;
  for (int i = 0; i < n; ++i) {
    if (w[i] >= 1 && w[i] <= 26) ascii += char('a' + w[i] - 1);
    else if (w[i] == kHyphen) ascii += '-';
    else ascii += '?';
  }
  if (n == 1) {
    char c = ascii[0];
    if (c < 'a' || c > 'z') return kNeedNeither;
    // A single letter is judged by the sound of its name: an f, but a u.
    return std::strchr("aefhilmnorsx", c) ? kNeedAn : kNeedA;
  }
  char f = ascii[0];
  // These beginnings are written with a vowel but may be spoken with a consonant, as in "a unit"
  // or "a one". The lists name the exceptions, and a word in neither list takes "an".
  bool uGroup = f == 'u' || ascii.rfind("eu", 0) == 0 || ascii.rfind("ew", 0) == 0 || ascii.rfind("on", 0) == 0;
  if (uGroup) {
    if (inList(kArticleABeforeVowel, kArticleABeforeVowelCount, ascii)) return kNeedA;
    if (inList(kArticleEither, kArticleEitherCount, ascii)) return kNeedEither;
    return kNeedAn;
  }
  // The reverse case: a written consonant that may be spoken as a vowel, as in "an hour". Single
  // characters have returned above, so ascii[1] exists. A word in neither list takes "a".
  if (f == 'h' || f == 'n' || f == 'r' || f == 'x' || (f == 'y' && isConsonant(ascii[1]))) {
    if (inList(kArticleAnBeforeConsonant, kArticleAnBeforeConsonantCount, ascii)) return kNeedAn;
    if (inList(kArticleEither, kArticleEitherCount, ascii)) return kNeedEither;
    return kNeedA;
  }
  if (isConsonant(f)) return kNeedA;
  if (isVowel(f)) return kNeedAn;
  return kNeedEither;
}

Article articleOf(const YvdWordArea& a) {
  const uint8_t kA_ = 0x01, kN = 0x0E;
  if (a.length == 1 && lowerOf(a.word[0]) == kA_) return kA;
  // An, AN and an count as the article, but a small a with a capital N does not.
  if (a.length == 2 && lowerOf(a.word[0]) == kA_ && lowerOf(a.word[1]) == kN &&
      !(a.word[0] == kA_ && a.word[1] == upperOf(kN)))
    return kAn;
  return kNone;
}

// A word with a digit that reads as a number: '.', ',', '-', digits, ':',
// '/', and '$' in front.
bool numberWord(const YvdWordArea& a) {
  for (int i = 0; i < a.length; ++i) {
    uint8_t c = a.word[i];
    if (isDigit(c) || c == kFullStop || c == kComma || c == kHyphen || c == kColon || c == kSlash) continue;
    if (i == 0 && c == 0x72) continue;  // '$'
    return false;
  }
  return true;
}

uint8_t greekPlain(uint8_t c) { return YvdWrdGreekPlain(c); }

// What a trial change of the word can disturb. Status, current slot and hit fields are left out on
// purpose: a hit made with the changed word must outlast restore().
struct SavedWord {
  uint8_t word[kMaxWord + 1];
  uint8_t lower[kMaxWord + 1];
  int length;
  uint16_t caseFlags;
};
SavedWord save(const YvdWordArea& a) {
  SavedWord s;
  std::memcpy(s.word, a.word, sizeof s.word);
  std::memcpy(s.lower, a.lower, sizeof s.lower);
  s.length = a.length;
  s.caseFlags = a.caseFlags;
  return s;
}
void restore(YvdWordArea& a, const SavedWord& s) {
  std::memcpy(a.word, s.word, sizeof s.word);
  std::memcpy(a.lower, s.lower, sizeof s.lower);
  a.length = s.length;
  a.caseFlags = s.caseFlags;
}

// German words in capitals: SS becomes ß.
bool germanSharpS(YvdWordArea& a) {
  bool changed = false;
  for (int i = 0; i + 1 < a.length; ++i)
    if (a.word[i] == 0x93 && a.word[i + 1] == 0x93) {
      // The pair shrinks to one letter and the scan goes on behind it, so STRASSE becomes STRAßE
      // and three S's in a row become ß and S.
      a.word[i] = kSharpS;
      std::memmove(a.word + i + 1, a.word + i + 2, size_t(a.length - i - 2));
      --a.length;
      changed = true;
    }
  if (changed) YvdWrdFoldCase(0, a);
  // False lets ruleSearch() skip a second search of an unchanged word.
  return changed;
}

// The rejoining rules of the selection's primary language at every break
// mark of the prepared word; true when they changed it.
// German k-k at a break: the word stays when it is a word with kk, or
// when a compound of it covers the break; otherwise the first k was a c.
bool germanCk(YvdEngineState& e, const SlotSelection& sel, int b) {
  YvdWordArea& a = e.area;
  if (b < 1 || b >= a.length || lowerOf(a.word[b - 1]) != 11 || lowerOf(a.word[b]) != 11) return false;
  // The trial searches below use the engine's own status and current slot, so both are saved here
  // and put back before the verdict.
  const uint16_t status = a.status;
  const int slot = e.currentSlot;
  bool found = false;
  for (int i = 0; i < e.slotCount && !found; ++i) {
    // The slot list holds numbers counted from 1, while the slots are stored from 0.
    const YvdDictSlot& s = e.slots[e.slotList[i] - 1];
    const int l = s.data ? s.data->languageNumber : s.languageNumber;
    if (l != 3 && l != 21 && l != 35) continue;
    e.currentSlot = i;
    a.status = kHitVerify;
    YvdWrdSearchDict(e);
    found = (a.status & kHitFound) != 0;
  }
  if (!found) {
    a.status = kHitVerify;
    a.compoundPrefix = 0;
    // When the whole word is a compound its full length is taken as covered, which always reaches
    // past the break.
    if (YvdWrdCheckCompound(e, sel, false)) a.compoundPrefix = a.length;
  }
  a.status = status;
  e.currentSlot = slot;
  if (found || a.compoundPrefix >= b) return false;
  // In Zuk-ker the break is at 3, so the k at 2 becomes c: Zucker. The letter keeps its case, and
  // as the length stays the same no break mark moves.
  a.word[b - 1] = isCapitalCode(a.word[b - 1]) ? upperOf(3) : 3;
  return true;
}

bool applyRejoinRules(YvdEngineState& e, const SlotSelection& sel) {
  YvdWordArea& a = e.area;
  const int language = sel.primaryLanguage;
  const bool compound = sel.compoundBits != 0;
  // Languages 4, 19, 22 and 32 have rules of their own and always run. The others are rejoined
  // only when the selection has compound languages.
  const bool rules = language == 4 || language == 19 || language == 22 || language == 32 ||
                     (compound && (language == 3 || language == 9 || language == 12 || language == 21 ||
                                   language == 23));
  if (!rules || a.breakCount == 0) return false;
  Rejoiner r{a};
  for (int k = 0; k < a.breakCount; ++k) {
    // Each rule reads the mark from the array again, because the rule before it may have shifted
    // it.
    if (language == 19) r.catalan(a.breaks[k]);
    r.tripled(a.breaks[k], language);
    if ((language == 3 || language == 21) && germanCk(e, sel, a.breaks[k])) r.changed = true;
    if (language == 4 || language == 22) r.dutch(a.breaks[k]);
    if (language == 32) r.hungarian(a.breaks[k]);
  }
  // Works on the whole word, so it runs once, after all breaks are dealt with.
  if (language == 4 || language == 22) r.dutchWords();
  YvdWrdFoldCase(0, a);
  return r.changed;
}

}  // namespace


namespace {

// Looks one prepared word up by stages: first-letter index, sub-dictionaries, word dictionaries,
// then spelling rules and compounds. The first hit ends the search and leaves its slot as the
// current one. The changed forms tried on the way are undone, so later stages see the word as
// prepared.
class Verifier {
 public:
  Verifier(YvdEngineState& e, YvdSession& s, const SlotSelection& sel) : e_(e), s_(s), sel_(sel) {}

  // Looks the prepared word up in the selection; true on a hit.
  bool lookup() {
    YvdWordArea& a = e_.area;
    // A capital after the first letter rules out the first-letter index.
    const bool laterCapital = a.caseFlags & kCaseLaterCapital;
    for (int i = 0; i < e_.slotCount; ++i) {
      const YvdDictSlot& slot = slotAt(i);
      if (laterCapital || !(slot.slotFlags & kSlotFirstLetterIndex) || !slot.data) continue;
      if (YvdWrdFirstLetterIndexHas(*slot.data, a.lower, a.length)) return hitAt(i);
    }
    // The sub-dictionaries of the listed main dictionaries.
    for (int i = 0; i < e_.slotCount; ++i)
      if (YvdWrdHasSubDict(slotAt(i)) && searchSub(i)) return true;
    // Ends as the last word dictionary searched; the first language rule below applies only when
    // that one has language 25.
    int last = -1;
    for (int i = 0; i < e_.slotCount; ++i) {
      if (!(slotAt(i).slotFlags & kSlotWordIndex)) continue;
      if (search(i)) return true;
      last = i;
      int language = slotAt(i).languageNumber;
      // Once more without an elided article of the dictionary's language (l'homme as homme).
      if (language != 0) {
        e_.currentSlot = i;
        YvdWrdSearchElided(e_);
        if (e_.area.status & kHitFound) return true;
      }
      if ((language == 13 || language == 20) && clitic(i, language == 20)) return true;
      // Word lists and user dictionaries may keep abbreviations with their '.'.
      if (slotAt(i).kind >= 4 && YvdWrdFollowingCode(e_) == kFullStop && fullStop(i)) return true;
      if (language == 15 && greekEnclitic(i)) return true;
    }
    // Language rules over the selection.
    if (last >= 0 && slotAt(last).languageNumber == 25 && ruleSearch(25, [&] { return YvdWrdMapLetters(a, 25); }))
      return true;
    if (ruleSearch(4, [&] { return YvdWrdMapLetters(a, 4); }, 22)) return true;
    if (ruleSearch(21, [&] { return YvdWrdSwissUmlauts(a); })) return true;
    if ((a.caseFlags & kCaseFirstCapital) && (a.caseFlags & kCaseLaterCapital)) {
      if (ruleSearch(3, [&] { return germanSharpS(a); }, 35)) return true;
    }
    if (ruleSearch(16, [&] { return YvdWrdMapLetters(a, 16); })) return true;
    // Compounds of the selection's compound languages.
    if (sel_.compoundCount > 0 && e_.slotCount > 0 && slotAt(0).kind != 5 && slotAt(0).kind != 9 &&
        YvdWrdCheckCompound(e_, sel_, false)) {
      // A compound has no single dictionary of its own, so the hit is put down to the first slot
      // of the selection.
      e_.currentSlot = 0;
      return true;
    }
    return false;
  }

 private:
  const YvdDictSlot& slotAt(int i) const { return e_.slots[e_.slotList[i] - 1]; }
  // A Greek word whose last vowel took the accent of a following enclitic
  // (two accents): found without that accent when an enclitic follows or
  // the word ends the list.
  bool greekEnclitic(int i) {
    YvdWordArea& a = e_.area;
    int accents = 0, lastAccent = -1, lastVowel = -1;
    for (int k = 0; k < a.length; ++k) {
      uint8_t c = a.lower[k];
      // A letter counts as accented when removing its accent changes the code.
      if (greekPlain(c) != c) {
        ++accents;
        lastAccent = k;
      }
      if (YvdWrdGreekVowel(c)) lastVowel = k;
    }
    // Άνθρωπός before μου has two accents, the second on its last vowel. That one is taken off and
    // άνθρωπος is searched. With another number of accents, or the last one elsewhere, no enclitic
    // can explain the form.
    if (accents != 2 || lastAccent != lastVowel) return false;
    const int next = a.entryIndex;  // the entry after the word
    // The index counts entries from 1, so one beyond the word count means that the word ends the
    // list.
    if (next <= e_.wordCount && !encliticEntry(e_.wordList[next - 1])) return false;
    SavedWord saved = save(a);
    uint8_t plain = greekPlain(a.lower[lastAccent]);
    a.word[lastAccent] = a.word[lastAccent] >= 0x80 ? upperOf(plain) : plain;
    YvdWrdFoldCase(0, a);
    bool found = search(i);
    restore(a, saved);
    return found;
  }
  bool encliticEntry(const YvdWordRef& entry) const {
    if (entry.length < 1 || entry.length > 4 || !entry.text) return false;
    std::vector<uint8_t> w;
    for (int k = 0; k < entry.length; ++k) w.push_back(lowerOf(e_.cp.toInternal[entry.text[k]]));
    for (const char16_t* enclitic : {u"με", u"σε", u"τα", u"τη", u"το", u"μας", u"μου", u"σας", u"σου", u"τες",
                                     u"την", u"της", u"τις", u"τοι", u"τον", u"του", u"τος", u"των", u"τους"}) {
      std::vector<uint8_t> x;
      // The listed forms are turned into the engine's internal codes, as the entry's text was
      // above, so the two can be compared directly.
      for (const char16_t* p = enclitic; *p; ++p) x.push_back(uint8_t(unicodeValue(*p, Script::Greek)));
      // A final sigma may be typed either way.
      if (!x.empty() && x.back() == 0x63) x.back() = 0x62;
      std::vector<uint8_t> y = w;
      if (!y.empty() && y.back() == 0x63) y.back() = 0x62;
      if (x == y) return true;
    }
    return false;
  }

  // A Portuguese verb with hyphenated pronouns, searched as the form it
  // stands for; the word is restored afterwards.
  bool clitic(int i, bool brazilian) {
    YvdWordArea& a = e_.area;
    std::vector<uint8_t> built;
    if (!portugueseClitic(a.lower, a.length, brazilian, built)) return false;
    SavedWord saved = save(a);
    // No lower-case letter means all capitals, and the built form is then capital throughout.
    // Otherwise only its first letter follows the original.
    const bool capitals = !(a.caseFlags & kCaseLower);
    for (size_t k = 0; k < built.size(); ++k)
      a.word[k] = (capitals || (k == 0 && (a.caseFlags & kCaseFirstCapital))) ? upperOf(built[k]) : built[k];
    a.length = static_cast<int>(built.size());
    YvdWrdFoldCase(0, a);
    bool found = search(i);
    restore(a, saved);
    return found;
  }
  bool fullStop(int i) {
    YvdWordArea& a = e_.area;
    // A word of full length has no room for the added stop.
    if (a.length >= kMaxWord) return false;
    SavedWord saved = save(a);
    a.word[a.length++] = kFullStop;
    YvdWrdFoldCase(0, a);
    const bool found = search(i);
    restore(a, saved);
    return found;
  }
  bool searchSub(int i) {
    e_.currentSlot = i;
    YvdWrdSearchSubDict(e_);
    return (e_.area.status & kHitFound) != 0;
  }
  bool hitAt(int i) {
    e_.currentSlot = i;
    return true;
  }
  bool search(int i) {
    e_.currentSlot = i;
    // The language flags of the dictionary: capitals may lack accents.
    YvdWordArea& a = e_.area;
    const int language = slotAt(i).languageNumber;
    const bool apostrophe = YvdWrdFollowingCode(e_) == 0x1B;
    // The language number itself is stored, or 0 for no leniency. Language 7 gets it only when an
    // apostrophe follows.
    a.lackAccents = language == 5 || language == 15 || language == 25 || (language == 7 && apostrophe) ? language : 0;
    a.elidedItalian = language == 7 && apostrophe;
    YvdWrdSearchDict(e_);
    // These settings hold for one search in one dictionary and must not reach the next slot.
    a.lackAccents = 0;
    a.elidedItalian = false;
    if (!(e_.area.status & kHitFound)) return false;
    // A word that only stands inside compounds (classes 5 and 6, and 2
    // unless a hyphen follows) is no word on its own.
    const YvdDictSlot& slot = slotAt(i);
    if (slot.data && (slot.slotFlags & 0x10) && slot.kind != 4 && slot.kind != 8) {
      const int cls = YvdWrdFoundClass(e_, i, e_.area.hitWordNumber, e_.area.hitForm, e_.area.length);
      if (cls == 5 || cls == 6 || (cls == 2 && !YvdWrdFollowedByHyphen(e_))) {
        // The hit flag is cleared as well, because callers and later stages read it from the
        // status.
        e_.area.status &= uint16_t(~kHitFound);
        return false;
      }
    }
    return true;
  }
  // Applies a rule for the slots of one language (or two numbers) and
  // searches them; the word is restored afterwards.
  template <typename Rule>
  bool ruleSearch(int language, Rule rule, int other = -1) {
    // The rule is tried only if the selection has a slot of one of its languages.
    bool any = false;
    for (int i = 0; i < e_.slotCount; ++i) {
      int l = slotAt(i).languageNumber;
      any |= l == language || l == other;
    }
    if (!any) return false;
    YvdWordArea& a = e_.area;
    SavedWord saved = save(a);
    bool found = false;
    // A rule that leaves the word alone needs no new search. Otherwise sub-dictionaries come
    // before word dictionaries, as in lookup().
    if (rule()) {
      for (int i = 0; i < e_.slotCount && !found; ++i) {
        int l = slotAt(i).languageNumber;
        if ((l == language || l == other) && YvdWrdHasSubDict(slotAt(i))) found = searchSub(i);
      }
      for (int i = 0; i < e_.slotCount && !found; ++i) {
        int l = slotAt(i).languageNumber;
        if ((l == language || l == other) && (slotAt(i).slotFlags & kSlotWordIndex)) found = search(i);
      }
    }
    restore(a, saved);
    return found;
  }

  YvdEngineState& e_;
  YvdSession& s_;
  const SlotSelection& sel_;
};

// Prepares the word at the cursor; the entry's status on rejection.
bool prepare(YvdEngineState& e) {
  try {
    YvdWrdPrepareWord(e);
    return true;
  } catch (const EngineTrap&) {
    // A rejected word must not fail the whole list, so the engine status is cleared and the caller
    // marks just that entry.
    e.status = 0;
    return false;
  }
}

// Words with break marks are rejoined by the language's rules before the
// lookup; false when the rejoined word is too long to be a word.
bool rejoin(YvdEngineState& e, const SlotSelection& sel) {
  try {
    applyRejoinRules(e, sel);
    return true;
  } catch (const EngineTrap&) {
    return false;
  }
}

// Entry numbers count from 1. Bit 0x02 marks the word and 0x01 the article before it; both are
// cleared on agreement, so old marks do not linger. An article start of 0 means that it stood in
// an earlier call and has no entry to mark.
void markArticle(YvdWordRef* list, int articleStart, int wordStart, int wordEnd, bool disagree) {
  for (int i = wordStart; i <= wordEnd; ++i)
    list[i - 1].result = uint8_t(disagree ? (list[i - 1].result | 0x02) : (list[i - 1].result & ~0x02));
  if (articleStart > 0)
    for (int i = articleStart; i < wordStart; ++i)
      list[i - 1].result = uint8_t(disagree ? (list[i - 1].result | 0x01) : (list[i - 1].result & ~0x01));
}

}  // namespace

// Takes the list word by word, where one word may span several entries. Each is first checked
// against the article before it, then looked up; one broken at a line end gets a second try with
// its parts joined.
void YvdWrdVerifyWords(YvdEngineState& e, YvdSession& s, const SlotSelection& sel, bool verify, bool articles,
                       bool singleLetter, bool continueArticles) {
  if (!verify && !articles) YvdWrdRaise(e, kStNoVerifyFlags);
  YvdWordRef* list = e.wordList;
  const int count = e.wordCount;
  const bool chinese = (s.chineseLoaded & 3) != 0;
  if (!chinese)
    for (int i = 0; i < count; ++i) {
      list[i].rc = 0;
      list[i].result = 0;
    }
  // The article that ended the last call is taken up only on request, and only if the first
  // entry's join flags allow it.
  Article pending = continueArticles && !(list[0].join & 0x10) ? Article(s.verifyCarry) : kNone;
  int pendingStart = 0;  // the article's first entry (0: from an earlier call)
  Verifier verifier(e, s, sel);
  YvdWordArea& a = e.area;

  // Preparing a word moves the entry index on, and this loop depends on that: a rejected word must
  // be passed too, or the loop would not end.
  while (a.entryIndex <= count) {
    const int start = a.entryIndex;
    a.status = kHitVerify;
    if (!prepare(e) || !rejoin(e, sel)) {
      list[start - 1].rc = kStNotWord;
      // An unusable word parts the article from whatever follows.
      pending = kNone;
      continue;
    }
    const int end = a.entryIndex - 1;
    if (!chinese) list[start - 1].rc = 0;

    if (articles && (start == 1 || !(list[start - 2].join & 0x80))) {
      Need need = articleNeed(a.word, a.length);
      // In "a apple" the pending article is "a" but the word needs "an", so entry 1 gets 0x01 and
      // entry 2 gets 0x02.
      bool disagree = pending != kNone && need != kNeedEither &&
                      !((need == kNeedA && pending == kA) || (need == kNeedAn && pending == kAn));
      if (pending != kNone) markArticle(list, pendingStart, start, end, disagree);
      pending = articleOf(a);
      pendingStart = start;
      // An article joined to the next entry, or cut off from it by that entry's 0x10 flag, is not
      // held against the next word.
      if ((end < count && (list[end - 1].join & 0x80)) || (end < count && (list[end].join & 0x10))) pending = kNone;
    }
    if (!verify) continue;
    if (a.length == 1 && singleLetter) continue;
    // numberWord() tests only which characters occur, so the digit flag is needed to keep out
    // words of bare punctuation.
    if ((a.caseFlags & kCaseDigit) && numberWord(a)) continue;
    if (verifier.lookup()) continue;

    // A word broken at a line end is tried once more joined.
    const bool prevHyphen = start > 1 && (list[start - 2].join & 0xA0) == 0xA0;
    const bool thisHyphen = end < count && (list[end - 1].join & 0xA0) == 0xA0;
    if (!prevHyphen && !thisHyphen) {
      list[start - 1].rc = kStNotFound;
      continue;
    }
    // Goes back to the first entry of the joined chain, as the word may be its middle or last
    // part.
    int from = start;
    while (from > 1 && (list[from - 2].join & 0x80)) --from;
    // Join the hyphenated parts without their mark for the retry.
    int to = from;
    uint8_t savedJoins[64];
    int joined = 0;
    for (int i = from; i <= count && joined < 64; ++i) {
      savedJoins[joined++] = list[i - 1].join;
      to = i;
      if (!(list[i - 1].join & 0x80)) break;
      if (list[i - 1].join & 0x20) list[i - 1].join |= 0x08;
    }
    const int resume = a.entryIndex;
    a.entryIndex = from;
    a.status = kHitVerify;
    bool found = prepare(e) && rejoin(e, sel) && verifier.lookup();
    const int joinedEnd = a.entryIndex - 1;
    // The joins are put back whether or not the retry succeeded, since the extra mark was meant
    // for that one preparation.
    for (int i = 0; i < joined; ++i) list[from - 1 + i].join = savedJoins[i];
    if (found) {
      for (int i = from; i <= joinedEnd; ++i) list[i - 1].rc = 0;
      // Skips the entries that the joined word used up, but never goes back. If the word was entry
      // 3 and the joined one ran to 4, work resumes at 5 and not at 4.
      a.entryIndex = std::max(resume, joinedEnd + 1);
    } else {
      list[start - 1].rc = kStNotFound;
      a.entryIndex = resume;
    }
    (void)to;
  }
  // Under any other status the article carried from before is left as it was.
  if (articles && (e.status == 0 || e.status == 256 || e.status == 259 || e.status == 515))
    s.verifyCarry = pending;
  if (!chinese)
    for (int i = count - 2; i >= 0; --i)
      if ((list[i].join & 0x80) && !(list[i].join & 0x20)) list[i].rc = list[i + 1].rc;
}


void YvdWrdRejoinWord(YvdEngineState& e, const SlotSelection& sel) {
  YvdWrdSetOutput(e);
  YvdWordArea& a = e.area;
  // There is only this one word, so a rejection here ends the call with an error, where the list
  // check would go on to the next entry.
  try {
    YvdWrdPrepareWord(e);
  } catch (const EngineTrap&) {
    e.wordList[0].rc = kStNotWord;
    YvdWrdRaise(e, kStNotWord);
  }
  bool changed = false;
  try {
    changed = applyRejoinRules(e, sel);
  } catch (const EngineTrap&) {
    e.wordList[0].rc = kStNotWord;
    YvdWrdRaise(e, kStNotWord);
  }
  // Output: a 0 byte, then the word as the emitter writes it.
  if (a.outPos >= a.outEnd) YvdWrdRaise(e, kStOutputSmall);
  *a.outPos++ = 0;
  YvdWrdEmitWord(e, a.word, a.length, false);
  // The count includes the leading 0 byte.
  e.outBytes = int16_t(a.outPos - e.output);
  e.outCount = 1;
  // Reported only when a rule counted as a change, which for Dutch is any break, even if no letter
  // differs. The word has been written out either way.
  if (changed) {
    e.wordList[0].rc = kStChanged;
    e.status = kStChanged;
  }
}

}  // namespace yvd
