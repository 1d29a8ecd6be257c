#include "compound.h"
#include "compound_split.h"

#include <algorithm>
#include <cstring>

#include "alphabet.h"
#include "compound_class.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr int kMaxParts = 10;
constexpr int kMaxFailures = 26;
constexpr int kKeptPerPosition = 6;
constexpr int kStClassData = 512;  // damaged class data (86)

bool vowel(uint8_t c) {
  c = toLowerCode(c);
  return c == 1 || c == 5 || c == 9 || c == 15 || c == 21 || c == 25 || (c >= 0x1D && c <= 0x37) ||
         c == 0x38 || c == 0x3B;
}
bool letter(uint8_t c) {
  c = toLowerCode(c);
  return (c >= 1 && c <= 26) || (c >= 0x1D && c <= 0x3B);
}

// Afrikaans plural words that end in "s", and the vowel pairs that need a
// mark where they meet at a join.
const char* const kAfrikaansPlurals[] = {
    "mans",      "landings", "spannings", "werkers",   "ministers",  "susters",    "betalings",
    "seuns",     "lewens",   "sittings",  "meisies",   "direkteurs", "dogters",    "omgewings",
    "verhoudings", "opleidings", "bergings", "bemarkings", "liefdes", "dames",     "disinvesterings",
    "prokureurs", "skrywers", "graderings", "passasiers"};
const char* const kAfrikaansPairs[] = {"aa", "ai", "ee", "ei", "eu", "ie", "ii", "oe", "oi", "oo", "ou", "ui", "uu"};

uint8_t plain(char c) { return uint8_t(c - 'a' + 1); }

