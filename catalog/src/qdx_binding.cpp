// The binding façade: handle lookup, string conversion, the process-wide
// lock and the conversion of library error chains into QDOopsException.
#include "qdx_binding.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <xercesc/util/OutOfMemoryException.hpp>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_shelf.h"
#include "qdx_text.h"
#include "qdx_tree.h"

namespace qdx_binding {

namespace q = com_kwd_tessel_quillan_qdx;
using q::QDX_Document;
using q::QDX_Instance;
using q::QDX_Oops;
using q::QDX_Shelf;

namespace {

FILE* debugFile = nullptr;

// Frees a library element under the library's lock.
void freeElement(QDX_Oops* o) {
  if (!o) return;
  q::QDX_LibraryLock lock;
  delete o;
}

// The owner of an exception's library element.
struct OwnedElement {
  QDX_Oops* element = nullptr;
  ~OwnedElement() { freeElement(element); }
};

std::string text(const char* s) { return s ? s : ""; }

void trace(const char* entry) {
  if (q::QDX_debug & q::QDX_D_NBI) q::pQDXdbgWrtr("Entering Function %s Line %d\n", entry, 0);
}

[[noreturn]] void stale(const char* entry) {
  throw new QDX_Oops(q::QDX_QDX, q::QDX_E_missingobject, q::QDX_SEV_FATAL, entry, "stale or null handle");
}

template <class T>
T* lookup(uint64_t id, q::QDX_ObjectKind kind, const char* entry) {
  void* p = id ? q::QDX_lookupObject(id, kind) : nullptr;
  if (!p) stale(entry);
  return static_cast<T*>(p);
}

// A shelf whose read or commit waits for another program's lock on its
// catalog is half way through that call on another thread: it, its
// documents and their instances are busy until the wait ends.
void refuseWhileWaiting(const QDX_Shelf* shelf, const char* entry) {
  if (shelf && shelf->waitsForCatalog())
    throw new QDX_Oops(q::QDX_QDX, q::QDX_E_catalogbusy, q::QDX_SEV_FATAL, entry, "shelf waiting for its catalog");
}

QDX_Shelf* shelfOf(ShelfHandle h, const char* entry) {
  QDX_Shelf* s = lookup<QDX_Shelf>(h.id, q::QDX_ObjectKind::shelf, entry);
  refuseWhileWaiting(s, entry);
  return s;
}
QDX_Document* docOf(DocumentHandle h, const char* entry) {
  QDX_Document* d = lookup<QDX_Document>(h.id, q::QDX_ObjectKind::document, entry);
  refuseWhileWaiting(d->docShelf, entry);
  return d;
}
QDX_Instance* instOf(InstanceHandle h, const char* entry) {
  QDX_Instance* i = lookup<QDX_Instance>(h.id, q::QDX_ObjectKind::instance, entry);
  if (i->instDocument) refuseWhileWaiting(i->instDocument->docShelf, entry);
  return i;
}

// The exception chain of one object the binding makes itself.
QDOopsException failureOf(const char* entry, int32_t code, const char* message) {
  return QDOopsException::fromChain(new QDX_Oops(q::QDX_QDX, code, q::QDX_SEV_FATAL, entry, "", -1, -1, -1, "",
                                                 message, false, false, nullptr, nullptr));
}

// The storage failure an entry point answers when the heap ran out, made
// while the heap still gives: turning the failure into it needs no heap
// then, even while the caller's own values (a list half filled) still hold
// what there was. One for the process, used under the library's lock and
// made again at the start of the next entry point after it was used.
class StorageFailureReserve {
 public:
  // The longest entry point name it takes without a heap.
  static constexpr size_t kNameRoom = 96;

