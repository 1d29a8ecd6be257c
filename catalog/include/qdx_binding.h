// The application's way into the catalog library: typed handles, std::string
// in and out (UTF-8, the code page the application starts the library with),
// and failures thrown as a chain of QDOopsException.
//
// Every entry point takes the library's process-wide lock, so any thread may
// call. A handle names a library object by serial number, never by address:
// a handle whose object is gone (its shelf destroyed, or a document deleted
// with its last instance) is refused with code 25 (QDX_E_missingobject)
// instead of being followed. Handles stay valid across threads; the objects
// they name belong to the library.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace com_kwd_tessel_quillan_qdx {
class QDX_Oops;
}

namespace qdx_binding {

struct ShelfHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ShelfHandle&) const = default;
};
struct DocumentHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const DocumentHandle&) const = default;
};
struct InstanceHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const InstanceHandle&) const = default;
};

// One element of a library error chain. The exception owns its element and,
// through nextQDOopsException, the rest of the chain: nothing outlives the
// last copy of the exception.
class QDOopsException : public std::runtime_error {
 public:
  // Takes ownership of one detached error element; null is refused with
  // std::invalid_argument.
  explicit QDOopsException(com_kwd_tessel_quillan_qdx::QDX_Oops* element);
  QDOopsException(const QDOopsException&) = default;
  QDOopsException(QDOopsException&&) = default;
  QDOopsException& operator=(const QDOopsException&) = default;
  QDOopsException& operator=(QDOopsException&&) = default;
  // Lets go of the rest of the chain one element at a time, however long
  // it is. Elements linked here must not be const objects themselves.
  ~QDOopsException() override;

  std::string oopsClass;
  std::string problemDeterminationMessage;
  int64_t code = 0;
  int16_t severity = 0;
  std::string doneTo;
  std::string badData;
  std::string message;
  int64_t lineNumber = -1;
  int64_t colNumber = -1;
  int64_t offset = -1;
  std::string URI;
  bool errorInDTD = false;
  bool noLocalDTD = false;
  std::shared_ptr<const QDOopsException> nextQDOopsException;
  // The library's element, for NBI_QDX_Oops_fdump.
  std::shared_ptr<com_kwd_tessel_quillan_qdx::QDX_Oops> theNativeQDX_OopsPointer;

  // Builds the exception chain of a library chain, taking ownership of all of
  // it (the head first; each element is unlinked from the next). Builds in
  // one pass, so a chain of any length takes no more stack than one of two.
  static QDOopsException fromChain(com_kwd_tessel_quillan_qdx::QDX_Oops* head);

  // Class names of error objects.
  static constexpr const char* QDX_XLAT = "ICU";
  static constexpr const char* QDX_QDX = "QDXAPI";
  static constexpr const char* QDX_XML = "TALVO";
  static constexpr const char* QDX_DOM = "DOM";
  static constexpr const char* QDX_RNG = "DOMRNG";
  static constexpr const char* QDX_VAL = "DOMVAL";
  static constexpr const char* QDX_SXP = "SAXPARS";
  static constexpr const char* QDX_SUM = "summary";
  static constexpr const char* QDX_BAD = "missing";
  // Codes of class QDXAPI.
  static constexpr int32_t QDX_E_nostorage = 1, QDX_E_invalidfileid = 2, QDX_E_invalidMIMEtype = 3,
                           QDX_E_invalidCMN = 4, QDX_E_blankSPC = 5, QDX_E_duptype = 6, QDX_E_uninitialized = 7,
                           QDX_E_unsupportedenvironment = 8, QDX_E_notQDX = 9, QDX_E_texttoolong = 10,
                           QDX_E_nomatchingLEXIS = 11, QDX_E_invaliddocnum = 12, QDX_E_dupdoc = 13,
                           QDX_E_unknownMIMEtype = 14, QDX_E_nodocfound = 15, QDX_E_missingtitle = 16,
                           QDX_E_nametoolong = 17, QDX_E_invalidname = 18, QDX_E_invalidDT = 19,
                           QDX_E_codepagemismatch = 20, QDX_E_badshelf = 21, QDX_E_connected = 22,
                           QDX_E_missingshelf = 23, QDX_E_parserinuse = 24, QDX_E_missingobject = 25,
                           QDX_E_lclDTDnotavail = 26, QDX_E_shelfaccesserr = 27, QDX_E_ERnotinit = 28,
                           QDX_E_ERlogicerror = 29, QDX_E_baddoc = 30, QDX_E_notmine = 31,
                           QDX_E_alreadyconnected = 32, QDX_E_invalidversion = 33, QDX_E_brokenbroken = 34,
                           QDX_E_invalidGEN = 35;
  // Severities; 0 and above is serious.
  static constexpr int32_t QDX_SEV_UNSET_MIN = -32767, QDX_SEV_INFO = -1, QDX_SEV_WARNING = 0, QDX_SEV_ERROR = 1,
                           QDX_SEV_FATAL = 2, QDX_SEV_TALVO_EXCEPT = 32764, QDX_SEV_DISASTER = 32765,
                           QDX_SEV_UNSET_MAX = 32766;
};

