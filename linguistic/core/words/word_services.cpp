/*
 * Runs the word services on one engine state held by the session. Each request entry checks its
 * arguments, binds the request's buffer, word list and slot list to that state, runs one service
 * under an error trap and turns the resulting status into a return code. Errors deep in a service
 * travel as a thrown EngineTrap, with the status also stored in the state, which is where the
 * request entries read it. Further entries prepare or look up single words outside a request. They
 * use the same state, so each call overwrites what the last one left there.
 */
#include "word_services.h"

#include <cstring>

#include "nlp.h"
#include "compound.h"
#include "session.h"

namespace yvd {
namespace {

constexpr const char* kModule = "ukzmsh0a";
constexpr uint8_t kTypeVerify = 8, kTypeSpellAid = 9, kTypeRejoin = 11, kTypeClassify = 14, kTypeDecompose = 16;

struct StatusPair {
  uint16_t status, rc;
};
// Several statuses share a code (0 and 1 both give 73, 265 and 267 both give 9), so a return code
// cannot be turned back into a status.
constexpr StatusPair kStatusTable[] = {
    {0, 73},    {1, 73},    {2, 39},    {3, 81},    {4, 76},    {5, 86},    {96, 96},   {256, 87},  {257, 65},
    {258, 62},  {260, 90},  {261, 42},  {262, 86},  {263, 43},  {264, 10},  {265, 9},   {266, 104},
    {267, 9},   {512, 86},  {513, 19},  {514, 11},  {515, 37},  {516, 86},  {517, 25},  {518, 93},
    {520, 12},  {521, 86},  {1024, 47}, {1025, 49}, {1026, 49}, {1027, 50}, {1028, 48}, {1029, 51},
    {1030, 58}, {1032, 86},
};

// Languages 4 and 22 share a bit, as do 12 and 23, so the bits alone do not tell which language
// was selected. A language without a bit gives 0, which checkSlots takes as nothing to collect.
uint16_t compoundBit(int language) {
  switch (language) {
    case 3: return 0x8000;
    case 4: case 22: return 0x0800;
    case 9: return 0x2000;
    case 11: return 0x1000;
    case 12: case 23: return 0x4000;
    case 14: return 0x0400;
    case 16: return 0x0200;
    case 21: return 0x0100;
    case 35: return 0x0080;
  }
  return 0;
}

// Validates the whole slot list before a service uses it and gathers the languages it covers. The
// first bad entry raises and ends the check.
SlotSelection checkSlots(YvdEngineState& e, bool verifyFlag) {
  SlotSelection sel;
  if (e.slotCount == 0) {
    // An empty list passes just for a verify run without its verify flag; the caller then gets an
    // empty selection with primary language 0.
    if (e.innerType == kTypeVerify && !verifyFlag) return sel;
    YvdWrdRaise(e, kStNoSlot);
  }
  for (int i = 0; i < e.slotCount; ++i) {
    uint8_t n = e.slotList[i];
    // Slot numbers count from 1, so the range test must come before the index n - 1 is used.
    if (n < 1 || n > kSlotCount || !e.slots[n - 1].inUse) YvdWrdRaise(e, kStBadSlot);
    const YvdDictSlot& slot = e.slots[n - 1];
    int language = slot.data ? slot.data->languageNumber : slot.languageNumber;
    if (uint16_t bit = compoundBit(language)) {
      sel.compoundBits |= bit;
      bool listed = false;
      // A language listed twice is stored once, but 4 and 22 are stored separately although they
      // set the same bit. Past 20 languages the bits still grow while the list does not.
      for (int k = 0; k < sel.compoundCount; ++k) listed |= sel.compoundLanguages[k] == language;
      if (!listed && sel.compoundCount < 20) sel.compoundLanguages[sel.compoundCount++] = uint8_t(language);
    }
    // The first slot in list order with a nonzero language decides, whether or not that language
    // has a compound bit.
    if (sel.primaryLanguage == 0) sel.primaryLanguage = language;
  }
  return sel;
}

struct VerifyFlags {
  bool verify = false, articles = false, continueArticles = false;
  bool filtered = false;  // code 8: leave out decompositions that only split a written one
};

// The engine core: runs one service under the error trap.
void runEngine(YvdEngineState& e, YvdSession& s, const VerifyFlags& vf) {
  SlotSelection sel;
  try {
    // Runs inside the trap and before the status is cleared: a raise here leaves its status in
    // e.status for finish, and the service is not started.
    if (e.innerType >= 4 && e.innerType != 7) sel = checkSlots(e, vf.verify);
    e.status = 0;
    e.outBytes = 0;
    e.outCount = 0;
    e.answerSlot = 0;
    YvdWordArea& a = e.area;
    a.status = 0;
    a.mode = 0;
    a.hitCount = 0;
    a.foundCount = 0;
    a.variantCount = 0;
    a.exactHit = 0;
    a.entryIndex = 1;
    cpEngineView(s, e.cp);
    switch (e.innerType) {
      case kTypeVerify:
        YvdWrdVerifyWords(e, s, sel, vf.verify, vf.articles, true, vf.continueArticles);
        break;
      case kTypeSpellAid:
        YvdWrdSuggest(e);
        return;  // the aid reports its own slot
      case kTypeRejoin:
        YvdWrdRejoinWord(e, sel);
        break;
      case kTypeClassify:
        YvdWrdClassifyList(e);
        break;
      case kTypeDecompose:
        YvdWrdDecomposeWord(e, sel, vf.filtered);
        break;
      default:
        YvdWrdRaise(e, kStInternal);
    }
  } catch (const EngineTrap&) {
    // Nothing is copied from the trap, because YvdWrdRaise stored the status in the state before
    // throwing.
    if (e.innerType == kTypeSpellAid) return;
  }
  // currentSlot is an index into the list while answerSlot is a slot number. With the list {5, 2},
  // index 1 gives slot 2, and index 2, past the end, gives 0.
  if (e.slotCount != 0) e.answerSlot = e.currentSlot < e.slotCount ? e.slotList[e.currentSlot] : 0;
}

// The lengths are clamped before the narrowing casts: a data length of 70000 becomes 65535, where
// a bare cast would leave 4464.
void bind(YvdEngineState& e, YvdSession& s, NlpRequest& rq, uint8_t type) {
  YvdWrdBindState(e, type, static_cast<uint8_t*>(rq.dataBuffer),
                  static_cast<uint16_t>(rq.dataLength > 0xFFFF ? 0xFFFF : rq.dataLength), s.slots.data(),
                  static_cast<uint8_t>(rq.slotCount > 40 ? 40 : rq.slotCount), rq.slotList,
                  static_cast<uint16_t>(s.mixedMode));
  e.wordCount = rq.wordCount;
  // The engine works directly on the request's entries through another type, so its results land
  // in the request without copying. The layout asserts below hold the two types together.
  e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
  e.area.singleSlot = false;
}

// Front-end steps 5 to 7.
uint16_t finish(NlpRequest& rq, YvdSession& s, YvdEngineState& e, bool mapWords, uint32_t errorLine,
                bool aid) {
  // Translates the statuses in place, so it may run just once per request: a second pass would
  // take 73 for a status, miss it in the table and turn it into 86.
  if (mapWords && rq.wordList)
    for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].result = YvdWrdStatusToRc(rq.wordList[i].result);
  int status = e.status;
  // For the spelling aid, statuses 1 and 256 count as success; 256 would otherwise come out as 87.
  if (aid && (status == 0 || status == 1 || status == 256)) status = 0;
  uint16_t rc = YvdWrdStatusToRc(status);
  if (rc == 86) recordInternalError(s, kModule, errorLine);
  return rc;
}

// bind casts one entry type to the other, so a change to either struct has to keep these offsets
// equal.
static_assert(sizeof(YvdWordRef) == sizeof(NlpWordEntry));
static_assert(offsetof(YvdWordRef, length) == offsetof(NlpWordEntry, length));
static_assert(offsetof(YvdWordRef, rc) == offsetof(NlpWordEntry, result));
static_assert(offsetof(YvdWordRef, join) == offsetof(NlpWordEntry, joining));
static_assert(offsetof(YvdWordRef, result) == offsetof(NlpWordEntry, resultByte));

}  // namespace

