// A catalog file and the library-wide start and end. This layer holds the
// object's data, construction and the parse of a catalog; the header, index,
// processing-entry, document and commit operations build on it.
#pragma once
#include <cstdint>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "qdx_debug.h"
#include "qdx_handlers.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Document;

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

  static xercesc::XercesDOMParser* QDX_parser;
  static QDX_SAXErrorHandler* momentaryErrorHandler;
  static QDX_EntityResolver* QDX_entityResolver;

 protected:
  // Parses shelfFileid with this shelf's handler installed and takes the tree
  // into thisDOM. Findings are chained on this object's chain (started by the
  // caller). Returns null to go on, or the handed-out chain when reading must
  // stop (busy parser, fatal parse error, parser or DOM exception).
  QDX_Oops* parseCatalog();
};

}  // namespace com_kwd_tessel_quillan_qdx
