#include "tok_stem.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "alphabet.h"
#include "codepage.h"
#include "nlp.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr uint8_t kInnerVerify = 8;

bool userDictionary(uint8_t kind) { return kind == 4 || kind == 5 || kind == 8 || kind == 9; }

// Puts the engine flags a look-up changes back on every path.
class FlagsKeep {
 public:
  explicit FlagsKeep(YvdWordArea& a) : a_(a), mode_(a.mode), caseFlags_(a.caseFlags) {}
  ~FlagsKeep() {
    a_.mode = mode_;
    a_.caseFlags = caseFlags_;
  }
  FlagsKeep(const FlagsKeep&) = delete;
  FlagsKeep& operator=(const FlagsKeep&) = delete;

 private:
  YvdWordArea& a_;
  uint16_t mode_, caseFlags_;
};

const std::array<uint8_t, 256>& identityTable() {
  static const std::array<uint8_t, 256> kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[size_t(b)] = static_cast<uint8_t>(b);
    return t;
  }();
  return kIdentity;
}

uint32_t basePageOf(const YvdCodePage& cp) { return tokStemBasePage(cp.ccsid, cp.ucs2, cp.languageGroup); }

}  // namespace

uint32_t tokStemBasePage(uint32_t ccsid, bool ucs2, uint32_t group) {
  if (ucs2) {
    switch (group) {
      case 8: return 1381;
      case 9: return 950;
      case 10: return 942;
      case 11: return 933;
    }
    return ccsid;
  }
  switch (ccsid) {
    case 930: case 932: case 939: case 943: case 1390: case 1399: return 942;
    case 937: case 948: case 1370: case 1371: return 950;
    case 944: case 949: case 1363: return 933;
    case 935: case 1386: case 1388: return 1381;
  }
  return ccsid;
}

int YvdTokLookupStem(YvdSession& s, uint8_t slot, const uint8_t* text, uint16_t length, uint32_t* hitCount,
                     const FoundWord** hits) {
  // A word takes at most half the word area's letters as characters; the
  // preparation refuses longer texts, so none past that is read ahead.
  TokStemRun run(s, text, uint16_t(std::min(length / 2, kMaxWord / 2)));
  return run.lookup(slot, 0, length, hitCount, hits);
}

TokStemRun::TokStemRun(YvdSession& s, const uint8_t* text, uint16_t chars, TokStemCodes* keep)
    : s_(s),
      text_(text),
      chars_(chars),
      codes_(keep ? keep->codes : own_.codes),
      coded_(keep ? keep->coded : own_.coded) {}

int TokStemRun::setUp() {
  if (table_) return 73;
  ccsid_ = s_.codePage->ccsid;
  const uint32_t base = basePageOf(*s_.codePage);
  if (base != s_.codePage->ccsid) {
    const int rc = cpActivate(s_, base);
    if (rc != 73) {
      putBack();
      return rc;
    }
  }
  // The bytes of the text reach the engine as they are.
  table_ = s_.codePage;
  saved_ = table_->toInternal;
  std::memcpy(table_->toInternal.data(), identityTable().data(), identityTable().size());
  read();
  return 73;
}

// Reads every character once through the base page, as the word preparation
// would read it: a double-byte page without shifts splits the text into
// characters by their lead bytes alone, so a character reads the same from
// any place.
void TokStemRun::read() {
  if (reading_ != Reading::NotYet || !s_.codePage) return;
  const YvdCodePage& cp = *s_.codePage;
  if (basePageOf(cp) != cp.ccsid) return;  // not yet the page the look-ups read through
  const WideConverter* wide = cp.converter.get();
  if (cp.ucs2 || !cp.doubleByte() || !wide || wide->mixed() || (chars_ && !text_)) {
    reading_ = Reading::Cannot;
    return;
  }
  codes_.assign(chars_, 0);
  // The converter's own reading of two bytes without shifts, without a call
  // a character: a lead byte and its trail are one character, with the code
  // the page's table gives it; anything else is more than one character.
  const TwoLevelTable* toDict = cp.dbcsToInternal;
  for (uint16_t i = 0; i < chars_; ++i) {
    const uint8_t lead = text_[2 * i];
    if (cp.values[lead] != kValueLeadByte) continue;
    const uint16_t code = uint16_t(lead << 8 | text_[2 * i + 1]);
    codes_[i] = toDict ? toDict->at(code) : code;
  }
  coded_.assign(size_t(chars_) + 1, 0);
  for (uint16_t i = chars_; i-- > 0;) coded_[i] = codes_[i] ? uint16_t(coded_[i + 1] + 1) : 0;
  reading_ = Reading::Done;
}

