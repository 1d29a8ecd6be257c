/*
 * Runs the Korean analyser on one word and turns its analyses into double-byte work records.
 * korAnalyseRecords borrows the analysis record kept in the session, creating it on first use, and
 * gives the analyser a SlotLookup that answers its dictionary queries over the listed slots. While
 * answering, the lookup notes which slot knew each word, and those notes settle the slot reported
 * to the caller after the analysis.
 */
#include "korean/kor_core.h"

#include <cstring>
#include <map>
#include <new>

#include "dbcs_lookup.h"
#include "korean/kor_module.h"
#include "module_session.h"

namespace yvd {
namespace {

// Stems are found in the first listed slot that knows them; the session's
// result list is copied out before the next lookup overwrites it.
class SlotLookup : public kor::KorLookup {
 public:
  SlotLookup(YvdSession& s, YvdEngineState& e, const uint8_t* slotList, int slotCount)
      : s_(s), e_(e), slotList_(slotList), slotCount_(slotCount) {}
  int find(const std::string& word, std::vector<kor::KorReading>& readings) override {
    readings.clear();
    DbcsResultList* list = nullptr;
    const int rc = YvdWrdFindInSlots(s_, e_, slotList_, slotCount_, reinterpret_cast<const uint8_t*>(word.data()),
                                     int(word.size()), list);
    if (rc != 73 || !list) return rc;
    held.emplace(word, list->held);
    if (!firstHeld) firstHeld = list->held;
    for (uint16_t i = 0; i < list->count; ++i) {
      const DbcsRecord& r = list->records[i];
      kor::KorReading k;
      k.cls = r.tagNumber;
      // The size comes from the target, so the tag in the list's record must be at least as long.
      std::memcpy(k.tag, r.tag, sizeof k.tag);
      k.identifier = r.identifier;
      k.wordClass = r.wordClass;
      readings.push_back(k);
    }
    return 73;
  }

 private:
  YvdSession& s_;
  YvdEngineState& e_;
  const uint8_t* slotList_;
  int slotCount_;

 public:
  std::map<std::string, uint8_t> held;  // the slot of each word found, first answer kept
  uint8_t firstHeld = 0;                // the slot of the first word found
};

}  // namespace

int korAnalyseRecords(YvdSession& s, YvdEngineState& e, const uint8_t* slotList, int slotCount, const uint8_t* word,
                      int length, std::vector<DbcsWorkRecord>& out, uint8_t& held) {
  out.clear();
  // Set before the first return, so the caller gets a defined slot on failure too; an empty slot
  // list gives 0.
  held = slotCount > 0 ? slotList[0] : 0;
  ModuleSession* m = sessionModules(s);
  if (!m) return 60;
  if (!m->koreanRecord) {
    // The nothrow form yields null when memory runs out, which becomes code 60 instead of an
    // exception.
    m->koreanRecord.reset(new (std::nothrow) kor::YvdKorResult);
    if (!m->koreanRecord) return 60;
  }
  kor::YvdKorResult& rec = *m->koreanRecord;
  SlotLookup lookup(s, e, slotList, slotCount);
  // A negative length counts as 0, since converting it straight to size_t would give a huge
  // length.
  const int rc = kor::YvdKorAnalyse(lookup, 1, 3, word, size_t(length < 0 ? 0 : length), rec);
  if (rc != kor::kAnalysed && rc != kor::kHanja) return kor::kUnknown;
  for (uint16_t i = 0; i < rec.count; ++i) {
    const kor::YvdKorAnalysis& a = *rec.entries[i];
    DbcsWorkRecord w;
    w.form.assign(a.stem.begin(), a.stem.end());
    std::memcpy(w.tag, a.tag, 7);
    w.category = a.finalByte;
    w.tagNumber = uint16_t(a.stemKind);
    w.identifier = uint16_t(a.classValue);
    out.push_back(std::move(w));
  }
  // Beyond this check there is at least one analysis, so entries[0] may be read.
  if (out.empty()) return kor::kUnknown;
  const auto stem = lookup.held.find(rec.entries[0]->stem);
  if (stem != lookup.held.end()) held = stem->second;
  else if (lookup.firstHeld) held = lookup.firstHeld;
  return rc;
}

}  // namespace yvd