  void prepare() noexcept {
    try {
      if (!lastResort_) lastResort_ = make(false).release();
      // Its message comes from the message catalog of a started library.
      if (!made_ && q::QDX_initialized > 0) made_ = make(true);
    } catch (...) {
      // Nothing to spare now: a failure then is met as best it can be.
    }
  }
  // The failure named for `entry`; null when none is at hand.
  std::unique_ptr<QDOopsException> take(const char* entry) noexcept {
    if (!made_ || std::strlen(entry) >= kNameRoom) return nullptr;
    made_->doneTo.assign(entry);  // within the room reserved
    std::strcpy(made_->theNativeQDX_OopsPointer->doneTo, entry);
    return std::move(made_);
  }
  // Thrown when not even that is at hand (the heap ran out again before an
  // entry point could make it anew): copied without a heap, its texts short
  // or shared, so it names no entry point.
  [[noreturn]] void throwLastResort() const {
    if (lastResort_) throw QDOopsException(*lastResort_);
    throw std::bad_alloc();  // the library never had any heap at all
  }

 private:
  static std::unique_ptr<QDOopsException> make(bool named) {
    auto* element = new QDX_Oops(q::QDX_QDX, q::QDX_E_nostorage, q::QDX_SEV_FATAL, "", "", -1, -1, -1, "", "",
                                 false, false, nullptr, nullptr);
    if (named) {
      char* room = static_cast<char*>(std::calloc(kNameRoom, 1));
      if (!room) {
        delete element;
        throw std::bad_alloc();
      }
      q::qdxFreeText(element->doneTo);
      element->doneTo = room;
    }
    auto e = std::make_unique<QDOopsException>(QDOopsException::fromChain(element));
    if (named)
      e->doneTo.reserve(kNameRoom);
    else
      e->problemDeterminationMessage.clear();  // a long text would be copied on the heap
    return e;
  }
  std::unique_ptr<QDOopsException> made_;
  const QDOopsException* lastResort_ = nullptr;  // never freed
};

StorageFailureReserve& reserve() {
  // Never destroyed: entry points may still run while the process exits.
  static auto* r = new StorageFailureReserve;
  return *r;
}

// Called inside a handler: what the exception in flight becomes for the
// caller. A library chain becomes the exception chain; running out of heap,
// there or while the chain is rebuilt (the chain is then freed, which makes
// room), gives the storage failure made in advance; any other exception a
// failure of its own code. Null when the heap ran out and nothing was at
// hand.
std::unique_ptr<QDOopsException> converted(const char* entry) {
  try {
    try {
      throw;
    } catch (QDX_Oops* chain) {
      if (!chain) return std::make_unique<QDOopsException>(failureOf(entry, q::QDX_E_unexpected, "empty error chain"));
      return std::make_unique<QDOopsException>(QDOopsException::fromChain(chain));
    } catch (const QDOopsException& e) {
      return std::make_unique<QDOopsException>(e);
    } catch (const std::bad_alloc&) {
    } catch (const xercesc::OutOfMemoryException&) {
    } catch (const std::exception& e) {
      return std::make_unique<QDOopsException>(failureOf(entry, q::QDX_E_unexpected, e.what()));
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      return std::make_unique<QDOopsException>(failureOf(entry, q::QDX_E_unexpected, "unknown exception"));
    }
  } catch (abi::__forced_unwind&) {
    throw;  // a thread being cancelled
  } catch (...) {
    // The heap ran out while the failure was built.
  }
  return reserve().take(entry);
}

[[noreturn]] void throwFailure(std::unique_ptr<QDOopsException> e) {
  if (e) throw std::move(*e);
  reserve().throwLastResort();
}

// Runs one library call under the lock; whatever it throws reaches the
// caller as an exception chain.
template <class F>
auto call(const char* entry, F&& f) -> decltype(f()) {
  q::QDX_LibraryLock lock;
  reserve().prepare();
  try {
    trace(entry);
    return f();
  } catch (const QDOopsException&) {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;  // a thread being cancelled
  } catch (...) {
    throwFailure(converted(entry));
  }
}

// A checker's call: a failure is its finding, never thrown.
template <class F>
std::unique_ptr<QDOopsException> check(const char* entry, F&& f) {
  q::QDX_LibraryLock lock;
  reserve().prepare();
  try {
    trace(entry);
    return f();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    if (std::unique_ptr<QDOopsException> e = converted(entry)) return e;
    reserve().throwLastResort();
  }
}

// A shelf that could not be had at all is handle 0, with nothing raised.
uint64_t serialOf(QDX_Shelf* s) { return s ? s->serial : 0; }

DocumentHandle docHandle(QDX_Document* d) { return DocumentHandle{d ? d->serial : 0}; }
InstanceHandle instHandle(QDX_Instance* i) { return InstanceHandle{i ? i->serial : 0}; }

std::unique_ptr<QDOopsException> wrap(QDX_Oops* o) {
  return o ? std::make_unique<QDOopsException>(QDOopsException::fromChain(o)) : nullptr;
}

void initialize(const char* dtd, const char* cp, uint32_t flags, FILE* file) {
  call("NBI_QDX_Shelf_initializeQDX", [&] {
    QDX_Shelf::initializeQDX(dtd, cp, flags, file, QDXdebugWriter, QDXdebugWriterV);
    return 0;
  });
}

FILE* openDebugFile(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "w");
  if (!f) {
    q::pQDXdbgWrtr("Warning the debug file %s could not be opened for read/write access.  ERRNO=%d Execution continuing.",
                   name.c_str(), errno);
    std::fflush(stdout);
  }
  return f;
}

}  // namespace

