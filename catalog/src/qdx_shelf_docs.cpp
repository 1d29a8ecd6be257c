// The shelf's document chains: iteration, lookup by DOCID, creating, placing
// and deleting documents, and starting a new catalog.
#include <cstring>
#include <ctime>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>

#include "qdx_debug.h"
#include "qdx_lock.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Distinct addresses that no document can have.
static char appendMark, newFirstMark;
// The marks stand in for a position in connectDocToShelf and addDOCUMENT, which compare them by
// address. There is no QDX_Document behind them, so nothing may be read through them.
QDX_Document* const QDX_Shelf::QDX_Document_Append = reinterpret_cast<QDX_Document*>(&appendMark);
QDX_Document* const QDX_Shelf::QDX_Document_NewFirst = reinterpret_cast<QDX_Document*>(&newFirstMark);

// Iteration state is the single docCursor of the shelf, not something the caller holds. A second
// iteration, or a getShelfDocument call in the middle of one, moves the same cursor.
QDX_Document* QDX_Shelf::getShelfFirstDocument() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf");
  docCursor = startdocchain;
  return docCursor ? docCursor->docObj : nullptr;
}

// Continues from wherever docCursor stands, so it also walks on from a document that
// getShelfDocument has just found. Once the end is reached the cursor is null, and further calls
// return null until a new start or a successful lookup.
QDX_Document* QDX_Shelf::getShelfNextDocument() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf");
  // The cursor is also null after the document it stood on was removed: with A, B, C and the
  // cursor on B, deleting B makes the next call return null, not C.
  if (!docCursor) return nullptr;
  docCursor = docCursor->next;
  return docCursor ? docCursor->docObj : nullptr;
}

// With duplicates permitted, repeated calls for one DOCID step through its documents. For a chain
// X, Y, X the calls for X return the first document, then the third, then null; the fourth call
// starts over with the first.
QDX_Document* QDX_Shelf::getShelfDocument(const char* docid) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf", docid);
  if (!docid || !*docid) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "qdx_shelf");
  delem* start = startdocchain;
  // Resuming behind the last hit applies only while the same DOCID is asked for again. Asking for
  // another one, or having duplicates switched off, restarts at the head of the chain.
  if (duplicateDOCIDsPermitted && lastFoundDelem && std::strcmp(lastFoundDelem->docnum, docid) == 0)
    start = lastFoundDelem->next;
  else
    lastFoundDelem = nullptr;
  // Without a connected document of that DOCID the walk is skipped.
  if (connectedDocids.find(docid) == connectedDocids.end()) start = nullptr;
  for (docCursor = start; docCursor; docCursor = docCursor->next)
    if (std::strcmp(docCursor->docnum, docid) == 0) {
      lastFoundDelem = docCursor;
      return docCursor->docObj;
    }
  // Forgetting the last hit is what lets the next call for this DOCID begin at the head again.
  lastFoundDelem = nullptr;
  return nullptr;
}

// The new document goes on the second chain (startdocchain2), which holds documents that belong to
// the shelf but have no place in it yet. Iteration and lookup by DOCID walk the first chain, so
// they do not see it before connectDocToShelf has moved it.
QDX_Document* QDX_Shelf::createDocument(const char* docid) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf", docid);
  if (!thisDOM) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "createDocument", "no catalog loaded");
  auto* doc = new QDX_Document(docid, this);
  auto* el = static_cast<delem*>(std::calloc(1, sizeof(delem)));
  if (!el) {
    startOopsChain();
    doc->deletePermitted = true;
    // An oops thrown out of the delete would hide the storage failure, so it is merged into the
    // chain and the nostorage oops is added behind it.
    try {
      delete doc;
    } catch (QDX_Oops* o) {
      mergeOopsChain(o, false);
    }
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "document", docid));
    throw handOutOopsChain();
  }
  el->docDOMElement = doc->docDOMElement;
  el->docObj = doc;
  // The element keeps its own copy of the DOCID, and the searches by DOCID compare with this copy
  // rather than with the document object.
  qdxCopyText(el->docnum, sizeof el->docnum, doc->docID);
  el->prev = enddocchain2;
  if (enddocchain2)
    enddocchain2->next = el;
  else
    startdocchain2 = el;
  enddocchain2 = el;
  return doc;
}

