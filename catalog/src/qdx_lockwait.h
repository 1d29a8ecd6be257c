// The wait of a catalog read or commit for another program's lock on the
// catalog (at most llfs::kLockWaitBound, then code 48).
#pragma once
#include <chrono>

namespace com_kwd_tessel_quillan_qdx {

// Test seam: the bound of this library's lock waits (0 ms restores
// llfs::kLockWaitBound). The library keeps its own copy of the platform's
// file helpers, so a program's own setting does not reach it; the
// application's tests shorten its waits through this.
void QDX_setLockWaitBoundForTesting(std::chrono::milliseconds bound);
// Test seam: while on, this library's lock waits are over at their next
// look, as if their bound had passed (llfs::setLockWaitsEndedForTesting).
void QDX_setLockWaitsEndedForTesting(bool ended);

}  // namespace com_kwd_tessel_quillan_qdx
