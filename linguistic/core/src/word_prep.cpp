// Word preparation, result output, hit bookkeeping and the hit judges.
#include "word_engine.h"

#include <cstring>

namespace yvd {

bool isCasedLower(uint8_t c) {
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x38) || (c >= 0x3B && c <= 0x3D) ||
         (c >= 0x51 && c <= 0x6F) || (c >= 0x78 && c <= 0x7D);
}

namespace {

bool isLowerLetter(uint8_t c) {
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x3D) || (c >= 0x51 && c <= 0x6F) ||
         (c >= 0x78 && c <= 0x7E) || c == 0xFE || c == 0xFF;
}
bool isCapitalLetter(uint8_t c) {
  return (c >= 0x81 && c <= 0x9A) || (c >= 0x9D && c <= 0xB8) || (c >= 0xBB && c <= 0xBD) ||
         (c >= 0xD1 && c <= 0xF2) || (c >= 0xF8 && c <= 0xFD);
}

[[noreturn]] void raise(YvdEngineState& e, int status) {
  e.status = int16_t(status);
  throw EngineTrap{status};
}

bool userDictionaryKind(uint32_t k) { return k == 4 || k == 5 || (k >= 8 && k <= 11); }

}  // namespace

// Resets what an earlier call left, so flags in area.status must be set after it. The word list,
// code page and joining option are not touched, and the output position waits for YvdWrdSetOutput.
void YvdWrdBindState(YvdEngineState& e, uint8_t innerType, uint8_t* output, uint16_t outputSize,
                     YvdDictSlot* slots, uint8_t slotCount, const uint8_t* slotList, uint16_t mixedMode) {
  e.innerType = innerType;
  e.output = output;
  e.outputSize = outputSize;
  e.slots = slots;
  e.slotCount = slotCount;
  e.slotList = slotList;
  e.status = 0;
  e.outBytes = 0;
  e.outCount = 0;
  e.answerSlot = 0;
  e.currentSlot = 0;
  e.area.mixedCase = mixedMode;
  e.area.entryIndex = 1;
  e.area.status = 0;
  e.area.mode = 0;
  e.area.hitCount = 0;
  e.area.foundCount = 0;
  e.area.variantCount = 0;
  e.area.exactHit = 0;
}

void YvdWrdFoldCase(int position, YvdWordArea& a) {
  for (int i = position; i < a.length; ++i) a.lower[i] = toLowerCode(a.word[i]);
  a.word[a.length] = a.lower[a.length] = a.third[a.length] = 0;
}

void YvdWrdCaseShape(const uint8_t* word, int length, bool& firstCapital, bool& innerCapital, bool& hasLower) {
  firstCapital = innerCapital = hasLower = false;
  for (int i = 0; i < length; ++i) {
    uint8_t c = word[i];
    if (isCapitalCode(c)) (i == 0 ? firstCapital : innerCapital) = true;
    if ((c >= 1 && c <= 26) || (c >= 29 && c <= 61) || (c >= 81 && c <= 111) || (c >= 120 && c <= 125))
      hasLower = true;
  }
}

