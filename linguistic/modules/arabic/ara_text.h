// Which internal codes the Arabic module takes for letters and digits.
#pragma once

#include <cstdint>

namespace yvd::ara {

// Arabic letters: 0x51-0x6F and 0x7A-0x7E (shadda included).
inline bool isLetter(uint8_t c) { return (c >= 0x51 && c <= 0x6F) || (c >= 0x7A && c <= 0x7E); }
// European digits 0x40-0x49 and Arabic-Indic digits 0xC0-0xC9.
inline bool isEuropeanDigit(uint8_t c) { return c >= 0x40 && c <= 0x49; }
inline bool isDigit(uint8_t c) { return isEuropeanDigit(c) || (c >= 0xC0 && c <= 0xC9); }

}  // namespace yvd::ara
