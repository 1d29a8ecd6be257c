// Word preparation, result output, hit bookkeeping and the hit judges.
#include "word_engine.h"

#include <cstring>

#include "dic_paged.h"
#include "word_services.h"

namespace yvd {

// A lower-case code listed here has its capital exactly 0x80 above it, which is what toLowerCode
// and toUpperCode rely on. 0x39 and 0x3A lie in a gap between the ranges, so toUpperCode returns
// them unchanged.
bool isCasedLower(uint8_t c) {
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x38) || (c >= 0x3B && c <= 0x3D) ||
         (c >= 0x51 && c <= 0x6F) || (c >= 0x78 && c <= 0x7D);
}

namespace {

// Wider than isCasedLower: it also takes 0x39, 0x3A, 0x7E, 0xFE and 0xFF, lower-case letters
// without a capital at +0x80. They must still set kCaseLower, or a word holding them could pass
// for one typed in capitals.
bool isLowerLetter(uint8_t c) {
  return (c >= 0x01 && c <= 0x1A) || (c >= 0x1D && c <= 0x3D) || (c >= 0x51 && c <= 0x6F) ||
         (c >= 0x78 && c <= 0x7E) || c == 0xFE || c == 0xFF;
}
// 0xF0 to 0xF2 count as capitals for the case flags although toLowerCode leaves them unchanged,
// because isCasedLower refuses 0x70 to 0x72.
bool isCapitalLetter(uint8_t c) {
  return (c >= 0x81 && c <= 0x9A) || (c >= 0x9D && c <= 0xB8) || (c >= 0xBB && c <= 0xBD) ||
         (c >= 0xD1 && c <= 0xF2) || (c >= 0xF8 && c <= 0xFD);
}

bool userDictionaryKind(uint32_t k) { return k == 4 || k == 5 || (k >= 8 && k <= 11); }

}  // namespace

// Resets what one request accumulates: status, counts, hit lists and the position in the word
// list. The word list, its count and the code page are not parameters; they must be in place
// before YvdWrdPrepareWord, which traps without them. The write position is set separately by
// YvdWrdSetOutput.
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

// Letters before `position` keep the lower-case form they already have. All three buffers are
// ended at a.length, which may be kMaxWord because each has one byte more than that.
void YvdWrdFoldCase(int position, YvdWordArea& a) {
  for (int i = position; i < a.length; ++i) a.lower[i] = toLowerCode(a.word[i]);
  a.word[a.length] = a.lower[a.length] = a.third[a.length] = 0;
}

// The first letter and the later ones are reported apart: a word shaped like McDonald sets all
// three results, one like Paris sets firstCapital and hasLower.
void YvdWrdCaseShape(const uint8_t* word, int length, bool& firstCapital, bool& innerCapital, bool& hasLower) {
  firstCapital = innerCapital = hasLower = false;
  for (int i = 0; i < length; ++i) {
    uint8_t c = word[i];
    if (isCapitalCode(c)) (i == 0 ? firstCapital : innerCapital) = true;
    if ((c >= 1 && c <= 26) || (c >= 29 && c <= 61) || (c >= 81 && c <= 111) || (c >= 120 && c <= 125))
      hasLower = true;
  }
}

