#include "qdx_lock.h"

#include "fs/sharedfile.h"
#include "qdx_lockwait.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

// The levels this thread holds through QDX_LibraryLock.
thread_local int heldLevels = 0;

}  // namespace

std::recursive_mutex& QDX_libraryMutex() {
  // Never destroyed: entry points may still run while the process exits.
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

QDX_LibraryLock::QDX_LibraryLock() {
  QDX_libraryMutex().lock();
  ++heldLevels;
}

QDX_LibraryLock::~QDX_LibraryLock() {
  --heldLevels;
  QDX_libraryMutex().unlock();
}

QDX_LibraryLockLent::QDX_LibraryLockLent() : levels_(heldLevels) {
  heldLevels = 0;
  for (int i = 0; i < levels_; ++i) QDX_libraryMutex().unlock();
}

QDX_LibraryLockLent::~QDX_LibraryLockLent() {
  for (int i = 0; i < levels_; ++i) QDX_libraryMutex().lock();
  heldLevels = levels_;
}

void QDX_setLockWaitBoundForTesting(std::chrono::milliseconds bound) { llfs::setLockWaitBoundForTesting(bound); }

void QDX_setLockWaitsEndedForTesting(bool ended) { llfs::setLockWaitsEndedForTesting(ended); }

}  // namespace com_kwd_tessel_quillan_qdx
