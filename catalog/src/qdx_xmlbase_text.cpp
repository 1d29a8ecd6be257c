// Text-bearing elements: finding child elements in content-model order and
// reading and writing texts whose line breaks are BR elements.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>

#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_text.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Finds, inserts and removes child elements in content-model order, and converts between a byte
// string and a DOM subtree in which BR elements stand for QDX_LineBreakRqst. findSubElement writes
// new values through storeBrokenTextContent, which empties the element and splits the value at
// each marker; constructBrokenTextContent goes the other way, recursing through the children and
// joining their text. DOM and XML exceptions become QDX_Oops objects naming the step under way:
// findSubElement throws them, while the two text functions hand them back through oops.
bool stepTracing() { return (QDX_debug & QDX_D_Shelf) && (QDX_debug & QDX_D_parser); }

bool sameName(const XMLCh* a, const XMLCh* b) { return a && b && XMLString::equals(a, b); }

// The text of an element whose one child is a text node (a title, a keyword
// list), as the general walk below builds it, without its copies; null for
// any other node.
char* singleTextContent(Xlat_info_structure* cd, const DOMNode* node, const char* context, QDX_Oops*& oops) {
  // A node with a value of its own, such as a text node, is left to the general walk.
  if (node->getNodeValue()) return nullptr;
  const DOMNode* only = node->getFirstChild();
  if (!only || only->getNextSibling() || only->getNodeType() != DOMNode::TEXT_NODE) return nullptr;
  const XMLCh* value = only->getNodeValue();
  char* converted = nullptr;
  Xrc = 0;
  if (value && !xlat_fromUTF16(cd, &converted, -1, value, -1, Xrc)) {
    std::free(converted);
    char* empty = static_cast<char*>(std::calloc(1, 1));
    // The empty string returned with oops set tells the caller that the work is done; null would
    // send it into the general walk to convert again.
    if (empty) oops = new QDX_Oops(QDX_XLAT, Xrc, QDX_SEV_FATAL, context, "xlat_fromUTF16(node->getNodeValue())");
    return empty;  // without storage the general walk reports it
  }
  if (!converted) converted = static_cast<char*>(std::calloc(1, 1));
  if (converted && *converted) QDX_XMLBase::removeLFs(converted);
  return converted;
}

}  // namespace

// Returns true with the element in returned when it is found or added. With del it returns true
// whether or not there was anything to remove, and returned stays null. A plain search that fails
// returns false, and returned is then the first later sibling, before which the element would
// belong, or null if there is none.
bool QDX_XMLBase::findSubElement(Xlat_info_structure* cd, DOMElement*& parent, const XMLCh* name, bool add,
                                 bool del, const char* newValue, const char* context, DOMElement*& returned,
                                 const XMLCh* firstLater, ...) {
  QDX_LibraryLock lock;
  std::vector<const XMLCh*> later;
  va_list args;
  va_start(args, firstLater);
  // With a null firstLater the variable arguments are not read at all; otherwise the list must end
  // in a null pointer, which is all that stops the loop.
  if (firstLater) {
    later.push_back(firstLater);
    while (const XMLCh* n = va_arg(args, const XMLCh*)) later.push_back(n);
  }
  va_end(args);
  if (QDX_debug & QDX_D_XMLBase)
    pQDXdbgWrtr("QDX_XMLBase::findSubElement(add=%i,del=%i,%s) entered\n", int(add), int(del), context ? context : "");
  returned = nullptr;
  const char* step = "findSubElement: parentElement->getFirstChild()";
  auto storeValue = [&](DOMElement* element) {
    // A null newValue leaves the element's content alone, while an empty string clears it.
    if (!newValue) return;
    std::string ctx = qdxFormat("%s:  findSubElement:  storeBrokenTextContent", context ? context : "");
    QDX_Oops* oops = nullptr;
    storeBrokenTextContent(newValue, cd, element, ctx.c_str(), oops);
    // Thrown as a pointer, so it passes both handlers below; an element just inserted stays in the
    // tree.
    if (oops) throw oops;
  };
  try {
    for (DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling()) {
      step = "findSubElement: child->getNodeName()";
      const XMLCh* childName = child->getNodeName();
      if (stepTracing()) pQDXdbgWrtr("findSubElement: looking at child @%8p\n", static_cast<void*>(child));
      if (sameName(childName, name)) {
        if (del) {
          step = "findSubElement(del): parentElement->removeChild(child)";
          parent->removeChild(child);
          step = "findSubElement(del): child->release()";
          // The child is gone after release, so the loop must not go on to its sibling; a second
          // element of the same name stays.
          child->release();
          return true;
        }
        returned = static_cast<DOMElement*>(child);
        storeValue(returned);
        return true;
      }
      bool isLater = false;
      for (const XMLCh* n : later)
        if (sameName(childName, n)) isLater = true;
      // Other children are stepped over, but the first later one ends the search, so a match
      // standing after it is not found.
      if (!isLater) continue;
      if (add) {
        step = "findSubElement(add): child->getOwnerDocument()->createElement(tofind)";
        returned = child->getOwnerDocument()->createElement(name);
        step = "findSubElement(add): parentElement->insertBefore(returnedElement,child)";
        // With TITLE and UPDATE present and UPDATE among the later names, a new AUTHOR goes
        // between the two.
        parent->insertBefore(returned, child);
        storeValue(returned);
        return true;
      }
      if (del) return true;
      returned = static_cast<DOMElement*>(child);
      return false;
    }
    if (add) {
      step = "findSubElement(add): parentElement->getOwnerDocument()->createElement(tofind)";
      returned = parent->getOwnerDocument()->createElement(name);
      step = "findSubElement(add): parentElement->appendChild(returnedElement)";
      parent->appendChild(returned);
      storeValue(returned);
      return true;
    }
    return del;
  } catch (const DOMException& e) {
    throw new QDX_Oops(cd, e, context, step);
  } catch (const XMLException& e) {
    throw new QDX_Oops(cd, e, context, step);
  }
}

