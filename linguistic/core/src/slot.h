// Dictionary slots: up to 20 open dictionaries per session, numbered 1-20.
//
// For the dictionary side: a loaded dictionary is a SlotContent subclass
// held by the slot; fill the slot's fields when opening. close() releases
// the dictionary (its memory and file) and returns 73 or a failure code;
// the session clears the slot after a 73 (code 10) and always at session
// close. closeSlot() is the code-10 routine.
#pragma once
#include <cstdint>
#include <memory>

namespace yvd {

struct YvdSession;

inline constexpr int kSlotCount = 20;
inline constexpr int kSlotPathSize = 257;

struct SlotContent {
  virtual ~SlotContent() = default;
  virtual int close(YvdSession& s) = 0;
};

struct YvdDictSlot {
  std::unique_ptr<SlotContent> content;  // the loaded dictionary
  uint32_t slotFlags = 0;                 // low byte the sub-kind; 0x100, 0x200, 0x400, 0x2000
  char path[kSlotPathSize] = {};          // the resolved file name
  bool inUse = false;
  uint16_t languageId = 0;
  uint8_t languageNumber = 0;
  uint8_t version = 0;
  uint32_t kind = 0;

  void clear() { *this = YvdDictSlot(); }
};

// Closes slot `number` (1-20) of the session: 73 clears the slot; any other
// result leaves it as it is.
int closeSlot(YvdSession& s, int number);

}  // namespace yvd