// The position may also be one of the two marks, since it is passed on unchanged. An exception
// does not prove that the document was left out: findings below QDX_SEV_ERROR are thrown too,
// after the document has been connected.
void QDX_Shelf::insertDocumentAfter(QDX_Document* document, QDX_Document* after) {
  QDX_LibraryLock lock;
  if (!document || !after)
    throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "insertDocumentAfter");
  std::string ctx = qdxFormat("insertDocumentAfter(%s)", document->docID);
  if (QDX_Oops* o = connectDocToShelf(document, after, false, ctx.c_str())) throw o;
}

void QDX_Shelf::appendDocument(QDX_Document* document) {
  QDX_LibraryLock lock;
  if (!document) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "appendDocument");
  std::string ctx = qdxFormat("appendDocument(%s)", document->docID);
  if (QDX_Oops* o = connectDocToShelf(document, QDX_Document_Append, false, ctx.c_str())) throw o;
}

void QDX_Shelf::prependDocument(QDX_Document* document) {
  QDX_LibraryLock lock;
  if (!document) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "prependDocument");
  std::string ctx = qdxFormat("prependDocument(%s)", document->docID);
  if (QDX_Oops* o = connectDocToShelf(document, QDX_Document_NewFirst, false, ctx.c_str())) throw o;
}

// Answers from the map, without a walk, and knows connected documents only. A document still on
// the second chain gives null.
QDX_Shelf::delem* QDX_Shelf::findDocObj(const QDX_Document* document) {
  auto it = connectedDelems.find(document);
  return it == connectedDelems.end() ? nullptr : it->second;
}

// Returns the position counted from 1, so that 0 can mean "not there": in a chain A, B, C the
// answer for C is 3. The count map spares the walk for a DOCID that is not connected.
int QDX_Shelf::findDupDocnum(const char* docid) {
  if (connectedDocids.find(docid) == connectedDocids.end()) return 0;
  int pos = 1;
  for (delem* e = startdocchain; e; e = e->next, ++pos)
    if (std::strcmp(e->docnum, docid) == 0) return pos;
  return 0;
}

// Counts documents per DOCID. With two documents X the first call leaves a count of 1 and the
// second erases the entry. It has to go at zero, because getShelfDocument and findDupDocnum take
// the mere presence of an entry as "connected".
void QDX_Shelf::forgetDocid(const char* docid) {
  auto it = connectedDocids.find(docid);
  if (it != connectedDocids.end() && --it->second <= 0) connectedDocids.erase(it);
}

// Moves a document from the second chain to the first. addDOCUMENT builds a new element for it,
// and the old one is unlinked and freed only on success, so a refused document stays on the second
// chain and can be placed later. Null means done without findings; otherwise the caller owns the
// returned chain.
QDX_Oops* QDX_Shelf::connectDocToShelf(QDX_Document* document, QDX_Document* position, bool force,
                                       const char* context) {
  oopsTemp = nullptr;
  if (document->docShelf == this && findDocObj(document))
    return new QDX_Oops(QDX_QDX, QDX_E_alreadyconnected, QDX_SEV_FATAL, context);
  delem* old = nullptr;
  for (delem* e = startdocchain2; e && !old; e = e->next)
    if (e->docObj == document) old = e;
  if (!old) return new QDX_Oops(QDX_QDX, QDX_E_notmine, QDX_SEV_FATAL, context);
  abandonChain("connectDocToShelf");
  if (addDOCUMENT(document, position, force, context)) {
    removeFromDocumentChain(startdocchain2, enddocchain2, old);
    std::free(old);
  }
  // A chain that consists of its summary alone reports nothing. It is deleted here and both chain
  // pointers are cleared, so that no pointer to the deleted summary remains.
  if (oopsAnchor && oopsAnchor->isSummary() && !oopsAnchor->next) {
    delete oopsAnchor;
    oopsAnchor = oopsLast = nullptr;
    return nullptr;
  }
  return handOutOopsChain();
}

