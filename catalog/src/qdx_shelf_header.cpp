// The shelf header (SHELFHEADER): cached getters and checked setters.
#include <cstring>
#include <string>
#include <unicode/utypes.h>
#include <xercesc/dom/DOMDocument.hpp>

#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_lock.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Returns a heap string that the caller must free, or null with rc set. A missing element or
// attribute counts as an empty name. The result has at most 8 bytes once the line feeds are dealt
// with.
char* qdxFieldName(Xlat_info_structure* cd, const DOMElement* e, const XMLCh* name, int32_t& rc) {
  static const XMLCh kEmpty[1] = {0};
  const XMLCh* value = e ? qdxAttrValue(e, name) : kEmpty;
  if (!value) value = kEmpty;
  // Removing line feeds drops those at the end, and those at the start
  // weigh as one: the value without them gives the same name.
  size_t end = XMLString::stringLen(value), start = 0;
  while (end > 0 && value[end - 1] == 0x0A) --end;
  while (start + 1 < end && value[start] == 0x0A && value[start + 1] == 0x0A) ++start;
  // Every other unit gives a byte at least, and of a run of line feeds
  // between them at least every other one stays as a blank: 128 units
  // cannot make 9 bytes.
  if (end - start > kLongestFieldName) {
    // Refused before any conversion, so a huge attribute value costs no heap.
    rc = U_BUFFER_OVERFLOW_ERROR;
    return nullptr;
  }
  // The trimmed part needs its own terminator, which it lacks inside value. From two line feeds,
  // "AB" and another line feed, one line feed and "AB" remain.
  const std::u16string kept(value + start, value + end);
  char* converted = qdxFromUTF16(cd, kept.c_str(), rc);
  if (!converted) return nullptr;
  QDX_XMLBase::removeLFs(converted);
  const size_t bytes = std::strlen(converted);
  if (bytes > 8) {
    std::free(converted);
    // The codes follow ICU for a buffer of 9 bytes: 9 bytes fit but leave no room for the
    // terminator, while 10 or more overflow. The first is only a warning in ICU, so callers must
    // test the pointer and not rc.
    rc = bytes == 9 ? U_STRING_NOT_TERMINATED_WARNING : U_BUFFER_OVERFLOW_ERROR;
    return nullptr;
  }
  return converted;
}

// Common entry check of the header methods. It tells a shelf that has become unusable from one
// that has no catalog yet; the callers take the lock before calling it.
void QDX_Shelf::requireTree(const char* doneTo) {
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  if (!rootQDX || !shdrDOMElement)
    throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, doneTo, "no catalog loaded");
}

// Has no usable check, so the file id can still be asked for after the shelf has failed. An unset
// id gives empty_string, not null.
char* QDX_Shelf::getShelfFileid() {
  QDX_LibraryLock lock;
  return shelfFileid ? shelfFileid : empty_string;
}

char* QDX_Shelf::getShelfDTDfileidOrURI() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  return shelfDTDfileidOrURI ? shelfDTDfileidOrURI : empty_string;
}

bool QDX_Shelf::getShelfDuplicateDOCIDsPermitted() {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  return duplicateDOCIDsPermitted;
}

// An empty first byte of shelfName means "not read yet". A catalog whose name is empty is
// therefore read from the tree again at each call.
char* QDX_Shelf::getShelfName() {
  QDX_LibraryLock lock;
  requireTree("getShelfName");
  if (shelfName[0]) return shelfName;
  qdxGuard(shelfConv, "getShelfName", nullptr, [&] {
    int32_t rc = 0;
    char* v = qdxFieldName(shelfConv, shdrDOMElement, pxzNAME, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "getShelfName");
    std::snprintf(shelfName, sizeof shelfName, "%s", v);
    std::free(v);
  });
  return shelfName;
}

// cache is a reference to the shelf's own field, the same one the matching setter drops and
// refills. The returned text should not be kept across a call of that setter.
char* QDX_Shelf::headerText(char*& cache, const XMLCh* name, const char* getter) {
  QDX_LibraryLock lock;
  requireTree(getter);
  return cachedChildText(shelfConv, shdrDOMElement, name, getter, cache);
}