SlotSelection YvdWrdCheckSlots(YvdEngineState& e) { return checkSlots(e, true); }

// The status is stored before the throw because several handlers ignore the exception and read
// e.status.
void YvdWrdRaise(YvdEngineState& e, int status) {
  e.status = static_cast<int16_t>(status);
  throw EngineTrap{status};
}

// The first match wins, and a status missing from the table becomes 86, which finish records as an
// internal error.
uint16_t YvdWrdStatusToRc(int status) {
  for (const auto& p : kStatusTable)
    if (p.status == status) return p.rc;
  return 86;
}

uint16_t YvdWrdVerifyList(NlpRequest& rq, YvdSession& s) {
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  bind(e, s, rq, kTypeVerify);
  for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].processed = 0;
  // The order follows the fields of VerifyFlags, not the option numbers: option 2 is verify,
  // option 1 articles, option 3 continued articles.
  VerifyFlags vf{rq.verifyOption2 != 0, rq.verifyOption1 != 0, rq.verifyOption3 != 0};
  runEngine(e, s, vf);
  rq.bytesUsed = static_cast<uint32_t>(e.outBytes < 0 ? 0 : e.outBytes);
  rq.answerSlot = e.answerSlot;
  for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].processed = 1;
  return finish(rq, s, e, true, 589, false);
}

