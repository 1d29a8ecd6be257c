// The shelf's index description (INDEX).
#include <cstring>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>

#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_lock.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Keeps a catalog's INDEX element and the cached copies of its values in step. The setters write
// to the DOM tree first and then fill the cache; the getters answer from the cache and go to the
// tree when it holds nothing. createShelfIndex checks its input, attaches the element and runs the
// setters, which refuse to work without one. deleteShelfIndex empties the caches and takes the
// element out of the tree. The public calls hold the library lock, and shidxDOMElement, null while
// there is no INDEX, is the state they share.
void QDX_Shelf::freeShelfIndexVariables() {
  std::memset(shelfIndexName, 0, sizeof shelfIndexName);
  std::memset(shelfIndexDictionaryName, 0, sizeof shelfIndexDictionaryName);
  qdxDropCache(shelfIndexURI);
  qdxDropCache(shelfIndexUpdateTimeStamp);
  qdxDropCache(shelfIndexUpdateComment);
}

// Works in two phases: the checks gather their findings on one chain while the tree is still
// untouched, then the setters build the element. A caller with a bad name and a bad stamp
// therefore gets both findings in one throw.
void QDX_Shelf::createShelfIndex(const char* name, const char* dictionary, const char* stamp, const char* uri,
                                 const char* comment) {
  QDX_LibraryLock lock;
  abandonChain("createShelfIndex");
  startOopsChain();
  if (!usable) chainOops(new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule));
  // Tested only on a usable shelf, so an unusable one yields a single badshelf finding instead of
  // two.
  if (usable && !rootQDX) chainOops(new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "createShelfIndex", "no catalog loaded"));
  if (shidxDOMElement) chainOops(new QDX_Oops(QDX_QDX, QDX_E_dupINDEX, QDX_SEV_FATAL, kShelfModule));
  chainOops(portableFilenameChecker(name, kShelfModule));
  if (QDX_debug & QDX_D_Shelf) pQDXdbgWrtr("Validating LEXIS dictionary name\n");
  chainOops(languageChecker(dictionary, kShelfModule));
  chainOops(datetimeChecker(stamp, kShelfModule));
  // The limit counts bytes, not characters: a comment of 255 bytes passes, one of 256 is refused.
  // setShelfIndexUpdateComment applies the same bound.
  if (comment && std::strlen(comment) >= 256)
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_FATAL, kShelfModule, comment));
  QDX_Oops* chain = handOutOopsChain();
  // The head of the chain is no finding itself; findings hang from next. With none there, the head
  // is deleted here because nobody else receives it.
  if (chain->next) throw chain;
  delete chain;
  // Kept up to date before each call, so that a DOM or XML exception caught below can be reported
  // with the call that raised it.
  const char* step = "findSubElement(INDEX)";
  try {
    DOMElement* found = nullptr;
    findSubElement(shelfConv, rootQDX, pxzINDEX, true, false, nullptr, "createShelfIndex", found, pxzDOCOBJPROCESSING,
                   pxzDOCUMENT, static_cast<const XMLCh*>(nullptr));
    // Has to be set before the setters run: each of them throws QDX_E_noINDEX while this is null.
    shidxDOMElement = found;
    step = "this->setShelfIndexName()";
    // The setters repeat the checks made above, since they can also be called on their own, and
    // take the library lock again while it is held here.
    setShelfIndexName(name);
    step = "this->setShelfIndexDictionaryName()";
    setShelfIndexDictionaryName(dictionary);
    if (uri) {
      step = "this->setShelfIndexURI()";
      setShelfIndexURI(uri);
    }
    step = "this->setShelfIndexUpdateTimeStamp()";
    setShelfIndexUpdateTimeStamp(stamp);
    if (comment) {
      step = "this->setShelfIndexUpdateComment()";
      setShelfIndexUpdateComment(comment);
    }
  } catch (QDX_Oops*) {
    // Setters that succeeded before the failure have filled their caches; these are emptied so
    // that no value of a failed create is served from them. The chain itself passes on unchanged,
    // while the handlers below wrap theirs.
    freeShelfIndexVariables();
    throw;
  } catch (const DOMException& e) {
    freeShelfIndexVariables();
    throw new QDX_Oops(shelfConv, e, kShelfModule, step);
  } catch (const XMLException& e) {
    freeShelfIndexVariables();
    throw new QDX_Oops(shelfConv, e, kShelfModule, step);
  }
  if (QDX_debug & QDX_D_dumpDOMtree)
    fdumpDOMNode(shidxDOMElement, shelfConv, "createShelfIndex", __LINE__, "createElement(INDEX)", "shidxDOMElement",
                 999999999, nullptr);
}

