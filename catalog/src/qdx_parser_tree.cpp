// Tree building of the shared parser without the checked casts of Xerces'
// own linking. Each step below does what Xerces does for the same event;
// where a node is not of a kind linked here, Xerces' own code runs.
#include <typeinfo>

#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementImpl.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/framework/XMLAttDefList.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/XercesVersion.hpp>

#include "qdx_parser.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// The steps copy what Xerces 3.2 does; another version's tree building is
// to be read again (and the tree tests run) before this builds against it.
static_assert(XERCES_VERSION_MAJOR == 3 && XERCES_VERSION_MINOR == 2, "tree building written for Xerces 3.2");

namespace {

// Exact types only: a type derived from these (namespaced elements, nodes of
// another origin) goes the checked way. Comparing the type objects' addresses
// costs nothing; were they ever two copies, only the speed would suffer.
DOMElementImpl* plainElement(DOMNode* n) {
  return n && &typeid(*n) == &typeid(DOMElementImpl) ? static_cast<DOMElementImpl*>(n) : nullptr;
}

DOMTextImpl* plainText(DOMNode* n) {
  return n && &typeid(*n) == &typeid(DOMTextImpl) ? static_cast<DOMTextImpl*>(n) : nullptr;
}

DOMChildNode* childLinks(DOMNode* n) {
  if (DOMElementImpl* e = plainElement(n)) return &e->fChild;
  if (DOMTextImpl* t = plainText(n)) return &t->fChild;
  return nullptr;
}

DOMNodeImpl* nodeImpl(DOMNode* n) {
  if (DOMElementImpl* e = plainElement(n)) return &e->fNode;
  if (DOMTextImpl* t = plainText(n)) return &t->fNode;
  return nullptr;
}

// Appends a new, unlinked child as DOMParentNode::appendChildFast does: the
// first child points back to the last one through its previous link.
void appendChild(DOMParentNode& parent, DOMNode* child) {
  DOMNodeImpl* impl = nodeImpl(child);
  DOMChildNode* links = childLinks(child);
  DOMChildNode* firstLinks = parent.fFirstChild ? childLinks(parent.fFirstChild) : nullptr;
  DOMNode* last = firstLinks ? firstLinks->previousSibling : nullptr;
  DOMChildNode* lastLinks = last ? childLinks(last) : nullptr;
  if (!impl || !links || (parent.fFirstChild && !lastLinks)) {
    parent.appendChildFast(child);
    return;
  }
  impl->fOwnerNode = parent.fContainingNode;
  impl->isOwned(true);
  if (!parent.fFirstChild) {
    parent.fFirstChild = child;
    impl->isFirstChild(true);
    links->previousSibling = child;
  } else {
    lastLinks->nextSibling = child;
    links->previousSibling = last;
    firstLinks->previousSibling = child;
  }
}

// DOMAttrImpl::setValueFast: the value is one text child.
void setAttrValue(DOMAttrImpl* attr, const XMLCh* value) {
  if (&typeid(*attr) != &typeid(DOMAttrImpl)) {
    attr->setValueFast(value);
    return;
  }
  if (value) appendChild(attr->fParent, attr->fParent.fOwnerDocument->createTextNode(value));
  attr->fNode.isSpecified(true);
}

// Xerces gives ID attributes a place in the document's ID map and adds
// declared defaults itself; such elements are left to it.
bool plainAttributes(const XMLElementDecl& decl, const RefVectorOf<XMLAttr>& attrs, XMLSize_t count) {
  if (count > attrs.size()) return false;
  for (XMLSize_t i = 0; i < count; ++i)
    if (attrs.elementAt(i)->getType() == XMLAttDef::ID) return false;
  if (!decl.hasAttDefs()) return true;
  XMLAttDefList& defs = decl.getAttDefList();
  for (XMLSize_t i = 0; i < defs.getAttDefCount(); ++i) {
    const XMLAttDef::DefAttTypes type = defs.getAttDef(i).getDefaultType();
    if (type == XMLAttDef::Default || type == XMLAttDef::Fixed) return false;
  }
  return true;
}

}  // namespace

void QDX_DOMParser::startDocument() {
  nesting = 0;
  tooDeep = false;
  XercesDOMParser::startDocument();
}

void QDX_DOMParser::startElement(const XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                                 const RefVectorOf<XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                                 bool isRoot) {
  // Every element ends through endElement, an empty one too.
  if (++nesting > kDeepestNesting) tooDeep = true;
  DOMElementImpl* parent = plainElement(fCurrentParent);
  if (!parent || fScanner->getDoNamespaces() || fCreateSchemaInfo || fDoXInclude ||
      !plainAttributes(elemDecl, attrList, attrCount)) {
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    return;
  }
  DOMElement* elem = createElement(elemDecl.getElementName()->getRawName());
  auto* elemImpl = static_cast<DOMElementImpl*>(elem);
  if (attrCount) {
    DOMAttrMapImpl* map = elemImpl->fAttributes;
    map->reserve(attrCount);
    for (XMLSize_t i = 0; i < attrCount; ++i) {
      const XMLAttr* one = attrList.elementAt(i);
      auto* attr = static_cast<DOMAttrImpl*>(createAttr(one->getName()));
      map->setNamedItemFast(attr);
      setAttrValue(attr, one->getValue());
      attr->setSpecified(one->getSpecified());
    }
  }
  // Xerces resets every declared attribute once the element is built.
  if (elemDecl.hasAttDefs()) {
    XMLAttDefList& defs = elemDecl.getAttDefList();
    for (XMLSize_t i = 0; i < defs.getAttDefCount(); ++i) defs.getAttDef(i).reset();
  }
  appendChild(parent->fParent, elem);
  fWithinElement = true;
  fCurrentParent = elem;
  fCurrentNode = elem;
  if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void QDX_DOMParser::endElement(const XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                               const XMLCh* elemPrefix) {
  if (nesting) --nesting;
  DOMElementImpl* done = plainElement(fCurrentParent);
  DOMNode* up = done && done->fNode.isOwned() ? done->fNode.fOwnerNode : nullptr;
  if (!up || fDoXInclude) {
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    return;
  }
  fCurrentNode = fCurrentParent;
  fCurrentParent = up;
  if (fDocument && up == static_cast<DOMNode*>(fDocument)) fWithinElement = false;
}

void QDX_DOMParser::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  DOMElementImpl* parent = plainElement(fCurrentParent);
  if (!fWithinElement || cdataSection || !parent || fCurrentNode->getNodeType() == DOMNode::TEXT_NODE) {
    XercesDOMParser::docCharacters(chars, length, cdataSection);
    return;
  }
  DOMText* text = createText(chars, length);
  appendChild(parent->fParent, text);
  fCurrentNode = text;
}

}  // namespace com_kwd_tessel_quillan_qdx
