// Character tables built into the engine: the in-file tables of one-byte
// books and the code page 850 to ISO 8859-1 map of the 8-bit line text.
#pragma once
#include <array>
#include <cstdint>

namespace vmkwam {

constexpr uint16_t kNoChar = 0xFFFF;
extern const std::array<uint16_t, 256> kTableA;
extern const std::array<uint16_t, 256> kTableA2;
extern const std::array<uint16_t, 256> kTableB;
extern const std::array<uint8_t, 256> kCp850ToLatin1;

// Sessions in these double-byte code pages read one-byte books through
// kTableA2 instead of kTableA.
inline bool isWideLeadSession(int cp) {
  return cp == 932 || cp == 938 || cp == 942 || cp == 948 || cp == 949 || cp == 950 || cp == 1381;
}

}  // namespace vmkwam
