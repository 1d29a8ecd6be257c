// Byte-to-Unicode rows generated at build time by tools/nlpcptable.
#pragma once
#include <cstdint>

namespace yvd {

inline constexpr uint16_t kByteUndefined = 0xFFFE;
inline constexpr uint16_t kByteLead = 0xFFFF;

struct CpByteRow {
  uint32_t ccsid;
  uint16_t unicode[256];
};

extern const CpByteRow kSbcsBytes[];
extern const int kSbcsByteCount;
extern const CpByteRow kMbcsBytes[];
extern const int kMbcsByteCount;

}  // namespace yvd
