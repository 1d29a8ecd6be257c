/*
 * Wraps the catalog library's qdx_binding calls in small classes: methods pass their stored handle
 * to the library, and a handle that comes back is put into a new view, or becomes a null pointer
 * when the library gives none. A shelf is constructed, then opened or created, changed and
 * committed. Documents and instances are reached from it through views that hold just a handle, so
 * they must not be used once finalize or the destructor has destroyed the library shelf. The
 * functions at the top turn a thrown error chain into text for the user.
 */
#include "QDShelf.h"

#include <stdexcept>

#include "qdx_oops.h"

namespace qb = qdx_binding;

namespace {

// The texts are literals, so the returned pointer stays valid for good. Each one ends in a
// newline, which is why QDOopsToString adds none after it; a new case needs one too. A number
// outside the listed constants gets the default text, so the result is never null.
const char* severityText(int severity) {
  using E = QDOopsException;
  switch (severity) {
    case E::QDX_SEV_UNSET_MIN:
      return "QDX_SEV_UNSET_MIN     (no severity supplied; problem does not appear to indicate a disaster).\n";
    case E::QDX_SEV_INFO:
      return "QDX_SEV_INFO          (if anyone ever creates a DOM_SEVERITY_INFO, then this needs to be changed to "
             "match it!)\n";
    case E::QDX_SEV_WARNING:
      return "QDX_SEV_WARNING       (must match DOM_SEVERITY_WARNING in DOMError.hpp)\n";
    case E::QDX_SEV_ERROR:
      return "QDX_SEV_ERROR         (must match DOM_SEVERITY_ERROR in DOMError.hpp)\n";
    case E::QDX_SEV_FATAL:
      return "QDX_SEV_FATAL         (must match DOM_SEVERITY_FATAL_ERROR in DOMError.hpp)\n";
    case E::QDX_SEV_TALVO_EXCEPT:
      return "QDX_SEV_TALVO_EXCEPT  (used when creating an QDX_Oops from a DOMException, DOMRangeException, or "
             "XMLException or anything derived therefrom)\n";
    case E::QDX_SEV_DISASTER:
      return "QDX_SEV_DISASTER      (an extremely severe problem occurred;  the QDX API, the XML parser, or the code "
             "page translation engine is unable to continue processing any requests for any object.  Further QDX "
             "API calls may yield unpredictable results, including loops, abends, or inaccurate data)\n";
    case E::QDX_SEV_UNSET_MAX:
      return "QDX_SEV_UNSET_MAX     (used when no severity was supplied, but some mandatory activity cannot be "
             "performed)\n";
    default:
      return " * undefined *   (this severity value not recognized)\n";
  }
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Null means that repeating the change is no remedy for this element. The class is compared before
// the code, so that an equal code number from another class is not taken for one of the two
// refusals.
const char* retryText(const QDOopsException& e) {
  if (e.oopsClass != QDOopsException::QDX_QDX) return nullptr;
  switch (e.code) {
    case com_kwd_tessel_quillan_qdx::QDX_E_changedsinceread:
      return "Another program changed the catalog after it was opened here, so nothing was written: open the "
             "catalog again and repeat the change.";
    case com_kwd_tessel_quillan_qdx::QDX_E_catalogbusy:
      return "Another program is using the catalog, so nothing was written: try again in a moment.";
    default:
      return nullptr;
  }
}

}  // namespace

// Follows the next pointers until null, so a lone element gives one block and a chain of three
// gives three blocks with two separators. Nothing is filtered here: summary and information
// elements are listed too, unlike in QDOopsRetryText.
std::string QDOopsToString(const QDOopsException& e) {
  std::string out;
  for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get()) {
    if (p != &e) out += "Continuing OOPS";
    out += "Severity code: " + std::to_string(p->severity) + " ";
    out += severityText(p->severity);
    out += "  code:        " + std::to_string(p->code) + "\n";
    out += "  PD Message:  " + p->problemDeterminationMessage + "\n";
    out += "  doneTo:      " + p->doneTo + "\n";
    out += "  badData:     " + p->badData + "\n";
    out += "  lineNumber:  " + std::to_string(p->lineNumber) + "\n";
    out += "  colNumber:   " + std::to_string(p->colNumber) + "\n";
    out += "  offset:      " + std::to_string(p->offset) + "\n";
    out += "  URI:         " + p->URI + "\n";
    out += "  oopsClass:   " + p->oopsClass + "\n";
    out += std::string("  errorInDTD:  ") + boolText(p->errorInDTD) + "\n";
    out += std::string("  noLocalDTD:  ") + boolText(p->noLocalDTD) + "\n";
    out += "  msg:         " + p->message + "\n";
  }
  return out;
}