void QDX_Shelf::deleteShelfIndex() {
  QDX_LibraryLock lock;
  if (QDX_debug & QDX_D_Shelf)
    pQDXdbgWrtr("deleteShelfIndex called for QDX_Shelf @%8p (%s), QDX @%8p, INDEX @%8p,", static_cast<void*>(this),
                getShelfFileid(), static_cast<void*>(rootQDX), static_cast<void*>(shidxDOMElement));
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  // The getters prefer a filled cache to looking at the element, so values left here would still
  // be returned after the INDEX is gone.
  freeShelfIndexVariables();
  const char* step = "rootQDX->removeChild(shidxDOMElement)";
  try {
    // removeChild only detaches the node and leaves its storage alone. release must come second,
    // as Xerces refuses to release a node that still has a parent.
    shidxDOMElement->getParentNode()->removeChild(shidxDOMElement);
    step = "shidxDOMElement->release()";
    shidxDOMElement->release();
  } catch (const DOMException& e) {
    throw new QDX_Oops(shelfConv, e, step, nullptr);
  }
  // Besides avoiding a dangling pointer, the null lets createShelfIndex pass its duplicate check
  // again.
  shidxDOMElement = nullptr;
}

// Shared by the two getters with fixed buffers. An empty first byte means not read yet, so a blank
// value is read from the element again on each call; without an INDEX the buffer is returned as it
// stands.
char* QDX_Shelf::indexName(char* buffer, const XMLCh* name, const char* getter) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement || buffer[0]) return buffer;
  qdxGuard(shelfConv, getter, nullptr, [&] {
    int32_t rc = 0;
    char* v = qdxFieldName(shelfConv, shidxDOMElement, name, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, getter);
    // Stores at most 8 characters and the terminator: a value ABCDEFGHIJ would be kept as
    // ABCDEFGH.
    std::snprintf(buffer, 9, "%s", v);
    std::free(v);
  });
  return buffer;
}

char* QDX_Shelf::getShelfIndexName() { return indexName(shelfIndexName, pxzNAME, "getShelfIndexName"); }
char* QDX_Shelf::getShelfIndexDictionaryName() {
  return indexName(shelfIndexDictionaryName, pxzLEXIS, "getShelfIndexDictionaryName");
}

char* QDX_Shelf::getShelfIndexURI() {
  QDX_LibraryLock lock;
  if (QDX_debug & QDX_D_Shelf)
    pQDXdbgWrtr("QDX_Shelf::getShelfIndexURI for element @%8p entered, shelfIndexURI=%s\n",
                static_cast<void*>(shidxDOMElement), shelfIndexURI ? shelfIndexURI : "");
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (shelfIndexURI) return shelfIndexURI;
  // Without an INDEX the shared empty_string becomes the cached value, so callers get a string and
  // not null.
  if (!shidxDOMElement) return shelfIndexURI = empty_string;
  qdxGuard(shelfConv, "getShelfIndexURI", nullptr, [&] {
    int32_t rc = 0;
    char* v = qdxAttr(shelfConv, shidxDOMElement, pxzURI, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "getShelfIndexURI");
    removeLFs(v);
    // The cache takes over the buffer itself, which is why it is not freed here as indexName does
    // with its own.
    shelfIndexURI = v;
  });
  return shelfIndexURI;
}

char* QDX_Shelf::getShelfIndexUpdateTimeStamp() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  // Fills the cache when there is no INDEX, so the helper below gets either an element to read or
  // a value already cached.
  if (!shidxDOMElement && !shelfIndexUpdateTimeStamp) shelfIndexUpdateTimeStamp = empty_string;
  return cachedChildStamp(shelfConv, shidxDOMElement, pxzUPDATE, "getShelfIndexUpdateTimeStamp", false,
                          shelfIndexUpdateTimeStamp);
}

char* QDX_Shelf::getShelfIndexUpdateComment() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement && !shelfIndexUpdateComment) shelfIndexUpdateComment = empty_string;
  return cachedChildText(shelfConv, shidxDOMElement, pxzUPDATE, "getShelfIndexUpdateComment",
                         shelfIndexUpdateComment);
}

// Converts the value before touching the element, so a failed conversion leaves the old attribute
// in place. The buffer is filled last, once the attribute is set; callers check the shelf and the
// element beforehand.
void QDX_Shelf::setIndexAttr(char* buffer, const XMLCh* name, const char* value) {
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, value, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  qdxGuard(shelfConv, kShelfModule, value, [&] { shidxDOMElement->setAttribute(name, u.p); });
  if (buffer) std::snprintf(buffer, 9, "%s", value);
}

