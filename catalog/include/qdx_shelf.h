// A catalog file and the library-wide start and end. This layer holds the
// object's data, construction and the parse of a catalog; the header, index,
// processing-entry, document and commit operations build on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "qdx_writers.h"
#include "qdx_document.h"
#include "qdx_handlers.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Document;
class QDX_DOMParser;  // the shared parser, inside the library
struct QDX_ShelfStamp;
struct QDX_DocumentChecks;
struct QDX_PastModelChecks;

// Hash of a text looked up without a string made of it first.
struct QDX_TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One row of the document-object processing table.
struct QDX_DocObjProc {
  char* docobjtype;   // always owned
  char* commonname;   // owned or empty_string
  char* genericprograms;
  char* specificprogramcommand;
  xercesc::DOMElement* element;  // null for the built-in entries
};

class QDX_Shelf : public QDX_XMLBase {
 public:
  struct delem {
    delem* next;
    delem* prev;
    xercesc::DOMElement* docDOMElement;
    QDX_Document* docObj;
    char docnum[65];
  };

  QDX_DocObjProc* dop = nullptr;
  int dop_max = 0;
  int dop_used = 0;
  delem* newDelem = nullptr;
  delem* docCursor = nullptr;
  delem* lastFoundDelem = nullptr;
  delem* startdocchain = nullptr;
  delem* enddocchain = nullptr;
  delem* startdocchain2 = nullptr;
  delem* enddocchain2 = nullptr;
  bool duplicateDOCIDsPermitted = false;
  char shelfCodePage[60] = {};
  Xlat_info_structure* shelfConv = nullptr;
  char* shelfFileid = nullptr;
  char* shelfDTDfileidOrURI = nullptr;
  bool openForUpdate = false;
  bool newShelf = false;
  char shelfName[9] = {};
  char* shelfTitle = nullptr;
  char* shelfAuthor = nullptr;
  char* shelfUpdateTimeStamp = nullptr;
  char* shelfExpirationTimeStamp = nullptr;
  char* shelfUpdateComment = nullptr;
  char* shelfDTDSuffix = nullptr;
  char* shelfDTDPublicID = nullptr;
  char shelfIndexName[9] = {};
  char shelfIndexDictionaryName[9] = {};
  char* shelfIndexURI = nullptr;
  char* shelfIndexUpdateTimeStamp = nullptr;
  char* shelfIndexUpdateComment = nullptr;
  xercesc::DOMDocument* thisDOM = nullptr;
  xercesc::DOMElement* rootQDX = nullptr;
  xercesc::DOMElement* shdrDOMElement = nullptr;
  xercesc::DOMElement* shidxDOMElement = nullptr;
  bool usable = false;
  bool updateStampSetExplicitly = false;
  QDX_SAXErrorHandler* shelfErrorHandler = nullptr;
  uint64_t serial = 0;  // handle of the binding
  // How many connected documents carry each DOCID: the duplicate check of a
  // large catalog stays linear.
  std::unordered_map<std::string, int, QDX_TextHash, std::equal_to<>> connectedDocids;
  // The chain element of each connected document: placing and deleting a
  // document in a large catalog need not walk the chain.
  std::unordered_map<const QDX_Document*, delem*> connectedDelems;
  // Trees of earlier reads of this object, still used by their documents.
  std::vector<xercesc::DOMDocument*> retiredTrees;

  // Throws a QDX_Oops*; a null code page shares the library converter.
  QDX_Shelf(const char* fileid, const char* codePage);
  ~QDX_Shelf() noexcept(false);
  QDX_Shelf(const QDX_Shelf&) = delete;
  QDX_Shelf& operator=(const QDX_Shelf&) = delete;

  // Counted start and end of the library (process-wide state). A start that
  // fails throws and leaves the library as if it had not been started.
  static void initializeQDX(const char* dtdDirectory, const char* codePage, uint32_t debugFlags,
                            FILE* debugFile, QDX_WriterFn writer, QDX_WriterVFn writerV);
  static void terminateQDX();

  bool openRead();
  bool openUpdate();