char* QDX_Shelf::headerStamp(char*& cache, const XMLCh* name, const char* getter, bool notFoundIsAbsent) {
  QDX_LibraryLock lock;
  requireTree(getter);
  return cachedChildStamp(shelfConv, shdrDOMElement, name, getter, notFoundIsAbsent, cache);
}

char* QDX_Shelf::getShelfTitle() { return headerText(shelfTitle, pxzTITLE, "getShelfTitle"); }
char* QDX_Shelf::getShelfAuthor() { return headerText(shelfAuthor, pxzAUTHOR, "getShelfAuthor"); }
char* QDX_Shelf::getShelfUpdateComment() {
  return headerText(shelfUpdateComment, pxzUPDATE, "getShelfUpdateComment");
}
// The UPDATE element holds two values: this stamp and, as its text, the update comment. Each has
// its own cache, so setting one leaves the other's cache alone.
char* QDX_Shelf::getShelfUpdateTimeStamp() {
  return headerStamp(shelfUpdateTimeStamp, pxzUPDATE, "getShelfUpdateTimeStamp", false);
}
char* QDX_Shelf::getShelfExpirationTimeStamp() {
  return headerStamp(shelfExpirationTimeStamp, pxzEXPIRATION, "getShelfExpirationTimeStamp", true);
}

// Null restores the default. The copy is made before the old value is freed, so a lack of heap
// keeps the old one. createShelf reads the value; a document type already created does not change.
void QDX_Shelf::setShelfDTDPublicID(const char* id) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  char* copy = strdup(qdxIsNull(id) ? QDX_DTD_PUBLICID : id);
  if (!copy) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "shelf_DTD_Public_ID");
  std::free(shelfDTDPublicID);
  shelfDTDPublicID = copy;
}

void QDX_Shelf::setShelfDTDSuffix(const char* suffix) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  char* copy = strdup(qdxIsNull(suffix) ? QDX_DTD_SUFFIX : suffix);
  if (!copy) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "shelf_DTD_suffix");
  std::free(shelfDTDSuffix);
  shelfDTDSuffix = copy;
}

// Affects later calls only: documents already connected under the same DOCID stay. Once it is off,
// addDOCUMENT refuses further duplicates and getShelfDocument returns the first match each time.
void QDX_Shelf::setShelfDuplicateDOCIDsPermitted(bool permitted) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kShelfModule);
  duplicateDOCIDsPermitted = permitted;
}

// Check and conversion come before the attribute, and the attribute before the cache, so a refused
// name changes nothing and the cache does not run ahead of the tree.
void QDX_Shelf::setShelfName(const char* name) {
  QDX_LibraryLock lock;
  requireTree("setShelfName");
  if (QDX_Oops* f = portableFilenameChecker(name, kShelfModule)) throw f;
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, name, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  qdxGuard(shelfConv, kShelfModule, name, [&] { shdrDOMElement->setAttribute(pxzNAME, u.p); });
  std::snprintf(shelfName, sizeof shelfName, "%s", name);
}

void QDX_Shelf::setShelfTitle(const char* title) {
  QDX_LibraryLock lock;
  requireTree("setShelfTitle");
  // The cache is dropped before the title is checked. After a refusal it stays dropped, while the
  // tree still has its old title.
  qdxDropCache(shelfTitle);
  if (QDX_Oops* f = titleChecker(shelfConv, title, kShelfModule)) throw f;
  DOMElement* found = nullptr;
  // The trailing names get shorter from setter to setter, ending with null each time: after TITLE
  // come AUTHOR, UPDATE and EXPIRATION, after AUTHOR the last two. They give the order of the
  // header's children.
  findSubElement(shelfConv, shdrDOMElement, pxzTITLE, true, false, title, "setShelfTitle", found, pxzAUTHOR, pxzUPDATE,
                 pxzEXPIRATION, static_cast<const XMLCh*>(nullptr));
  if ((QDX_debug & QDX_D_Shelf) && (QDX_debug & QDX_D_verbosely) && found)
    fdumpDOMNode(found, shelfConv, "setShelfTitle", __LINE__, "findSubElement(TITLE)", "title", 4, nullptr);
  shelfTitle = qdxCopyOrEmpty(title);
}