// Builds one word from the list entry at entryIndex and the entries its join bits tie on, then
// moves entryIndex past the last one used, so that repeated calls walk the list. entryIndex counts
// from 1. Failure leaves by EngineTrap.
int YvdWrdPrepareWord(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  a.breakCount = 0;
  a.length = 0;
  a.caseFlags = 0;
  // Clears just the hyphen bit; a flag set by the caller, such as kHitVerify, has to survive.
  a.status &= uint16_t(~kHitHyphen);
  a.cutCount = 0;
  bool userRule = e.innerType == 5;
  if (e.innerType == 2 && e.slotCount > 0) {
    uint8_t n = e.slotList[0];
    if (n >= 1 && n <= kSlotCount && userDictionaryKind(e.slots[n - 1].kind)) userRule = true;
  }
  const bool markBreaks = userRule || e.innerType == 11;
  int idx = a.entryIndex;
  bool notWord = false;
  auto mark = [&] {
    // A break is the number of letters stored so far: ab, soft hyphen, cd gives 2. Marks beyond
    // the 16th are dropped without an error.
    if (a.breakCount < 16) a.breaks[a.breakCount++] = uint8_t(a.length);
  };
  auto store = [&](uint8_t c) {
    if (a.length == kMaxWord) {
      notWord = true;
      return;
    }
    if (isCapitalLetter(c)) a.caseFlags |= a.length == 0 ? kCaseFirstCapital : kCaseLaterCapital;
    else if (isLowerLetter(c)) a.caseFlags |= kCaseLower;
    if (c == 0x1B) a.caseFlags |= kCaseApostrophe;
    if (c == 0x1C) a.status |= kHitHyphen;
    if (c >= 0x40 && c <= 0x49) a.caseFlags |= kCaseDigit;
    a.word[a.length++] = c;
  };
  if (idx < 1 || idx > e.wordCount || !e.wordList) raise(e, kStInternal);
  if (e.cp.doubleByte || !e.cp.values || !e.cp.toInternal) raise(e, kStInternal);
  for (;;) {
    YvdWordRef& entry = e.wordList[idx - 1];
    a.joinFlags = entry.join;
    for (unsigned i = 0; i < entry.length && !notWord; ++i) {
      uint8_t b = entry.text ? entry.text[i] : 0;
      // 265 does not fit the byte table toInternal, so this character must be caught on values
      // first. It is dropped from the word, and leaves a break only under markBreaks.
      if (e.cp.values[b] == 265) {
        if (markBreaks) mark();
        continue;
      }
      uint8_t c = e.cp.toInternal[b];
      if (c == 0x70 || (userRule && (c == 0x4D || c == 0x9B || c == 0xCE))) {
        mark();
        continue;
      }
      if (c == 0 || c == 0xBF) {
        notWord = true;
        break;
      }
      store(c);
    }
    // Bit 0x80 ties the next entry on. With 0x20 as well, the joining option puts a hyphen between
    // the parts; without the option, 0x08 joins them bare and its absence ends the word here. 0x40
    // without 0x20 joins and marks a break: re with 0xC0, then do, gives redo with break 2.
    if (notWord || !(entry.join & 0x80) || idx >= e.wordCount) break;
    if (entry.join & 0x20) {
      if (e.joiningOption) store(0x1C);
      else if (!(entry.join & 0x08)) break;
    } else if (entry.join & 0x40) {
      mark();
    }
    if (notWord) break;
    ++idx;
  }
  YvdWordRef& first = e.wordList[a.entryIndex - 1];
  a.entryIndex = idx + 1;
  if (notWord || a.length == 0) {
    first.rc = kStNotWord;
    a.length = 0;
    raise(e, kStNotWord);
  }
  if (a.caseFlags & (kCaseLaterCapital | kCaseFirstCapital)) a.caseFlags |= kCaseAnyCapital;
  YvdWrdFoldCase(0, a);
  return a.length;
}

// Holds back the last 4 bytes as zeros, so a 16-byte buffer, the smallest allowed, leaves 12 for
// data.
void YvdWrdSetOutput(YvdEngineState& e) {
  if (!e.output) raise(e, kStNoOutput);
  if (e.outputSize < 16) raise(e, kStOutputSmall);
  e.area.outPos = e.output;
  e.area.outEnd = e.output + e.outputSize - 4;
  e.area.room = e.outputSize - 4;
  std::memset(e.output + e.outputSize - 4, 0, 4);
}

