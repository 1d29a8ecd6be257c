// Documents: construction, their instance chains, type checks against the
// shelf's processing table, and deletion.
#include "qdx_document.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>

#include "qdx_debug.h"
#include "qdx_lock.h"
#include "qdx_past_model_checks.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Both constructors set docShelf before calling this, since the second test reads it. The library
// is tested first, so the shelf is not looked at when the library is not started. The findings are
// thrown as pointers, which the catcher then owns.
void QDX_Document::startChecks(const char* doneTo) {
  if (QDX_initialized <= 0) throw new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, doneTo);
  if (!docShelf || !docShelf->usable || !docShelf->thisDOM)
    throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, doneTo);
}

// Makes a new document whose DOCUMENT element is created by the shelf's tree but not yet placed in
// it. A constructor that throws gets no destructor call, so each handler below releases the
// element itself; it has no parent yet, which release() requires.
QDX_Document::QDX_Document(const char* docid, QDX_Shelf* shelf) {
  QDX_LibraryLock lock;
  if (QDX_debug) pQDXdbgWrtr("QDX_Document constructor called for %s.\n", docid ? docid : "");
  docShelf = shelf;
  startChecks(docid);
  if (QDX_Oops* f = docnumChecker(docid, "QDX_Document constructor")) throw f;
  qdxCopyText(docID, sizeof docID, docid);
  Xlat_info_structure* cd = shelf->shelfConv;
  // Names the DOM call in progress, so that the handlers can report which one failed.
  const char* step = "createElement";
  try {
    docDOMElement = shelf->thisDOM->createElement(pxzDOCUMENT);
    int32_t rc = 0;
    QdxU16 u(qdxToU16(cd, docID, rc));
    if (!u.p) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "DOCID toUTF16", docID);
    step = "setAttribute";
    docDOMElement->setAttribute(pxzDOCID, u.p);
    step = "setIdAttribute";
    docDOMElement->setIdAttribute(pxzDOCID, true);
  } catch (const DOMException& e) {
    if (docDOMElement) docDOMElement->release();
    throw new QDX_Oops(cd, e, step, docID);
  } catch (const XMLException& e) {
    if (docDOMElement) docDOMElement->release();
    throw new QDX_Oops(cd, e, step, docID);
  } catch (QDX_Oops*) {
    if (docDOMElement) docDOMElement->release();
    throw;
  }
  // Registered last, so a constructor that failed leaves no entry behind for an object that does
  // not exist.
  serial = QDX_registerObject(this, QDX_ObjectKind::document);
}

// Wraps a DOCUMENT element that is already in a tree. Findings on its instances are gathered over
// the whole element and thrown together as one chain.
QDX_Document::QDX_Document(DOMElement* element, QDX_Shelf* shelf, const char* context) {
  QDX_LibraryLock lock;
  if (QDX_debug) pQDXdbgWrtr("QDX_Document constructor called for %s.\n", context ? context : "");
  docShelf = shelf;
  startChecks(context);
  docDOMElement = element;
  const std::string t = std::string(context ? context : "") + " DOCID=";
  if (QDX_Oops* f = QDX_documentIdFinding(shelf->shelfConv, element, t.c_str(), docID)) throw f;
  buildingFromFile = true;
  QDX_Oops* chain = buildInstanceList(context);
  buildingFromFile = false;
  // The head of the chain is a summary, so only a second element means that something was found.
  // The destructor will not run after the throw, so the instances connected so far are deleted
  // here by hand, while their elements stay in the tree.
  if (chain && chain->next) {
    keepDOMNode = true;
    deletePermitted = true;
    QDX_Oops* more = nullptr;
    for (ielem* e = connFirst; e;) {
      // The next entry is read before this one is freed. Deleting an instance can throw, and
      // catching that here lets the rest of the chain still be freed.
      ielem* n = e->next;
      e->instObj->deletePermitted = true;
      e->instObj->keepDOMNode = true;
      try {
        delete e->instObj;
      } catch (QDX_Oops* o) {
        QDX_deleteOopsChain(more);
        more = o;
      }
      std::free(e);
      e = n;
    }
    connFirst = connLast = nullptr;
    if (more) {
      QDX_Oops* last = nullptr;
      QDX_mergeOopsChain(chain, last, more, false);
    }
    throw chain;
  }
  QDX_deleteOopsChain(chain);
  serial = QDX_registerObject(this, QDX_ObjectKind::document);
}

