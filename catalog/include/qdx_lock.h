// The catalog library is not reentrant: one process-wide lock is held at its
// entry points. It is recursive, so an entry point may call another.
#pragma once
#include <mutex>

namespace com_kwd_tessel_quillan_qdx {

std::recursive_mutex& QDX_libraryMutex();

class QDX_LibraryLock {
 public:
  QDX_LibraryLock() : guard_(QDX_libraryMutex()) {}
  QDX_LibraryLock(const QDX_LibraryLock&) = delete;
  QDX_LibraryLock& operator=(const QDX_LibraryLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace com_kwd_tessel_quillan_qdx