QDOopsException::QDOopsException(QDX_Oops* element) try
    : std::runtime_error(element ? std::string(element->oopsClass) + " " + std::to_string(element->code) + " " +
                                       text(element->doneTo) + " " + text(element->badData)
                                 : std::string()) {
  if (!element) throw std::invalid_argument("QDOopsException needs an error element");
  oopsClass = text(element->oopsClass);
  problemDeterminationMessage = text(element->getPDMsgForCode());
  code = element->code;
  severity = element->severity;
  doneTo = text(element->doneTo);
  badData = text(element->badData);
  message = text(element->msg);
  lineNumber = element->lineNumber;
  colNumber = element->colNumber;
  offset = element->offset;
  URI = text(element->URI);
  errorInDTD = element->errorInDTD;
  noLocalDTD = element->noLocalDTD;
  // Last, and without a step that can fail once the element is handed
  // over: the element may be dropped from any thread (it goes under the
  // lock).
  auto owner = std::make_shared<OwnedElement>();
  owner->element = element;
  theNativeQDX_OopsPointer = std::shared_ptr<QDX_Oops>(std::move(owner), element);
} catch (...) {
  // Not handed over: it goes with the failure.
  freeElement(element);
}

QDOopsException::~QDOopsException() {
  // Each element freed here has had its own rest taken away first, so no
  // destructor nests in another.
  std::shared_ptr<const QDOopsException> rest = std::move(nextQDOopsException);
  while (rest && rest.use_count() == 1) {
    std::shared_ptr<const QDOopsException> after =
        std::move(const_cast<QDOopsException&>(*rest).nextQDOopsException);
    rest = std::move(after);
  }
}

QDOopsException QDOopsException::fromChain(QDX_Oops* head) {
  q::QDX_LibraryLock lock;
  QDX_Oops* rest = head->next;
  head->next = nullptr;
  // What is not yet owned by an exception is freed should building one
  // fail; an element handed to a constructor is its own (it frees it when
  // it fails).
  try {
    QDOopsException e(head);
    QDOopsException* last = &e;
    while (rest) {
      void* room = ::operator new(sizeof(QDOopsException));
      QDX_Oops* element = rest;
      rest = element->next;
      element->next = nullptr;
      QDOopsException* made = nullptr;
      try {
        made = new (room) QDOopsException(element);
      } catch (...) {
        ::operator delete(room);
        throw;
      }
      auto next = std::shared_ptr<QDOopsException>(made);
      last->nextQDOopsException = next;
      last = next.get();
    }
    return e;
  } catch (...) {
    q::QDX_deleteOopsChain(rest);
    throw;
  }
}

