// Helpers over the catalog tree shared by shelves, documents and instances
// (not installed).
#pragma once
#include <cstdlib>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "qdx_globals.h"
#include "qdx_oops.h"
#include "qdx_text.h"
#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

// The module that the shelf's errors name.
inline constexpr char kShelfModule[] = "qdx_shelf";

// A cache is null (not read), empty_string (absent) or an owned text.
inline void qdxDropCache(char*& text) {
  if (text && text != empty_string) std::free(text);
  text = nullptr;
}

// Heap copy of a caller's text; null when no storage.
inline char* qdxDup(const char* text) { return strdup(text ? text : ""); }

// First child element with the name, or null.
inline xercesc::DOMElement* qdxFirstChild(const xercesc::DOMNode* parent, const XMLCh* name) {
  if (!parent) return nullptr;
  for (xercesc::DOMNode* n = parent->getFirstChild(); n; n = n->getNextSibling())
    if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE && xercesc::XMLString::equals(n->getNodeName(), name))
      return static_cast<xercesc::DOMElement*>(n);
  return nullptr;
}

// An attribute's value as getAttribute gives it, empty when absent. The
// usual value, one text node, is taken without the checked cast inside
// getAttribute, which costs more than the rest of the lookup.
inline const XMLCh* qdxAttrValue(const xercesc::DOMElement* e, const XMLCh* name) {
  const xercesc::DOMAttr* a = e->getAttributeNode(name);
  if (!a) return xercesc::XMLUni::fgZeroLenString;
  const xercesc::DOMNode* only = a->getFirstChild();
  if (only && !only->getNextSibling() && only->getNodeType() == xercesc::DOMNode::TEXT_NODE)
    return only->getNodeValue();
  return a->getValue();
}

// Attribute value converted to the code page (empty when absent); null with
// rc set when it does not convert.
inline char* qdxAttr(Xlat_info_structure* cd, const xercesc::DOMElement* e, const XMLCh* name, int32_t& rc) {
  const XMLCh* v = qdxAttrValue(e, name);
  static const XMLCh kEmpty[1] = {0};
  return qdxFromUTF16(cd, v ? v : kEmpty, rc);
}

// The value of an attribute that fills an 8-byte name field (the shelf's
// NAME, the index's NAME and LEXIS), converted, line feeds removed. Null
// with rc set when it does not fit or convert: 9 bytes give ICU's
// not-terminated warning and more its buffer overflow, as converting into
// the 9-byte field would. A value longer than kLongestFieldName units is
// refused before it is converted.
constexpr size_t kLongestFieldName = 128;
char* qdxFieldName(Xlat_info_structure* cd, const xercesc::DOMElement* e, const XMLCh* name, int32_t& rc);

// Caller's text in UTF-16 (heap); null with rc set on failure.
inline XMLCh* qdxToU16(Xlat_info_structure* cd, const char* text, int32_t& rc) {
  XMLCh* out = nullptr;
  rc = 0;
  if (!xlat_toUTF16(cd, &out, -1, text ? text : "", -1, rc)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// Runs f; DOM and parser exceptions become one thrown error object.
template <class F>
void qdxGuard(Xlat_info_structure* cd, const char* doneTo, const char* badData, F&& f) {
  try {
    f();
  } catch (const xercesc::DOMException& e) {
    throw new QDX_Oops(cd, e, doneTo, badData);
  } catch (const xercesc::XMLException& e) {
    throw new QDX_Oops(cd, e, doneTo, badData);
  }
}

// Owner of a UTF-16 buffer.
struct QdxU16 {
  XMLCh* p = nullptr;
  explicit QdxU16(XMLCh* q) : p(q) {}
  ~QdxU16() { std::free(p); }
  QdxU16(const QdxU16&) = delete;
  QdxU16& operator=(const QdxU16&) = delete;
};

// Serial numbers of live shelves, documents and instances, so that a stale
// handle of the binding is recognised instead of followed.
enum class QDX_ObjectKind { shelf = 1, document = 2, instance = 3 };
uint64_t QDX_registerObject(void* object, QDX_ObjectKind kind);
void QDX_unregisterObject(uint64_t serial);
void* QDX_lookupObject(uint64_t serial, QDX_ObjectKind kind);

}  // namespace com_kwd_tessel_quillan_qdx