  // Header (texts in the shelf's code page; never null, owned by the shelf).
  char* getShelfFileid();
  char* getShelfDTDfileidOrURI();
  bool getShelfDuplicateDOCIDsPermitted();
  char* getShelfName();
  char* getShelfTitle();
  char* getShelfAuthor();
  char* getShelfUpdateTimeStamp();
  char* getShelfExpirationTimeStamp();
  char* getShelfUpdateComment();
  void setShelfDTDPublicID(const char* id);
  void setShelfDTDSuffix(const char* suffix);
  void setShelfDuplicateDOCIDsPermitted(bool permitted);
  void setShelfName(const char* name);
  void setShelfTitle(const char* title);
  void setShelfAuthor(const char* author);
  void setShelfUpdateTimeStamp(const char* stamp);
  void setShelfExpirationTimeStamp(const char* stamp);
  void setShelfUpdateComment(const char* comment);

  // Index description.
  void createShelfIndex(const char* name, const char* dictionary, const char* stamp, const char* uri,
                        const char* comment);
  void deleteShelfIndex();
  char* getShelfIndexName();
  char* getShelfIndexDictionaryName();
  char* getShelfIndexURI();
  char* getShelfIndexUpdateTimeStamp();
  char* getShelfIndexUpdateComment();
  void setShelfIndexName(const char* name);
  void setShelfIndexDictionaryName(const char* dictionary);
  void setShelfIndexURI(const char* uri);
  void setShelfIndexUpdateTimeStamp(const char* stamp);
  void setShelfIndexUpdateComment(const char* comment);

  // Document-object processing entries.
  char* getShelfDOPinfoMIMEtypeForCommonName(const char* commonName);
  char* getShelfDOPinfoCommonName(const char* type);
  char* getShelfDOPinfoGenericPrograms(const char* type);
  char* getShelfDOPinfoSpecificProgramCommand(const char* type);
  void setShelfDOPinfoCommonName(const char* type, const char* commonName);
  void setShelfDOPinfoGenericPrograms(const char* type, const char* list);
  void setShelfDOPinfoSpecificProgramCommand(const char* type, const char* command);
  void createShelfDOPinfo(const char* type, const char* commonName, const char* list, const char* command);
  void deleteShelfDOPinfo(const char* type);
  // The entry of a MIME type (case ignored), or null.
  QDX_DocObjProc* findDop(const char* type);

  // Documents.
  QDX_Document* getShelfFirstDocument();
  QDX_Document* getShelfNextDocument();
  QDX_Document* getShelfDocument(const char* docid);
  QDX_Document* createDocument(const char* docid);
  void insertDocumentAfter(QDX_Document* document, QDX_Document* after);
  void appendDocument(QDX_Document* document);
  void prependDocument(QDX_Document* document);
  void deleteShelfDocument(QDX_Document* document);
  bool createShelf(const char* name, const char* title);

  // Writes the catalog: backup, write, re-read, replace. True, or throws.
  bool commitChanges();

  static QDX_DOMParser* QDX_parser;
  static QDX_SAXErrorHandler* momentaryErrorHandler;
  static QDX_EntityResolver* QDX_entityResolver;

 protected:
  // Parses shelfFileid with this shelf's handler installed and takes the tree
  // into thisDOM. Findings are chained on this object's chain (started by the
  // caller). Returns null to go on, or the handed-out chain when reading must
  // stop (busy parser, fatal parse error, parser or DOM exception).
  QDX_Oops* parseCatalog();
  QDX_Oops* readAndValidate();
  // What a read's parse keeps of the catalog: everything up to the parser's
  // budget for what the read's checks do not read (a parse past it stops,
  // unreadPastBudget), only what they read, or everything.
  enum class Keeping { budgeted, onlyChecked, whole };
  Keeping keeping = Keeping::budgeted;
  bool unreadPastBudget = false;
  // One read of the catalog as `keeping` says.
  QDX_Oops* readKeeping();
  // After a parse past its budget: the refusal of a read that keeps only
  // what its checks read, made by a shelf of its own, or null when that
  // read is not refused.
  QDX_Oops* refusalOfCheckedRead();

