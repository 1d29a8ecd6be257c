// Double-byte text mapped in place to the codes of its language's base page.
#include "codepage.h"

namespace yvd {

int YvdCpMapDbcs(uint8_t* text, const TwoLevelTable* table, size_t length, uint16_t* status) {
  if (status) *status = 73;
  if (!text || !table) return 73;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const uint16_t mapped = table->at(uint32_t(text[i]) << 8 | text[i + 1]);
    // A code the table lacks stays as it is rather than becoming 0.
    if (mapped == 0) continue;
    text[i] = uint8_t(mapped >> 8);
    text[i + 1] = uint8_t(mapped);
  }
  return 73;
}

}  // namespace yvd