FILE* theNativeQDXDebugFilePointer() { return debugFile; }

void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage) {
  q::QDX_LibraryLock lock;
  debugFile = nullptr;
  initialize(dtdDirectory.c_str(), codePage.c_str(), 0, nullptr);
}

void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage,
                                 const std::string& debugFileName) {
  q::QDX_LibraryLock lock;
  trace("NBI_QDX_Shelf_initializeQDX");
  debugFile = openDebugFile(debugFileName);
  initialize(dtdDirectory.c_str(), codePage.c_str(), 0xFF, debugFile);
}

void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage,
                                 const std::string& debugFileName, int64_t debugFlags) {
  q::QDX_LibraryLock lock;
  trace("NBI_QDX_Shelf_initializeQDX");
  FILE* f = openDebugFile(debugFileName);
  initialize(dtdDirectory.c_str(), codePage.c_str(), uint32_t(uint64_t(debugFlags) & 0xFFFFFFFFu), f);
  debugFile = f;
}

void NBI_QDX_Shelf_terminateQDX() {
  call("NBI_QDX_Shelf_terminateQDX", [&] {
    QDX_Shelf::terminateQDX();
    // The library may still write to the file it was given; it goes back to
    // standard error before the file is closed.
    if (debugFile) {
      if (q::QDX_debugFile == debugFile) q::QDX_debugFile = stderr;
      std::fclose(debugFile);
      debugFile = nullptr;
    }
    return 0;
  });
}

ShelfHandle NBI_QDX_Shelf_Constructor(const std::string& fileId) {
  return call(__func__, [&] { return ShelfHandle{serialOf(new (std::nothrow) QDX_Shelf(fileId.c_str(), nullptr))}; });
}
ShelfHandle NBI_QDX_Shelf_Constructor(const std::string& fileId, const std::string& codePage) {
  return call(__func__,
              [&] { return ShelfHandle{serialOf(new (std::nothrow) QDX_Shelf(fileId.c_str(), codePage.c_str()))}; });
}

void NBI_QDX_Shelf_Destructor(ShelfHandle shelf) {
  if (!shelf) return;
  call(__func__, [&] {
    delete shelfOf(shelf, "NBI_QDX_Shelf_Destructor");
    return 0;
  });
}

#define QDX_SHELF_CALL(expr) return call(__func__, [&] { QDX_Shelf* s = shelfOf(shelf, __func__); return expr; })
#define QDX_SHELF_DO(stmt) call(__func__, [&] { QDX_Shelf* s = shelfOf(shelf, __func__); stmt; return 0; })

bool NBI_QDX_Shelf_openRead(ShelfHandle shelf) { QDX_SHELF_CALL(s->openRead()); }
bool NBI_QDX_Shelf_openReadAtMost(ShelfHandle shelf, uint64_t maxInstances) {
  QDX_SHELF_CALL([&] {
    // For this read only.
    struct Limit {
      QDX_Shelf& shelf;
      ~Limit() {
        shelf.instanceLimit = 0;
        shelf.headerPastLimit = false;
      }
    } limit{*s};
    s->instanceLimit = maxInstances;
    s->headerPastLimit = true;
    s->openRead();
    return !s->instancesPastLimit;
  }());
}
bool NBI_QDX_Shelf_pastInstanceLimit(ShelfHandle shelf) { QDX_SHELF_CALL(s->instancesPastLimit); }
bool NBI_QDX_Shelf_openUpdate(ShelfHandle shelf) { QDX_SHELF_CALL(s->openUpdate()); }
bool NBI_QDX_Shelf_create(ShelfHandle shelf, const std::string& name, const std::string& title) {
  QDX_SHELF_CALL(s->createShelf(name.c_str(), title.c_str()));
}
bool NBI_QDX_Shelf_commitChanges(ShelfHandle shelf) { QDX_SHELF_CALL(s->commitChanges()); }