namespace {

// Feeds one entry of a single-byte page into the word.
template <class Mark, class Store>
bool feedBytes(const YvdEngineState& e, const YvdWordRef& entry, bool markBreaks, bool userRule, Mark mark,
               Store store) {
  for (unsigned i = 0; i < entry.length; ++i) {
    uint8_t b = entry.text ? entry.text[i] : 0;
    // A character with conversion value 265 is dropped from the word; where breaks are kept, its
    // position survives as a break mark.
    if (e.cp.values[b] == 265) {
      if (markBreaks) mark();
      continue;
    }
    uint8_t c = e.cp.toInternal[b];
    // 0x70 is a break mark for every service, the other three codes only under the user rule. None
    // of them enters the word.
    if (c == 0x70 || (userRule && (c == 0x4D || c == 0x9B || c == 0xCE))) {
      mark();
      continue;
    }
    // 0xBF is refused inside a word because the emitter writes it as the separator in front of a
    // continued part. A full word buffer also ends here, as store then returns false.
    if (c == 0 || c == 0xBF || !store(c)) return false;
  }
  return true;
}

// Decodes one entry of a double-byte page or UCS-2; -1 when it is no word.
int decodeEntry(const YvdEngineState& e, const YvdWordRef& entry, CharUnit* units, int max) {
  // A missing text with a nonzero length is rejected before the converter could read it. Join bit
  // 0x01 tells the converter that the text is already in the shifted state.
  if (!entry.text && entry.length) return -1;
  return e.cp.wide->decode(entry.text, entry.length, (entry.join & 0x01) != 0, units, max);
}

bool anyWide(const CharUnit* units, int n) {
  for (int i = 0; i < n; ++i)
    if (units[i].wide) return true;
  return false;
}

}  // namespace