// The caller frees the result whether or not oops is set, since an error can come with the text
// gathered so far. Outside callers pass depth 0; deeper values belong to the recursion and switch
// off both the short cut and the removal of line feeds.
char* QDX_XMLBase::constructBrokenTextContent(Xlat_info_structure* cd, const DOMNode* node, const char* context,
                                              QDX_Oops*& oops, int depth, bool dumpPermitted) {
  QDX_LibraryLock lock;
  oops = nullptr;
  if (QDX_debug & QDX_D_XMLBase)
    pQDXdbgWrtr("QDX_XMLBase::constructBrokenTextContent(%s,depth=%i) entered\n", context ? context : "", depth);
  else if (depth == 0)
    if (char* text = singleTextContent(cd, node, context, oops)) return text;
  char* result = static_cast<char*>(std::calloc(1, 1));
  if (!result) {
    oops = new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, context);
    return nullptr;
  }
  // The text's length and its buffer's size are kept, and the buffer
  // doubles: a text of a million line breaks is a million appends, which
  // measuring or copying the text each time made quadratic.
  size_t length = 0, room = 1;
  auto append = [&](const char* more) -> bool {
    const size_t add = std::strlen(more);
    // One byte more is needed for the terminator. With length 5 and room 6, adding 3 bytes needs
    // 9, and doubling makes the new size 12.
    if (length + add + 1 > room) {
      const size_t want = std::max(length + add + 1, 2 * room);
      // Kept apart from result, because a failed realloc leaves the old buffer alive and the
      // caller still has to receive and free it.
      char* bigger = static_cast<char*>(std::realloc(result, want));
      if (!bigger) {
        oops = new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, context);
        return false;
      }
      result = bigger;
      room = want;
    }
    std::memcpy(result + length, more, add + 1);
    length += add;
    return true;
  };
  const char* step = "node->getNodeValue()";
  try {
    const XMLCh* value = node->getNodeValue();
    if (value) {
      char* converted = nullptr;
      Xrc = 0;
      if (!xlat_fromUTF16(cd, &converted, -1, value, -1, Xrc)) {
        std::free(converted);
        oops = new QDX_Oops(QDX_XLAT, Xrc, QDX_SEV_FATAL, context, "xlat_fromUTF16(node->getNodeValue())");
        return result;
      }
      std::free(result);
      result = converted;
      length = std::strlen(result);
      // The converted buffer is taken over and counted as full, so the next non-empty append
      // enlarges it.
      room = length + 1;
    }
    step = "node->hasChildNodes()";
    if (node->hasChildNodes()) {
      step = "node->getChildNodes()";
      // Walked by sibling: the child list's length and items are counted
      // from the first child, through a checked cast, at every call.
      for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        step = "n->getNodeType()";
        switch (child->getNodeType()) {
          case DOMNode::ELEMENT_NODE:
            // A BR gives just the marker and its own content is not read; another element falls
            // through and gives the text inside it.
            if (sameName(child->getNodeName(), pxzBR)) {
              if (!append(QDX_LineBreakRqst)) return result;
              break;
            }
            [[fallthrough]];
          case DOMNode::TEXT_NODE:
          case DOMNode::CDATA_SECTION_NODE:
          case DOMNode::ENTITY_REFERENCE_NODE: {
            QDX_Oops* inner = nullptr;
            char* text = constructBrokenTextContent(cd, child, context, inner, depth + 1, dumpPermitted);
            if (inner) {
              std::free(text);
              oops = inner;
              return result;
            }
            bool ok = append(text ? text : "");
            std::free(text);
            if (!ok) return result;
            break;
          }
          case DOMNode::DOCUMENT_NODE:
          case DOMNode::DOCUMENT_FRAGMENT_NODE: {
            const char* what = child->getNodeType() == DOMNode::DOCUMENT_NODE
                                   ? "node->getChildNodes()->item(n)->getNodeType() = DOCUMENT_NODE"
                                   : "node->getChildNodes()->item(n)->getNodeType() = DOCUMENT_FRAGMENT_NODE";
            oops = new QDX_Oops(QDX_QDX, QDX_E_brokenbroken, QDX_SEV_FATAL, context, what);
            if (dumpPermitted)
              fdumpDOMNode(child, cd, "constructBrokenTextContent", __LINE__, "getNodeType", "child", 0, nullptr);
            else
              pQDXdbgWrtr("%s,%i,%s not allowed to invoke fdumpDOMNode -- check call stack\n", "qdx_xmlbase",
                          __LINE__, what);
            return result;
          }
          default:
            break;  // attributes, comments, processing instructions and the like
        }
      }
    }
  } catch (const DOMException& e) {
    oops = new QDX_Oops(cd, e, context, step);
  } catch (const XMLException& e) {
    oops = new QDX_Oops(cd, e, context, step);
  }
  // Line feeds are removed once, after joining, because one at the edge of a piece may have text
  // beside it in the next. "a\n" followed by an element holding "b" gives "a b"; trimming each
  // piece first would give "ab".
  if (depth == 0 && *result) removeLFs(result);
  return result;
}