std::string NBI_QDX_Shelf_getName(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfName())); }
std::string NBI_QDX_Shelf_getTitle(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfTitle())); }
std::string NBI_QDX_Shelf_getAuthor(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfAuthor())); }
std::string NBI_QDX_Shelf_getUpdateTimestamp(ShelfHandle shelf) {
  QDX_SHELF_CALL(text(s->getShelfUpdateTimeStamp()));
}
std::string NBI_QDX_Shelf_getExpirationTimestamp(ShelfHandle shelf) {
  QDX_SHELF_CALL(text(s->getShelfExpirationTimeStamp()));
}
std::string NBI_QDX_Shelf_getUpdateComment(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfUpdateComment())); }
std::string NBI_QDX_Shelf_getDTDLocation(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfDTDfileidOrURI())); }
std::string NBI_QDX_Shelf_getFileID(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfFileid())); }
void NBI_QDX_Shelf_setName(ShelfHandle shelf, const std::string& v) { QDX_SHELF_DO(s->setShelfName(v.c_str())); }
void NBI_QDX_Shelf_setTitle(ShelfHandle shelf, const std::string& v) { QDX_SHELF_DO(s->setShelfTitle(v.c_str())); }
void NBI_QDX_Shelf_setAuthor(ShelfHandle shelf, const std::string& v) { QDX_SHELF_DO(s->setShelfAuthor(v.c_str())); }
void NBI_QDX_Shelf_setUpdateTimestamp(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfUpdateTimeStamp(v.c_str()));
}
void NBI_QDX_Shelf_setExpirationTimestamp(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfExpirationTimeStamp(v.c_str()));
}
void NBI_QDX_Shelf_setUpdateComment(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfUpdateComment(v.c_str()));
}

std::string NBI_QDX_Shelf_getIndexName(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfIndexName())); }
std::string NBI_QDX_Shelf_getIndexDictionaryName(ShelfHandle shelf) {
  QDX_SHELF_CALL(text(s->getShelfIndexDictionaryName()));
}
std::string NBI_QDX_Shelf_getIndexURI(ShelfHandle shelf) { QDX_SHELF_CALL(text(s->getShelfIndexURI())); }
std::string NBI_QDX_Shelf_getIndexUpdateTimestamp(ShelfHandle shelf) {
  QDX_SHELF_CALL(text(s->getShelfIndexUpdateTimeStamp()));
}
std::string NBI_QDX_Shelf_getIndexUpdateComment(ShelfHandle shelf) {
  QDX_SHELF_CALL(text(s->getShelfIndexUpdateComment()));
}
void NBI_QDX_Shelf_setIndexName(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfIndexName(v.c_str()));
}
void NBI_QDX_Shelf_setIndexDictionaryName(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfIndexDictionaryName(v.c_str()));
}
void NBI_QDX_Shelf_setIndexURI(ShelfHandle shelf, const std::string& v) { QDX_SHELF_DO(s->setShelfIndexURI(v.c_str())); }
void NBI_QDX_Shelf_setIndexUpdateTimestamp(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfIndexUpdateTimeStamp(v.c_str()));
}
void NBI_QDX_Shelf_setIndexUpdateComment(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_DO(s->setShelfIndexUpdateComment(v.c_str()));
}
void NBI_QDX_Shelf_createIndex(ShelfHandle shelf, const std::string& name, const std::string& dictionary,
                               const std::string& stamp) {
  QDX_SHELF_DO(s->createShelfIndex(name.c_str(), dictionary.c_str(), stamp.c_str(), nullptr, nullptr));
}
void NBI_QDX_Shelf_createIndex(ShelfHandle shelf, const std::string& name, const std::string& dictionary,
                               const std::string& stamp, const std::string& uri, const std::string& comment) {
  QDX_SHELF_DO(s->createShelfIndex(name.c_str(), dictionary.c_str(), stamp.c_str(), uri.c_str(), comment.c_str()));
}
void NBI_QDX_Shelf_deleteIndex(ShelfHandle shelf) { QDX_SHELF_DO(s->deleteShelfIndex()); }

