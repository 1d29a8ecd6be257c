/*
 * Turns what the parser reports into QDX_Oops objects on the chain of the shelf being parsed. The
 * SAX callbacks share one routine, which chains a new object or, once the shelf's findings are
 * full, only counts the finding. The DOM handler makes an object for each error it is given.
 * Either way the object is compared with the shelf's recorded DTD location before it is chained,
 * so that location has to be set before findings from the DTD arrive.
 */
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_handlers.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_shelf.h"
#include "qdx_text.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Accepts a null shelf because the DOM handler's constructor asks for the name before it has
// checked the pointer.
const char* fileOf(const QDX_Shelf* shelf) { return shelf && shelf->shelfFileid ? shelf->shelfFileid : ""; }

// Marks the object as found in the DTD, dumps it when asked and chains it.
void appendToShelf(QDX_Shelf* shelf, QDX_Oops* o) {
  // The match is exact text: "/d/a.dtd" on the shelf and "/d/a.dtd" in the object give true, while
  // "a.dtd" gives false. A null or empty location gives false, so a finding with an empty URI is
  // not taken for one in the DTD.
  o->errorInDTD = shelf->shelfDTDfileidOrURI && *shelf->shelfDTDfileidOrURI &&
                  std::strcmp(shelf->shelfDTDfileidOrURI, o->URI) == 0;
  bool tracing = (QDX_debug & QDX_D_xxxErrorHandler) != 0;
  if (tracing && (QDX_debug & QDX_D_Oops)) o->fdump(nullptr, "", "\n");
  if (tracing) {
    // Traced before chainOops runs, so the pointers shown are those from before the append.
    if (shelf->oopsAnchor) {
      pQDXdbgWrtr("New Oops at %8p about to be appended to the chain at\n", static_cast<void*>(o));
      pQDXdbgWrtr(" theShelf->oopsAnchor=%8p", static_cast<void*>(shelf->oopsAnchor));
      pQDXdbgWrtr("->next=%8p ", static_cast<void*>(shelf->oopsAnchor->next));
      pQDXdbgWrtr(" theShelf->oopsLast=%8p", static_cast<void*>(shelf->oopsLast));
      pQDXdbgWrtr("->next=%8p\n", static_cast<void*>(shelf->oopsLast ? shelf->oopsLast->next : nullptr));
    } else {
      pQDXdbgWrtr("New Oops at %8p will be the first Oops on the chain.\n", static_cast<void*>(o));
    }
  }
  shelf->chainOops(o);
}

void constructorTrace(QDX_Shelf* shelf, const char* who) {
  if (QDX_debug != 0) {
    pQDXdbgWrtr("%s constructor called ...\n", who);
    pQDXdbgWrtr("QDX_debug=%8lX,QDX_D_xxxErrorHandler=%8lX\n", static_cast<unsigned long>(QDX_debug),
                static_cast<unsigned long>(QDX_D_xxxErrorHandler));
  }
  if (QDX_debug & QDX_D_xxxErrorHandler)
    pQDXdbgWrtr("theShelf set to %8p = QDX_Shelf object for %s.\n", static_cast<void*>(shelf), fileOf(shelf));
}

}  // namespace

QDX_SAXErrorHandler::QDX_SAXErrorHandler(QDX_Shelf* shelf) {
  QDX_LibraryLock lock;
  // Tested before the shelf, so a caller with both faults gets QDX_E_uninitialized.
  if (QDX_initialized <= 0) throw new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, "", "");
  if (!shelf) throw new QDX_Oops(QDX_QDX, QDX_E_missingshelf, QDX_SEV_FATAL, "QDX_SAXErrorHandler");
  constructorTrace(shelf, "QDX_SAXErrorHandler");
  // Only the pointer is kept, so the shelf has to live as long as callbacks can arrive.
  theShelf = shelf;
}