void QDOopsDump(const QDOopsException& e) { qb::NBI_QDX_Oops_fdump(e); }

// Walks the whole chain before it answers, because a single serious element that repeating cannot
// cure makes the advice wrong. A summary followed by a busy refusal gives the busy text; add a
// file I/O element of severity 0 or more and the result is empty. Of several refusals the last
// one's text is returned, and a chain with no serious element gives an empty string.
std::string QDOopsRetryText(const QDOopsException& e) {
  // Every serious element is such a refusal; the summary heads the chain.
  std::string text;
  for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get()) {
    // Without this skip the summary at the head, which has no retry text, would turn the answer
    // into an empty string at once.
    if (p->oopsClass == QDOopsException::QDX_SUM || p->severity < 0) continue;
    const char* t = retryText(*p);
    // Returning here also discards advice already taken from earlier elements.
    if (!t) return {};
    // The general wording is set first and gives way below when a leftover file can be named. If
    // badData equals URI it names the catalog itself, and the user must not be told to remove
    // that.
    text = t;
    // A commit's busy refusal whose badData names a file in the catalog's
    // way (a claim or a temporary file that a stopped program may have
    // left; URI names the catalog) says which, so that waiting is not the
    // only remedy.
    if (p->code == com_kwd_tessel_quillan_qdx::QDX_E_catalogbusy && !p->URI.empty() && !p->badData.empty() &&
        p->badData != p->URI)
      text = "Another program is using the catalog, or one that stopped left " + p->badData +
             " behind, so nothing was written: try again in a moment, and remove that file if no other program is "
             "saving.";
  }
  return text;
}

std::string QDOopsSystemReason(const QDOopsException& e) {
  for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get()) {
    // An element with an empty message is passed over, even if its code fits, so that a later one
    // can still supply the reason.
    if (p->oopsClass != QDOopsException::QDX_QDX || p->message.empty()) continue;
    // These two carry the system's words for the failed call as message.
    if (p->code == com_kwd_tessel_quillan_qdx::QDX_E_fileIO || p->code == com_kwd_tessel_quillan_qdx::QDX_E_fileaccess)
      return p->message;
  }
  return {};
}

// ---- QDInstance ----

QDInstance::QDInstance(qb::InstanceHandle handle) : theNativeQDXInstancePointer(handle) {
  // Refusing null here lets the methods below use the handle without testing it. The
  // library-calling methods of QDDocument test their returned handle first, so a missing instance
  // reaches their callers as a null pointer and not as this exception.
  if (!handle) throw std::invalid_argument("QDInstance: null handle");
}