std::string NBI_QDX_Shelf_getMimeTypeForCommonName(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_CALL(text(s->getShelfDOPinfoMIMEtypeForCommonName(v.c_str())));
}
std::string NBI_QDX_Shelf_getCommonNameByMimeType(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_CALL(text(s->getShelfDOPinfoCommonName(v.c_str())));
}
std::string NBI_QDX_Shelf_getGenericProgramByMimeType(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_CALL(text(s->getShelfDOPinfoGenericPrograms(v.c_str())));
}
std::string NBI_QDX_Shelf_getSpecificProgramCommand(ShelfHandle shelf, const std::string& v) {
  QDX_SHELF_CALL(text(s->getShelfDOPinfoSpecificProgramCommand(v.c_str())));
}
void NBI_QDX_Shelf_createDOP(ShelfHandle shelf, const std::string& type, const std::string& commonName) {
  QDX_SHELF_DO(s->createShelfDOPinfo(type.c_str(), commonName.c_str(), nullptr, nullptr));
}
void NBI_QDX_Shelf_createDOP(ShelfHandle shelf, const std::string& type, const std::string& commonName,
                             const std::string& list, const std::string& command) {
  QDX_SHELF_DO(s->createShelfDOPinfo(type.c_str(), commonName.c_str(), list.c_str(), command.c_str()));
}
void NBI_QDX_Shelf_deleteDOP(ShelfHandle shelf, const std::string& type) {
  QDX_SHELF_DO(s->deleteShelfDOPinfo(type.c_str()));
}
void NBI_QDX_Shelf_setDOPCommonName(ShelfHandle shelf, const std::string& type, const std::string& v) {
  QDX_SHELF_DO(s->setShelfDOPinfoCommonName(type.c_str(), v.c_str()));
}
void NBI_QDX_Shelf_setGenericPrograms(ShelfHandle shelf, const std::string& type, const std::string& v) {
  QDX_SHELF_DO(s->setShelfDOPinfoGenericPrograms(type.c_str(), v.c_str()));
}
void NBI_QDX_Shelf_setSpecificProgramCommand(ShelfHandle shelf, const std::string& type, const std::string& v) {
  QDX_SHELF_DO(s->setShelfDOPinfoSpecificProgramCommand(type.c_str(), v.c_str()));
}

DocumentHandle NBI_QDX_Shelf_getFirstDocument(ShelfHandle shelf) { QDX_SHELF_CALL(docHandle(s->getShelfFirstDocument())); }
DocumentHandle NBI_QDX_Shelf_getNextDocument(ShelfHandle shelf) { QDX_SHELF_CALL(docHandle(s->getShelfNextDocument())); }
DocumentHandle NBI_QDX_Shelf_getDocument(ShelfHandle shelf, const std::string& id) {
  QDX_SHELF_CALL(docHandle(s->getShelfDocument(id.c_str())));
}
DocumentHandle NBI_QDX_Shelf_createDocument(ShelfHandle shelf, const std::string& id) {
  QDX_SHELF_CALL(docHandle(s->createDocument(id.c_str())));
}
void NBI_QDX_Shelf_insertDocumentAfter(ShelfHandle shelf, DocumentHandle document, DocumentHandle after) {
  QDX_SHELF_DO(s->insertDocumentAfter(docOf(document, __func__), docOf(after, __func__)));
}
void NBI_QDX_Shelf_appendDocument(ShelfHandle shelf, DocumentHandle document) {
  QDX_SHELF_DO(s->appendDocument(docOf(document, __func__)));
}
void NBI_QDX_Shelf_prependDocument(ShelfHandle shelf, DocumentHandle document) {
  QDX_SHELF_DO(s->prependDocument(docOf(document, __func__)));
}

