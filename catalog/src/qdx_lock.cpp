#include "qdx_lock.h"

namespace com_kwd_tessel_quillan_qdx {

std::recursive_mutex& QDX_libraryMutex() {
  // Never destroyed: entry points may still run while the process exits.
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace com_kwd_tessel_quillan_qdx