QDX_Oops* QDX_documentIdFinding(Xlat_info_structure* cd, const DOMElement* document, const char* t,
                                char (&docID)[65]) {
  char* id = nullptr;
  int32_t rc = 0;
  qdxGuard(cd, t, nullptr, [&] { id = qdxAttr(cd, document, pxzDOCID, rc); });
  qdxCopyText(docID, sizeof docID, "???");
  if (!id || std::strlen(id) > 64) {
    std::free(id);
    return new QDX_Oops(QDX_QDX, QDX_E_invaliddocnum, QDX_SEV_FATAL, t, docID);
  }
  QDX_XMLBase::removeLFs(id);
  qdxCopyText(docID, sizeof docID, id);
  std::free(id);
  return QDX_XMLBase::docnumChecker(docID, t);
}

// Goes on after a bad INSTANCE, so one pass reports the findings of them all; the caller gets the
// chain. The number in the context counts INSTANCE elements, refused ones included, and skips text
// and other nodes: text, INSTANCE, text, INSTANCE are numbered 1 and 2.
QDX_Oops* QDX_Document::buildInstanceList(const char* context) {
  startOopsChain();
  Xlat_info_structure* cd = docShelf->shelfConv;
  int i = 1;
  try {
    for (DOMNode* n = docDOMElement->getFirstChild(); n; n = n->getNextSibling()) {
      if (n->getNodeType() != DOMNode::ELEMENT_NODE || !XMLString::equals(n->getNodeName(), pxzINSTANCE)) continue;
      std::string c = qdxNumbered(context, " INSTANCE", i++);
      QDX_Instance* inst = nullptr;
      try {
        inst = new QDX_Instance(static_cast<DOMElement*>(n), this, c.c_str());
      } catch (QDX_Oops* o) {
        mergeOopsChain(o, false);
        continue;
      }
      if (!addINSTANCE(inst, c.c_str())) {
        // addINSTANCE did not take the instance, so it is still owned here. Its element belongs to
        // the tree being read and is left there.
        inst->deletePermitted = inst->keepDOMNode = true;
        try {
          delete inst;
        } catch (QDX_Oops* o) {
          mergeOopsChain(o, false);
        }
      }
    }
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, nullptr, "find INSTANCE"));
  } catch (const XMLException& e) {
    chainOops(new QDX_Oops(cd, e, nullptr, "find INSTANCE"));
  }
  return handOutOopsChain();
}

// Gives the 1-based place in the connected chain, or 0 for none, ignoring case: with text/xml and
// image/gif connected, IMAGE/GIF gives 2.
int QDX_Document::findDupType(const char* type) {
  int pos = 1;
  for (ielem* e = connFirst; e; e = e->next, ++pos)
    if (type && e->instType && strcasecmp(type, e->instType) == 0) return pos;
  return 0;
}

bool QDX_Document::validateOne(ielem* element, const char* context) {
  if (docShelf->findDop(element->instType)) return true;
  startOopsChain();
  chainOops(new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR, context, element->instType));
  return false;
}

// Connects an instance to the document. Linking comes after the checks and the DOM append, so a
// false answer leaves the connected chain as it was and the instance with the caller; the reason
// is in the findings chain.
bool QDX_Document::addINSTANCE(QDX_Instance* instance, const char* context) {
  startOopsChain();
  auto* el = static_cast<ielem*>(std::calloc(1, sizeof(ielem)));
  if (!el) {
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "instance", instance->instType));
    return false;
  }
  el->instDOMElement = instance->instDOMElement;
  el->instObj = instance;
  // The entry borrows the instance's type text, so it must not be read once the instance is
  // deleted.
  el->instType = instance->instType;
  bool ok = true;
  if (int n = findDupType(instance->instType); n > 0) {
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_duptype, QDX_SEV_ERROR,
                           qdxFormat("%s :     = INSTANCE [%i]", context ? context : "", n).c_str(), instance->instType));
    ok = false;
  }
  // While reading, the shelf checks the types when it links the document.
  if (ok && !buildingFromFile && docDOMElement->getParentNode() && !validateOne(el, context)) ok = false;
  // An instance read from the file is in the tree already.
  if (ok && !buildingFromFile && !instance->instDOMElement->getParentNode()) {
    try {
      docDOMElement->appendChild(instance->instDOMElement);
    } catch (const DOMException& e) {
      chainOops(new QDX_Oops(docShelf->shelfConv, e,
                             qdxFormat("%s - DOCOBJTYPE=%s", context ? context : "", instance->instType).c_str(),
                             "appendChild()"));
      ok = false;
    }
  }
  if (!ok) {
    std::free(el);
    return false;
  }
  // Linked at the tail, as appendChild also adds at the end, which keeps the chain in the order of
  // the elements.
  el->prev = connLast;
  if (connLast)
    connLast->next = el;
  else
    connFirst = el;
  connLast = el;
  return true;
}