// Works in the order check, count, DOM tree, chain, so that each stage has only the earlier ones
// to undo. It returns true only when the element is linked; the reasons for a refusal are left in
// the oops chain. With inTree the DOM insertion is skipped.
bool QDX_Shelf::addDOCUMENT(QDX_Document* document, QDX_Document* position, bool force, const char* context,
                            bool inTree) {
  startOopsChain();
  QDX_Oops* types = document->validateDOTs(context);
  // force waives the result of validateDOTs and nothing else: a duplicate DOCID or an unknown
  // position further down still clears valOK.
  bool valOK = force || !types || !types->next || types->severity < QDX_SEV_ERROR;
  if (types && types->isSummary() && !types->next)
    delete types;
  else
    mergeOopsChain(types, false);
  auto* el = static_cast<delem*>(std::calloc(1, sizeof(delem)));
  if (!el) {
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "document", document->docID));
    return false;
  }
  el->docDOMElement = document->docDOMElement;
  el->docObj = document;
  qdxCopyText(el->docnum, sizeof el->docnum, document->docID);
  if (!duplicateDOCIDsPermitted) {
    if (int pos = findDupDocnum(el->docnum); pos > 0) {
      const std::string ctx = std::string(context ? context : "") + " DOCID=";
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_dupdoc, QDX_SEV_ERROR, ctx.c_str(),
                             qdxFormat("%s = DOCUMENT [%i]", el->docnum, pos).c_str()));
      valOK = false;
    }
  }
  // after stays null for the two marks. For any other position it must be a connected document, or
  // valOK is cleared, which keeps the code below from using a null after.
  delem* after = nullptr;
  if (position != QDX_Document_Append && position != QDX_Document_NewFirst) {
    after = findDocObj(position);
    if (!after) {
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_nodocfound, QDX_SEV_ERROR, "DOCID=",
                             position ? position->docID : "<* Invalid QDX_Document object passed to addDOCUMENT *>"));
      valOK = false;
    }
  }
  // The counts, which may run out of heap, come before anything is linked.
  if (valOK) {
    try {
      connectedDelems[document] = el;
      ++connectedDocids[el->docnum];
    } catch (...) {
      // If the second insertion runs out of heap, the first has already been made and is taken
      // back. If the first one failed, this erase finds nothing and does no harm.
      connectedDelems.erase(document);
      std::free(el);
      throw;
    }
  }
  if (valOK && !inTree && !document->docDOMElement->getParentNode()) {
    const char* data = "appendChild()";
    std::string dataText;
    try {
      // On an empty shelf there is no first document to insert before, so both marks lead to
      // appendChild.
      if (position == QDX_Document_Append || !startdocchain) {
        rootQDX->appendChild(document->docDOMElement);
      } else if (position == QDX_Document_NewFirst) {
        data = "insertBefore() *";
        rootQDX->insertBefore(document->docDOMElement, startdocchain->docDOMElement);
      } else if (after->next) {
        dataText = qdxFormat("insertBefore() %s", after->next->docnum);
        data = dataText.c_str();
        rootQDX->insertBefore(document->docDOMElement, after->next->docDOMElement);
      } else {
        data = "NULL (insert-after doc. is last doc. in shelf)";
        rootQDX->appendChild(document->docDOMElement);
      }
    } catch (const DOMException& e) {
      chainOops(new QDX_Oops(shelfConv, e, context, data));
      // The element is not yet linked into the chain at this point, so the count and the map entry
      // are all that must be undone here.
      forgetDocid(el->docnum);
      connectedDelems.erase(document);
      valOK = false;
    } catch (...) {
      forgetDocid(el->docnum);
      connectedDelems.erase(document);
      std::free(el);
      throw;
    }
  }
  if (!valOK) {
    std::free(el);
    return false;
  }
  // From here on there are only pointer assignments, which cannot fail, so tree, maps and chain
  // end up agreeing. calloc has already set both links of el to null.
  if (!startdocchain) {
    startdocchain = enddocchain = el;
  } else if (position == QDX_Document_Append) {
    el->prev = enddocchain;
    enddocchain->next = el;
    enddocchain = el;
  } else if (position == QDX_Document_NewFirst) {
    el->next = startdocchain;
    startdocchain->prev = el;
    startdocchain = el;
  } else {
    el->prev = after;
    // The old successor must be read and relinked before after->next is overwritten at the end of
    // this branch.
    el->next = after->next;
    if (after->next)
      after->next->prev = el;
    else
      enddocchain = el;
    after->next = el;
  }
  return true;
}

// Serves both chains, whose ends are passed by reference. It unlinks without freeing; the caller
// does that. The local copy e stays valid even if element refers to the start or end pointer
// changed here.
void QDX_Shelf::removeFromDocumentChain(delem*& start, delem*& end, delem*& element) {
  delem* e = element;
  if (e->prev) e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  if (start == e) start = e->next;
  if (end == e) end = e->prev;
  // The callers free the element afterwards, so a cursor or last hit that still pointed at it
  // would dangle.
  if (docCursor == e) docCursor = nullptr;
  if (lastFoundDelem == e) lastFoundDelem = nullptr;
  e->next = e->prev = nullptr;
}