// Writes a count byte and the letters in the external code page, with capitals modelled on the
// input's caseFlags: for TEH the word the comes out as THE. YvdWrdSetOutput must have run first.
void YvdWrdEmitWord(YvdEngineState& e, const uint8_t* word, int length, bool continueItem) {
  YvdWordArea& a = e.area;
  const uint16_t cf = a.caseFlags;
  bool first, inner, lower;
  YvdWrdCaseShape(word, length, first, inner, lower);
  bool keepOwn = false, forceSmall = false;
  bool firstCapital = (cf & kCaseFirstCapital) != 0;
  if (e.innerType == 9 && (a.caseRule == 1 || a.caseRule == 2 || a.caseRule == 3)) {
    // Rule 1 follows the input's first letter; rules 2 and 3 ask for a capital when the input had
    // no lower letter. Failing that, the first letter is made small even if the dictionary word
    // has a capital.
    firstCapital = a.caseRule == 1 ? (cf & kCaseFirstCapital) != 0 : !(cf & kCaseLower);
    forceSmall = !firstCapital;
  } else if (e.innerType == 9) {
    // A word that keeps its own case still starts with a capital where the
    // input did (Teh gives The, not the).
    keepOwn = (cf & kCaseLower) || (a.mixedCase == 0 && inner && lower);
  }
  const bool capitals = !(cf & kCaseLower) && !keepOwn;
  uint8_t* countAt;
  auto put = [&](uint8_t c) {
    if (a.outPos >= a.outEnd) raise(e, kStOutputSmall);
    uint8_t x = e.cp.toExternal ? e.cp.toExternal[c] : c;
    *a.outPos++ = x;
    ++*countAt;
  };
  if (!continueItem) {
    if (a.outPos >= a.outEnd) raise(e, kStOutputSmall);
    countAt = a.outPos++;
    *countAt = 0;
  } else {
    // a continued item's count byte is the last one started
    countAt = a.outPos;
    uint8_t* p = e.output;
    while (p < a.outPos) {
      countAt = p;
      p += 1 + *p;
    }
    put(0xBF);
  }
  for (int i = 0; i < length; ++i) {
    uint8_t c = word[i];
    bool cap = i == 0 ? firstCapital : capitals;
    if (i == 0 && forceSmall) c = toLowerCode(c);
    if (cap) {
      // 0x3A becomes two capitals, so the item grows by one byte. Space for both is tested first,
      // or half a pair could be left in the buffer.
      if (c == 0x3A && capitals && e.innerType != 10) {
        if (a.outEnd - a.outPos < 2) raise(e, kStOutputSmall);
        put(0x93);
        put(0x93);
        continue;
      }
      c = toUpperCode(c);
    }
    if (a.languageNumber == 15 && i == length - 1 && c == 0xE3) c = 0xE2;
    put(c);
  }
  a.room = int(a.outEnd - a.outPos);
}

// Keeps hits by falling length, a new one ahead of its equals: 7, 5, 3 and a new 5 give 7, new 5,
// old 5, 3. When 12 are held the last drops out, and a hit shorter than all of them is ignored.
void YvdWrdInsertHit(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  const int len = int(a.curLength);
  int at = 0;
  while (at < a.hitCount && a.hits[at].length > len) ++at;
  if (at >= 12) return;
  int last = a.hitCount < 12 ? a.hitCount : 11;
  for (int i = last; i > at; --i) a.hits[i] = a.hits[i - 1];
  HitEntry& h = a.hits[at];
  h = HitEntry{};
  h.length = uint8_t(len);
  h.dictIndex = uint8_t(e.currentSlot);
  h.entryData = a.curWordNumber;
  h.value = uint16_t(a.curForm);
  h.innerType = e.innerType;
  std::memcpy(h.word, a.cur, size_t(len));
  h.capital = isCapitalCode(a.cur[0]);
  if (a.hitCount < 12) ++a.hitCount;
}

// Judges dictionary words that match the start of the input or all of it, against the folded
// letters. In collect mode the first letter may be a capital and duplicates are listed; otherwise
// found takes up to 12 distinct words.
void YvdWrdAcceptHit(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  const int len = int(a.curLength);
  if (len > a.length) return;
  const bool collect = (a.mode & kModeCollect) != 0;
  for (int i = 0; i < len; ++i) {
    uint8_t c = (i == 0 && collect) ? toLowerCode(a.cur[i]) : a.cur[i];
    if (c != a.lower[i]) return;
  }
  a.status |= kHitFound;
  if (collect) {
    YvdWrdInsertHit(e);
    return;
  }
  if (a.foundCount >= 12) return;
  for (int i = 0; i < a.foundCount; ++i)
    if (a.found[i].length == len && std::memcmp(a.found[i].word, a.cur, size_t(len)) == 0) return;
  a.found[a.foundCount].length = uint8_t(len);
  std::memcpy(a.found[a.foundCount].word, a.cur, size_t(len));
  ++a.foundCount;
}

