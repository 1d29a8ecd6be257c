// Cached reads of a child element's text or time stamp, shared by the
// shelf header, the index description and instances.
#include <xercesc/dom/DOMException.hpp>

#include "qdx_lock.h"
#include "qdx_tree.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Fills a slot passed in by reference on first use and returns it as it stands afterwards; since a
// non-null slot is the whole test, a later change to the element goes unnoticed until the slot is
// null again. A missing child is stored as empty_string, so absence is remembered too. On failure
// a QDX_Oops pointer is thrown and the slot stays null, so the next call reads again.
char* QDX_XMLBase::cachedChildText(Xlat_info_structure* cd, const DOMElement* parent, const XMLCh* name,
                                   const char* context, char*& cache) {
  QDX_LibraryLock lock;
  if (cache) return cache;
  try {
    DOMElement* e = qdxFirstChild(parent, name);
    if (!e) return cache = empty_string;
    QDX_Oops* o = nullptr;
    char* text = constructBrokenTextContent(cd, e, context, o, 0, true);
    if (o) {
      // A failed read can still return the text gathered so far, which is freed here and not
      // cached.
      std::free(text);
      throw o;
    }
    cache = text ? text : empty_string;
  } catch (const DOMException& e) {
    if (e.code == DOMException::NOT_FOUND_ERR) return cache = empty_string;
    throw new QDX_Oops(cd, e, context, nullptr);
  } catch (const XMLException& e) {
    throw new QDX_Oops(cd, e, context, nullptr);
  }
  return cache;
}

char* QDX_XMLBase::cachedChildStamp(Xlat_info_structure* cd, const DOMElement* parent, const XMLCh* name,
                                    const char* context, bool notFoundIsAbsent, char*& cache) {
  QDX_LibraryLock lock;
  if (cache) return cache;
  try {
    DOMElement* e = qdxFirstChild(parent, name);
    if (!e) return cache = empty_string;
    int32_t rc = 0;
    char* d = qdxAttr(cd, e, pxzDATETIME, rc);
    // Thrown as a pointer, so neither handler below catches it.
    if (!d) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, context);
    removeLFs(d);
    cache = d;
  } catch (const DOMException& e) {
    if (notFoundIsAbsent && e.code == DOMException::NOT_FOUND_ERR) return cache = empty_string;
    throw new QDX_Oops(cd, e, context, nullptr);
  } catch (const XMLException& e) {
    throw new QDX_Oops(cd, e, context, nullptr);
  }
  return cache;
}

}  // namespace com_kwd_tessel_quillan_qdx
