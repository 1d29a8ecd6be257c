// A catalog read's or commit's wait for another program's lock on the
// catalog, made without the library's lock.
#pragma once

#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_shelf.h"

namespace com_kwd_tessel_quillan_qdx {

// Runs `lock` (a wait for another program's lock on the shelf's catalog,
// at most the bound) without the library's lock, so that other threads use
// the library meanwhile; what `lock` answers. Made only before the call has
// anything of the library's shared state in use; the caller checks again
// what another thread may have changed meanwhile: `libraryEnded` tells
// whether another thread ended the library meanwhile (its converters,
// parser and names, which the shelf was made with, are gone even when it
// was started again), and then the call touches nothing of it. The shelf
// itself is half way through its call: the binding refuses it, its
// documents and their instances to other threads until the wait ends
// (code 48).
struct QDX_CatalogWait {
  template <class F>
  static int run(QDX_Shelf& shelf, F&& lock, bool& libraryEnded) {
    struct Mark {
      QDX_Shelf& shelf;
      explicit Mark(QDX_Shelf& s) : shelf(s) { shelf.waitingForCatalog = true; }
      ~Mark() { shelf.waitingForCatalog = false; }
    } mark(shelf);
    const uint64_t start = QDX_startCount;
    int answer = 0;
    {
      QDX_LibraryLockLent lent;
      answer = lock();
    }
    libraryEnded = QDX_initialized <= 0 || QDX_startCount != start;
    return answer;
  }
};

}  // namespace com_kwd_tessel_quillan_qdx