bool TokStemRun::codeAt(uint16_t place, uint16_t& code) {
  read();
  if (reading_ != Reading::Done || place >= chars_) return false;
  code = codes_[place];
  return true;
}

const uint16_t* TokStemRun::codesAt(uint16_t place, uint16_t count) {
  read();
  if (reading_ != Reading::Done || size_t(place) + count > chars_ || coded_[place] < count) return nullptr;
  return codes_.data() + place;
}

void TokStemRun::putBack() {
  if (table_) {
    table_->toInternal = saved_;
    table_ = nullptr;
  }
  if (ccsid_ && (!s_.codePage || s_.codePage->ccsid != ccsid_)) cpActivate(s_, ccsid_);
  ccsid_ = 0;
}

int TokStemRun::lookup(uint8_t slot, uint16_t place, uint16_t length, uint32_t* hitCount, const FoundWord** hits) {
  *hitCount = 0;
  *hits = nullptr;
  if (!s_.codePage || !s_.engine) return 86;
  if (const int rc = setUp(); rc != 73) return rc;
  YvdEngineState& e = *s_.engine;
  const FlagsKeep keep(e.area);
  if (slot == 0 || slot > s_.slots.size()) return 12;
  slot_ = slot;
  YvdWrdBindState(e, kInnerVerify, output_, sizeof output_, s_.slots.data(), 1, &slot_,
                  static_cast<uint16_t>(s_.mixedMode));
  static_assert(sizeof word_ == sizeof(NlpWordEntry));
  NlpWordEntry entry{};
  entry.word = reinterpret_cast<const char*>(text_ + 2 * size_t(place));
  entry.length = length;
  entry.processed = 1;
  std::memcpy(&word_, &entry, sizeof word_);
  e.wordList = &word_;
  e.wordCount = 1;
  e.currentSlot = 0;
  e.status = 0;
  YvdWordArea& a = e.area;
  a.entryIndex = 1;
  a.foundCount = 0;
  a.status = 0;
  // Listing: every word of the dictionary that begins the text is a hit.
  a.mode |= kModeListing;
  a.mode &= static_cast<uint16_t>(~kModeCollect);
  cpEngineView(s_, e.cp);
  // The characters read already, when each is one double-byte character.
  const uint16_t count = length / 2;
  bool codesKnown = reading_ == Reading::Done && length % 2 == 0 && count > 0 && size_t(place) + count <= chars_;
  for (uint16_t i = 0; codesKnown && i < count; ++i) codesKnown = codes_[place + i] != 0;
  int status;
  try {
    if (codesKnown) YvdWrdPrepareDbcsCodes(e, &codes_[place], count);
    else YvdWrdPrepareWord(e);
    a.mode |= kModeListing;
    YvdWrdSearchDict(e);
    status = (a.status & kHitFound) ? 0 : e.status != 0 ? e.status : 256;
  } catch (const EngineTrap& trap) {
    status = trap.status != 0 ? trap.status : 256;
  }
  const uint16_t rc = YvdWrdStatusToRc(status);
  if (rc == 86) {
    recordInternalError(s_, "yvdstem", 262);
    return 86;
  }
  if (rc != 73) return rc;
  // Main dictionaries count a hit's length in letter-key units, two a character.
  if (!userDictionary(static_cast<uint8_t>(s_.slots[slot - 1].kind)))
    for (int i = 0; i < a.foundCount; ++i) a.found[i].length = static_cast<uint8_t>(a.found[i].length / 2);
  *hitCount = static_cast<uint32_t>(a.foundCount);
  *hits = a.found;
  return 73;
}

}  // namespace yvd