// Builds one word from the current entry and those joined to it, collecting case flags and break
// marks as letters are stored. On success word, lower and length describe the word and entryIndex
// stands on the entry after it. A rejected word leaves by the trap with length 0.
int YvdWrdPrepareWord(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  a.breakCount = 0;
  a.length = 0;
  a.caseFlags = 0;
  // Just the hyphen bit belongs to the single word; the other status bits, such as
  // kHitCollectVariants, must survive from one word to the next.
  a.status &= uint16_t(~kHitHyphen);
  a.cutCount = 0;
  a.dbcsWord = false;
  bool userRule = e.innerType == 5;
  if (e.innerType == 2 && e.slotCount > 0) {
    uint8_t n = e.slotList[0];
    // Slot numbers in the list are 1-based, so the number is checked against the range before it
    // indexes slots with n - 1.
    if (n >= 1 && n <= kSlotCount && userDictionaryKind(e.slots[n - 1].kind)) userRule = true;
  }
  const bool markBreaks = userRule || e.innerType == 11;
  int idx = a.entryIndex;
  bool notWord = false;
  auto mark = [&] {
    // A break is the number of letters stored before it: ab, a mark, then cd records 2. Marks
    // beyond the sixteenth are dropped without rejecting the word.
    if (a.breakCount < 16) a.breaks[a.breakCount++] = uint8_t(a.length);
  };
  auto store = [&](uint8_t c) {
    if (a.length == kMaxWord) return false;
    // The position counts from the start of the joined word, not of the entry, so a capital
    // opening a second entry is a later capital.
    if (isCapitalLetter(c)) a.caseFlags |= a.length == 0 ? kCaseFirstCapital : kCaseLaterCapital;
    else if (isLowerLetter(c)) a.caseFlags |= kCaseLower;
    if (c == 0x1B) a.caseFlags |= kCaseApostrophe;
    if (c == 0x1C) a.status |= kHitHyphen;
    if (c >= 0x40 && c <= 0x49) a.caseFlags |= kCaseDigit;
    a.word[a.length++] = c;
    return true;
  };
  // A double-byte word keeps the two bytes of each character's dictionary code.
  auto storeWide = [&](const CharUnit* units, int n) {
    for (int i = 0; i < n; ++i) {
      // A character without a dictionary code rejects the word, and so does one whose two bytes
      // would no longer both fit.
      if (units[i].dbcs == 0 || a.length + 2 > kMaxWord) return false;
      a.word[a.length++] = uint8_t(units[i].dbcs >> 8);
      a.word[a.length++] = uint8_t(units[i].dbcs);
    }
    return true;
  };
  auto storeNarrow = [&](const CharUnit* units, int n) {
    for (int i = 0; i < n; ++i) {
      // The right single quotation mark reads as the apostrophe.
      uint16_t v = units[i].value == 267 ? 0x1B : units[i].value;
      if (v == 265) {
        if (markBreaks) mark();
        continue;
      }
      if (v == 0x70 || (userRule && (v == 0x4D || v == 0x9B || v == 0xCE))) {
        mark();
        continue;
      }
      if (v == 0 || v == 0xBF || v > 255 || !store(uint8_t(v))) return false;
    }
    return true;
  };
  // These traps concern the setup of the request rather than the word, so no entry gets a return
  // code and entryIndex stays where it was.
  if (idx < 1 || idx > e.wordCount || !e.wordList) raiseEngine(e, kStInternal);
  if (!e.cp.values || !e.cp.toInternal) raiseEngine(e, kStInternal);
  if (e.cp.doubleByte && !e.cp.wide) raiseEngine(e, e.cp.ucs2NoTables ? kStNoConverter : kStInternal);
  for (;;) {
    YvdWordRef& entry = e.wordList[idx - 1];
    a.joinFlags = entry.join;
    if (e.cp.wide) {
      CharUnit units[kMaxWord + 2];
      int n = decodeEntry(e, entry, units, kMaxWord + 1);
      bool wide = n > 0 && anyWide(units, n);
      // A word is either all double-byte or all in the alphabet.
      if (n < 0 || (idx != a.entryIndex && wide != a.dbcsWord)) notWord = true;
      else if (wide) {
        a.dbcsWord = true;
        notWord = !storeWide(units, n);
      } else {
        notWord = !storeNarrow(units, n);
      }
    } else {
      notWord = !feedBytes(e, entry, markBreaks, userRule, mark, store);
    }
    // The last entry of the list ends the word even when its join byte asks for a continuation.
    if (notWord || !(entry.join & 0x80) || idx >= e.wordCount) break;
    // At a hyphen join, the joining option on a single-byte page stores the hyphen 0x1C and goes
    // on. Otherwise bit 0x08 is needed to join without a mark, and lacking it the word ends at
    // this entry.
    if (entry.join & 0x20) {
      if (e.joiningOption && !e.cp.doubleByte) {
        if (!store(0x1C)) notWord = true;
      } else if (!(entry.join & 0x08)) {
        break;
      }
    } else if (e.cp.doubleByte && !(entry.join & 0x08)) {
      break;
    } else if (entry.join & 0x40) {
      mark();
    }
    if (notWord) break;
    ++idx;
  }
  YvdWordRef& first = e.wordList[a.entryIndex - 1];
  // Moved on before the rejection below, so that a caller that catches the trap can prepare the
  // next word instead of meeting the same one again.
  a.entryIndex = idx + 1;
  // The length is also 0 when the entries held nothing but break marks. The return code goes to
  // the first entry of the joined word, and the partial word is cleared before the trap.
  if (notWord || a.length == 0) {
    first.rc = kStNotWord;
    a.length = 0;
    a.breakCount = 0;
    a.caseFlags = 0;
    a.dbcsWord = false;
    raiseEngine(e, kStNotWord);
  }
  if (a.caseFlags & (kCaseLaterCapital | kCaseFirstCapital)) a.caseFlags |= kCaseAnyCapital;
  if (a.dbcsWord) {
    // The bytes are halves of dictionary codes, not letters. Folding would damage them: a byte
    // 0x81 would turn into 0x01.
    std::memcpy(a.lower, a.word, size_t(a.length));
    a.word[a.length] = a.lower[a.length] = a.third[a.length] = 0;
  } else {
    YvdWrdFoldCase(0, a);
  }
  return a.length;
}