uint16_t YvdWrdSpellAid(NlpRequest& rq, YvdSession& s, bool singleSlot) {
  if (!rq.dataBuffer || rq.dataLength == 0) return 69;
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  bind(e, s, rq, kTypeSpellAid);
  for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].processed = 0;
  // Must come after bind, which clears this flag.
  e.area.singleSlot = singleSlot;
  e.area.maxSetDistance = singleSlot ? rq.aidOption : 0;
  // Without flag 2 the options are 0. With it, flag 1 chooses between 1 and 2, and flag 3 is
  // passed on as class filter just in case 2.
  e.area.aidOptions = rq.aidFlag2 ? (rq.aidFlag1 ? 1 : 2) : 0;
  e.area.classFilter = rq.aidFlag2 && !rq.aidFlag1 ? rq.aidFlag3 : 0;
  runEngine(e, s, VerifyFlags{});
  rq.bytesUsed = static_cast<uint32_t>(e.outBytes < 0 ? 0 : e.outBytes);
  rq.itemCount = static_cast<uint32_t>(e.outCount < 0 ? 0 : e.outCount);
  rq.answerSlot = e.answerSlot;
  return finish(rq, s, e, true, 747, true);
}

uint16_t YvdWrdDecompose(NlpRequest& rq, YvdSession& s) {
  if (!rq.dataBuffer || rq.dataLength == 0) return 69;
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  bind(e, s, rq, kTypeDecompose);
  VerifyFlags vf;
  // Option 0 asks for the filtered list; a nonzero option keeps the decompositions that merely
  // split a written one.
  vf.filtered = rq.decomposeOption == 0;
  runEngine(e, s, vf);
  rq.bytesUsed = static_cast<uint32_t>(e.outBytes < 0 ? 0 : e.outBytes);
  return finish(rq, s, e, true, 871, false);
}

uint16_t YvdWrdClassify(NlpRequest& rq, YvdSession& s) {
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  bind(e, s, rq, kTypeClassify);
  for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].processed = 0;
  runEngine(e, s, VerifyFlags{});
  for (int i = 0; i < rq.wordCount; ++i) rq.wordList[i].processed = 1;
  return finish(rq, s, e, true, 955, false);
}

uint16_t YvdWrdRejoin(NlpRequest& rq, YvdSession& s) {
  if (!rq.dataBuffer || rq.dataLength == 0) return 69;
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  bind(e, s, rq, kTypeRejoin);
  runEngine(e, s, VerifyFlags{});
  rq.bytesUsed = static_cast<uint32_t>(e.outBytes < 0 ? 0 : e.outBytes);
  // The word results are left as the engine wrote them, untranslated, unlike in the other request
  // entries.
  return finish(rq, s, e, false, 334, false);
}

}  // namespace yvd

