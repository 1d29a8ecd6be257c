// The delimiter table exports: one character's word decision, and the
// session's table replaced or read.
#include <algorithm>
#include <cstring>

#include "alphabet.h"
#include "codepage.h"
#include "nlp.h"
#include "session.h"
#include "tok_scan.h"

namespace yvd {
namespace {

uint32_t classOrBlank(const YvdSession& s, uint32_t ch) { return ch == 0 ? 9 : tokCharClass(s, ch); }

int isDelimiter(const YvdSession& s, uint32_t prev, uint32_t cur, uint32_t next, uint32_t* state) {
  const uint32_t cP = classOrBlank(s, prev), cC = tokCharClass(s, cur), cN = classOrBlank(s, next);
  if (cur < 256 && s.codePage->values[cur] == kHyphen) {
    bool delimP = cP != kClassUnknown && (cP & 0x08), delimN = cN != kClassUnknown && (cN & 0x08);
    if (!delimP && !delimN && !(cP & cN & 4)) return 108;
  }
  uint32_t h = state ? *state : 0;
  if (h == 1 && state) *state = 0;
  if (cC != kClassUnknown && (cC & 0x08)) {
    if (cC == 9 || cC == 10) return 97;
    if ((cC & 0x80) && ((h == 1 && cur == next) || (h == 0 && prev == cur))) return 98;
    bool join = ((cC & 0x10) && cP <= 3 && cN <= 3) || ((cC & 0x20) && cP == 4 && cN == 4) ||
                ((cC & 0x40) && cP != kClassUnknown && (cP & 0x08) && cN == 4);
    if (!join && tokMarkAfterKana(s, prev, cur)) return 98;
    if (!join) return 97;
    if ((cC & 0x80) && state) *state = 1;
    return 98;
  }
  if (cC == kClassUnknown) return cP == kClassUnknown || h != 0 ? 98 : 97;
  if (cP == kClassUnknown || (cP & 0x80)) return h != 0 ? 98 : 97;
  return 98;
}

}  // namespace
}  // namespace yvd

using namespace yvd;

#define NLP_EXPORT __attribute__((visibility("default")))

extern "C" {

NLP_EXPORT int NlpIsDelimiter(uint16_t handle, uint32_t previous, uint32_t current, uint32_t next, uint32_t,
                              uint32_t* state) {
  return guarded(handle, [&](YvdSession& s) { return isDelimiter(s, previous, current, next, state); });
}

NLP_EXPORT int NlpSetDelimTable(uint16_t handle, const uint8_t* table, uint32_t length) {
  return guarded(handle, [&](YvdSession& s) {
    ++s.changes;
    return cpSetClassTable(s, table, length);
  });
}

NLP_EXPORT int NlpQryDelimTable(uint16_t handle, uint8_t* buffer, uint32_t length) {
  return guarded(handle, [&](YvdSession& s) {
    if (!buffer) return 5;
    std::memcpy(buffer, s.classTable, std::min<uint32_t>(length, 256));
    return 73;
  });
}

}  // extern "C"
