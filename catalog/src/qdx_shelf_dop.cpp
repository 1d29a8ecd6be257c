// Document-object processing entries: the built-in two and those of the file.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/util/XMLStringTokenizer.hpp>

#include "qdx_debug.h"
#include "qdx_lock.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// A word counts only with a blank on both sides, so the list itself must begin and end with one.
// In " ab cd " (length 7) the word "cd" matches at i = 3, with its closing blank at index 6; "b"
// does not match. Case matters.
bool isGenericWord(const XMLCh* t) {
  XMLSize_t len = XMLString::stringLen(t);
  const XMLCh* list = pxzGENERICPROGRAMLIST;
  XMLSize_t listLen = XMLString::stringLen(list);
  for (XMLSize_t i = 0; i + len + 1 < listLen; ++i)
    if (list[i] == ' ' && list[i + len + 1] == ' ' && XMLString::compareNString(list + i + 1, t, len) == 0) return true;
  return false;
}

// The copy is made before the old text is freed, so value may point into the field itself. Without
// heap the field falls back to empty_string and the old text is gone. empty_string is shared and
// recognised by its address; it must not reach free.
void setText(char*& field, const char* value, const char* what) {
  char* copy = qdxIsNull(value) ? empty_string : strdup(value);
  if (field && field != empty_string) std::free(field);
  if (!copy) {
    field = empty_string;
    throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, kShelfModule, what);
  }
  field = copy;
}

}  // namespace

// Types compare without regard to case, so "Text/Plain" finds "text/plain". Null and an unknown
// type both give -1.
int QDX_Shelf::dopIndex(const char* type) {
  if (!type) return -1;
  for (int i = 0; i < dop_used; ++i)
    if (dop[i].docobjtype && strcasecmp(dop[i].docobjtype, type) == 0) return i;
  return -1;
}

// The pointer leads into the dop array. createShelfDOPinfo may move that array and
// deleteShelfDOPinfo shifts its entries, so it must not be kept across either call.
QDX_DocObjProc* QDX_Shelf::findDop(const char* type) {
  int i = dopIndex(type);
  return i < 0 ? nullptr : &dop[i];
}

// Unlike the type, the common name is compared with case, and the first match wins. A null name
// ends in the same exception as an unknown one.
char* QDX_Shelf::getShelfDOPinfoMIMEtypeForCommonName(const char* commonName) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (commonName)
    for (int i = 0; i < dop_used; ++i)
      if (std::strcmp(dop[i].commonname, commonName) == 0) return dop[i].docobjtype;
  throw new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR, kShelfModule, commonName);
}

// Takes no lock of its own; the callers already hold one for as long as they use the entry. A null
// type is reported as unknown.
static QDX_DocObjProc* entryOrThrow(QDX_Shelf* shelf, const char* type) {
  if (!shelf->usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  QDX_DocObjProc* e = shelf->findDop(type);
  if (!e) throw new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR, kShelfModule, type);
  return e;
}

// The three getters return the entry's own text, not a copy. A later setter call for that field,
// or deleting the entry, frees it.
char* QDX_Shelf::getShelfDOPinfoCommonName(const char* type) {
  QDX_LibraryLock lock;
  return entryOrThrow(this, type)->commonname;
}
char* QDX_Shelf::getShelfDOPinfoGenericPrograms(const char* type) {
  QDX_LibraryLock lock;
  return entryOrThrow(this, type)->genericprograms;
}
char* QDX_Shelf::getShelfDOPinfoSpecificProgramCommand(const char* type) {
  QDX_LibraryLock lock;
  return entryOrThrow(this, type)->specificprogramcommand;
}

// An entry that the setters may change: read from or added to the catalog.
static QDX_DocObjProc* changeable(QDX_Shelf* shelf, const char* type) {
  QDX_DocObjProc* e = entryOrThrow(shelf, type);
  // Without a DOM element there is nowhere to store an attribute. Such an entry can be read but
  // not changed, and it gets another code than a type that does not exist.
  if (!e->element) throw new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, type);
  return e;
}