namespace yvd {

uint16_t YvdWrdSelectDicts(YvdEngineState& e, YvdSession& s, const uint8_t* slotList, uint8_t slotCount) {
  if (e.selectionKept) return 73;
  e.slots = s.slots.data();
  // The state keeps the caller's pointer, so the array has to outlive the use of this selection.
  e.slotList = slotList;
  e.slotCount = slotCount;
  e.currentSlot = 0;
  cpEngineView(s, e.cp);
  e.status = 0;
  try {
    checkSlots(e, true);
  } catch (const EngineTrap&) {
  }
  return YvdWrdStatusToRc(e.status);
}

uint16_t YvdWrdToInternal(YvdSession& s, int* length, uint8_t* typed, uint8_t* lower, uint8_t* third,
                          const YvdWordRef* wordList, uint16_t wordCount, const uint8_t* slotList,
                          uint8_t slotCount) {
  if (!s.engine || !s.codePage) return 86;
  YvdEngineState& e = *s.engine;
  YvdWrdBindState(e, 5, nullptr, 0, s.slots.data(), slotCount, slotList, uint16_t(s.mixedMode));
  cpEngineView(s, e.cp);
  e.wordList = const_cast<YvdWordRef*>(wordList);
  e.wordCount = wordCount;
  e.area.status = kHitVerify;
  int status = 0;
  try {
    YvdWrdPrepareWord(e);
  } catch (const EngineTrap& trap) {
    status = trap.status;
  }
  // Cleared on success and on failure alike, so that the state does not keep a pointer to the
  // caller's list after the return.
  e.wordList = nullptr;
  e.wordCount = 0;
  if (status != 0) {
    const uint16_t rc = YvdWrdStatusToRc(status);
    if (rc == 86) recordInternalError(s, "ukzmzd1a", 232);
    return rc;
  }
  const YvdWordArea& a = e.area;
  // Counts the closing 0 as well: a word of 7 letters copies 8 bytes into each buffer given.
  const size_t n = size_t(a.length) + 1;
  if (length) *length = a.length;
  if (typed) std::memcpy(typed, a.word, n);
  if (lower) std::memcpy(lower, a.lower, n);
  if (third) std::memcpy(third, a.third, n);
  return 73;
}

namespace {

// Case flags of an internal word, as preparation sets them.
uint16_t caseFlagsOf(const uint8_t* word, int length) {
  uint16_t f = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t c = word[i];
    if (isCapitalCode(c)) f |= i == 0 ? kCaseFirstCapital : kCaseLaterCapital;
    else if (isCasedLower(c)) f |= kCaseLower;
    if (c == kApostrophe) f |= kCaseApostrophe;
    if (c >= kDigit0 && c <= kDigit0 + 9) f |= kCaseDigit;
  }
  // Derived from the two flags above, so callers can test for capitals without caring where they
  // stand.
  if (f & (kCaseFirstCapital | kCaseLaterCapital)) f |= kCaseAnyCapital;
  return f;
}

}  // namespace