int YvdWrdPrepareDbcsCodes(YvdEngineState& e, const uint16_t* codes, int count) {
  YvdWordArea& a = e.area;
  const int idx = a.entryIndex;
  // Whatever this short path cannot handle goes to YvdWrdPrepareWord, which reads the text itself
  // and raises the proper status. That includes a count whose bytes would exceed kMaxWord.
  if (count < 1 || 2 * count > kMaxWord || idx < 1 || idx > e.wordCount || !e.wordList || !e.cp.values ||
      !e.cp.toInternal || !e.cp.wide)
    return YvdWrdPrepareWord(e);
  const YvdWordRef& entry = e.wordList[idx - 1];
  // An entry that continues in the next needs the joining loop, because the given codes cover this
  // entry alone.
  if ((entry.join & 0x80) && idx < e.wordCount) return YvdWrdPrepareWord(e);
  a.breakCount = 0;
  a.caseFlags = 0;
  a.status &= uint16_t(~kHitHyphen);
  a.cutCount = 0;
  a.joinFlags = entry.join;
  for (int i = 0; i < count; ++i) {
    // High byte first, as the full preparation stores it: code 0x8140 becomes 0x81, 0x40. Both
    // paths must leave the same bytes for the search.
    a.word[2 * i] = uint8_t(codes[i] >> 8);
    a.word[2 * i + 1] = uint8_t(codes[i]);
  }
  a.length = 2 * count;
  a.dbcsWord = true;
  a.entryIndex = idx + 1;
  std::memcpy(a.lower, a.word, size_t(a.length));
  a.word[a.length] = a.lower[a.length] = a.third[a.length] = 0;
  return a.length;
}

// The width varies with a wide converter, which may also write nothing, so callers must advance by
// the returned count rather than by one.
int YvdWrdPutChar(const YvdEngineState& e, uint8_t* out, uint8_t code) {
  if (e.cp.wide) return e.cp.wide->putChar(code, out);
  *out = e.cp.toExternal ? e.cp.toExternal[code] : code;
  return 1;
}

// Must run before a word is emitted, since it sets the write position. The last four bytes are
// zeroed and kept out of the usable room: an output of 16 bytes leaves 12 for items.
void YvdWrdSetOutput(YvdEngineState& e) {
  if (!e.output) raiseEngine(e, kStNoOutput);
  if (e.outputSize < 16) raiseEngine(e, kStOutputSmall);
  e.area.outPos = e.output;
  e.area.outEnd = e.output + e.outputSize - 4;
  e.area.room = e.outputSize - 4;
  std::memset(e.output + e.outputSize - 4, 0, 4);
}

namespace {

// Starts an output item (its count byte) or finds the one a continued item
// adds to.
void startItem(YvdEngineState& e, bool continueItem, uint8_t*& countAt) {
  YvdWordArea& a = e.area;
  if (!continueItem) {
    if (a.outPos >= a.outEnd) raiseEngine(e, kStOutputSmall);
    countAt = a.outPos++;
    *countAt = 0;
    return;
  }
  countAt = a.outPos;
  // Items can be found only from the front, by stepping over each count byte and its bytes. With 3
  // a b c 2 d e written, p visits offsets 0 and 4, and countAt stays at 4, the last item.
  uint8_t* p = e.output;
  while (p < a.outPos) {
    countAt = p;
    p += 1 + *p;
  }
}

// The item's bytes are built in a local buffer first, so the room and the limit of the one-byte
// count are checked once, before any of them reaches the output.
void emitDbcsKey(YvdEngineState& e, const uint8_t* key, int length, bool continueItem) {
  YvdWordArea& a = e.area;
  uint8_t* countAt;
  startItem(e, continueItem, countAt);
  uint8_t bytes[kMaxWord + 2];
  const int n = YvdWrdUnspellDbcsKey(key, length > kMaxWord ? kMaxWord : length, bytes);
  uint8_t out[2 * kMaxWord + 8];
  int w = 0;
  if (continueItem) w += YvdWrdPutChar(e, out + w, 0xBF);
  const bool mixed = e.cp.wide->mixed();
  // A mixed page needs shift-out (0x0E) before the double-byte characters and shift-in (0x0F)
  // after them; both count towards the item's length.
  if (mixed) out[w++] = 0x0E;
  for (int i = 0; i + 1 < n; i += 2) w += e.cp.wide->putDbcs(uint16_t(bytes[i] << 8 | bytes[i + 1]), out + w);
  if (mixed) out[w++] = 0x0F;
  if (a.outEnd - a.outPos < w || *countAt + w > 255) raiseEngine(e, kStOutputSmall);
  std::memcpy(a.outPos, out, size_t(w));
  a.outPos += w;
  *countAt = uint8_t(*countAt + w);
  a.room = int(a.outEnd - a.outPos);
}

}  // namespace

