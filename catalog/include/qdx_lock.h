// The catalog library is not reentrant: one process-wide lock is held at its
// entry points. It is recursive, so an entry point may call another.
#pragma once
#include <mutex>

namespace com_kwd_tessel_quillan_qdx {

std::recursive_mutex& QDX_libraryMutex();

// One level of the library's lock, held for the object's life. The levels a
// thread holds this way are counted, so that a wait for another program can
// let go of them all (QDX_LibraryLockLent).
class QDX_LibraryLock {
 public:
  QDX_LibraryLock();
  ~QDX_LibraryLock();
  QDX_LibraryLock(const QDX_LibraryLock&) = delete;
  QDX_LibraryLock& operator=(const QDX_LibraryLock&) = delete;
};

// Lets go of every level of the library's lock that this thread holds
// through QDX_LibraryLock for the object's life, and takes them all back
// after. Another program may hold a catalog's file lock for seconds: a read
// or a commit waits for it inside this, so that other threads (the window's
// among them) can use the library meanwhile. Made only where nothing of the
// library's shared state is in use or half changed; the caller checks again
// what another thread may have changed meanwhile. A level taken on the
// mutex itself, not through QDX_LibraryLock, is kept: whoever holds the
// lock across its calls keeps the others out through the wait too.
class QDX_LibraryLockLent {
 public:
  QDX_LibraryLockLent();
  ~QDX_LibraryLockLent();
  QDX_LibraryLockLent(const QDX_LibraryLockLent&) = delete;
  QDX_LibraryLockLent& operator=(const QDX_LibraryLockLent&) = delete;

 private:
  int levels_;
};

}  // namespace com_kwd_tessel_quillan_qdx