// The common name is mandatory: null is an error here, whereas in the next two setters it removes
// the attribute.
void QDX_Shelf::setShelfDOPinfoCommonName(const char* type, const char* commonName) {
  QDX_LibraryLock lock;
  QDX_DocObjProc* e = changeable(this, type);
  if (qdxIsNull(commonName)) throw new QDX_Oops(QDX_QDX, QDX_E_invalidCMN, QDX_SEV_ERROR, kShelfModule, "(null)");
  if (isAllWhitespace(commonName)) throw new QDX_Oops(QDX_QDX, QDX_E_invalidCMN, QDX_SEV_ERROR, kShelfModule);
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, commonName, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  // At most 8 bytes in the caller's encoding, and at least one character that is not white space.
  // The loop then admits 0x20 to 0x7E, so "My Prog" passes with its blank, while a tab or an
  // accented letter does not.
  bool ok = *u.p && !isAllWhitespace(u.p) && std::strlen(commonName) <= 8;
  for (const XMLCh* p = u.p; ok && *p; ++p) ok = *p >= 0x20 && *p <= 0x7E;
  if (!ok) throw new QDX_Oops(QDX_QDX, QDX_E_invalidCMN, QDX_SEV_ERROR, kShelfModule, commonName);
  // The attribute is written first. If that throws, the cached text still matches the tree.
  qdxGuard(shelfConv, kShelfModule, commonName, [&] { e->element->setAttribute(pxzCOMMONNAME, u.p); });
  setText(e->commonname, commonName, "dop[i].commonname");
}

// Null removes the attribute and leaves the cached text empty. Otherwise the list is stored as
// given, spacing included, once its words have been checked.
void QDX_Shelf::setShelfDOPinfoGenericPrograms(const char* type, const char* list) {
  QDX_LibraryLock lock;
  QDX_DocObjProc* e = changeable(this, type);
  if (qdxIsNull(list)) {
    qdxGuard(shelfConv, kShelfModule, "removeAttribute(GENERICPROGRAMS)",
             [&] { e->element->removeAttribute(pxzGENERICPROGRAMS); });
    setText(e->genericprograms, nullptr, "dop[i].genericprograms");
    return;
  }
  if (isAllWhitespace(list)) throw new QDX_Oops(QDX_QDX, QDX_E_invalidGEN, QDX_SEV_ERROR, kShelfModule);
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, list, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  // The list is split at white space, and one unknown word rejects all of it before the tree or
  // the cache is touched.
  XMLStringTokenizer tokens(u.p);
  while (tokens.hasMoreTokens())
    if (!isGenericWord(tokens.nextToken()))
      throw new QDX_Oops(QDX_QDX, QDX_E_invalidGEN, QDX_SEV_ERROR, kShelfModule, list);
  qdxGuard(shelfConv, kShelfModule, list, [&] { e->element->setAttribute(pxzGENERICPROGRAMS, u.p); });
  setText(e->genericprograms, list, "dop[i].genericprograms");
}

// Beyond being convertible to UTF-16 and not blank, the command is not checked. Null removes it,
// as with the generic programs.
void QDX_Shelf::setShelfDOPinfoSpecificProgramCommand(const char* type, const char* command) {
  QDX_LibraryLock lock;
  QDX_DocObjProc* e = changeable(this, type);
  if (qdxIsNull(command)) {
    qdxGuard(shelfConv, kShelfModule, "removeAttribute(SPECIFICPROGRAMCOMMAND)",
             [&] { e->element->removeAttribute(pxzSPECIFICPROGRAMCOMMAND); });
    setText(e->specificprogramcommand, nullptr, "dop[i].specificprogramcommand");
    return;
  }
  if (isAllWhitespace(command)) throw new QDX_Oops(QDX_QDX, QDX_E_blankSPC, QDX_SEV_ERROR, kShelfModule);
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, command, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  qdxGuard(shelfConv, kShelfModule, command, [&] { e->element->setAttribute(pxzSPECIFICPROGRAMCOMMAND, u.p); });
  setText(e->specificprogramcommand, command, "dop[i].specificprogramcommand");
}