void QDX_Shelf::setShelfIndexName(const char* name) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  // Cleared before the check: if the name is refused, the attribute keeps its old value and the
  // next getter reads it from there.
  std::memset(shelfIndexName, 0, sizeof shelfIndexName);
  if (QDX_Oops* f = portableFilenameChecker(name, kShelfModule)) throw f;
  setIndexAttr(shelfIndexName, pxzNAME, name);
}

void QDX_Shelf::setShelfIndexDictionaryName(const char* dictionary) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  std::memset(shelfIndexDictionaryName, 0, sizeof shelfIndexDictionaryName);
  if (QDX_debug & QDX_D_Shelf) pQDXdbgWrtr("Validating LEXIS dictionary name\n");
  if (QDX_Oops* f = languageChecker(dictionary, kShelfModule)) throw f;
  if (QDX_debug & QDX_D_Shelf) pQDXdbgWrtr("Translating LEXIS dictionary name\n");
  setIndexAttr(shelfIndexDictionaryName, pxzLEXIS, dictionary);
}

void QDX_Shelf::setShelfIndexURI(const char* uri) {
  QDX_LibraryLock lock;
  if (QDX_debug & QDX_D_Shelf)
    pQDXdbgWrtr("QDX_Shelf::setShelfIndexURI for element @ %8p entered with data '%s'\n",
                static_cast<void*>(shidxDOMElement), uri ? uri : "");
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  qdxDropCache(shelfIndexURI);
  // A null URI removes the attribute instead of writing one, and the cache stays dropped, so the
  // next getter asks the element.
  if (qdxIsNull(uri)) {
    qdxGuard(shelfConv, kShelfModule, "removeAttribute(URI)", [&] { shidxDOMElement->removeAttribute(pxzURI); });
    return;
  }
  // No buffer is passed because the URI is cached through a pointer, free of the 8-character limit
  // of the names.
  setIndexAttr(nullptr, pxzURI, uri);
  shelfIndexURI = qdxCopyOrEmpty(uri);
}

void QDX_Shelf::setShelfIndexUpdateTimeStamp(const char* stamp) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  qdxDropCache(shelfIndexUpdateTimeStamp);
  if (QDX_Oops* f = datetimeChecker(stamp, kShelfModule)) throw f;
  int32_t rc = 0;
  // Converted before the UPDATE element is looked up, so a stamp that cannot be converted changes
  // nothing in the tree.
  QdxU16 u(qdxToU16(shelfConv, stamp, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  DOMElement* found = nullptr;
  findSubElement(shelfConv, shidxDOMElement, pxzUPDATE, true, false, nullptr, "setShelfIndexUpdateTimeStamp", found,
                 static_cast<const XMLCh*>(nullptr));
  qdxGuard(shelfConv, kShelfModule, stamp, [&] { found->setAttribute(pxzDATETIME, u.p); });
  shelfIndexUpdateTimeStamp = qdxCopyOrEmpty(stamp);
}

void QDX_Shelf::setShelfIndexUpdateComment(const char* comment) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!shidxDOMElement) throw new QDX_Oops(QDX_QDX, QDX_E_noINDEX, QDX_SEV_FATAL, kShelfModule);
  if (comment && std::strlen(comment) > 255)
    throw new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_FATAL, kShelfModule, comment);
  // Dropped only after the length check, so a comment that is too long leaves the cached one as it
  // was.
  qdxDropCache(shelfIndexUpdateComment);
  bool empty = qdxIsNull(comment);
  DOMElement* found = nullptr;
  // The comment is the text of UPDATE and goes in through findSubElement itself, whereas the stamp
  // is set afterwards as an attribute of the same element.
  bool ok = findSubElement(shelfConv, shidxDOMElement, pxzUPDATE, !empty, false, empty ? "" : comment,
                           "setShelfIndexUpdateComment", found, static_cast<const XMLCh*>(nullptr));
  if (!ok)
    throw new QDX_Oops(QDX_QDX, QDX_E_subelementmissing, QDX_SEV_DISASTER,
                       qdxFormat("%s(%s).%i, addComment=%i", kShelfModule, comment ? comment : "", __LINE__, 0).c_str(),
                       "findSubElement(UPDATE)=false");
  shelfIndexUpdateComment = empty ? empty_string : qdxCopyOrEmpty(comment);
}

}  // namespace com_kwd_tessel_quillan_qdx