void QDX_Shelf::setShelfAuthor(const char* author) {
  QDX_LibraryLock lock;
  requireTree("setShelfAuthor");
  qdxDropCache(shelfAuthor);
  bool del = qdxIsNull(author);
  DOMElement* found = nullptr;
  // The two flags are opposites here: a text adds or changes the element, null removes it.
  findSubElement(shelfConv, shdrDOMElement, pxzAUTHOR, !del, del, del ? nullptr : author, "setShelfAuthor", found,
                 pxzUPDATE, pxzEXPIRATION, static_cast<const XMLCh*>(nullptr));
  shelfAuthor = del ? empty_string : qdxCopyOrEmpty(author);
}

// Serves both stamps, but only a removable one accepts null as a request to delete. For the others
// null goes on to datetimeChecker like any other value.
void QDX_Shelf::setHeaderStamp(char*& cache, const XMLCh* name, const char* stamp, bool removable,
                               const char* setter) {
  QDX_LibraryLock lock;
  requireTree(setter);
  bool del = removable && qdxIsNull(stamp);
  qdxDropCache(cache);
  DOMElement* found = nullptr;
  if (del) {
    findSubElement(shelfConv, shdrDOMElement, name, false, true, nullptr, setter, found,
                   static_cast<const XMLCh*>(nullptr));
    cache = empty_string;
    return;
  }
  // Check and conversion run before findSubElement may add the element, so a bad stamp does not
  // leave a new element without its DATETIME.
  if (QDX_Oops* f = datetimeChecker(stamp, kShelfModule)) throw f;
  int32_t rc = 0;
  QdxU16 u(qdxToU16(shelfConv, stamp, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kShelfModule);
  // No text is passed because the stamp is an attribute; for UPDATE the text is the comment.
  findSubElement(shelfConv, shdrDOMElement, name, true, false, nullptr, setter, found,
                 static_cast<const XMLCh*>(nullptr));
  qdxGuard(shelfConv, kShelfModule, stamp, [&] { found->setAttribute(pxzDATETIME, u.p); });
  cache = qdxCopyOrEmpty(stamp);
}

void QDX_Shelf::setShelfUpdateTimeStamp(const char* stamp) {
  setHeaderStamp(shelfUpdateTimeStamp, pxzUPDATE, stamp, false, "setShelfUpdateTimeStamp");
  // Reached only when the stamp was stored, since setHeaderStamp throws otherwise. createShelf
  // comes through here too, so the flag is also set for a new catalog.
  updateStampSetExplicitly = true;
}

void QDX_Shelf::setShelfExpirationTimeStamp(const char* stamp) {
  setHeaderStamp(shelfExpirationTimeStamp, pxzEXPIRATION, stamp, true, "setShelfExpirationTimeStamp");
}

void QDX_Shelf::setShelfUpdateComment(const char* comment) {
  QDX_LibraryLock lock;
  requireTree("setShelfUpdateComment");
  // The limit counts bytes in the caller's encoding: 255 pass, 256 do not. It is tested before the
  // cache is dropped.
  if (comment && std::strlen(comment) > 255)
    throw new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_FATAL, kShelfModule, comment);
  qdxDropCache(shelfUpdateComment);
  bool empty = qdxIsNull(comment);
  DOMElement* found = nullptr;
  // For a null comment both flags are false, so UPDATE is neither to be added nor removed; it also
  // carries the time stamp. A false result is then reported as a missing element.
  bool ok = findSubElement(shelfConv, shdrDOMElement, pxzUPDATE, !empty, false, empty ? "" : comment,
                           "setShelfUpdateComment", found, pxzEXPIRATION, static_cast<const XMLCh*>(nullptr));
  if (!ok)
    throw new QDX_Oops(QDX_QDX, QDX_E_subelementmissing, QDX_SEV_DISASTER,
                       qdxFormat("%s(%s).%i, addComment=%i", kShelfModule, comment ? comment : "", __LINE__, 0).c_str(),
                       "findSubElement(UPDATE)=false");
  shelfUpdateComment = empty ? empty_string : qdxCopyOrEmpty(comment);
}

}  // namespace com_kwd_tessel_quillan_qdx