// Gathers as many errors as it can before throwing. The entry is first added to the table so that
// the ordinary setters can fill it, and goes into the tree only when all fields were accepted; any
// finding on the way takes it out of the table again.
void QDX_Shelf::createShelfDOPinfo(const char* type, const char* commonName, const char* list, const char* command) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!rootQDX) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "createShelfDOPinfo", "no catalog loaded");
  abandonChain("createShelfDOPinfo");
  startOopsChain();
  for (int i = 0; i < dop_used; ++i)
    if (type && strcasecmp(dop[i].docobjtype, type) == 0)
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_duptype, QDX_SEV_ERROR,
                             qdxFormat("DOCOBJPROCESSING [%d] = DOCOBJTYPE", i < 2 ? i - 2 : i - 1).c_str(), type));
  XMLCh* typeU = nullptr;
  if (!type)
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, "(nil)"));
  else if (!*type)
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, "(0-length string)"));
  else if (isAllWhitespace(type))
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, type));
  else {
    int32_t rc = 0;
    typeU = qdxToU16(shelfConv, type, rc);
    if (!typeU) {
      chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("Imimetype toUTF16 at line %i", __LINE__).c_str(),
                             kShelfModule));
    } else {
      bool ok = *typeU && !isAllWhitespace(typeU);
      // The range starts at 0x21, not at 0x20 as for the common name, so a type with a blank
      // inside is refused.
      for (const XMLCh* p = typeU; ok && *p; ++p) ok = *p >= 0x21 && *p <= 0x7E;
      if (!ok) chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, type));
    }
  }
  QdxU16 typeOwner(typeU);
  // startOopsChain has put a summary at the head, so a next element means at least one real
  // finding. The later tests of oopsAnchor->next in this method rely on the same rule.
  if (oopsAnchor->next) throw handOutOopsChain();
  if (dop_used == dop_max) {
    // Doubles the table, for instance from 4 to 8 entries, with the new half zeroed. The bytewise
    // copy hands the strings over to the new array, so only the old array is freed, not its texts.
    auto* bigger = static_cast<QDX_DocObjProc*>(std::calloc(size_t(dop_max) * 2, sizeof(QDX_DocObjProc)));
    if (!bigger) {
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, kShelfModule, "2*dop_max"));
      throw handOutOopsChain();
    }
    std::memcpy(bigger, dop, sizeof(QDX_DocObjProc) * size_t(dop_used));
    std::free(dop);
    dop = bigger;
    dop_max *= 2;
  }
  // The entry is counted before it is filled, because the setters called below find it through
  // dopIndex, which looks no further than dop_used.
  int k = dop_used++;
  QDX_DocObjProc& e = dop[k];
  // setText frees whatever a field held before unless it is empty_string, so the fields need this
  // start value before a setter runs.
  e.commonname = e.genericprograms = e.specificprogramcommand = empty_string;
  e.element = nullptr;
  e.docobjtype = strdup(type);
  if (!e.docobjtype)
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, kShelfModule,
                           "dop[dop_new].docobjtype=strdup(Imimetype)"));
  bool inserted = false;
  if (!oopsAnchor->next) {
    const char* step = "dop[dop_new].element=thisDOM->createElement(DOCOBJPROCESSING)";
    try {
      // The element has to exist before the setters run, since changeable refuses an entry without
      // one.
      e.element = thisDOM->createElement(pxzDOCOBJPROCESSING);
      step = "dop[dop_new].element->setAttribute(DOCOBJTYPE,Imimetype)";
      e.element->setAttribute(pxzDOCOBJTYPE, typeU);
    } catch (const DOMException& x) {
      chainOops(new QDX_Oops(shelfConv, x, step, nullptr));
    }
  }
  if (!oopsAnchor->next) {
    // Each setter's oops is caught by itself, so a bad common name does not hide a bad list or
    // command.
    auto run = [&](auto&& f) {
      try {
        f();
      } catch (QDX_Oops* o) {
        mergeOopsChain(o, false);
      }
    };
    run([&] { setShelfDOPinfoCommonName(type, commonName); });
    run([&] { setShelfDOPinfoGenericPrograms(type, list); });
    run([&] { setShelfDOPinfoSpecificProgramCommand(type, command); });
  }
  if (!oopsAnchor->next) {
    const char* step = "rootQDX->appendChild(dop[dop_new].element)";
    try {
      // Entries belong ahead of the documents under the root, so with documents present the new
      // one goes right before the first of them.
      if (startdocchain) {
        step = "rootQDX->insertBefore(dop[dop_new].element,startdocchain->docObj->docDOMElement)";
        rootQDX->insertBefore(e.element, startdocchain->docDOMElement);
      } else {
        rootQDX->appendChild(e.element);
      }
      inserted = true;
    } catch (const DOMException& x) {
      chainOops(new QDX_Oops(shelfConv, x, step, nullptr));
    }
  }
  // Undoes the entry: it leaves the count, its texts are freed except for the shared empty_string,
  // and the element is released. Blanking the slot afterwards keeps the freed pointers out of the
  // table.
  if (oopsAnchor->next) {
    --dop_used;
    std::free(e.docobjtype);
    for (char* t : {e.commonname, e.genericprograms, e.specificprogramcommand})
      if (t != empty_string) std::free(t);
    if (e.element) {
      const char* step = "rootQDX->removeChild(dop[dop_new].element)";
      try {
        if (inserted) rootQDX->removeChild(e.element);
        step = "dop[dop_new].element->release()";
        e.element->release();
      } catch (const DOMException& x) {
        chainOops(new QDX_Oops(shelfConv, x, step, nullptr));
      }
    }
    e = QDX_DocObjProc{};
    throw handOutOopsChain();
  }
  // Only the summary is left in the chain, and this method has to dispose of it.
  delete handOutOopsChain();
}