namespace {

// The Greek vowels α ε η ι ο υ ω ϊ ϋ and their accented forms (lower-case codes).
constexpr uint8_t kGreekPlain[] = {0x51, 0x55, 0x57, 0x59, 0x5F, 0x65, 0x69, 0x6D, 0x7B};
// Paired with kGreekPlain by index, so the two tables must keep the same order and size: 0x51 at
// index 0 gives 0x6A.
constexpr uint8_t kGreekAccented[] = {0x6A, 0x6B, 0x6C, 0x6E, 0x6F, 0x7A, 0x7C, 0x78, 0x79};  // ά έ ή ί ό ύ ώ ΐ ΰ

bool isStandardVowel(uint8_t c) {
  // Capitals are folded first, so the emitter can ask about a letter in either case.
  c = toLowerCode(c);
  switch (c) {
    case 0x01: case 0x05: case 0x09: case 0x0F: case 0x15: case 0x19: return true;
  }
  return (c >= 0x1D && c <= 0x32) || c == 0x34 || c == 0x36 || c == 0x37 || c == 0x38;
}

bool isGreekVowel(uint8_t c) {
  c = toLowerCode(c);
  for (uint8_t v : kGreekPlain)
    if (v == c) return true;
  for (uint8_t v : kGreekAccented)
    if (v == c) return true;
  return false;
}

}  // namespace

uint8_t YvdWrdGreekAccent(uint8_t c) {
  // Expects a lower-case code. A letter that already has its accent is not in the plain table and
  // comes back unchanged.
  for (size_t i = 0; i < sizeof kGreekPlain; ++i)
    if (kGreekPlain[i] == c) return kGreekAccented[i];
  return c;
}