QDX_Oops* QDX_Document::validateDOTs(const char* context) {
  QDX_LibraryLock lock;
  startOopsChain();
  int i = 1;
  // The context is built only for a type the shelf does not know.
  for (ielem* e = connFirst; e; e = e->next, ++i)
    if (!docShelf->findDop(e->instType)) validateOne(e, qdxNumbered(context, " INSTANCE", i).c_str());
  return handOutOopsChain();
}

// The pointer leads into the document itself and is good only as long as the document lives.
char* QDX_Document::getDocumentDocID() {
  QDX_LibraryLock lock;
  return docID;
}

// Starts a walk over the connected instances. The document has a single cursor, shared with
// getDocumentNextInstance and getDocumentInstance, so two walks at once disturb each other.
QDX_Instance* QDX_Document::getDocumentFirstInstance() {
  QDX_LibraryLock lock;
  instCursor = connFirst;
  return instCursor ? instCursor->instObj : nullptr;
}

QDX_Instance* QDX_Document::getDocumentNextInstance() {
  QDX_LibraryLock lock;
  if (!instCursor) return nullptr;
  instCursor = instCursor->next;
  return instCursor ? instCursor->instObj : nullptr;
}

// Leaves the cursor on the match, so with types A, B and C a search for B makes
// getDocumentNextInstance return C. A search that finds nothing clears the cursor and ends any
// walk.
QDX_Instance* QDX_Document::getDocumentInstance(const char* type) {
  QDX_LibraryLock lock;
  if (!type || !*type)
    throw new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_FATAL, "QDX_Document::getDocumentInstance", type);
  for (instCursor = connFirst; instCursor; instCursor = instCursor->next)
    if (strcasecmp(instCursor->instType, type) == 0) return instCursor->instObj;
  return nullptr;
}

// The new instance goes on the unconnected chain, which the walks and searches do not see, until
// appendDocumentInstance connects it. The document owns it from here on.
QDX_Instance* QDX_Document::createDocumentInstance(const char* type, const char* name, const char* title,
                                                   const char* stamp) {
  QDX_LibraryLock lock;
  auto* inst = new QDX_Instance(this, type, name, title, stamp);
  auto* el = static_cast<ielem*>(std::calloc(1, sizeof(ielem)));
  if (!el) {
    startOopsChain();
    inst->deletePermitted = true;
    try {
      delete inst;
    } catch (QDX_Oops* o) {
      mergeOopsChain(o, false);
    }
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "document", type));
    throw handOutOopsChain();
  }
  el->instDOMElement = inst->instDOMElement;
  el->instObj = inst;
  el->instType = inst->instType;
  el->prev = unconnLast;
  if (unconnLast)
    unconnLast->next = el;
  else
    unconnFirst = el;
  unconnLast = el;
  return inst;
}

// Compares addresses without reading the instance, so a pointer this document does not hold can be
// refused without being followed.
QDX_Document::ielem* QDX_Document::findIn(ielem* first, const QDX_Instance* instance) {
  for (ielem* e = first; e; e = e->next)
    if (e->instObj == instance) return e;
  return nullptr;
}

// Moves an instance from the unconnected to the connected chain. addINSTANCE makes a new entry,
// and the old one is freed only after that worked; otherwise the instance stays unconnected and
// can be appended again or deleted.
void QDX_Document::appendDocumentInstance(QDX_Instance* instance) {
  QDX_LibraryLock lock;
  if (!instance) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "appendDocumentInstance");
  if (findIn(connFirst, instance))
    throw new QDX_Oops(QDX_QDX, QDX_E_alreadyconnected, QDX_SEV_FATAL, "appendDocumentInstance", instance->instType);
  ielem* old = findIn(unconnFirst, instance);
  if (!old) throw new QDX_Oops(QDX_QDX, QDX_E_notmine, QDX_SEV_FATAL, "appendDocumentInstance");
  startOopsChain();
  if (addINSTANCE(instance, "appendDocumentInstance")) {
    removeFromInstanceChain(unconnFirst, unconnLast, old);
    std::free(old);
  }
  QDX_Oops* chain = handOutOopsChain();
  if (chain && chain->next) throw chain;
  QDX_deleteOopsChain(chain);
}

