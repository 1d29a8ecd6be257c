// The word engine's search of a user dictionary: the prepared word is
// found in the slot's compact store and judged like a dictionary word.
#include <cstring>
#include <string>

#include "compact_store.h"
#include "dict_entry.h"
#include "word_engine.h"

namespace yvd {

namespace {

[[noreturn]] void fail(YvdEngineState& e, AddStatus st) {
  const int status = st == kAddReadError ? 1030 : st == kAddNoMemory ? 1024 : 1032;
  e.status = int16_t(status);
  throw EngineTrap{status};
}


// Records that begin with the word's first letter, each handed to `judge`
// until it asks to stop; hidden derived forms are passed over when
// `visibleOnly`. A store without such records is no failure.
template <class Judge>
void walkFirstLetter(YvdEngineState& e, YvdDictSlot& slot, bool visibleOnly, Judge judge) {
  YvdWordArea& a = e.area;
  const char first = char(a.lower[0]);
  std::string key, data;
  uint32_t ord = 0, len = 0;
  AddStatus st = YvdAddFind(slot.userRegistry, slot.storeHandle, AddMode::Prefix, std::string_view(&first, 1), &key,
                            &ord, &len);
  if (st == kAddAbsent) {
    // Not found: the walk starts at the record after the key's place.
    if (key.empty()) return;
    st = kAddOk;
  }
  while (st == kAddOk) {
    // A double-byte word keeps its codes as they are: folding would change them.
    const uint8_t lead = a.dbcsWord ? uint8_t(key.empty() ? 0 : key[0]) : toLowerCode(uint8_t(key.empty() ? 0 : key[0]));
    if (key.empty() || lead != a.lower[0]) return;
    bool visible = true;
    if (visibleOnly) {
      st = YvdAddReadData(slot.userRegistry, slot.storeHandle, nullptr, nullptr, &data, &len);
      if (st != kAddOk) fail(e, st);
      visible = !(YvdAddEntryFlags(data) & kEntryHidden);
    }
    if (visible && key.size() <= kMaxWord) {
      a.curLength = unsigned(key.size());
      std::memcpy(a.cur, key.data(), key.size());
      a.curWordNumber = ord;
      a.curForm = 0;
      if (!judge()) return;
    }
    st = YvdAddStep(slot.userRegistry, slot.storeHandle, &key, &ord, &len);
  }
  if (st != kAddEnd) fail(e, st);
}

// The spelling aid's first-letter search: every visible word of the same
// first letter within the length tolerance goes to the suggestion judge.
void addSuggestionSearch(YvdEngineState& e, YvdDictSlot& slot) {
  YvdWordArea& a = e.area;
  walkFirstLetter(e, slot, true, [&] {
    const int len = int(a.curLength);
    if (len + a.tolerance >= a.length && len <= a.length + a.tolerance && a.cur[len - 1] != 0x1B) {
      a.status &= uint16_t(~(kHitPrune | kHitSkipForms));
      YvdWrdMatchFirstLetter(e);
    }
    return true;
  });
}

}  // namespace

// Verification: every record whose key weighs like the word (exactly, for
// exclusion dictionaries) is offered to the candidate judge until one is
// accepted. Hidden derived forms count: they are there to be found.
// Collecting compound components and listing walk the words of the first
// letter instead.
void YvdAddLookupWord(YvdEngineState& e, YvdDictSlot& slot) {
  YvdWordArea& a = e.area;
  if (!slot.userRegistry || slot.storeHandle == 0 || a.length <= 0) return;
  if ((a.status & kHitSpellAid) && !(a.status & kHitVerify)) {
    addSuggestionSearch(e, slot);
    return;
  }
  if ((a.mode & kModeCollect) && (a.status & kHitVerify)) {
    walkFirstLetter(e, slot, false, [&] {
      if (YvdWrdMatchInitialCase(e, a.cur, int(a.curLength))) {
        YvdWrdInsertHit(e);
        a.status &= uint16_t(~kHitFound);
      }
      return true;
    });
    return;
  }
  if (a.mode & kModeListing) {
    walkFirstLetter(e, slot, true, [&] {
      YvdWrdAcceptHit(e);
      return true;
    });
    return;
  }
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
