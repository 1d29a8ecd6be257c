// The loader's side of the language modules: binding a dictionary to its
// module by language number at load, and releasing it at slot free.
#include <cstring>
#include <new>

#include "arabic/ara_module.h"
#include "dic_slot.h"
#include "module_iface.h"
#include "module_session.h"
#include "chinese/cdb_module.h"
#include "session.h"
#include "table/tab_module.h"
#include "japanese/jpn_module.h"
#include "tamil/tam_module.h"
#include "tree/tre_module.h"
#include "hebrew/heb_module.h"
#include "word_engine.h"

namespace yvd {

namespace {
// Binds a loaded dictionary image to the module for its language, undoes that binding when the
// slot is freed, and splits Thai text with the bound table. moduleLoad makes sure the session's
// module state exists, hands the image to one loader per family, and turns any failure into one
// recorded internal error with no module left on the slot. The dictionary object hangs on the
// slot, while work areas, letter tables and slot numbers live in the session's ModuleSession and
// are shared by its slots. moduleFree therefore has to clear the session parts that belong to the
// freed slot as well as the module itself.
constexpr const char* kLoaderModule = "ukzmdi0a";
constexpr uint32_t kLoaderLine = 1598;
constexpr const char* kFreeModule = "ukzmde0a";
constexpr uint32_t kFreeLine = 361;
}  // namespace

// Only looks, and may return null; the free and split paths use it so that they do not create
// module state merely to find it empty.
ModuleSession* findSessionModules(YvdSession& s) { return static_cast<ModuleSession*>(s.modules.get()); }

// Creates the state on first use and returns null when memory runs out. The engine's pointer is
// set on each call, not just at creation, so an engine that came into being after the state is
// linked at the next load.
ModuleSession* sessionModules(YvdSession& s) {
  if (!s.modules) s.modules.reset(new (std::nothrow) ModuleSession);
  auto* ms = findSessionModules(s);
  if (ms && s.engine) s.engine->modules = ms;
  return ms;
}

namespace {

// A table that is already loaded counts as success. The work area is made once and reused by later
// tables of the session. tableSlot names the table slot loaded last, which is where
// moduleSplitThai looks.
int loadTable(ModuleSession& ms, int slotIndex, const char* path, LoadedDic& dic) {
  tab::ModFile file{dic.image.data(), dic.image.size()};
  int rc = tab::YvdTabLoad(path, file, dic.moduleDataOffset, dic.module);
  if (rc == kModLoadedAlready) rc = kModOk;
  if (rc != kModOk) return rc;
  if (!ms.tableArea) rc = tab::YvdTabInitSession(ms.tableArea);
  ms.tableSlot = slotIndex;
  return rc;
}

int loadTree(ModuleSession& ms, const char* path, LoadedDic& dic) {
  tre::ModFile file{dic.image.data(), dic.image.size()};
  int rc = tre::YvdTreLoad(path, file, dic.moduleDataOffset, dic.module);
  if (rc == kModLoadedAlready) rc = kModOk;
  if (rc != kModOk) return rc;
  if (!ms.treeArea) rc = tre::YvdTreInitSession(ms.treeArea);
  return rc;
}

int loadTamil(ModuleSession& ms, LoadedDic& dic) {
  tam::ModFile file{dic.image.data(), dic.image.size()};
  uint32_t moduleFlags = 0;  // the loader sets the slot's flags from the header afterwards
  int rc = tam::YvdTamLoad(ms.tamilRecord, file, dic.moduleDataOffset, dic.module, moduleFlags);
  if (rc != kModOk) return rc;
  // The letter tables: the inverse takes the last module letter of each internal letter.
  ms.tamilForward = &tam::tamilLetterTable();
  // Zero-filled, so an internal letter that no module letter maps to stays 0. Forward values of
  // 256 and above are skipped because the inverse has only 256 places.
  ms.tamilInverse.reset(new uint8_t[256]());
  for (int c = 0; c < 256; ++c)
    if ((*ms.tamilForward)[size_t(c)] < 256) ms.tamilInverse[(*ms.tamilForward)[size_t(c)]] = uint8_t(c);
  return kModOk;
}

// The core's own small block for a Chinese slot: the module keeps the
// sub-dictionary process-wide, so dropping this block closes nothing.
struct ChineseBlock : ModuleObject {};

// One bit per Chinese language, 1 for 28 and 2 for 29, so loading or freeing one leaves the
// other's mark in chineseLoaded alone.
uint8_t chineseBit(const LoadedDic& dic) { return dic.languageNumber == 28 ? 1 : 2; }

int loadChinese(YvdSession& s, LoadedDic& dic) {
  // The module hands back no object for the slot, so this block stands in for one: without it
  // dic.module would be null, and both the word check and moduleFree would pass the slot by.
  // moduleLoad drops it again if the open fails.
  dic.module.reset(new ChineseBlock);
  // Must come before the subtraction below, which would wrap to a huge size if the offset lay
  // beyond the image.
  if (dic.moduleDataOffset >= dic.image.size()) return kModInternal;
  const int st = cdb::YvdCdbOpen(dic.image.data() + dic.moduleDataOffset, dic.image.size() - dic.moduleDataOffset, -1);
  // The status goes through the module's own mapping for language 28; for 29 anything other than
  // kCdbOk is a failure.
  const int rc = dic.languageNumber == 28 ? cdb::YvdCdbMapStatus(st) : st == cdb::kCdbOk ? kModOk : kModInternal;
  if (rc == kModOk) s.chineseLoaded |= chineseBit(dic);
  return rc;
}

// The Japanese module reads its data where the module header points.
int loadJapanese(LoadedDic& dic) {
  // Uses moduleDataAddress, where the other loaders use moduleDataOffset. The bounds test keeps
  // the remaining size from wrapping.
  const size_t at = dic.moduleDataAddress;
  if (at >= dic.image.size()) return kModNotDictionary;
  return jpn::YvdJpnLoad(dic.image.data() + at, dic.image.size() - at, dic.module);
}

// One Hebrew dictionary per session: its frequency table and letter
// tables live in the session.
int loadHebrew(ModuleSession& ms, int slotIndex, LoadedDic& dic) {
  // A second Hebrew dictionary is refused while one is bound, since it would replace the tables
  // the first still uses. moduleFree sets hebSlot back to -1 and so allows the next load.
  if (ms.hebSlot >= 0) return kModInternal;
  heb::ModFile file{dic.image.data(), dic.image.size()};
  uint32_t flagWord = 0;  // the loader sets the slot's flag word afterwards
  int rc = heb::YvdHebLoad(file, dic.moduleDataOffset, dic.module, ms.hebFrequencies, &flagWord);
  if (rc != kModOk) return rc;
  const auto& forward = heb::hebrewLetterTable();
  ms.hebInverse.reset(new uint8_t[256]());
  for (int c = 0; c < 256; ++c)
    if (forward[size_t(c)] < 256) ms.hebInverse[forward[size_t(c)]] = uint8_t(c);
  // Points into the module's letter table and is not owned by the session, so freeing only clears
  // the pointer.
  ms.hebForward = forward.data();
  // Set last: a load that fails earlier leaves hebSlot at -1 and does not block a later attempt.
  ms.hebSlot = slotIndex;
  return kModOk;
}

}  // namespace

// Having nothing to load is success: no data in the slot, no module address, or a load that was
// not asked for. Otherwise the result is either kModOk or kModInternal; the loaders' finer codes
// do not reach the caller.
int moduleLoad(YvdSession& s, int slotIndex, const char* path) {
  YvdDictSlot& slot = s.slots[size_t(slotIndex)];
  if (!slot.data) return kModOk;
  LoadedDic& dic = *slot.data;
  if (!dic.moduleDataAddress || !dic.moduleLoadWanted) return kModOk;
  // Starts as a failure, so that a session state that could not be allocated is reported like any
  // other failed load.
  int rc = kModInternal;
  try {
    ModuleSession* ms = sessionModules(s);
    if (ms) {
      switch (moduleFamilyOf(dic.languageNumber)) {
        case ModuleFamily::Table: rc = loadTable(*ms, slotIndex, path, dic); break;
        case ModuleFamily::Tree: rc = loadTree(*ms, path, dic); break;
        case ModuleFamily::Tamil: rc = loadTamil(*ms, dic); break;
        case ModuleFamily::Chinese: rc = loadChinese(s, dic); break;
        case ModuleFamily::Arabic:
          rc = ara::YvdAraLoad({dic.image.data(), dic.image.size()}, &s, dic.moduleDataOffset, dic.module);
          break;
        case ModuleFamily::Japanese: rc = loadJapanese(dic); break;
        case ModuleFamily::Hebrew: rc = loadHebrew(*ms, slotIndex, dic); break;
        default: rc = kModInternal; break;  // module data of a language without a module
      }
    }
  } catch (const std::bad_alloc&) {
    rc = kModNoMemory;
  }
  if (rc == kModLoadedAlready) rc = kModOk;
  if (rc == kModOk) return kModOk;
  // Removes whatever a loader left behind. A null module is what makes the later checks, form
  // lists and moduleFree treat the slot as having none.
  dic.module.reset();
  recordInternalError(s, kLoaderModule, kLoaderLine);
  return kModInternal;
}

int moduleFree(YvdSession& s, int slotIndex) {
  YvdDictSlot& slot = s.slots[size_t(slotIndex)];
  if (!slot.data || !slot.data->module) return kModOk;
  LoadedDic& dic = *slot.data;
  switch (moduleFamilyOf(dic.languageNumber)) {
    case ModuleFamily::Table: tab::YvdTabFree(dic.module); break;
    case ModuleFamily::Tree: tre::YvdTreFree(dic.module); break;
    case ModuleFamily::Japanese: jpn::YvdJpnFree(dic.module); break;
    case ModuleFamily::Tamil:
      if (ModuleSession* ms = findSessionModules(s)) {
        ms->tamilInverse.reset();
        ms->tamilForward = nullptr;
        tam::YvdTamFree(ms->tamilRecord, dic.module);
      }
      dic.module.reset();
      break;
    case ModuleFamily::Chinese:
      cdb::YvdCdbFree();
      dic.module.reset();
      // Clears only this language's bit; the cast keeps the complement within the byte.
      s.chineseLoaded &= uint8_t(~chineseBit(dic));
      break;
    case ModuleFamily::Arabic: ara::YvdAraFree(&s, nullptr, dic.module); break;
    case ModuleFamily::Hebrew: {
      ModuleSession* ms = findSessionModules(s);
      std::unique_ptr<heb::HebFrequencies> none;
      auto& frequencies = ms ? ms->hebFrequencies : none;
      // The letter tables are dropped only by the slot that owns them.
      if (ms && ms->hebSlot == slotIndex) {
        ms->hebInverse.reset();
        ms->hebForward = nullptr;
        ms->hebSlot = -1;
      }
      heb::YvdHebFree(dic.module, frequencies);
      break;
    }
    default:
      dic.module.reset();
      recordInternalError(s, kFreeModule, kFreeLine);
      return kModInternal;
  }
  return kModOk;
}

// Fills pieces with the lengths of the parts of the text. False, with pieces empty, means that no
// usable Thai table is bound or the text is empty. The slot is examined afresh on each call,
// because tableSlot is not reset when a table is freed.
bool moduleSplitThai(YvdSession& s, const uint8_t* letters, size_t n, std::vector<size_t>& pieces) {
  pieces.clear();
  ModuleSession* ms = findSessionModules(s);
  if (!ms || !ms->tableArea || ms->tableSlot < 0 || n == 0) return false;
  const YvdDictSlot& slot = s.slots[size_t(ms->tableSlot)];
  if (!slot.inUse || !slot.data || !slot.data->module || slot.data->languageNumber != 34) return false;
  tab::TabWorkArea& area = *ms->tableArea;
  // The text is copied into a buffer kept in the work area, because the module wants a zero-ended
  // word and the caller's run has none; keeping the buffer saves an allocation per call.
  std::vector<uint8_t>& word = area.splitWord;
  word.assign(letters, letters + n);
  word.push_back(0);
  // The analyses as split text, the one with the fewest pieces kept; a
  // run copied unchanged is one piece.
  tab::TabPieceReader reader{pieces, area.splitPieces};
  const size_t outSize = 32 * n + 16;
  // The direct way feeds the reader without a text in between. When it declines, the split text is
  // written to a buffer (336 bytes for 10 letters), the reader is started anew, and the same text
  // is passed to it byte by byte.
  if (!tab::YvdTabReadSplit(slot.data->module.get(), &area, word.data(), 16, outSize, reader)) {
    std::vector<uint8_t>& out = area.splitOut;
    out.resize(outSize);
    size_t written = 0;
    tab::YvdTabSplitWord(slot.data->module.get(), &area, word.data(), 16, out.data(), out.size(), &written);
    reader.start();
    for (size_t i = 0; i < written; ++i) reader.put(out[i]);
  }
  // With no analysis at all the whole run is one piece of n letters, so a true result does not
  // leave the caller without a piece.
  if (!reader.any) pieces.assign(1, n);
  return true;
}

}  // namespace yvd