std::unique_ptr<QDOopsException> NBI_QDX_Shelf_titleChecker(const std::string& value, const std::string& context) {
  return check(__func__, [&] { return wrap(q::QDX_XMLBase::titleChecker(q::QDX_conv, value.c_str(), context.c_str())); });
}
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_datetimeChecker(const std::string& value, const std::string& context) {
  return check(__func__, [&] { return wrap(q::QDX_XMLBase::datetimeChecker(value.c_str(), context.c_str())); });
}
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_docnumChecker(const std::string& value, const std::string& context) {
  return check(__func__, [&] { return wrap(q::QDX_XMLBase::docnumChecker(value.c_str(), context.c_str())); });
}
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_portableFilenameChecker(const std::string& value,
                                                                       const std::string& context) {
  return check(__func__,
               [&] { return wrap(q::QDX_XMLBase::portableFilenameChecker(value.c_str(), context.c_str())); });
}

#define QDX_DOC_CALL(expr) \
  return call(__func__, [&] { QDX_Document* d = docOf(document, __func__); return expr; })

std::string NBI_QDX_Document_getDocumentID(DocumentHandle document) { QDX_DOC_CALL(text(d->getDocumentDocID())); }
InstanceHandle NBI_QDX_Document_getFirstInstance(DocumentHandle document) {
  QDX_DOC_CALL(instHandle(d->getDocumentFirstInstance()));
}
InstanceHandle NBI_QDX_Document_getNextInstance(DocumentHandle document) {
  QDX_DOC_CALL(instHandle(d->getDocumentNextInstance()));
}
InstanceHandle NBI_QDX_Document_getInstance(DocumentHandle document, const std::string& type) {
  QDX_DOC_CALL(instHandle(d->getDocumentInstance(type.c_str())));
}
InstanceHandle NBI_QDX_Document_createInstance(DocumentHandle document, const std::string& type,
                                               const std::string& name, const std::string& title,
                                               const std::string& stamp) {
  QDX_DOC_CALL(instHandle(d->createDocumentInstance(type.c_str(), name.c_str(), title.c_str(), stamp.c_str())));
}
void NBI_QDX_Document_appendInstance(DocumentHandle document, InstanceHandle instance) {
  call(__func__, [&] {
    QDX_Document* d = docOf(document, __func__);
    d->appendDocumentInstance(instOf(instance, __func__));
    return 0;
  });
}
bool NBI_QDX_Document_deleteInstance(DocumentHandle document, InstanceHandle instance) {
  return call(__func__, [&] {
    QDX_Document* d = docOf(document, __func__);
    d->deleteDocumentInstance(instOf(instance, __func__));
    return q::QDX_lookupObject(document.id, q::QDX_ObjectKind::document) == nullptr;
  });
}

#define QDX_INST_CALL(expr) \
  return call(__func__, [&] { QDX_Instance* i = instOf(instance, __func__); return expr; })
#define QDX_INST_DO(stmt) call(__func__, [&] { QDX_Instance* i = instOf(instance, __func__); stmt; return 0; })

namespace {
InstanceValues valuesOf(QDX_Instance* i) {
  return InstanceValues{text(i->getInstanceDocObjType()), text(i->getInstanceName()),
                        text(i->getInstanceTitle()), text(i->getInstanceUpdateTimeStamp()),
                        text(i->getInstanceAuthor()), text(i->getInstanceExpirationTimeStamp()),
                        text(i->getInstanceKeywords()), text(i->getInstanceSubject()),
                        text(i->getInstanceUpdateComment()), text(i->getInstanceURI())};
}
}  // namespace

InstanceValues NBI_QDX_Instance_getValues(InstanceHandle instance) { QDX_INST_CALL(valuesOf(i)); }