// A null value empties the element and adds nothing.
void QDX_XMLBase::storeBrokenTextContent(const char* value, Xlat_info_structure* cd, const DOMElement* constElement,
                                         const char* context, QDX_Oops*& oops) {
  QDX_LibraryLock lock;
  oops = nullptr;
  if (QDX_debug & QDX_D_XMLBase)
    pQDXdbgWrtr("QDX_XMLBase::storeBrokenTextContent(%s,%s) entered\n", value ? value : "", context ? context : "");
  auto* element = const_cast<DOMElement*>(constElement);
  const char* step = "node->getFirstChild()";
  try {
    while (DOMNode* child = element->getFirstChild()) {
      step = "node->removeChild(child)";
      element->removeChild(child);
      step = "child->release()";
      child->release();
      step = "node->getFirstChild()";
    }
    if (!value) return;
    step = "node->getOwnerDocument()";
    DOMDocument* doc = element->getOwnerDocument();
    const size_t breakLen = std::strlen(QDX_LineBreakRqst);
    const char* p = value;
    while (true) {
      // strstr finds an empty marker at p itself, so without the length test the loop would add BR
      // elements without moving on.
      const char* found = breakLen ? std::strstr(p, QDX_LineBreakRqst) : nullptr;
      size_t pieceLen = found ? size_t(found - p) : std::strlen(p);
      // Empty pieces get no text node: "a", two markers and "b" become a text, two BR elements and
      // a text.
      if (pieceLen > 0) {
        XMLCh* unicode = nullptr;
        Xrc = 0;
        if (!xlat_toUTF16(cd, &unicode, -1, p, int32_t(pieceLen), Xrc)) {
          std::free(unicode);
          std::string piece(p, pieceLen);
          std::string data = pieceLen < 1000 ? piece
                                             : qdxFormat("%i bytes beginning '%c%c%c%c%c%c'...", int(pieceLen), p[0],
                                                         p[1], p[2], p[3], p[4], p[5]);
          oops = new QDX_Oops(QDX_XLAT, Xrc, QDX_SEV_FATAL, context, data.c_str());
          // The old content is gone by now, and the pieces before this one stay in the element.
          return;
        }
        step = "doc->createTextNode(unicode)";
        DOMText* textNode = nullptr;
        try {
          textNode = doc->createTextNode(unicode);
        } catch (...) {
          // The converted piece is freed before the exception goes on to the outer handlers, which
          // turn DOM and XML exceptions into oops.
          std::free(unicode);
          throw;
        }
        std::free(unicode);
        step = "node->appendChild(textnode)";
        element->appendChild(textNode);
      }
      if (!found) break;
      step = "doc->createElement(BR)";
      DOMElement* br = doc->createElement(pxzBR);
      step = "node->appendChild(BR)";
      element->appendChild(br);
      p = found + breakLen;
    }
  } catch (const DOMException& e) {
    oops = new QDX_Oops(cd, e, context, step);
  } catch (const XMLException& e) {
    oops = new QDX_Oops(cd, e, context, step);
  }
}

}  // namespace com_kwd_tessel_quillan_qdx