// Unlinks the entry from either chain but leaves freeing it to the caller. A cursor on this entry
// is cleared, since getDocumentNextInstance would otherwise read freed memory.
void QDX_Document::removeFromInstanceChain(ielem*& first, ielem*& last, ielem*& element) {
  ielem* e = element;
  if (e->prev) e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  if (first == e) first = e->next;
  if (last == e) last = e->prev;
  if (instCursor == e) instCursor = nullptr;
  e->next = e->prev = nullptr;
}

void QDX_Document::deleteDocumentInstance(QDX_Instance* instance) {
  QDX_LibraryLock lock;
  if (!instance) throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, "deleteDocumentInstance");
  ielem* el = findIn(connFirst, instance);
  if (el)
    removeFromInstanceChain(connFirst, connLast, el);
  else if ((el = findIn(unconnFirst, instance)))
    removeFromInstanceChain(unconnFirst, unconnLast, el);
  else
    throw new QDX_Oops(QDX_QDX, QDX_E_notmine, QDX_SEV_FATAL, "deleteDocumentInstance");
  // The entry is freed first because deleting the instance can throw, and that would skip
  // everything after it.
  std::free(el);
  instance->deletePermitted = true;
  instance->keepDOMNode = false;
  delete instance;
  // This object may be gone when the call returns, so nothing of the document may be used after
  // it.
  if (!connFirst) docShelf->deleteShelfDocument(this);
}

// Each entry leaves the chain before its instance is deleted, and a failure is merged into the
// findings so that the others are still deleted. The instances follow the document's own choice of
// keeping or dropping elements.
void QDX_Document::freeConnectedINSTANCEchain() {
  while (ielem* e = connFirst) {
    connFirst = e->next;
    e->instObj->deletePermitted = true;
    e->instObj->keepDOMNode = keepDOMNode;
    try {
      delete e->instObj;
    } catch (QDX_Oops* o) {
      mergeOopsChain(o, false);
    }
    std::free(e);
  }
  connLast = nullptr;
}

void QDX_Document::freeUnconnectedINSTANCEchain() {
  while (ielem* e = unconnFirst) {
    unconnFirst = e->next;
    // Here keepDOMNode is false whatever the document's own flag says, because these instances
    // were never connected to its element.
    e->instObj->deletePermitted = false;
    e->instObj->keepDOMNode = false;
    try {
      delete e->instObj;
    } catch (QDX_Oops* o) {
      mergeOopsChain(o, false);
    }
    std::free(e);
  }
  unconnLast = nullptr;
}

// May throw a findings chain, so whoever deletes a document must be ready to catch QDX_Oops*.
// Without deletePermitted, a document whose element still has a parent is refused before its
// instances are touched.
QDX_Document::~QDX_Document() noexcept(false) {
  QDX_LibraryLock lock;
  if (QDX_debug)
    pQDXdbgWrtr("QDX_Document destructor called for Document @%8p, DOCUMENT @%8p, for %s.\n", static_cast<void*>(this),
                static_cast<void*>(docDOMElement), docID);
  QDX_unregisterObject(serial);
  serial = 0;
  startOopsChain();
  // Only a check or a removal needs the parent (a shelf going away keeps
  // its tree and permits every deletion).
  DOMNode* parent = nullptr;
  try {
    if (docDOMElement && (!deletePermitted || !keepDOMNode)) parent = docDOMElement->getParentNode();
  } catch (const DOMException&) {
    parent = nullptr;
  }
  if (!deletePermitted && parent) {
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_connected, QDX_SEV_FATAL, "qdx_document", docID));
    throw handOutOopsChain();
  }
  instCursor = nullptr;
  // The instances go before the DOCUMENT element, because releasing it also releases the INSTANCE
  // elements below it, which their destructors may still need.
  freeConnectedINSTANCEchain();
  freeUnconnectedINSTANCEchain();
  if (!keepDOMNode && docDOMElement) {
    const char* step = "parentNode->removeChild(docDOMElement)";
    try {
      // Xerces refuses to release a node that still has a parent, so the element is taken out of
      // the tree first.
      if (parent) parent->removeChild(docDOMElement);
      step = "docDOMElement->release()";
      docDOMElement->release();
    } catch (const DOMException& e) {
      chainOops(new QDX_Oops(docShelf ? docShelf->shelfConv : nullptr, e, nullptr, step));
    }
  }
  docDOMElement = nullptr;
  QDX_Oops* chain = handOutOopsChain();
  if (chain && chain->next) throw chain;
  QDX_deleteOopsChain(chain);
}

}  // namespace com_kwd_tessel_quillan_qdx
