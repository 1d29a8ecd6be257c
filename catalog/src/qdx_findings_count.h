// The element that ends a chain with the count of the findings it counted
// but did not keep (code 47), and its test (not installed).
#pragma once
#include <cstdint>
#include <cstring>

#include "qdx_oops.h"

namespace com_kwd_tessel_quillan_qdx {

inline bool qdxIsFindingsCount(const QDX_Oops* e) {
  return e->code == QDX_E_findingsdropped && std::strcmp(e->oopsClass, QDX_QDX) == 0;
}

// The count in `badData` (decimal) and `offset`, with the findings' worst
// severity and their DTD flags.
QDX_Oops* qdxFindingsCount(uint64_t count, int16_t severity, bool inDTD, bool noLocalDTD);

}  // namespace com_kwd_tessel_quillan_qdx
