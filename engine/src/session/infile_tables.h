// Character tables built into the engine: the in-file tables of one-byte
// books and the code page 850 to ISO 8859-1 map of the 8-bit line text.
#pragma once
#include <cstdint>

namespace vmkwam {

constexpr uint16_t kNoChar = 0xFFFF;
extern const uint16_t kTableA[256];
extern const uint16_t kTableA2[256];
extern const uint16_t kTableB[256];
extern const uint8_t kCp850ToLatin1[256];

// Sessions in these double-byte code pages read one-byte books through
// kTableA2 instead of kTableA.
inline bool isWideLeadSession(int cp) {
  return cp == 932 || cp == 938 || cp == 942 || cp == 948 || cp == 949 || cp == 950 || cp == 1381;
}

}  // namespace vmkwam