// Finds out whether the type is in use by hiding it: the entry gets a placeholder name, all
// connected documents are validated, and complaints about the real type mean that it is needed.
// Documents not yet placed in the shelf are not asked.
void QDX_Shelf::deleteShelfDOPinfo(const char* type) {
  QDX_LibraryLock lock;
  std::string ctx = "QDX_Shelf::deleteShelfDOPinfo(" + (type ? std::string(type).substr(0, 64) : "(0-ptr)") + ")";
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  abandonChain("deleteShelfDOPinfo");
  int i = dopIndex(type);
  if (i < 0) throw new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR, kShelfModule, type);
  if (!dop[i].element) throw new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, kShelfModule, type);
  // While the entry is renamed, every instance of its type fails the check.
  static char renamed[] = " invalid MIME type - deleteShelfDOPinfo in progress ";
  // The real name must be put back on both ways out of the loop below; otherwise the entry could
  // no longer be found by its type.
  char* saved = dop[i].docobjtype;
  dop[i].docobjtype = renamed;
  QDX_Oops* a = nullptr;
  QDX_Oops* aLast = nullptr;
  try {
    for (delem* d = startdocchain; d; d = d->next) {
      QDX_Oops* r = d->docObj->validateDOTs(ctx.c_str());
      // A result with nothing behind its head carries no finding and is dropped.
      if (r && r->next)
        QDX_mergeOopsChain(a, aLast, r, false);
      else
        QDX_deleteOopsChain(r);
    }
  } catch (...) {
    // Out of heap: the entry keeps its own type, not the placeholder.
    dop[i].docobjtype = saved;
    QDX_deleteOopsChain(a);
    throw;
  }
  dop[i].docobjtype = saved;
  startOopsChain();
  bool inUse = false;
  // Sorts the findings. Three uses of the type give a single DOPinuse oops, and the individual
  // ones are deleted along with the summaries. Whatever else the validation reported is passed on,
  // and it blocks the deletion as well.
  for (QDX_Oops* o = a; o;) {
    QDX_Oops* next = o->next;
    // The link is cut first because each oops is either deleted or moved to another chain by
    // itself.
    o->next = nullptr;
    bool ofType = std::strcmp(o->oopsClass, QDX_QDX) == 0 && o->code == QDX_E_unknownMIMEtype && o->badData &&
                  strcasecmp(o->badData, saved) == 0;
    if (ofType && !inUse) {
      inUse = true;
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_DOPinuse, QDX_SEV_ERROR, kShelfModule, saved));
    }
    if (ofType || o->isSummary())
      delete o;
    else
      chainOops(o);
    o = next;
  }
  if (!oopsAnchor->next) {
    const char* step = "rootQDX->removeChild(dop[i].element)";
    try {
      dop[i].element->getParentNode()->removeChild(dop[i].element);
      step = "dop[i].element->release()";
      // Removing a node from its parent does not free it in Xerces; release does, and it requires
      // a node that is no longer in the tree.
      dop[i].element->release();
    } catch (const DOMException& x) {
      chainOops(new QDX_Oops(shelfConv, x, step, nullptr));
    }
    std::free(dop[i].docobjtype);
    for (char* t : {dop[i].commonname, dop[i].genericprograms, dop[i].specificprogramcommand})
      if (t != empty_string) std::free(t);
    // Closes the gap and keeps the order: deleting index 2 of 4 moves entry 3 down. The last slot
    // is then blanked, because it still holds the same pointers as the entry before it.
    for (int j = i; j + 1 < dop_used; ++j) dop[j] = dop[j + 1];
    --dop_used;
    dop[dop_used] = QDX_DocObjProc{};
  }
  QDX_Oops* b = handOutOopsChain();
  if (b->next) throw b;
  delete b;
}

}  // namespace com_kwd_tessel_quillan_qdx
