// The plain C reader of a catalog's shelf, documents and instances: each
// call runs one member of the shelf, document or instance classes under the
// library's lock and lets no exception out.
#include "qdx_reader.h"

#include <new>

#include "qdx_document.h"
#include "qdx_instance.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_shelf.h"

namespace qdx = com_kwd_tessel_quillan_qdx;

// Gives C callers a table of functions over a reader that owns one shelf and remembers a current
// document and instance within it. A caller creates the reader, opens the shelf with or without an
// instance limit, steps the two cursors with move, reads strings at their position with text, and
// destroys the reader last. Work on the library runs inside guarded, which turns exceptions into
// kError or kNoMemory. The cursors only borrow objects, so the shelf alone is deleted.
struct QDX_ShelfReader {
  qdx::QDX_Shelf* shelf = nullptr;
  qdx::QDX_Document* document = nullptr;
  qdx::QDX_Instance* instance = nullptr;
};

namespace {

constexpr int kError = -1;
constexpr int kNoMemory = -2;

// Runs f under the lock; an error chain the library raised is dumped and
// freed, and kError answers for it as for any other failure.
template <class F>
int guarded(F&& f) {
  // Two levels, so that the inner handler dumps and frees the chain while the lock is still held.
  // Anything thrown by the lock itself, or by that handler, falls to the outer ones, which run
  // after the lock is gone.
  try {
    qdx::QDX_LibraryLock lock;
    try {
      return f();
    } catch (qdx::QDX_Oops* oops) {
      if (oops) {
        oops->fdump("__FILE__  line __LINE__", nullptr, nullptr);
        qdx::QDX_deleteOopsChain(oops);
      }
      return kError;
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kError;
  }
}

int create(const char* path, QDX_ShelfReader** out) {
  // This allocation lies outside guarded, so it must report failure by null, not by an exception.
  QDX_ShelfReader* reader = new (std::nothrow) QDX_ShelfReader;
  if (!reader) return kNoMemory;
  const int made = guarded([&] {
    reader->shelf = new qdx::QDX_Shelf(path, nullptr);
    return 0;
  });
  // The shelf pointer is still null when construction failed, so only the reader needs deleting,
  // and *out stays untouched.
  if (made != 0) {
    delete reader;
    return made;
  }
  *out = reader;
  return 0;
}

void destroy(QDX_ShelfReader* reader) {
  if (!reader) return;
  // The shelf's destructor may throw a chain; guarded frees it, the result is ignored, and the
  // reader goes either way.
  guarded([&] {
    delete reader->shelf;
    return 0;
  });
  delete reader;
}

int openRead(QDX_ShelfReader* reader) {
  return guarded([&] { return reader->shelf->openRead() ? 1 : 0; });
}

int openReadAtMost(QDX_ShelfReader* reader, uint64_t maxInstances) {
  return guarded([&] {
    qdx::QDX_Shelf& shelf = *reader->shelf;
    // The limit has to be on the shelf before the read starts, and it stays there afterwards.
    shelf.instanceLimit = maxInstances;
    try {
      return shelf.openRead() ? 1 : 0;
    } catch (qdx::QDX_Oops* chain) {
      // A chain with any other cause goes on to guarded, which dumps it and answers kError.
      if (!shelf.instancesPastLimit) throw;
      // Past the caller's limit: what the read found so far does not matter.
      qdx::QDX_deleteOopsChain(chain);
      return QDX_READER_TOO_MANY;
    }
  });
}

int text(QDX_ShelfReader* reader, int which, const char** out) {
  return guarded([&] {
    const char* s = nullptr;
    switch (which) {
      case QDX_RT_shelfName: s = reader->shelf->getShelfName(); break;
      case QDX_RT_shelfTitle: s = reader->shelf->getShelfTitle(); break;
      case QDX_RT_indexName: s = reader->shelf->getShelfIndexName(); break;
      case QDX_RT_indexStamp: s = reader->shelf->getShelfIndexUpdateTimeStamp(); break;
      case QDX_RT_indexDictionary: s = reader->shelf->getShelfIndexDictionaryName(); break;
      case QDX_RT_documentId:
        if (!reader->document) return kError;
        s = reader->document->getDocumentDocID();
        break;
      case QDX_RT_instanceTitle:
      case QDX_RT_instanceName:
      case QDX_RT_instanceStamp:
        if (!reader->instance) return kError;
        s = which == QDX_RT_instanceTitle  ? reader->instance->getInstanceTitle()
            : which == QDX_RT_instanceName ? reader->instance->getInstanceName()
                                           : reader->instance->getInstanceUpdateTimeStamp();
        break;
      default: return kError;
    }
    *out = s;
    return 0;
  });
}

int move(QDX_ShelfReader* reader, int step) {
  return guarded([&] {
    switch (step) {
      case QDX_RS_firstDocument:
      case QDX_RS_nextDocument:
        reader->document = step == QDX_RS_firstDocument ? reader->shelf->getShelfFirstDocument()
                                                         : reader->shelf->getShelfNextDocument();
        // The old instance belongs to the document just left. Past the last document both cursors
        // are null, so that step answers 0 and a following firstInstance answers kError.
        reader->instance = nullptr;
        return reader->document ? 1 : 0;
      case QDX_RS_firstInstance:
      case QDX_RS_nextInstance:
        if (!reader->document) return kError;
        reader->instance = step == QDX_RS_firstInstance ? reader->document->getDocumentFirstInstance()
                                                        : reader->document->getDocumentNextInstance();
        return reader->instance ? 1 : 0;
      default: return kError;
    }
  });
}

constexpr QDX_ShelfReaderCalls kCalls = {sizeof(QDX_ShelfReaderCalls), create, destroy, openRead, text, move,
                                         openReadAtMost};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QDX_ShelfReaderCalls* QDX_shelfReaderCalls(void) {
  return &kCalls;
}