// The letters compared after the Afrikaans letter map (á é ó ú to a e o u).
uint8_t afrikaansLetter(uint8_t c) {
  c = toLowerCode(c);
  switch (c) {
    case 0x1D: return 1;
    case 0x1E: return 5;
    case 0x20: return 15;
    case 0x21: return 21;
  }
  return c;
}
bool afrikaansPlural(const uint8_t* w, int n) {
  for (const char* p : kAfrikaansPlurals) {
    if (int(std::strlen(p)) != n) continue;
    int i = 0;
    while (i < n && afrikaansLetter(w[i]) == plain(p[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

struct Part {
  int start = 0, length = 0;
  bool shared = false;
  int cls = 0;
  int slotIndex = 0;
};

struct PartCandidate {
  int length = 0;
  int slotIndex = 0;
  uint32_t wordNumber = 0;
  uint16_t form = 0;
  bool capital = false;
};

enum class Mode { Verify, Decompose };

class Splitter {
 public:
  Splitter(YvdEngineState& e, const SlotSelection& sel, Mode mode, bool filtered)
      : e_(e), a_(e.area), sel_(sel), mode_(mode), filtered_(filtered) {
    std::memcpy(word_, a_.word, sizeof word_);
    std::memcpy(lower_, a_.lower, sizeof lower_);
    length_ = a_.length;
    caseFlags_ = a_.caseFlags;
    hyphenAfter_ = YvdWrdFollowedByHyphen(e);
  }

  // Runs the engine over one language, or over the compound languages of
  // the selection (at most 10); true on a hit (verification) or when a
  // decomposition was written.
  bool run(int onlyLanguage) {
    const uint16_t savedMode = a_.mode, savedStatus = a_.status;
    const int savedSlot = e_.currentSlot;
    bool hit = false;
    int tried = 0;
    for (int k = 0; k < sel_.compoundCount && tried < 10 && !hit && !full_; ++k) {
      const int language = sel_.compoundLanguages[k];
      if (onlyLanguage >= 0 && language != onlyLanguage) continue;
      ++tried;
      hit = splitLanguage(language);
    }
    restoreWord();
    a_.compoundPrefix = hit ? length_ : prefix_;
    a_.mode = savedMode;
    a_.status = savedStatus;
    e_.currentSlot = savedSlot;
    return hit;
  }

  // The spelling aid's compound pass: the letters from `start` to the end
  // split into components that may follow others (one is enough); their
  // count, 0 when they do not split.
  int runSuffix(int language, int start) {
    const uint16_t savedMode = a_.mode, savedStatus = a_.status;
    const int savedSlot = e_.currentSlot;
    language_ = language;
    linking_ = YvdWrdLinkingClass(language);
    firstJoin_ = 2;  // the join before `start` is no join of the suffix
    parts_[0] = Part{0, start, false, 3, 0};
    std::vector<Part> found;
    firstParts = &found;
    descend(start, 1, false);
    firstParts = nullptr;
    restoreWord();
    a_.mode = savedMode;
    a_.status = savedStatus;
    e_.currentSlot = savedSlot;
    return hit_ ? int(found.size()) - 1 : 0;
  }

  bool full() const { return full_; }
  int written() const { return written_; }
  // Where a chain of components from the first letter stops, with the
  // least number of components that reaches it (the compound pass).
  std::vector<int>* chainEnds = nullptr;
  std::vector<Part>* firstParts = nullptr;  // verification: the accepted decomposition
  uint8_t* out = nullptr;     // decomposition output
  uint8_t* outEnd = nullptr;

 private:
  bool splitLanguage(int language) {
    language_ = language;
    linking_ = YvdWrdLinkingClass(language);
    failures_ = 0;
    abandon_ = false;
    found_ = 0;
    descend(0, 0, false);
    return mode_ == Mode::Verify ? hit_ : written_ > 0;
  }

  void restoreWord() {
    std::memcpy(a_.word, word_, sizeof word_);
    std::memcpy(a_.lower, lower_, sizeof lower_);
    a_.length = length_;
    a_.caseFlags = caseFlags_;
  }

  bool done() const { return abandon_ || hit_ || full_ || ended_; }

  // Tries the components that begin at `pos`; true when a decomposition
  // was completed below.
  void descend(int pos, int depth, bool shared) {
    if (done()) return;
    if (length_ - pos < 2) return;
    if (depth >= kMaxParts) {
      if (++failures_ >= kMaxFailures) abandon_ = true;
      return;
    }
    PartCandidate list[12];
    const int n = gather(pos, list);
    int kept = 0, keptLength = -1;
    for (int i = 0; i < n && kept < kKeptPerPosition && !done(); ++i) {
      const PartCandidate& c = list[i];
      if (c.length == keptLength) continue;
      const bool last = pos + c.length == length_;
      const int cls = YvdWrdFoundClass(e_, c.slotIndex, c.wordNumber, c.form, c.length);
      if (!allowed(cls, pos == 0, last, c.capital)) continue;
      ++kept;
      keptLength = c.length;
      parts_[depth] = Part{pos, c.length, shared, cls, c.slotIndex};
      if (!last) prefix_ = std::max(prefix_, pos + c.length);
      if (!last && chainEnds && pos + c.length < int(chainEnds->size()) && firstJoin_ == 1) {
        int& least = (*chainEnds)[size_t(pos + c.length)];
        if (least == 0 || depth + 1 < least) least = depth + 1;
      }
      if (last) {
        if (depth > 0) complete(depth + 1);  // the whole word alone is no compound
        continue;
      }
      const int before = found_;
      descend(pos + c.length, depth + 1, false);
      if (found_ == before && !done() && sharedRetry(pos, c.length, cls))
        descend(pos + c.length - 1, depth + 1, true);
    }
  }

  // The next component may begin with the last letter of this one (Schiff
  // + fahrt in Schiffahrt; an Afrikaans "s").
  bool sharedRetry(int pos, int len, int cls) const {
    const int end = pos + len;
    if (len < 2 || end >= length_) return false;
    const uint8_t l1 = toLowerCode(word_[end - 1]), l2 = toLowerCode(word_[end - 2]);
    if (linking_ == 1 || linking_ == 2) {
      if (l1 != l2 || vowel(l1)) return false;
      if (linking_ == 1) {
        if (language_ == 21 && l1 == 19) return false;
        const uint8_t next = toLowerCode(word_[end]);
        if (!vowel(next) && !(l1 == 20 && next == 8)) return false;
      }
      return true;
    }
    if (linking_ == 3) return l1 == 19 && (cls == 2 || afrikaansPlural(word_ + pos, len));
    return false;
  }

  bool allowed(int cls, bool first, bool last, bool capital) const {
    if (first) return cls == 2 || cls == 3 || cls == 4;
    if (!last) return cls == 2 || cls == 3 || cls == 4 || cls == 6 || cls == 7;
    if (hyphenAfter_) return cls != 1;
    if (!(cls == 0 || cls == 3 || cls == 5 || cls == 6 || cls == 7)) return false;
    return !capital || (caseFlags_ & kCaseFirstCapital);
  }

  // The dictionary words of the language that begin the rest of the word at
  // `pos` (its first letter a capital), longest first.
  int gather(int pos, PartCandidate* list) {
    const int rest = length_ - pos;
    for (int i = 0; i < rest; ++i) {
      a_.word[i] = word_[pos + i];
      a_.lower[i] = lower_[pos + i];
    }
    a_.word[0] = toUpperCode(a_.lower[0]);
    a_.word[rest] = a_.lower[rest] = a_.third[rest] = 0;
    a_.length = rest;
    a_.caseFlags = kCaseFirstCapital | kCaseAnyCapital;
    for (int i = 1; i < rest; ++i)
      if (isCasedLower(a_.word[i])) a_.caseFlags |= kCaseLower;
    a_.hitCount = 0;
    a_.mode |= kModeCollect;
    for (int i = 0; i < e_.slotCount; ++i) {
      const YvdDictSlot& slot = e_.slots[e_.slotList[i] - 1];
      if (!slot.data || slot.kind > 2 || slot.data->languageNumber != language_) continue;
      e_.currentSlot = i;
      a_.status = kHitVerify;
      YvdWrdSearchDict(e_);
    }
    a_.mode &= uint16_t(~kModeCollect);
    int n = 0;
    for (int i = 0; i < a_.hitCount; ++i) {
      const HitEntry& h = a_.hits[i];
      if (h.length < 2) break;  // one-letter hits fall off the end
      bool consonants = true;
      for (int k = 0; k < h.length && consonants; ++k) consonants = !vowel(h.word[k]) && letter(h.word[k]);
      if (consonants) break;
      list[n++] = PartCandidate{h.length, h.dictIndex, h.entryData, h.value, h.capital != 0};
    }
    // Icelandic: the one-letter word ó.
    if (language_ == 14 && n < 12 && lower_[pos] == 0x20)
      list[n++] = PartCandidate{1, -1, 0, 0, false};
    return n;
  }

  // A decomposition of `count` parts reaches the end of the word.
  void complete(int count) {
    if (marked(count)) {
      abandon_ = true;  // the language has no split for this word
      return;
    }
    ++found_;
    if (mode_ == Mode::Verify) {
      if (firstParts) firstParts->assign(parts_, parts_ + count);
      hit_ = true;
      a_.status |= kHitFound;
      return;
    }
    if (filtered_ && !keep(count)) return;
    write(count);
  }

  // Joins that are not accepted: three equal consonants written in full
  // where the shared-letter split applies, Afrikaans vowel pairs and double
  // "s", Swedish and Icelandic one-letter neighbours.
  bool marked(int count) const {
    for (int k = firstJoin_; k < count; ++k) {
      const int j = parts_[k].start;
      auto at = [&](int i) -> uint8_t { return i >= 0 && i < length_ ? toLowerCode(word_[i]) : 0; };
      const uint8_t l2 = at(j - 2), l1 = at(j - 1), r1 = at(j), r2 = at(j + 1);
      if ((linking_ == 1 || linking_ == 2) && !parts_[k].shared && l2 == l1 && l1 == r1 && !vowel(l1)) {
        const bool swissS = language_ == 21 && l1 == 19;
        if (linking_ == 2 || (!swissS && (vowel(r2) || (l1 == 20 && r2 == 8)))) return true;
      }
      if (linking_ == 3) {
        for (const char* p : kAfrikaansPairs)
          if (afrikaansLetter(l1) == plain(p[0]) && afrikaansLetter(r1) == plain(p[1])) return true;
        const Part& left = parts_[k - 1];
        if (l1 == 19 && r1 == 19 &&
            (left.cls == 2 || afrikaansPlural(word_ + left.start, left.length)))
          return true;
      }
      if ((language_ == 9 || language_ == 14) && parts_[k].length == 1 && parts_[k - 1].length == 1) return true;
    }
    return false;
  }

  // Filtered mode: a decomposition whose boundaries only add to those of
  // one already written (or repeat them) is left out; one that both lacks
  // and adds a boundary is written. The first kept list that settles it
  // decides; with five lists kept and none settling, the search ends.
  bool keep(int count) {
    uint8_t mine[kMaxParts + 1];
    int n = 0;
    for (int k = 1; k < count; ++k) mine[n++] = uint8_t(parts_[k].start);
    mine[n++] = uint8_t(length_);
    for (int l = 0; l < keptLists_ && l < 5; ++l) {
      const uint8_t* kept = lists_[l];
      const int m = listSizes_[l];
      bool lacks = false;  // a kept boundary the new one lacks
      for (int i = 0; i < m; ++i) lacks |= std::find(mine, mine + n, kept[i]) == mine + n;
      bool adds = false;
      for (int i = 0; i < n; ++i) adds |= std::find(kept, kept + m, mine[i]) == kept + m;
      if (!lacks) return false;          // same boundaries, or only more
      if (lacks && adds) break;          // a different split: written
    }
    if (keptLists_ >= 5) {
      ended_ = true;
      return false;
    }
    std::memcpy(lists_[keptLists_], mine, size_t(n));
    listSizes_[keptLists_++] = n;
    return true;
  }

  // One decomposition: u16 language id, u8 parts, then per part u8
  // position, u8 class, u8 shared flag, u8 byte length and its text.
  void write(int count) {
    uint8_t buffer[3 + kMaxParts * (4 + 2 * kMaxWord)];
    size_t used = 0;
    const unsigned id = unsigned(languageIdOfNumber(language_));
    buffer[used++] = uint8_t(id);
    buffer[used++] = uint8_t(id >> 8);
    buffer[used++] = uint8_t(count);
    for (int k = 0; k < count; ++k) {
      const Part& p = parts_[k];
      uint8_t text[2 * kMaxWord + 2];
      int bytes = 0;
      for (int i = 0; i < p.length; ++i) bytes += YvdWrdPutChar(e_, text + bytes, word_[p.start + i]);
      const int width = p.length > 0 && bytes >= 2 * p.length ? 2 : 1;  // UCS-2 counts two bytes a letter
      buffer[used++] = uint8_t(p.start * width);
      buffer[used++] = uint8_t(p.cls);
      buffer[used++] = p.shared ? 1 : 0;
      buffer[used++] = uint8_t(bytes);
      std::memcpy(buffer + used, text, size_t(bytes));
      used += size_t(bytes);
    }
    if (size_t(outEnd - out) < used) {
      full_ = true;
      return;
    }
    std::memcpy(out, buffer, used);
    out += used;
    ++written_;
  }

  YvdEngineState& e_;
  YvdWordArea& a_;
  const SlotSelection& sel_;
  const Mode mode_;
  const bool filtered_;
  uint8_t word_[kMaxWord + 1], lower_[kMaxWord + 1];
  int length_ = 0;
  uint16_t caseFlags_ = 0;
  bool hyphenAfter_ = false;
  int language_ = 0, linking_ = 9;
  int failures_ = 0, found_ = 0, written_ = 0;
  int prefix_ = 0;  // the longest beginning a chain of components covers
  int firstJoin_ = 1; // the first part whose join to the one before is checked
  bool abandon_ = false, hit_ = false, full_ = false, ended_ = false;
  Part parts_[kMaxParts];
  uint8_t lists_[5][kMaxParts + 1] = {};
  int listSizes_[5] = {};
  int keptLists_ = 0;
};

bool mixedCase(const YvdWordArea& a) { return (a.caseFlags & kCaseLaterCapital) && (a.caseFlags & kCaseLower); }

bool selectionHas(const YvdEngineState& e, int language) {
  for (int i = 0; i < e.slotCount; ++i) {
    const YvdDictSlot& slot = e.slots[e.slotList[i] - 1];
    if ((slot.data ? slot.data->languageNumber : slot.languageNumber) == language) return true;
  }
  return false;
}
bool compoundHas(const SlotSelection& sel, int language) {
  for (int k = 0; k < sel.compoundCount; ++k)
    if (sel.compoundLanguages[k] == language) return true;
  return false;
}

// The engine on the word as a language rule rewrites it; the word is put
// back afterwards.
template <class Rule>
bool ruleForm(YvdEngineState& e, const SlotSelection& sel, Mode mode, bool filtered, int language, Rule rule,
              Splitter* base) {
  YvdWordArea& a = e.area;
  uint8_t word[kMaxWord + 1], lower[kMaxWord + 1];
  std::memcpy(word, a.word, sizeof word);
  std::memcpy(lower, a.lower, sizeof lower);
  const int length = a.length;
  const uint16_t caseFlags = a.caseFlags;
  bool hit = false;
  if (rule(a)) {
    Splitter s(e, sel, mode, filtered);
    if (base) s.out = base->out, s.outEnd = base->outEnd;
    hit = s.run(language);
    if (base) base->out = s.out;
  }
  std::memcpy(a.word, word, sizeof word);
  std::memcpy(a.lower, lower, sizeof lower);
  a.length = length;
  a.caseFlags = caseFlags;
  return hit;
}

bool checkCompound(YvdEngineState& e, const SlotSelection& sel, bool wordChanged, Mode mode, bool filtered,
                   Splitter& s) {
  YvdWordArea& a = e.area;
  if (a.length < 5) return false;
  bool hit = s.run(-1);
  if (!hit && !s.full() && !wordChanged && mode == Mode::Verify) {
    if (compoundHas(sel, 4) || compoundHas(sel, 22)) {
      for (int language : {22, 4})
        if (!hit && selectionHas(e, language))
          hit = ruleForm(e, sel, mode, filtered, language,
                         [&](YvdWordArea& w) { return YvdWrdMapLetters(w, language); }, nullptr);
    }
    if (!hit && compoundHas(sel, 16))
      hit = ruleForm(e, sel, mode, filtered, 16, [](YvdWordArea& w) { return YvdWrdMapLetters(w, 16); }, nullptr);
    if (!hit && compoundHas(sel, 21))
      hit = ruleForm(e, sel, mode, filtered, 21, [](YvdWordArea& w) { return YvdWrdSwissUmlauts(w); }, nullptr);
  }
  if (mixedCase(a)) {
    a.status &= uint16_t(~kHitFound);
    return false;
  }
  if (hit) a.status |= kHitFound;
  return hit;
}

}  // namespace

int YvdWrdLinkingClass(int language) {
  switch (language) {
    case 3: case 21: return 1;
    case 9: case 12: case 23: return 2;
    case 16: return 3;
  }
  return 9;
}

uint8_t YvdWrdFollowingCode(const YvdEngineState& e) {
  const int last = e.area.entryIndex - 1;
  if (!e.wordList || last < 1 || last > e.wordCount || !e.cp.toInternal) return 0;
  const uint8_t next = e.wordList[last - 1].nextChar;
  return next != 0 ? e.cp.toInternal[next] : 0;
}

int YvdWrdFoundClass(YvdEngineState& e, int slotIndex, uint32_t wordNumber, uint16_t form, int length) {
  if (slotIndex < 0) return 2;  // Icelandic ó
  const YvdDictSlot& slot = e.slots[e.slotList[slotIndex] - 1];
  if (slot.data && (slot.slotFlags & 0x10) && slot.kind != 4 && slot.kind != 8) {
    const int cls = YvdWrdReadClass(*slot.data, wordNumber, form, 0);
    if (cls == kClassDamaged) raiseEngine(e, kStClassData);
    if (cls >= 0) return cls;
  }
  // Without class data: long words may stand anywhere, short ones nowhere.
  return length >= 5 ? 3 : 1;
}

bool YvdWrdCheckCompound(YvdEngineState& e, const SlotSelection& sel, bool wordChanged) {
  if (sel.compoundCount == 0) return false;
  Splitter s(e, sel, Mode::Verify, false);
  return checkCompound(e, sel, wordChanged, Mode::Verify, false, s);
}

bool YvdWrdFirstDecomposition(YvdEngineState& e, const SlotSelection& sel, std::vector<CompoundPart>& parts) {
  parts.clear();
  YvdWordArea& a = e.area;
  if (sel.compoundCount == 0 || a.length < 5 || mixedCase(a)) return false;
  Splitter s(e, sel, Mode::Verify, false);
  std::vector<Part> found;
  s.firstParts = &found;
  if (!s.run(-1) || found.size() < 2) return false;
  for (const Part& p : found) {
    CompoundPart c;
    c.letters.assign(a.word + p.start, a.word + p.start + p.length);
    c.start = p.start;
    c.shared = p.shared;
    c.slotIndex = p.slotIndex;
    parts.push_back(c);
  }
  return true;
}

bool YvdWrdSplitPrefixes(YvdEngineState& e, int language, std::vector<int>& ends) {
  ends.assign(size_t(e.area.length) + 1, 0);
  SlotSelection one;
  one.compoundLanguages[0] = uint8_t(language);
  one.compoundCount = 1;
  Splitter s(e, one, Mode::Verify, false);
  s.chainEnds = &ends;
  return s.run(language);
}

int YvdWrdSplitSuffix(YvdEngineState& e, int language, int start) {
  if (start <= 0 || e.area.length - start < 2) return 0;
  SlotSelection one;
  one.compoundLanguages[0] = uint8_t(language);
  one.compoundCount = 1;
  Splitter s(e, one, Mode::Verify, false);
  return s.runSuffix(language, start);
}

bool YvdWrdSplitsIn(YvdEngineState& e, int language) {
  YvdWordArea& a = e.area;
  if (a.length < 5 || mixedCase(a)) return false;
  SlotSelection one;
  one.compoundLanguages[0] = uint8_t(language);
  one.compoundCount = 1;
  Splitter s(e, one, Mode::Verify, false);
  return s.run(language);
}

void YvdWrdDecomposeWord(YvdEngineState& e, const SlotSelection& sel, bool filtered) {
  if (!e.output) raiseEngine(e, kStNoOutput);
  if (e.outputSize < 2) raiseEngine(e, kStOutputSmall);
  e.output[0] = e.output[1] = 0;
  e.outBytes = 2;
  if (sel.compoundCount == 0) raiseEngine(e, 266);
  try {
    YvdWrdPrepareWord(e);
  } catch (const EngineTrap&) {
    if (e.wordList && e.wordCount > 0) e.wordList[0].rc = kStNotWord;
    e.outBytes = 0;
    raiseEngine(e, kStNotWord);
  }
  YvdWordArea& a = e.area;
  Splitter s(e, sel, Mode::Decompose, filtered);
  s.out = e.output + 2;
  s.outEnd = e.output + e.outputSize;
  if (!mixedCase(a)) checkCompound(e, sel, false, Mode::Decompose, filtered, s);
  const int count = s.written();
  e.output[0] = uint8_t(count);
  e.output[1] = uint8_t(count >> 8);
  e.outBytes = int16_t(s.out - e.output);
  e.outCount = int16_t(count);
  const int status = s.full() ? kStOutputSmall : count > 0 ? 0 : 266;
  if (e.wordList) e.wordList[0].rc = uint16_t(status);
  e.status = int16_t(status);
}

void YvdWrdClassifyList(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  // A sub-dictionary with word classes of its own is searched first.
  auto subClasses = [&](const YvdDictSlot& slot) {
    return YvdWrdHasSubDict(slot) && (slot.data->subDictionary->subKind & 0x02);
  };
  bool anyClasses = false;
  for (int i = 0; i < e.slotCount; ++i) {
    const YvdDictSlot& slot = e.slots[e.slotList[i] - 1];
    anyClasses |= (slot.data && slot.kind <= 2 && (slot.slotFlags & 0x02)) || subClasses(slot);
  }
  while (a.entryIndex <= e.wordCount) {
    const int start = a.entryIndex;
    a.status = kHitVerify;
    try {
      YvdWrdPrepareWord(e);
    } catch (const EngineTrap&) {
      e.status = 0;
      e.wordList[start - 1].rc = kStNotWord;
      if (a.entryIndex <= start) a.entryIndex = start + 1;
      continue;
    }
    int end = a.entryIndex - 1;
    bool inSub = false;
    auto search = [&] {
      inSub = false;
      for (int i = 0; i < e.slotCount; ++i) {
        if (!subClasses(e.slots[e.slotList[i] - 1])) continue;
        e.currentSlot = i;
        a.status = kHitVerify;
        YvdWrdSearchSubDict(e);
        if (a.status & kHitFound) {
          inSub = true;
          return i;
        }
      }
      for (int i = 0; i < e.slotCount; ++i) {
        const YvdDictSlot& slot = e.slots[e.slotList[i] - 1];
        if (!slot.data || slot.kind > 2 || !(slot.slotFlags & 0x02)) continue;
        e.currentSlot = i;
        a.status = kHitVerify;
        YvdWrdSearchDict(e);
        if (!(a.status & kHitFound) && slot.languageNumber != 0) YvdWrdSearchElided(e);
        if (a.status & kHitFound) return i;
      }
      return -1;
    };
    int found = search();
    int first = start;
    // A word broken at a line end is tried once more joined.
    YvdWordRef* list = e.wordList;
    const bool prevHyphen = start > 1 && (list[start - 2].join & 0xA0) == 0xA0;
    const bool thisHyphen = end < e.wordCount && (list[end - 1].join & 0xA0) == 0xA0;
    if (found < 0 && (prevHyphen || thisHyphen)) {
      int from = start;
      while (from > 1 && (list[from - 2].join & 0x80)) --from;
      uint8_t saved[64];
      int joined = 0;
      for (int i = from; i <= e.wordCount && joined < 64; ++i) {
        saved[joined++] = list[i - 1].join;
        if (!(list[i - 1].join & 0x80)) break;
        if (list[i - 1].join & 0x20) list[i - 1].join |= 0x08;
      }
      const int resume = a.entryIndex;
      a.entryIndex = from;
      a.status = kHitVerify;
      bool prepared = true;
      try {
        YvdWrdPrepareWord(e);
      } catch (const EngineTrap&) {
        prepared = false;
      }
      if (prepared) found = search();
      const int joinedEnd = a.entryIndex - 1;
      for (int i = 0; i < joined; ++i) list[from - 1 + i].join = saved[i];
      if (found >= 0) {
        first = from;
        end = std::max(end, joinedEnd);
        a.entryIndex = std::max(resume, joinedEnd + 1);
      } else {
        a.entryIndex = resume;
      }
    }
    int status = anyClasses ? kStNotFound : 257;
    uint8_t cls = 0;
    if (found >= 0) {
      const int c = YvdWrdWordClass(*e.slots[e.slotList[found] - 1].data, a.hitWordNumber, a.hitForm, inSub);
      if (c == kClassDamaged) raiseEngine(e, kStClassData);
      cls = uint8_t(c < 0 ? 0 : c);
      status = cls == 0 ? kStNothingToGive : 0;
    }
    for (int i = first; i <= end; ++i) {
      e.wordList[i - 1].rc = uint16_t(status);
      e.wordList[i - 1].result = cls;
    }
  }
  if (!anyClasses) e.status = 257;
}

}  // namespace yvd