// The name is pasted into both the method and the library call, so the two must be spelled alike:
// getName becomes QDInstance::getName, which calls NBI_QDX_Instance_getName. A method whose
// library name differs has to be written out by hand.
#define LL_INSTANCE_GET(op) \
  std::string QDInstance::op() const { return qb::NBI_QDX_Instance_##op(theNativeQDXInstancePointer); }
#define LL_INSTANCE_SET(op) \
  void QDInstance::op(const std::string& v) { qb::NBI_QDX_Instance_##op(theNativeQDXInstancePointer, v); }
// One library call fetches the whole set, where the single getters below need a call for each
// value.
qb::InstanceValues QDInstance::getValues() const { return qb::NBI_QDX_Instance_getValues(theNativeQDXInstancePointer); }

LL_INSTANCE_GET(getType)
LL_INSTANCE_GET(getName)
LL_INSTANCE_GET(getTitle)
LL_INSTANCE_GET(getVersion)
LL_INSTANCE_GET(getURI)
LL_INSTANCE_GET(getUpdateTimestamp)
LL_INSTANCE_GET(getUpdateComment)
LL_INSTANCE_GET(getExpirationTimestamp)
LL_INSTANCE_GET(getSubject)
LL_INSTANCE_GET(getKeywords)
LL_INSTANCE_GET(getAuthor)
LL_INSTANCE_GET(getCommonName)
LL_INSTANCE_GET(getGenericPrograms)
LL_INSTANCE_GET(getSpecificProgramCommand)
LL_INSTANCE_SET(setName)
LL_INSTANCE_SET(setTitle)
LL_INSTANCE_SET(setVersion)
LL_INSTANCE_SET(setURI)
LL_INSTANCE_SET(setUpdateTimestamp)
LL_INSTANCE_SET(setUpdateComment)
LL_INSTANCE_SET(setExpirationTimestamp)
LL_INSTANCE_SET(setSubject)
LL_INSTANCE_SET(setKeywords)
LL_INSTANCE_SET(setAuthor)
#undef LL_INSTANCE_GET
#undef LL_INSTANCE_SET

// ---- QDDocument ----

QDDocument::QDDocument(qb::DocumentHandle handle) : theNativeQDXDocumentPointer(handle) {
  // As with QDInstance, a view that exists holds a handle that was not null when it was made.
  if (!handle) throw std::invalid_argument("QDDocument: null handle");
}

std::string QDDocument::getID() const { return qb::NBI_QDX_Document_getDocumentID(theNativeQDXDocumentPointer); }

// Starts a walk that getNextInstance continues until it returns null. The view stores nothing but
// the handle, so the position is kept on the library's side, not in this object.
std::unique_ptr<QDInstance> QDDocument::getFirstInstance() {
  auto h = qb::NBI_QDX_Document_getFirstInstance(theNativeQDXDocumentPointer);
  return h ? std::make_unique<QDInstance>(h) : nullptr;
}

std::unique_ptr<QDInstance> QDDocument::getNextInstance() {
  auto h = qb::NBI_QDX_Document_getNextInstance(theNativeQDXDocumentPointer);
  return h ? std::make_unique<QDInstance>(h) : nullptr;
}

std::unique_ptr<QDInstance> QDDocument::getInstanceByMimeType(const std::string& mimeType) {
  auto h = qb::NBI_QDX_Document_getInstance(theNativeQDXDocumentPointer, mimeType);
  return h ? std::make_unique<QDInstance>(h) : nullptr;
}

// Pass the result to appendInstance to attach it. Dropping the returned pointer frees the view
// alone; the library's instance stays with the shelf.
std::unique_ptr<QDInstance> QDDocument::createDocumentInstance(const std::string& mimeType, const std::string& name,
                                                               const std::string& title,
                                                               const std::string& updateTimestamp) {
  auto h = qb::NBI_QDX_Document_createInstance(theNativeQDXDocumentPointer, mimeType, name, title, updateTimestamp);
  return h ? std::make_unique<QDInstance>(h) : nullptr;
}

void QDDocument::appendInstance(const QDInstance* instance) {
  // The check must come before getNativePointer, which would otherwise be called through a null
  // pointer.
  if (!instance) throw std::invalid_argument("appendInstance: no instance");
  qb::NBI_QDX_Document_appendInstance(theNativeQDXDocumentPointer, instance->getNativePointer());
}

// The view passed in is not changed and still holds the handle of the deleted instance, so the
// caller must drop it whatever the result.
bool QDDocument::deleteInstance(const QDInstance* instance) {
  if (!instance) throw std::invalid_argument("deleteInstance: no instance");
  return qb::NBI_QDX_Document_deleteInstance(theNativeQDXDocumentPointer, instance->getNativePointer());
}

// ---- QDShelf ----

void QDShelf::initialize(const std::string& dtdDirectory, const std::string& codePage,
                         const std::string& debugFileName, int64_t debugFlags) {
  // The shorter overloads leave out the trailing arguments instead of passing made-up ones, so the
  // library's own handling of missing debug settings applies.
  qb::NBI_QDX_Shelf_initializeQDX(dtdDirectory, codePage, debugFileName, debugFlags);
}
void QDShelf::initialize(const std::string& dtdDirectory, const std::string& codePage,
                         const std::string& debugFileName) {
  qb::NBI_QDX_Shelf_initializeQDX(dtdDirectory, codePage, debugFileName);
}
void QDShelf::initialize(const std::string& dtdDirectory, const std::string& codePage) {
  qb::NBI_QDX_Shelf_initializeQDX(dtdDirectory, codePage);
}
void QDShelf::terminate() { qb::NBI_QDX_Shelf_terminateQDX(); }

// In this and the next three checks v is the value and c the context. They are static and take no
// handle, so input can be checked before there is a shelf; the caller owns the finding.
std::unique_ptr<QDOopsException> QDShelf::validateDocumentID(const std::string& v, const std::string& c) {
  return qb::NBI_QDX_Shelf_docnumChecker(v, c);
}
std::unique_ptr<QDOopsException> QDShelf::validatePortableFilename(const std::string& v, const std::string& c) {
  return qb::NBI_QDX_Shelf_portableFilenameChecker(v, c);
}
std::unique_ptr<QDOopsException> QDShelf::validateTimestamp(const std::string& v, const std::string& c) {
  return qb::NBI_QDX_Shelf_datetimeChecker(v, c);
}
std::unique_ptr<QDOopsException> QDShelf::validateTitle(const std::string& v, const std::string& c) {
  return qb::NBI_QDX_Shelf_titleChecker(v, c);
}

// Makes the library shelf without opening the catalog; openRead, openUpdate or create comes next.
// If the library call throws, no object exists and the destructor does not run.
QDShelf::QDShelf(const std::string& fileID) : theNativeQDXShelfPointer(qb::NBI_QDX_Shelf_Constructor(fileID)) {}
QDShelf::QDShelf(const std::string& fileID, const std::string& codePage)
    : theNativeQDXShelfPointer(qb::NBI_QDX_Shelf_Constructor(fileID, codePage)) {}

// An exception that left a destructor would end the program, so a failure is swallowed here. A
// caller that wants to know of it calls finalize first, after which this call finds a null handle
// and does nothing. During destruction the virtual call reaches this class's finalize, not an
// override in a derived class.
QDShelf::~QDShelf() {
  try {
    finalize();
  } catch (...) {
    // Nothing can be done about a failed destruction at this point.
  }
}

void QDShelf::finalize() {
  // Makes a second call harmless, such as the destructor's after an explicit finalize.
  if (!theNativeQDXShelfPointer) return;
  qb::ShelfHandle h = theNativeQDXShelfPointer;
  // The handle is cleared before the library call: if that throws, the destructor will not try to
  // destroy the same shelf again.
  theNativeQDXShelfPointer = {};
  qb::NBI_QDX_Shelf_Destructor(h);
}

bool QDShelf::openRead() { return qb::NBI_QDX_Shelf_openRead(theNativeQDXShelfPointer); }
bool QDShelf::openReadAtMost(uint64_t maxInstances) {
  return qb::NBI_QDX_Shelf_openReadAtMost(theNativeQDXShelfPointer, maxInstances);
}
// Kept apart from the result of openReadAtMost, because that result is lost when the call throws.
bool QDShelf::pastInstanceLimit() const { return qb::NBI_QDX_Shelf_pastInstanceLimit(theNativeQDXShelfPointer); }
bool QDShelf::openUpdate() { return qb::NBI_QDX_Shelf_openUpdate(theNativeQDXShelfPointer); }
bool QDShelf::create(const std::string& name, const std::string& title) {
  return qb::NBI_QDX_Shelf_create(theNativeQDXShelfPointer, name, title);
}
// A refusal that can be cured by repeating the change arrives as a thrown chain, which
// QDOopsRetryText puts into words for the user.
bool QDShelf::commitChanges() { return qb::NBI_QDX_Shelf_commitChanges(theNativeQDXShelfPointer); }

// As for the instance macros, the method and the library function must share one name.
#define LL_SHELF_GET(op) \
  std::string QDShelf::op() const { return qb::NBI_QDX_Shelf_##op(theNativeQDXShelfPointer); }
#define LL_SHELF_SET(op) \
  void QDShelf::op(const std::string& v) { qb::NBI_QDX_Shelf_##op(theNativeQDXShelfPointer, v); }
// Takes the library's name separately, so the two could differ, though they are alike in the uses
// below. The parameter is called mimeType throughout, but for getMimeTypeForCommonName it carries
// the common name to look up.
#define LL_SHELF_GET1(op, lib)                                          \
  std::string QDShelf::op(const std::string& mimeType) const {        \
    return qb::NBI_QDX_Shelf_##lib(theNativeQDXShelfPointer, mimeType); \
  }
// The first argument picks the processing entry by its MIME type and the second is the new value.
#define LL_SHELF_SET2(op)                                                   \
  void QDShelf::op(const std::string& mimeType, const std::string& v) {    \
    qb::NBI_QDX_Shelf_##op(theNativeQDXShelfPointer, mimeType, v);         \
  }
LL_SHELF_GET(getFileID)
LL_SHELF_GET(getDTDLocation)
LL_SHELF_GET(getName)
LL_SHELF_GET(getTitle)
LL_SHELF_GET(getAuthor)
LL_SHELF_GET(getUpdateTimestamp)
LL_SHELF_GET(getUpdateComment)
LL_SHELF_GET(getExpirationTimestamp)
LL_SHELF_SET(setTitle)
LL_SHELF_SET(setAuthor)
LL_SHELF_SET(setUpdateTimestamp)
LL_SHELF_SET(setUpdateComment)
LL_SHELF_SET(setExpirationTimestamp)
LL_SHELF_GET(getIndexName)
LL_SHELF_GET(getIndexDictionaryName)
LL_SHELF_GET(getIndexURI)
LL_SHELF_GET(getIndexUpdateTimestamp)
LL_SHELF_GET(getIndexUpdateComment)
LL_SHELF_SET(setIndexName)
LL_SHELF_SET(setIndexDictionaryName)
LL_SHELF_SET(setIndexURI)
LL_SHELF_SET(setIndexUpdateTimestamp)
LL_SHELF_SET(setIndexUpdateComment)
LL_SHELF_GET1(getCommonNameByMimeType, getCommonNameByMimeType)
LL_SHELF_GET1(getGenericProgramByMimeType, getGenericProgramByMimeType)
LL_SHELF_GET1(getSpecificProgramCommand, getSpecificProgramCommand)
LL_SHELF_GET1(getMimeTypeForCommonName, getMimeTypeForCommonName)
LL_SHELF_SET2(setDOPCommonName)
LL_SHELF_SET2(setGenericPrograms)
LL_SHELF_SET2(setSpecificProgramCommand)
#undef LL_SHELF_GET
#undef LL_SHELF_SET
#undef LL_SHELF_GET1
#undef LL_SHELF_SET2

void QDShelf::createIndex(const std::string& name, const std::string& lexis, const std::string& updateTimestamp,
                          const std::optional<std::string>& uri, const std::optional<std::string>& updateComment) {
  // One missing value sends both the short way: with a URI but no comment, the URI is not passed
  // on either.
  if (!uri || !updateComment) {
    createIndex(name, lexis, updateTimestamp);
    return;
  }
  qb::NBI_QDX_Shelf_createIndex(theNativeQDXShelfPointer, name, lexis, updateTimestamp, *uri, *updateComment);
}

void QDShelf::createIndex(const std::string& name, const std::string& lexis, const std::string& updateTimestamp) {
  qb::NBI_QDX_Shelf_createIndex(theNativeQDXShelfPointer, name, lexis, updateTimestamp);
}

void QDShelf::deleteIndex() { qb::NBI_QDX_Shelf_deleteIndex(theNativeQDXShelfPointer); }

void QDShelf::createDOP(const std::string& mimeType, const std::string& commonName,
                        const std::optional<std::string>& genericPrograms,
                        const std::optional<std::string>& specificProgramCommand) {
  // Unlike createIndex, one given value is enough for the long call. The missing one goes in as an
  // empty string, so the library cannot tell it from a value given as empty; with neither given,
  // the short call leaves both out.
  if (!genericPrograms && !specificProgramCommand) {
    createDOP(mimeType, commonName);
    return;
  }
  qb::NBI_QDX_Shelf_createDOP(theNativeQDXShelfPointer, mimeType, commonName, genericPrograms.value_or(""),
                              specificProgramCommand.value_or(""));
}

void QDShelf::createDOP(const std::string& mimeType, const std::string& commonName) {
  qb::NBI_QDX_Shelf_createDOP(theNativeQDXShelfPointer, mimeType, commonName);
}

void QDShelf::deleteDOP(const std::string& mimeType) { qb::NBI_QDX_Shelf_deleteDOP(theNativeQDXShelfPointer, mimeType); }

// Add the result with appendDocument, prependDocument or insertDocumentAfter; dropping the
// returned view does not destroy the library's document.
std::unique_ptr<QDDocument> QDShelf::createDocument(const std::string& documentID) {
  auto h = qb::NBI_QDX_Shelf_createDocument(theNativeQDXShelfPointer, documentID);
  return h ? std::make_unique<QDDocument>(h) : nullptr;
}

void QDShelf::appendDocument(const QDDocument* document) {
  if (!document) throw std::invalid_argument("appendDocument: no document");
  qb::NBI_QDX_Shelf_appendDocument(theNativeQDXShelfPointer, document->getNativePointer());
}

void QDShelf::prependDocument(const QDDocument* document) {
  if (!document) throw std::invalid_argument("prependDocument: no document");
  qb::NBI_QDX_Shelf_prependDocument(theNativeQDXShelfPointer, document->getNativePointer());
}

// Takes bare handles, as QDDocument::getNativePointer gives them, so there is no null check here
// as in the two methods above. The new document comes first and the one it is to follow second.
void QDShelf::insertDocumentAfter(qb::DocumentHandle document, qb::DocumentHandle after) {
  qb::NBI_QDX_Shelf_insertDocumentAfter(theNativeQDXShelfPointer, document, after);
}

// Begins the walk over the documents; getNextDocument without an argument continues it until null.
// As with instances, this object keeps no position.
std::unique_ptr<QDDocument> QDShelf::getFirstDocument() {
  auto h = qb::NBI_QDX_Shelf_getFirstDocument(theNativeQDXShelfPointer);
  return h ? std::make_unique<QDDocument>(h) : nullptr;
}

std::unique_ptr<QDDocument> QDShelf::getNextDocument() {
  auto h = qb::NBI_QDX_Shelf_getNextDocument(theNativeQDXShelfPointer);
  return h ? std::make_unique<QDDocument>(h) : nullptr;
}

// Despite sharing its name with the walk, this overload looks a document up by ID, and null means
// that the library found none.
std::unique_ptr<QDDocument> QDShelf::getNextDocument(const std::string& documentID) {
  auto h = qb::NBI_QDX_Shelf_getDocument(theNativeQDXShelfPointer, documentID);
  return h ? std::make_unique<QDDocument>(h) : nullptr;
}

// Gets everything in one library call, without a view made for each document and instance.
qb::ShelfInstanceValues QDShelf::getInstanceValues() { return qb::NBI_QDX_Shelf_getInstanceValues(theNativeQDXShelfPointer); }
