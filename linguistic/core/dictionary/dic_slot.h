// The dictionary slots of a session (numbered 1-20).
#pragma once

#include "dic_file.h"
#include "fs/ownedtemp.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace yvd {

constexpr int kSlotCount = 20;
// Bits of a slot's flags: the dictionary keeps analyses; it keeps morphology.
constexpr uint32_t kSlotAnalysis = 0x04, kSlotMorphology = 0x20;

struct YvdAddRegistry;

struct YvdDictSlot {
  LoadedDic* data = nullptr;            // the loaded main dictionary (owned by `owned`)
  const uint8_t* image = nullptr;       // its file image
  uint32_t slotFlags = 0;
  char path[257] = {};
  uint8_t inUse = 0;
  std::FILE* file = nullptr;            // kept open while the slot is open
  std::FILE* userFile = nullptr;
  // A user dictionary: its store in the session's registry and the working
  // copy that holds its edits until a save.
  YvdAddRegistry* userRegistry = nullptr;
  uint32_t storeHandle = 0;
  llfs::OwnedTemp workingCopy;  // the store's working copy, held locked while the slot is open
  // A word list stored in binary form whose text could not be saved beside
  // it: the private text file it was imported from, removed at closing.
  std::string privateList;
  uint8_t subKind = 0;
  std::unique_ptr<uint8_t[]> userHeader;  // 120 bytes: kind, sub-kind, version, language number
  uint16_t languageId = 0;
  uint8_t languageNumber = 0;
  uint8_t version = 0;
  uint32_t kind = 0;
  LoadedDic* companion = nullptr;       // English ".def" companion (owned by `ownedCompanion`)
  ExtraSection* extraSection = nullptr;
  void* scratch = nullptr;
  uint8_t* workBuffer = nullptr;
  uint32_t workBufferSize = 64;

  std::unique_ptr<LoadedDic> owned, ownedCompanion;

  // Installs a loaded main dictionary into the slot.
  void install(std::unique_ptr<LoadedDic> dic) {
    owned = std::move(dic);
    data = owned.get();
    image = data->image.data();
    slotFlags = data->slotFlags;
    kind = uint32_t(data->kind);
    version = uint8_t(data->version);
    languageNumber = uint8_t(data->languageNumber);
    languageId = uint16_t(languageIdOfNumber(data->languageNumber));
    extraSection = data->extra.get();
    workBuffer = data->workBuffer.empty() ? nullptr : data->workBuffer.data();
    inUse = 1;
  }
  void clear() { *this = YvdDictSlot{}; }
  YvdDictSlot() = default;
  YvdDictSlot(YvdDictSlot&&) = default;
  YvdDictSlot& operator=(YvdDictSlot&&) = default;
};

}  // namespace yvd