ShelfInstanceValues NBI_QDX_Shelf_getInstanceValues(ShelfHandle shelf) {
  ShelfInstanceValues out;
  try {
    // Made inside the call: a list half made when the heap ran out is gone
    // before the failure is, and makes room for it.
    out.instances = call(__func__, [&] {
      QDX_Shelf* s = shelfOf(shelf, __func__);
      std::vector<ShelfInstance> instances;
      // Nearly every document has one instance: the values are not moved
      // as the list grows.
      instances.reserve(s->connectedDelems.size());
      size_t place = 0;
      for (QDX_Document* d = s->getShelfFirstDocument(); d; d = s->getShelfNextDocument(), ++place) {
        const std::string id = text(d->getDocumentDocID());
        for (QDX_Instance* i = d->getDocumentFirstInstance(); i; i = d->getDocumentNextInstance())
          instances.push_back(ShelfInstance{place, id, valuesOf(i)});
      }
      return instances;
    });
  } catch (QDOopsException& e) {
    out.failure.emplace(std::move(e));  // a copy would need the heap
  }
  return out;
}
std::string NBI_QDX_Instance_getType(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceDocObjType())); }
std::string NBI_QDX_Instance_getCommonName(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceCommonName())); }
std::string NBI_QDX_Instance_getGenericPrograms(InstanceHandle instance) {
  QDX_INST_CALL(text(i->getInstanceGenericPrograms()));
}
std::string NBI_QDX_Instance_getSpecificProgramCommand(InstanceHandle instance) {
  QDX_INST_CALL(text(i->getInstanceSpecificProgramCommand()));
}
std::string NBI_QDX_Instance_getName(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceName())); }
std::string NBI_QDX_Instance_getTitle(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceTitle())); }
std::string NBI_QDX_Instance_getVersion(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceVersion())); }
std::string NBI_QDX_Instance_getURI(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceURI())); }
std::string NBI_QDX_Instance_getSubject(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceSubject())); }
std::string NBI_QDX_Instance_getKeywords(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceKeywords())); }
std::string NBI_QDX_Instance_getAuthor(InstanceHandle instance) { QDX_INST_CALL(text(i->getInstanceAuthor())); }
std::string NBI_QDX_Instance_getUpdateTimestamp(InstanceHandle instance) {
  QDX_INST_CALL(text(i->getInstanceUpdateTimeStamp()));
}
std::string NBI_QDX_Instance_getExpirationTimestamp(InstanceHandle instance) {
  QDX_INST_CALL(text(i->getInstanceExpirationTimeStamp()));
}
std::string NBI_QDX_Instance_getUpdateComment(InstanceHandle instance) {
  QDX_INST_CALL(text(i->getInstanceUpdateComment()));
}
void NBI_QDX_Instance_setName(InstanceHandle instance, const std::string& v) { QDX_INST_DO(i->setInstanceName(v.c_str())); }
void NBI_QDX_Instance_setTitle(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceTitle(v.c_str()));
}
void NBI_QDX_Instance_setVersion(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceVersion(v.c_str()));
}
void NBI_QDX_Instance_setURI(InstanceHandle instance, const std::string& v) { QDX_INST_DO(i->setInstanceURI(v.c_str())); }
void NBI_QDX_Instance_setSubject(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceSubject(v.c_str()));
}
void NBI_QDX_Instance_setKeywords(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceKeywords(v.c_str()));
}
void NBI_QDX_Instance_setAuthor(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceAuthor(v.c_str()));
}
void NBI_QDX_Instance_setUpdateTimestamp(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceUpdateTimeStamp(v.c_str()));
}
void NBI_QDX_Instance_setExpirationTimestamp(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceExpirationTimeStamp(v.c_str()));
}
void NBI_QDX_Instance_setUpdateComment(InstanceHandle instance, const std::string& v) {
  QDX_INST_DO(i->setInstanceUpdateComment(v.c_str()));
}
void NBI_QDX_Instance_Destructor(InstanceHandle instance) {
  if (!instance) return;
  QDX_INST_DO(i->instDocument->deleteDocumentInstance(i));
}

void NBI_QDX_Oops_fdump(const QDOopsException& e) {
  call(__func__, [&] {
    if (e.theNativeQDX_OopsPointer) e.theNativeQDX_OopsPointer->fdump(nullptr, "", "\n");
    return 0;
  });
}

}  // namespace qdx_binding