// ---- start and end of the library ----
// The debug file opened by the three- and four-argument forms (null when
// none); closed by NBI_QDX_Shelf_terminateQDX.
FILE* theNativeQDXDebugFilePointer();
void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage);
void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage,
                                 const std::string& debugFile);
void NBI_QDX_Shelf_initializeQDX(const std::string& dtdDirectory, const std::string& codePage,
                                 const std::string& debugFile, int64_t debugFlags);
void NBI_QDX_Shelf_terminateQDX();

// ---- shelves ----
ShelfHandle NBI_QDX_Shelf_Constructor(const std::string& fileId);
ShelfHandle NBI_QDX_Shelf_Constructor(const std::string& fileId, const std::string& codePage);
// Destroys the shelf with its documents and instances. What the library could
// not free cleanly is thrown as QDOopsException after the shelf is gone; a
// null handle does nothing.
void NBI_QDX_Shelf_Destructor(ShelfHandle shelf);

bool NBI_QDX_Shelf_openRead(ShelfHandle shelf);
// openRead for a caller that takes at most maxInstances instances in all
// (the book engine's records): the parse stops at the first INSTANCE past
// them, and the catalog is then read as far as it was parsed but for its
// documents: its header, index and processing entries are checked and can
// be read, no document is made. False when it stopped so
// (NBI_QDX_Shelf_pastInstanceLimit tells it too, also after an
// information-only chain); findings are thrown as by openRead.
bool NBI_QDX_Shelf_openReadAtMost(ShelfHandle shelf, uint64_t maxInstances);
bool NBI_QDX_Shelf_pastInstanceLimit(ShelfHandle shelf);
bool NBI_QDX_Shelf_openUpdate(ShelfHandle shelf);
bool NBI_QDX_Shelf_create(ShelfHandle shelf, const std::string& name, const std::string& title);
// A commit that wrote the catalog but collected notes (severity below 0)
// throws them; the exception's severity tells the two apart.
bool NBI_QDX_Shelf_commitChanges(ShelfHandle shelf);

