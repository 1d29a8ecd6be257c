/*
 * Runs one stretch of text through the word engine against a single dictionary slot and hands back
 * the engine's own list of hits. The session's page is first switched to the base page of its
 * script, whose byte table is then replaced by an identity table. A Restore object undoes these
 * changes on every return, so it must exist before the first of them. The hits stay in the
 * engine's work area, and the next lookup starts that list again, so they must be read before
 * then.
 */
#include "tok_stem.h"

#include <array>
#include <cstring>

#include "codepage.h"
#include "nlp.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr uint8_t kInnerVerify = 8;

// Puts back what the lookup changes: the byte table of the page it used,
// the engine's flags and the session's active page.
class Restore {
 public:
  explicit Restore(YvdSession& s) : s_(s), ccsid_(s.codePage ? s.codePage->ccsid : 0) {}
  void table(YvdCodePage* cp) {
    cp_ = cp;
    saved_ = cp->toInternal;
  }
  void flags(YvdWordArea& a) {
    area_ = &a;
    mode_ = a.mode;
    caseFlags_ = a.caseFlags;
  }
  ~Restore() {
    if (cp_) cp_->toInternal = saved_;
    if (area_) {
      area_->mode = mode_;
      area_->caseFlags = caseFlags_;
    }
    // The old page is activated again only if another one is active now; 0 means there was no page
    // to go back to.
    if (ccsid_ && (!s_.codePage || s_.codePage->ccsid != ccsid_)) cpActivate(s_, ccsid_);
  }

 private:
  YvdSession& s_;
  uint32_t ccsid_;
  YvdCodePage* cp_ = nullptr;
  std::array<uint8_t, 256> saved_{};
  YvdWordArea* area_ = nullptr;
  uint16_t mode_ = 0, caseFlags_ = 0;
};

// Hits from these kinds keep their length as found, while for other kinds the lookup halves it, so
// 6 becomes 3.
bool userDictionary(uint8_t kind) { return kind == 4 || kind == 5 || kind == 8 || kind == 9; }

}  // namespace

// A UCS-2 page is resolved by its language group, other pages by number: 943 gives 942, and UCS-2
// with group 9 gives 950.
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
  *hitCount = 0;
  *hits = nullptr;
  if (!s.codePage || !s.engine) return 86;
  Restore restore(s);
  const uint32_t base = tokStemBasePage(s.codePage->ccsid, s.codePage->ucs2, s.codePage->languageGroup);
  if (base != s.codePage->ccsid) {
    int rc = cpActivate(s, base);
    if (rc != 73) return rc;
  }
  // The bytes of the text reach the engine as they are.
  restore.table(s.codePage);
  static const std::array<uint8_t, 256> kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[size_t(b)] = static_cast<uint8_t>(b);
    return t;
  }();
  std::memcpy(s.codePage->toInternal.data(), kIdentity.data(), kIdentity.size());

  YvdEngineState& e = *s.engine;
  restore.flags(e.area);
  if (slot == 0 || slot > s.slots.size()) return 12;
  uint8_t output[256];
  YvdWrdBindState(e, kInnerVerify, output, sizeof output, s.slots.data(), 1, &slot,
                  static_cast<uint16_t>(s.mixedMode));
  YvdWordRef word{};
  static_assert(sizeof word == sizeof(NlpWordEntry));
  NlpWordEntry entry{};
  entry.word = reinterpret_cast<const char*>(text);
  entry.length = length;
  entry.processed = 1;
  std::memcpy(&word, &entry, sizeof word);
  e.wordList = &word;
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
  cpEngineView(s, e.cp);
  int status;
  try {
    YvdWrdPrepareWord(e);
    // Set again so that the search lists its hits whatever the preparation did to the mode.
    a.mode |= kModeListing;
    YvdWrdSearchDict(e);
    // Since 0 stands for found, a search that ends without a hit or a code of its own becomes 256.
    status = (a.status & kHitFound) ? 0 : e.status != 0 ? e.status : 256;
  } catch (const EngineTrap& trap) {
    status = trap.status != 0 ? trap.status : 256;
  }
  const uint16_t rc = YvdWrdStatusToRc(status);
  if (rc == 86) {
    recordInternalError(s, "yvdstem", 262);
    return 86;
  }
  if (rc != 73) return rc;
  // Main dictionaries count a hit's length in letter-key units, two a character.
  if (!userDictionary(static_cast<uint8_t>(s.slots[slot - 1].kind)))
    for (int i = 0; i < a.foundCount; ++i) a.found[i].length = static_cast<uint8_t>(a.found[i].length / 2);
  *hitCount = static_cast<uint32_t>(a.foundCount);
  *hits = a.found;
  return 73;
}

}  // namespace yvd