// Writes a dictionary word in the case of the input. The case of the first letter and that of the
// rest are decided separately from the case flags, then each letter is converted and written while
// the item's count byte grows by the bytes put out.
void YvdWrdEmitWord(YvdEngineState& e, const uint8_t* word, int length, bool continueItem) {
  YvdWordArea& a = e.area;
  const uint16_t cf = a.caseFlags;
  // Dictionary words of double-byte languages are keys: they go out as
  // their characters in the code page.
  if (e.cp.wide && isDbcsLanguage(a.languageNumber)) {
    emitDbcsKey(e, word, length, continueItem);
    return;
  }
  bool first, inner, lower;
  YvdWrdCaseShape(word, length, first, inner, lower);
  bool keepOwn = false, forceSmall = false;
  bool firstCapital = (cf & kCaseFirstCapital) != 0;
  if (e.innerType == 9 && (a.caseRule == 1 || a.caseRule == 2 || a.caseRule == 3)) {
    // Rule 1 capitalises the first letter when the input's was a capital; rules 2 and 3 do so when
    // the input had no lower-case letter. If neither applies, forceSmall also lowers a capital the
    // dictionary word brings along.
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
    uint8_t bytes[4];
    int w = YvdWrdPutChar(e, bytes, c);
    // Room is checked for each character. Position and count byte move together, so the count
    // still matches the bytes written if the trap is taken midway.
    if (a.outEnd - a.outPos < w) raiseEngine(e, kStOutputSmall);
    std::memcpy(a.outPos, bytes, size_t(w));
    a.outPos += w;
    *countAt = uint8_t(*countAt + w);
  };
  startItem(e, continueItem, countAt);
  if (continueItem) put(0xBF);
  uint8_t own[kMaxWord + 1];
  if (length > kMaxWord) length = kMaxWord;
  std::memcpy(own, word, size_t(length));
  // The Greek accent goes back on the last vowel of a word typed without it.
  if ((cf & 0x200) && (a.mode & kModeGreekAccent)) {
    // Searches from the end and stops at the first vowel met. A capital vowel is left as it is but
    // still ends the search, so no earlier vowel gets the accent instead.
    for (int i = length - 1; i >= 0; --i) {
      if (!isStandardVowel(own[i]) && !isGreekVowel(own[i])) continue;
      if (!isCapitalCode(own[i])) own[i] = YvdWrdGreekAccent(own[i]);
      break;
    }
  }
  for (int i = 0; i < length; ++i) {
    uint8_t c = own[i];
    bool cap = i == 0 ? firstCapital : capitals;
    if (i == 0 && forceSmall) c = toLowerCode(c);
    if (cap) {
      // 0x3A has no single capital code, so a word in capitals gets 0x93 twice. With inner type 10
      // it stays one letter, because toUpperCode returns it unchanged.
      if (c == 0x3A && capitals && e.innerType != 10) {
        uint8_t probe[4];
        // Both letters must fit before the first is written; otherwise the item could end with
        // half of the pair.
        if (a.outEnd - a.outPos < 2 * YvdWrdPutChar(e, probe, 0x93)) raiseEngine(e, kStOutputSmall);
        put(0x93);
        put(0x93);
        continue;
      }
      c = toUpperCode(c);
    }
    // The table is indexed by lower-case letters, so the capital is folded, looked up and raised
    // again.
    if (isCapitalCode(c) && (a.status & kHitAccents) && a.accentTable)
      c = toUpperCode(a.accentTable[toLowerCode(c)]);
    // At the end of a Greek word, 0xE3, the raised form of 0x63, is replaced by the capital 0xE2.
    if (a.languageNumber == 15 && i == length - 1 && c == 0xE3) c = 0xE2;
    put(c);
  }
  a.room = int(a.outEnd - a.outPos);
}

// Keeps the list sorted by length, longest first, with a new hit ahead of those of equal length.
// Inserting length 4 into 5, 3 puts it at index 1. In a full list the last entry falls off, and a
// hit shorter than all twelve is not stored.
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
  // This is the index into slotList, not the slot number found there.
  h.dictIndex = uint8_t(e.currentSlot);
  h.entryData = a.curWordNumber;
  h.value = uint16_t(a.curForm);
  h.innerType = e.innerType;
  std::memcpy(h.word, a.cur, size_t(len));
  h.capital = isCapitalCode(a.cur[0]);
  if (a.hitCount < 12) ++a.hitCount;
}

