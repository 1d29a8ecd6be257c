// The word engine's search of a user dictionary: the prepared word is
// found in the slot's compact store and judged like a dictionary word.
#include <cstring>
#include <string>

#include "compact_store.h"
#include "word_engine.h"

namespace yvd {

namespace {

[[noreturn]] void fail(YvdEngineState& e, AddStatus st) {
  const int status = st == kAddReadError ? 1030 : st == kAddNoMemory ? 1024 : 1032;
  e.status = int16_t(status);
  throw EngineTrap{status};
}

}  // namespace

// Verification: every record whose key weighs like the word (exactly, for
// exclusion dictionaries) is offered to the candidate judge until one is
// accepted. Hidden derived forms count: they are there to be found.
void YvdAddLookupWord(YvdEngineState& e, YvdDictSlot& slot) {
  YvdWordArea& a = e.area;
  if (a.status & kHitSpellAid) return;  // suggestions come from main dictionaries
  if (!slot.userRegistry || slot.storeHandle == 0 || a.length <= 0) return;
  const AddMode mode = (slot.kind == 5 || slot.kind == 9) ? AddMode::Exact : AddMode::Primary;
  const std::string_view word(reinterpret_cast<const char*>(a.word), size_t(a.length));
  std::string key;
  uint32_t ord = 0, len = 0;
  AddStatus st = YvdAddFind(slot.userRegistry, slot.storeHandle, mode, word, &key, &ord, &len);
  if (st == kAddAbsent) return;
  if (st != kAddOk) fail(e, st);
  for (;;) {
    if (key.size() <= kMaxWord) {
      a.curLength = unsigned(key.size());
      std::memcpy(a.cur, key.data(), key.size());
      if (YvdWrdMatchCandidate(e, reinterpret_cast<const uint8_t*>(key.data()), int(key.size()))) return;
    }
    st = YvdAddStep(slot.userRegistry, slot.storeHandle, &key, &ord, &len);
    if (st == kAddEnd) return;
    if (st != kAddOk) fail(e, st);
    int cmp = 0;
    st = YvdAddCompareKeys(slot.userRegistry, slot.storeHandle, mode, key, word, &cmp);
    if (st != kAddOk) fail(e, st);
    if (cmp != 1) return;
  }
}

}  // namespace yvd