std::string NBI_QDX_Shelf_getName(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getTitle(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getAuthor(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getUpdateTimestamp(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getExpirationTimestamp(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getUpdateComment(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getDTDLocation(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getFileID(ShelfHandle shelf);
void NBI_QDX_Shelf_setName(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setTitle(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setAuthor(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setUpdateTimestamp(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setExpirationTimestamp(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setUpdateComment(ShelfHandle shelf, const std::string& value);

std::string NBI_QDX_Shelf_getIndexName(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getIndexDictionaryName(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getIndexURI(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getIndexUpdateTimestamp(ShelfHandle shelf);
std::string NBI_QDX_Shelf_getIndexUpdateComment(ShelfHandle shelf);
void NBI_QDX_Shelf_setIndexName(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setIndexDictionaryName(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setIndexURI(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setIndexUpdateTimestamp(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_setIndexUpdateComment(ShelfHandle shelf, const std::string& value);
void NBI_QDX_Shelf_createIndex(ShelfHandle shelf, const std::string& name, const std::string& dictionary,
                               const std::string& updateTimestamp);
void NBI_QDX_Shelf_createIndex(ShelfHandle shelf, const std::string& name, const std::string& dictionary,
                               const std::string& updateTimestamp, const std::string& uri,
                               const std::string& updateComment);
void NBI_QDX_Shelf_deleteIndex(ShelfHandle shelf);

std::string NBI_QDX_Shelf_getMimeTypeForCommonName(ShelfHandle shelf, const std::string& commonName);
std::string NBI_QDX_Shelf_getCommonNameByMimeType(ShelfHandle shelf, const std::string& mimeType);
std::string NBI_QDX_Shelf_getGenericProgramByMimeType(ShelfHandle shelf, const std::string& mimeType);
std::string NBI_QDX_Shelf_getSpecificProgramCommand(ShelfHandle shelf, const std::string& mimeType);
void NBI_QDX_Shelf_createDOP(ShelfHandle shelf, const std::string& mimeType, const std::string& commonName);
void NBI_QDX_Shelf_createDOP(ShelfHandle shelf, const std::string& mimeType, const std::string& commonName,
                             const std::string& genericPrograms, const std::string& specificProgramCommand);
void NBI_QDX_Shelf_deleteDOP(ShelfHandle shelf, const std::string& mimeType);
void NBI_QDX_Shelf_setDOPCommonName(ShelfHandle shelf, const std::string& mimeType, const std::string& value);
void NBI_QDX_Shelf_setGenericPrograms(ShelfHandle shelf, const std::string& mimeType, const std::string& value);
void NBI_QDX_Shelf_setSpecificProgramCommand(ShelfHandle shelf, const std::string& mimeType, const std::string& value);

DocumentHandle NBI_QDX_Shelf_getFirstDocument(ShelfHandle shelf);
DocumentHandle NBI_QDX_Shelf_getNextDocument(ShelfHandle shelf);
DocumentHandle NBI_QDX_Shelf_getDocument(ShelfHandle shelf, const std::string& documentId);
DocumentHandle NBI_QDX_Shelf_createDocument(ShelfHandle shelf, const std::string& documentId);
void NBI_QDX_Shelf_insertDocumentAfter(ShelfHandle shelf, DocumentHandle document, DocumentHandle after);
void NBI_QDX_Shelf_appendDocument(ShelfHandle shelf, DocumentHandle document);
void NBI_QDX_Shelf_prependDocument(ShelfHandle shelf, DocumentHandle document);

// Checkers: null when the value is acceptable, else the finding.
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_titleChecker(const std::string& value, const std::string& context);
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_datetimeChecker(const std::string& value, const std::string& context);
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_docnumChecker(const std::string& value, const std::string& context);
std::unique_ptr<QDOopsException> NBI_QDX_Shelf_portableFilenameChecker(const std::string& value,
                                                                       const std::string& context);

// ---- documents ----
std::string NBI_QDX_Document_getDocumentID(DocumentHandle document);
InstanceHandle NBI_QDX_Document_getFirstInstance(DocumentHandle document);
InstanceHandle NBI_QDX_Document_getNextInstance(DocumentHandle document);
InstanceHandle NBI_QDX_Document_getInstance(DocumentHandle document, const std::string& mimeType);
InstanceHandle NBI_QDX_Document_createInstance(DocumentHandle document, const std::string& mimeType,
                                               const std::string& name, const std::string& title,
                                               const std::string& updateTimestamp);
void NBI_QDX_Document_appendInstance(DocumentHandle document, InstanceHandle instance);
// True when the instance was the document's last connected one: the document
// is then deleted too and its handle no longer names anything.
bool NBI_QDX_Document_deleteInstance(DocumentHandle document, InstanceHandle instance);

// ---- instances ----
// The values a listing of a catalog shows, read in one call and in this
// order (a value that cannot be read stops the call as its getter would).
struct InstanceValues {
  std::string type, name, title, updateTimestamp, author, expirationTimestamp, keywords, subject, updateComment, uri;
};
InstanceValues NBI_QDX_Instance_getValues(InstanceHandle instance);
// Every instance of a shelf with its values, in the shelf's order, read in
// one call as the document and instance walks with NBI_QDX_Instance_getValues
// read them (and leaving the walks' cursors where those leave them). A
// value that cannot be read ends the call: what was read before it is kept
// and its error is in `failure`.
struct ShelfInstance {
  size_t document = 0;  // the place of the instance's document in the shelf
  std::string documentId;
  InstanceValues values;
};
struct ShelfInstanceValues {
  std::vector<ShelfInstance> instances;
  std::optional<QDOopsException> failure;
};
ShelfInstanceValues NBI_QDX_Shelf_getInstanceValues(ShelfHandle shelf);
std::string NBI_QDX_Instance_getType(InstanceHandle instance);
std::string NBI_QDX_Instance_getCommonName(InstanceHandle instance);
std::string NBI_QDX_Instance_getGenericPrograms(InstanceHandle instance);
std::string NBI_QDX_Instance_getSpecificProgramCommand(InstanceHandle instance);
std::string NBI_QDX_Instance_getName(InstanceHandle instance);
std::string NBI_QDX_Instance_getTitle(InstanceHandle instance);
std::string NBI_QDX_Instance_getVersion(InstanceHandle instance);
std::string NBI_QDX_Instance_getURI(InstanceHandle instance);
std::string NBI_QDX_Instance_getSubject(InstanceHandle instance);
std::string NBI_QDX_Instance_getKeywords(InstanceHandle instance);
std::string NBI_QDX_Instance_getAuthor(InstanceHandle instance);
std::string NBI_QDX_Instance_getUpdateTimestamp(InstanceHandle instance);
std::string NBI_QDX_Instance_getExpirationTimestamp(InstanceHandle instance);
std::string NBI_QDX_Instance_getUpdateComment(InstanceHandle instance);
void NBI_QDX_Instance_setName(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setTitle(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setVersion(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setURI(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setSubject(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setKeywords(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setAuthor(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setUpdateTimestamp(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setExpirationTimestamp(InstanceHandle instance, const std::string& value);
void NBI_QDX_Instance_setUpdateComment(InstanceHandle instance, const std::string& value);
// Instances go with their document; this exists for completeness and refuses
// nothing but a stale handle. A null handle does nothing.
void NBI_QDX_Instance_Destructor(InstanceHandle instance);

// ---- error objects ----
// The text dump of one element through the library's debug writer.
void NBI_QDX_Oops_fdump(const QDOopsException& e);

}  // namespace qdx_binding