void QDX_Shelf::deleteShelfDocument(QDX_Document* document) {
  QDX_LibraryLock lock;
  if (!document) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "deleteShelfDocument");
  delem* el = findDocObj(document);
  if (el) {
    removeFromDocumentChain(startdocchain, enddocchain, el);
    // The DOCID is read from el, so the count has to be lowered before el is freed.
    forgetDocid(el->docnum);
    connectedDelems.erase(document);
  } else {
    for (delem* e = startdocchain2; e && !el; e = e->next)
      if (e->docObj == document) el = e;
    if (!el) throw new QDX_Oops(QDX_QDX, QDX_E_notmine, QDX_SEV_FATAL, "deleteShelfDocument");
    removeFromDocumentChain(startdocchain2, enddocchain2, el);
  }
  std::free(el);
  // By now neither chain nor map leads to the document, so a search through the shelf cannot
  // return it while it is being deleted.
  document->deletePermitted = true;
  document->keepDOMNode = false;
  delete document;
}

// Failures are reported by exceptions; the return value is true whenever it returns. A name or
// title refused by the checkers leaves the shelf usable, while a failure once the tree is being
// built makes it unusable for good as far as this method goes.
bool QDX_Shelf::createShelf(const char* name, const char* title) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf");
  abandonChain("createShelf");
  if (thisDOM)
    throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf", "createShelf on a loaded catalog");
  newShelf = true;
  if (QDX_Oops* f = portableFilenameChecker(name, "qdx_shelf")) throw f;
  if (QDX_Oops* f = titleChecker(shelfConv, title, "qdx_shelf")) throw f;
  // The suffix and public ID are read now, so setShelfDTDSuffix and setShelfDTDPublicID must be
  // called before this method to affect the new document type.
  std::string systemId = std::string(QDX_DTD_BeginsWith) + shelfDTDSuffix;
  int32_t rc = 0;
  QdxU16 sys(qdxToU16(shelfConv, systemId.c_str(), rc));
  if (!sys.p) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "qdx_shelf", "DTD systemID");
  QdxU16 pub(qdxToU16(shelfConv, shelfDTDPublicID, rc));
  if (!pub.p) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "qdx_shelf", "DTD publicID");
  // step names the DOM operation about to run. It is changed ahead of the calls so that the
  // handlers below can say where the failure happened.
  const char* step = "impl=DOMImplementationRegistry::getDOMImplementation(Core)";
  auto fail = [&](QDX_Oops* o) {
    usable = false;
    throw o;
  };
  try {
    static const XMLCh kCore[] = {'C', 'o', 'r', 'e', 0};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kCore);
    step = "doctyp=impl->createDocumentType(QDX,unicodePublicID,QDX_DTD_BeginsWith+QDX_DTD_DefaultName)";
    DOMDocumentType* doctype = impl->createDocumentType(pxzQDX, pub.p, sys.p);
    step = "thisDOM=impl->createDocument(0,QDX,doctyp)";
    thisDOM = impl->createDocument(nullptr, pxzQDX, doctype);
    step = "rootQDX=thisDOM->getDocumentElement()";
    rootQDX = thisDOM->getDocumentElement();
    step = "shdrDOMElement=thisDOM->createElement(SHELFHEADER)";
    shdrDOMElement = thisDOM->createElement(pxzSHELFHEADER);
    step = "rootQDX->appendChild(shdrDOMElement)";
    // The root and header pointers must be set before the setters below are called, because
    // requireTree throws when either is missing.
    rootQDX->appendChild(shdrDOMElement);
    step = "this.setShelfName()";
    setShelfName(name);
    setShelfTitle(title);
    step = "this.setShelfUpdateTimeStamp()";
    char stamp[100];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time without a zone offset; a four-digit year gives 19 characters, well within the
    // buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    setShelfUpdateTimeStamp(stamp);
  } catch (const DOMException& e) {
    fail(new QDX_Oops(shelfConv, e, "qdx_shelf", step));
  } catch (const XMLException& e) {
    fail(new QDX_Oops(shelfConv, e, "qdx_shelf", step));
  } catch (QDX_Oops* o) {
    fail(o);
  } catch (...) {
    // Other exceptions, such as a lack of heap, go on unchanged, but the half-built tree still
    // makes the shelf unusable.
    usable = false;
    throw;
  }
  openForUpdate = true;
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
