/*
 * Turns a 1-based slot number into a close, answering 11 for a number out of range or an unused
 * slot.
 */
#include "session.h"
#include "slot.h"

namespace yvd {

int closeSlot(YvdSession& s, int number) {
  if (number < 1 || number > kSlotCount) return 11;
  YvdDictSlot& slot = s.slots[number - 1];
  if (!slot.inUse) return 11;
  int rc = slot.content ? slot.content->close(s) : 73;
  if (rc == 73) slot.clear();
  return rc;
}

}  // namespace yvd