void QDX_SAXErrorHandler::report(const SAXParseException& e, int16_t severity, const char* name) {
  QDX_LibraryLock lock;
  if (QDX_debug != 0) pQDXdbgWrtr("QDX_SAXErrorHandler::%s() for shelf %s called ...\n", name, fileOf(theShelf));
  // Past the chain's bound a finding is only counted: making its object
  // costs more than the parser's own work for it.
  if (theShelf->findingsFull()) {
    // Without an object there is no URI to compare, so foundInDTD works out the DTD flag from the
    // exception itself.
    theShelf->countDropped(severity, foundInDTD(e), false);
    return;
  }
  appendToShelf(theShelf, new QDX_Oops(theShelf->shelfConv, e, severity, nullptr, nullptr));
}

// Answers for a counted finding what appendToShelf answers for a chained one. The system id is
// converted again only when it or the DTD location differs from the last call.
bool QDX_SAXErrorHandler::foundInDTD(const SAXParseException& e) {
  const char* dtd = theShelf->shelfDTDfileidOrURI;
  if (!dtd || !*dtd) return false;
  const XMLCh* id = e.getSystemId();
  std::u16string_view systemId = id ? id : u"";
  // A parse's findings come from one or two files: the answer is kept.
  if (systemId != lastSystemId || lastDTD != dtd) {
    int32_t rc = 0;
    char* uri = qdxFromUTF16(theShelf->shelfConv, systemId.empty() ? u"" : id, rc);
    // A null conversion result compares as empty text; dtd is known to be non-empty here, so the
    // answer is then false.
    lastInDTD = std::strcmp(uri ? uri : "", dtd) == 0;
    std::free(uri);
    lastSystemId = systemId;
    lastDTD = dtd;
  }
  return lastInDTD;
}

void QDX_SAXErrorHandler::warning(const SAXParseException& e) {
  report(e, QDX_SEV_WARNING, "warning");
  if (QDX_debug & QDX_D_xxxErrorHandler) pQDXdbgWrtr("Returning to parser ....\n");
}

void QDX_SAXErrorHandler::error(const SAXParseException& e) {
  report(e, QDX_SEV_ERROR, "error");
  if (QDX_debug & QDX_D_xxxErrorHandler) pQDXdbgWrtr("Returning to parser ....\n");
}

void QDX_SAXErrorHandler::fatalError(const SAXParseException& e) {
  report(e, QDX_SEV_FATAL, "fatalError");
  // Reached whether report chained the finding or only counted it, so a full chain does not hide a
  // fatal error.
  fatalSeen = true;
  if (QDX_debug & QDX_D_xxxErrorHandler)
    pQDXdbgWrtr("Oops chain at %8p is thrown when the parser returns.\n", static_cast<void*>(theShelf->oopsAnchor));
}

QDX_DOMErrorHandler::QDX_DOMErrorHandler(QDX_Shelf* shelf) {
  QDX_LibraryLock lock;
  if (QDX_initialized <= 0) throw new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, fileOf(shelf), "");
  if (!shelf) throw new QDX_Oops(QDX_QDX, QDX_E_missingshelf, QDX_SEV_FATAL, "QDX_DOMErrorHandler");
  // Read only after the null test above, since it dereferences the shelf.
  if (!shelf->usable)
    throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "QDX_DOMErrorHandler::QDX_DOMErrorHandler()");
  constructorTrace(shelf, "QDX_DOMErrorHandler");
  theShelf = shelf;
}

bool QDX_DOMErrorHandler::handleError(const DOMError& e) {
  QDX_LibraryLock lock;
  if (QDX_debug != 0) pQDXdbgWrtr("QDX_DOMErrorHandler::handleError() for shelf %s called ...\n", fileOf(theShelf));
  appendToShelf(theShelf, new QDX_Oops(theShelf->shelfConv, e, nullptr, nullptr));
  if (QDX_debug != 0) pQDXdbgWrtr("QDX_DOMErrorHandler::handleError() is returning %s.\n", "true");
  // In the DOM interface, true asks the implementation to carry on after the error.
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
