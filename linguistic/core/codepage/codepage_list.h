// The code pages the library knows: 117 single-byte pages with their family
// and script, and the double-byte rows.
#pragma once
#include <cstdint>

#include "alphabet.h"

namespace yvd {

enum Family : uint8_t { kPc = 0, kEbcdic = 8, kMac = 16, kIso = 32, kWindows = 64 };

struct SbcsInfo {
  uint32_t ccsid;
  Family family;
  Script script;
};

struct DbcsInfo {
  uint32_t ccsid;
  uint8_t group;  // 1-14
  bool ebcdic;
  uint8_t kind;   // 6: shift-out/shift-in mixed, 4: double-byte without shifts
};

extern const SbcsInfo kSbcsList[];
extern const int kSbcsListCount;
extern const DbcsInfo kDbcsList[];
extern const int kDbcsListCount;

}  // namespace yvd