int YvdWrdLanguageNumber(int languageId) { return languageNumberOfId(languageId); }

namespace {

void noteHit(YvdEngineState& e) {
  e.area.hitWordNumber = e.area.curWordNumber;
  e.area.hitForm = uint16_t(e.area.curForm);
}

void recordVariant(YvdWordArea& a, const uint8_t* cand, int length) {
  for (int i = 0; i < a.variantCount; ++i)
    if (a.variants[i].length == length && std::memcmp(a.variants[i].word, cand, size_t(length)) == 0) return;
  if (a.variantCount >= 3) return;
  HitEntry& v = a.variants[a.variantCount++];
  v = HitEntry{};
  v.length = uint8_t(length);
  v.entryData = a.curWordNumber;
  v.value = uint16_t(a.curForm);
  std::memcpy(v.word, cand, size_t(length));
}

}  // namespace

// Accepts only candidates of the word's full length. A match that differs in case returns true
// like an exact one, unless variants are being collected: then it is recorded and the answer is
// false.
bool YvdWrdMatchCandidate(YvdEngineState& e, const uint8_t* cand, int length) {
  YvdWordArea& a = e.area;
  if (length != a.length) return false;
  const bool collecting = (a.status & kHitCollectVariants) != 0;
  if (std::memcmp(cand, a.word, size_t(length)) == 0) {
    noteHit(e);
    if (collecting && !a.exactHit) {
      a.exactHit = 1;
      a.exact = HitEntry{};
      a.exact.length = uint8_t(length);
      a.exact.entryData = a.curWordNumber;
      a.exact.value = uint16_t(a.curForm);
      std::memcpy(a.exact.word, cand, size_t(length));
      // The exact spelling takes first place: variants recorded before it are discarded, later
      // ones may follow it.
      a.variantCount = 0;
      recordVariant(a, cand, length);
    }
    a.status |= kHitFound;
    return true;
  }
  const uint16_t cf = a.caseFlags;
  // A mixed spelling such as McDonald matches exactly or not at all.
  if ((cf & kCaseLaterCapital) && (cf & kCaseLower)) return false;
  if ((cf & kCaseLaterCapital) && !(cf & kCaseFirstCapital)) return false;
  if (!(cf & kCaseAnyCapital) && a.cutCount == 0) return false;
  // For input without lower letters, mixedCase accepts capitals anywhere in the candidate, so
  // MCDONALD finds McDonald. When it is 0 only the first letter may be a capital: PARIS still
  // finds Paris.
  const bool mixedMode = a.mixedCase != 0 && !(cf & kCaseLower);
  for (int i = 0; i < length; ++i) {
    if (cand[i] == a.lower[i]) continue;
    if (cand[i] == a.word[i] && (i == 0 ? ((cf & kCaseFirstCapital) || mixedMode) : mixedMode)) continue;
    return false;
  }
  noteHit(e);
  if (collecting) {
    recordVariant(a, cand, length);
    return false;
  }
  a.status |= kHitFound;
  return true;
}

// Looser than YvdWrdMatchCandidate: the candidate may be just the beginning of the word, its first
// letter is compared without case, and no word number is noted.
bool YvdWrdMatchInitialCase(YvdEngineState& e, const uint8_t* cand, int length) {
  YvdWordArea& a = e.area;
  if (length > a.length || length == 0) return false;
  if (toLowerCode(cand[0]) != a.lower[0]) return false;
  for (int i = 1; i < length; ++i)
    if (cand[i] != a.lower[i] && cand[i] != a.word[i]) return false;
  a.status |= kHitFound;
  return true;
}

}  // namespace yvd