uint16_t YvdWrdLookupWord(YvdSession& s, uint8_t slot, const uint8_t* word, int length, uint32_t* wordNumber,
                          uint16_t* form) {
  if (!s.engine || !s.codePage) return 86;
  if (!word || length <= 0 || length > kMaxWord) return 37;
  YvdEngineState& e = *s.engine;
  // This list lives on the stack, which is why the state's slot list is cleared before the return.
  const uint8_t list[1] = {slot};
  YvdWrdBindState(e, 8, nullptr, 0, s.slots.data(), 1, list, uint16_t(s.mixedMode));
  cpEngineView(s, e.cp);
  YvdWordArea& a = e.area;
  int status = 0;
  try {
    checkSlots(e, true);
    std::memcpy(a.word, word, size_t(length));
    a.length = length;
    a.breakCount = 0;
    a.cutCount = 0;
    a.dbcsWord = false;
    // Taken from the word as passed in, since the elided retry below depends on the apostrophe
    // flag.
    a.caseFlags = caseFlagsOf(word, length);
    YvdWrdFoldCase(0, a);
    a.status = kHitVerify | kHitCollectVariants;
    YvdWrdSearchDict(e);
    if (!(a.status & kHitFound) && (a.caseFlags & kCaseApostrophe)) YvdWrdSearchElided(e);
    // A hit outranks a status left by the search; without a hit that status is reported, and if it
    // is 0 the word is simply not found.
    status = (a.status & kHitFound) ? 0 : e.status != 0 ? e.status : kStNotFound;
  } catch (const EngineTrap& trap) {
    // A trap with status 0 would otherwise map to 73 and pass for a hit.
    status = trap.status != 0 ? trap.status : kStInternal;
  }
  e.slotList = nullptr;
  e.slotCount = 0;
  const uint16_t rc = YvdWrdStatusToRc(status);
  if (rc == 86) recordInternalError(s, "yvdsrdct", 432);
  if (rc == 73) {
    if (wordNumber) *wordNumber = a.hitWordNumber;
    if (form) *form = a.hitForm;
  }
  return rc;
}

// Works on the word area as an earlier preparation left it: the case flags and the bound slots
// must already be those of this word. The word and lower buffers are read and rewritten in place
// and need room for a closing 0.
uint16_t YvdWrdLookupElided(YvdEngineState& e, const uint8_t* slotList, uint8_t slotCount, uint8_t* word,
                            uint8_t* lower, uint8_t* third, int& length, int& found, uint16_t& form,
                            uint32_t& wordNumber) {
  YvdWordArea& a = e.area;
  found = 0;
  if (!(a.caseFlags & kCaseApostrophe) || length <= 0 || length > kMaxWord || slotCount == 0) {
    e.status = kStNotFound;
    return YvdWrdStatusToRc(kStNotFound);
  }
  e.slotList = slotList;
  e.slotCount = slotCount;
  e.currentSlot = 0;
  std::memcpy(a.word, word, size_t(length));
  std::memcpy(a.lower, lower, size_t(length));
  if (third) std::memcpy(a.third, third, size_t(length));
  a.length = length;
  a.word[length] = a.lower[length] = a.third[length] = 0;
  // Clears the found bit of the plain lookup, so that the test after the search sees this search's
  // result alone.
  a.status = uint16_t((a.status | kHitVerify | kHitCollectVariants) & ~kHitFound);
  e.status = 0;
  try {
    const uint8_t n = slotList[0];
    if (n < 1 || n > kSlotCount || !e.slots[n - 1].inUse) YvdWrdRaise(e, kStBadSlot);
    const YvdDictSlot& slot = e.slots[n - 1];
    a.languageNumber = slot.data ? slot.data->languageNumber : slot.languageNumber;
    YvdWrdSearchElided(e);
  } catch (const EngineTrap&) {
    return YvdWrdStatusToRc(e.status);
  }
  if (!(a.status & kHitFound)) {
    e.status = kStNotFound;
    return YvdWrdStatusToRc(kStNotFound);
  }
  found = 2;
  // Done before the shift below, while both buffers still line up letter by letter.
  if (a.caseFlags & kCaseAnyCapital) std::memcpy(word, lower, size_t(length));
  // Drops the elided part from the front. With length 7 and a cut of 2, the 5 letters from index 2
  // move to the start and the 0 goes to index 5. The ranges overlap, hence memmove.
  if (const int cut = a.cutCount; cut > 0 && cut < length) {
    length -= cut;
    a.caseFlags = a.restCase;
    std::memmove(word, word + cut, size_t(length));
    std::memmove(lower, lower + cut, size_t(length));
    if (third) std::memmove(third, third + cut, size_t(length));
    word[length] = lower[length] = 0;
    if (third) third[length] = 0;
  }
  form = a.hitForm;
  wordNumber = a.hitWordNumber;
  e.status = 0;
  return 73;
}

}  // namespace yvd