// Takes a dictionary word that equals the start of the prepared word, so shorter words are hits
// too. Collect mode ignores the case of the dictionary word's first letter; other letters are
// compared with the lower-case form as they stand.
void YvdWrdAcceptHit(YvdEngineState& e) {
  YvdWordArea& a = e.area;
  const int len = int(a.curLength);
  if (len > a.length) return;
  const bool collect = (a.mode & kModeCollect) != 0;
  for (int i = 0; i < len; ++i) {
    uint8_t c = (i == 0 && collect) ? toLowerCode(a.cur[i]) : a.cur[i];
    if (c != a.lower[i]) return;
  }
  // Set before the duplicate and capacity checks, so the word counts as found even when no new
  // entry is stored.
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

// Keeps up to three different spellings in the order they were met; repeats and later ones are
// dropped.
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

// Capitals that may lack accents (the language flags of verification):
// Russian е stands for ё; an Italian word before an apostrophe may lack
// the accent of its last letter; a capitalised input may lack the accent of
// its first letter, an input in capitals those from its first difference on.
template <class Same>
bool matchWithoutAccents(const YvdWordArea& a, const uint8_t* cand, int length, int firstDiff, Same same) {
  const int language = a.lackAccents;
  if (language == 0) return false;
  const uint16_t cf = a.caseFlags;
  auto plain = [&](uint8_t c) { return YvdWrdMapLetter(language, toLowerCode(c)); };
  if (language == 25) {
    // Each remaining letter may match as typed, as input 0x56 for dictionary 0x57, or through the
    // letter map. This comes before the test for capitals, so words in small letters benefit too.
    for (int i = firstDiff; i < length; ++i)
      if (!same(i) && !(a.lower[i] == 0x56 && toLowerCode(cand[i]) == 0x57) && plain(cand[i]) != plain(a.lower[i]))
        return false;
    return true;
  }
  if (a.elidedItalian) {
    const int last = length - 1;
    // A first difference at the last letter means that all letters before it already agree. A
    // dictionary capital there is refused when the input contains lower-case letters.
    if (firstDiff == last && plain(cand[last]) == a.lower[last] && (!(cf & kCaseLower) || !isCapitalCode(cand[last])))
      return true;
  }
  if (!(cf & kCaseAnyCapital)) return false;
  if (cf & kCaseLower) {
    // capitalised: the first letter alone
    if (firstDiff != 0 || plain(cand[0]) != plain(a.lower[0])) return false;
    for (int i = 1; i < length; ++i)
      if (!same(i)) return false;
    return true;
  }
  // Letters before firstDiff have already passed `same`, so the check can start there.
  for (int i = firstDiff; i < length; ++i)
    if (!same(i) && plain(cand[i]) != plain(a.lower[i])) return false;
  return true;
}

}  // namespace

// Judges a dictionary word of the same length: first byte for byte, then by the case rules, last
// with missing accents. When variants are collected, a match that is not exact is recorded but
// returns false and leaves kHitFound unset.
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
      // The first exact hit discards the variants recorded so far and becomes the first of the
      // list itself.
      a.variantCount = 0;
      recordVariant(a, cand, length);
    }
    a.status |= kHitFound;
    return true;
  }
  const uint16_t cf = a.caseFlags;
  // Input that mixes later capitals with small letters, like McDonald, or has later capitals
  // without a first one, matches exactly or not at all.
  if ((cf & kCaseLaterCapital) && (cf & kCaseLower)) return false;
  if ((cf & kCaseLaterCapital) && !(cf & kCaseFirstCapital)) return false;
  // For a word without capitals the exact comparison has normally settled the matter. An elided
  // prefix, a missing Italian accent or the Greek and Russian letter rules can still make it
  // match.
  if (!(cf & kCaseAnyCapital) && a.cutCount == 0 && !a.elidedItalian && a.lackAccents != 25 && a.lackAccents != 15)
    return false;
  // With mixedCase set and input MCDONALD, the dictionary's McDonald passes because its inner D
  // equals the typed letter. With mixedCase 0 that D is a difference, left to the accent rules.
  const bool mixedMode = a.mixedCase != 0 && !(cf & kCaseLower);
  auto same = [&](int i) {
    return cand[i] == a.lower[i] ||
           (cand[i] == a.word[i] && (i == 0 ? ((cf & kCaseFirstCapital) || mixedMode) : mixedMode));
  };
  int firstDiff = -1;
  for (int i = 0; i < length && firstDiff < 0; ++i)
    if (!same(i)) firstDiff = i;
  if (firstDiff >= 0 && !matchWithoutAccents(a, cand, length, firstDiff, same)) return false;
  noteHit(e);
  if (collecting) {
    recordVariant(a, cand, length);
    return false;
  }
  a.status |= kHitFound;
  return true;
}

// Accepts a dictionary word that covers just the beginning of the prepared word. The first letter
// matches in either case, later ones as typed or in lower case. It sets kHitFound but records no
// word number.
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