  static QDX_Document* const QDX_Document_Append;
  static QDX_Document* const QDX_Document_NewFirst;
  QDX_Oops* connectDocToShelf(QDX_Document* document, QDX_Document* position, bool force, const char* context);
  // inTree: the document's element was read from the file and is in place.
  bool addDOCUMENT(QDX_Document* document, QDX_Document* position, bool force, const char* context,
                   bool inTree = false);
  void removeFromDocumentChain(delem*& start, delem*& end, delem*& element);
  delem* findDocObj(const QDX_Document* document);
  int findDupDocnum(const char* docid);
  void freeShelfIndexVariables();

 private:
  bool open(bool forUpdate);
  bool commitSteps();
  void readHeader();
  bool readIndex();
  // The checks the header's and the index's walks make of one child, on
  // the given chain (the header's title cached with `cache`); false when the
  // walk stops there.
  bool checkHeaderChild(QDX_XMLBase& into, const xercesc::DOMElement* e, bool cache);
  bool checkIndexChild(QDX_XMLBase& into, const xercesc::DOMElement* e);
  void checkUpdateText(QDX_XMLBase& into, const xercesc::DOMElement* e, const char* label);
  bool readProcessingEntries();
  bool readDocuments();
  void abandonChain(const char* who);
  // The steps of parseCatalog (src/qdx_shelf_parse.cpp).
  friend struct QDX_CatalogParse;
  // While a read runs: the documents its parse hands over once it has a
  // finding, each checked as the parse ends it and let go
  // (src/qdx_document_checks.h); readDocuments then takes what was kept.
  friend struct QDX_DocumentChecks;
  QDX_DocumentChecks* takenDocuments = nullptr;
  // While a read runs: what its parse does with children past their
  // parents' content model (src/qdx_past_model_checks.h).
  friend struct QDX_PastModelChecks;
  QDX_PastModelChecks* pastModelChecks = nullptr;
  void checkTakenDocument(xercesc::DOMElement* document);
  bool readTakenDocuments();
  void requireTree(const char* doneTo);
  char* headerStamp(char*& cache, const XMLCh* name, const char* getter, bool notFoundIsAbsent);
  char* headerText(char*& cache, const XMLCh* name, const char* getter);
  void setHeaderStamp(char*& cache, const XMLCh* name, const char* stamp, bool removable, const char* setter);
  int dopIndex(const char* type);
  char* indexName(char* buffer, const XMLCh* name, const char* getter);
  void setIndexAttr(char* buffer, const XMLCh* name, const char* value);
  void forgetDocid(const char* docid);

  // The catalog file as this shelf read it: a commit replaces only that.
  // The stamp's type belongs to the library's file layer, which callers do
  // not see: it lives in these bytes, reached through QDX_ShelfStamp
  // (src/qdx_shelf_stamp.h), which checks that it fits.
  friend struct QDX_ShelfStamp;
  alignas(std::max_align_t) unsigned char readStampSpace[72];
  bool readStampTaken = false;

  // Set while a read or commit waits for another program's lock on the
  // catalog without the library's lock (QDX_waitForCatalog): the shelf is
  // half way through a call, and no other thread may use it meanwhile.
  friend struct QDX_CatalogWait;
  bool waitingForCatalog = false;

 public:
  bool waitsForCatalog() const { return waitingForCatalog; }

  // A read stops as soon as it meets more INSTANCE elements than this (0:
  // no limit), for a reader that takes no more records (the book engine's
  // 16-bit record numbers): the open is then refused, nothing of the
  // catalog kept, and instancesPastLimit set. With headerPastLimit, such a
  // read reads the catalog as far as it was parsed but for its documents
  // instead: the root, the header, the index and the processing entries are
  // checked and kept as a read keeps them, no document is made, and the
  // shelf opens (its findings refuse it as any read's do).
  uint64_t instanceLimit = 0;
  bool headerPastLimit = false;
  bool instancesPastLimit = false;

  // The descriptor a read takes the catalog from instead of opening its
  // name, from the start, taking no lock: a commit's check of the file it
  // wrote and holds locked. -1: the name.
  int readThrough = -1;
};

}  // namespace com_kwd_tessel_quillan_qdx
