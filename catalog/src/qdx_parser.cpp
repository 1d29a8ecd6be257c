#include "qdx_parser.h"

#include "qdx_parse_memory.h"

#include <algorithm>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/framework/XMLDTDDescription.hpp>
#include <xercesc/framework/XMLAttDefList.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/util/Janitor.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

void QDX_DOMParser::dropPlaceholderGrammar() {
  GrammarResolver* resolver = getGrammarResolver();
  if (!resolver || !isCachingGrammarFromParse()) return;
  XMLGrammarPool* pool = resolver->getGrammarPool();
  XMLDTDDescription* placeholder = pool->createDTDDescription(XMLUni::fgDTDEntityString);
  Janitor<XMLDTDDescription> freePlaceholder(placeholder);
  // Taking out a key the cache lacks throws, so it is looked up first. The
  // resolver takes the grammar out of the cache and out of its own list of
  // grammars read from the cache; it is then ours to free.
  if (pool->retrieveGrammar(placeholder)) delete resolver->orphanGrammar(XMLUni::fgDTDEntityString);
}

void QDX_DOMParser::startDocument() {
  nesting = 0;
  tooDeep = false;
  findingReported = false;
  unreadHeld = 0;
  overBudget = false;
  anyLeftOut = false;
  instances = 0;
  undeclaredInTag = 0;
  tooManyAttributes = false;
  handedOver = false;
  elementsStarted = 0;
  endBuildingAside();
  levels[0] = Level{};
  pastNames[0].clear();
  contentModels.reset();
  XercesDOMParser::startDocument();
}

void QDX_DOMParser::error(unsigned int errCode, const XMLCh* msgDomain, XMLErrorReporter::ErrTypes errType,
                          const XMLCh* errorText, const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc lineNum,
                          XMLFileLoc colNum) {
  findingReported = true;
  XercesDOMParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
  // The parser holds every attribute of a start tag until the tag ends:
  // past the most it may hold the parse stops there, as a fatal error of
  // the catalog (the handler throws it).
  if (errCode == XMLValid::AttNotDefinedForElement && XMLString::equals(msgDomain, XMLUni::fgValidityDomain) &&
      ++undeclaredInTag > kMostUndeclaredAttributes) {
    static const std::u16string text = u"a start tag holds more than " +
                                       [] {
                                         std::string n = std::to_string(kMostUndeclaredAttributes);
                                         return std::u16string(n.begin(), n.end());
                                       }() +
                                       u" undeclared attributes";
    tooManyAttributes = true;
    XercesDOMParser::error(0, msgDomain, XMLErrorReporter::ErrType_Fatal, text.c_str(), systemId, publicId, lineNum,
                           colNum);
    // The scanner would read the rest of the tag first.
    throw Stopped{};
  }
}

namespace {

const XMLCh kBR[] = u"BR";
const XMLCh kDOCUMENT[] = u"DOCUMENT";
const XMLCh kQDX[] = u"QDX";
const XMLCh kINSTANCE[] = u"INSTANCE";
const XMLCh kTITLE[] = u"TITLE";
const XMLCh kUPDATE[] = u"UPDATE";

bool isBlank(XMLCh c) { return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A; }

}  // namespace

bool QDX_DOMParser::textFull(unsigned textLevel) const {
  const Level& t = levels[textLevel];
  return textLevel && t.checked && t.units > kLongestText && t.nonBlank;
}

bool QDX_DOMParser::keepsWhen(Node kind, bool declared, bool pruning) const {
  if (!leaveOutUnread) return true;
  if (nesting > kDeepestNesting) return false;
  // The element open now: the parent of an element about to start.
  const Level& open = levels[nesting];
  switch (kind) {
    case Node::element:
      // The root stays: the read names it when it is not the catalog's.
      if (nesting == 0) return true;
      return open.built && (!pruning || (declared && open.text != nesting));
    case Node::lineBreak:
      if (open.text && textFull(open.text)) return false;
      if (!pruning) return open.built;
      return open.text && levels[open.text].checked;
    case Node::text:
      if (!pruning) return open.built;
      return open.text && levels[open.text].checked;
    case Node::attribute:
      return !pruning || declared;
    case Node::other:
      return open.built && !pruning;
  }
  return true;
}

template <class Build>
void QDX_DOMParser::buildUnread(Build&& build) {
  const QDX_ParseMemory& memory = QDX_ParseMemory::instance();
  const uint64_t before = memory.held();
  build();
  const uint64_t after = memory.held();
  if (after > before) unreadHeld += after - before;
  if (unreadBudget && unreadHeld > unreadBudget) overBudget = true;
}

const RefVectorOf<XMLAttr>& QDX_DOMParser::keptAttributesOf(const XMLElementDecl& decl,
                                                           const RefVectorOf<XMLAttr>& list, XMLSize_t& count) {
  // Before a finding every attribute is declared: an undeclared one is a
  // finding of its own, reported before its element starts.
  if (!count || keeps(Node::attribute, false)) return list;
  XMLAttDefList* declaredOnes = decl.hasAttDefs() ? &decl.getAttDefList() : nullptr;
  auto isDeclared = [&](const XMLAttr* a) {
    const XMLAttDef* d = declaredOnes ? declaredOnes->findAttDef(a->getURIId(), a->getQName()) : nullptr;
    return d && d->getCreateReason() != XMLAttDef::JustFaultIn;
  };
  XMLSize_t i = 0;
  while (i < count && keeps(Node::attribute, isDeclared(list.elementAt(i)))) ++i;
  if (i == count) return list;
  anyLeftOut = true;
  keptAttributes.removeAllElements();
  for (XMLSize_t j = 0; j < count; ++j)
    if (j < i || (j > i && keeps(Node::attribute, isDeclared(list.elementAt(j)))))
      keptAttributes.addElement(const_cast<XMLAttr*>(list.elementAt(j)));
  count = keptAttributes.size();
  return keptAttributes;
}

void QDX_DOMParser::startElement(const XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                                 const RefVectorOf<XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                                 bool isRoot) {
  // Every element ends through endElement, an empty one too. The library's
  // parse stops at the first element nested too deep; it is not built
  // (without leaving out, the tree is Xerces' own).
  if (nesting + 1 > kDeepestNesting) {
    ++nesting;
    tooDeep = true;
    if (!leaveOutUnread)
      XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    else if (isEmpty)
      endElement(elemDecl, urlId, isRoot, elemPrefix);
    return;
  }
  undeclaredInTag = 0;
  const XMLCh* name = elemDecl.getFullName();
  if (instanceLimit && XMLString::equals(name, kINSTANCE)) ++instances;
  const bool lineBreak = XMLString::equals(name, kBR);
  bool built = lineBreak ? keeps(Node::lineBreak) : keeps(Node::element, elemDecl.isDeclared());
  const PastChild past = pastModel(elemDecl, built);
  if (past == PastChild::leaveOut) built = false;
  const unsigned parentText = levels[nesting].text;
  const bool parentPruned = levels[nesting].pruned;
  ++nesting;
  openNames[nesting - 1] = name;
  Level& level = levels[nesting];
  level = Level{};
  if (!pastNames[nesting].empty()) pastNames[nesting].clear();
  level.decl = &elemDecl;
  level.serial = ++elementsStarted;
  level.built = built;
  level.pruned = parentPruned || past == PastChild::leaveOut;
  if (!built) {
    anyLeftOut = true;
    level.text = parentText;
    if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
    return;
  }
  if (lineBreak && parentText && levels[parentText].checked) {
    Level& text = levels[parentText];
    text.units += 6;  // the read's "<BR />"
    text.nonBlank = true;
  }
  if (elemDecl.getCharDataOpts() == XMLElementDecl::AllCharData) {
    level.text = nesting;
    level.checked = XMLString::equals(name, kTITLE) || XMLString::equals(name, kUPDATE);
  }
  const RefVectorOf<XMLAttr>& kept = keptAttributesOf(elemDecl, attrList, attrCount);
  if (nesting == 2 && XMLString::equals(name, kDOCUMENT) && handsDocumentsOver()) buildAside();
  if (past == PastChild::checkAside) startPastChild();
  // As Xerces' own startElement ends an empty element.
  auto start = [&] { XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, kept, attrCount, isEmpty, isRoot); };
  // Asked at the parent's level, as keeps() was.
  --nesting;
  const bool unread =
      !pruning() && !keepsWhen(lineBreak ? Node::lineBreak : Node::element, elemDecl.isDeclared(), true);
  ++nesting;
  if (unread)
    buildUnread(start);
  else
    start();
}

void QDX_DOMParser::endElement(const XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                               const XMLCh* elemPrefix) {
  const bool built = openBuilt();
  Level* ending = nesting && nesting <= kDeepestNesting ? &levels[nesting] : nullptr;
  if (nesting) --nesting;
  if (!built) return;
  XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
  if (ending && ending->asked) {
    DOMElement* parent = std::exchange(ending->asked, nullptr);
    if (pastModelTaker) pastModelTaker->parentEnded(parent, ending->serial);
  }
  if (ending && ending->aside) endPastChild(levels[nesting]);
  // The element ended is the current node now.
  if (nesting == 1 && XMLString::equals(elemDecl.getFullName(), kDOCUMENT) &&
      (documentsAside.backTree || handsDocumentsOver()))
    handOver(static_cast<DOMElement*>(getCurrentNode()));
}

bool QDX_DOMParser::handsDocumentsOver() const {
  // Only a catalog's root has documents the read checks.
  return documentTaker && leaveOutUnread && (findingReported || onlyChecked) && !tooDeep &&
         XMLString::equals(openNames[0], kQDX);
}

QDX_DOMParser::PastChild QDX_DOMParser::pastModel(const XMLElementDecl& decl, bool built) {
  // The parent is open at `nesting`. Without leaving out the tree is
  // Xerces' own.
  if (!leaveOutUnread || !followsContentModels || nesting == 0 || nesting > kDeepestNesting) return PastChild::keep;
  Level& parent = levels[nesting];
  if (!parent.built || !parent.decl) return PastChild::keep;
  if (!parent.content.model) parent.content.model = contentModels.of(*parent.decl);
  if (QDX_ContentModels::takes(parent.content, decl) || !built) return PastChild::keep;
  std::vector<const XMLElementDecl*>& seen = pastNames[nesting];
  if (seen.size() < kFirstOfNamesKept && std::find(seen.begin(), seen.end(), &decl) == seen.end()) {
    seen.push_back(&decl);
    return PastChild::keep;
  }
  // A built parent is the one the parse appends to.
  if (!pastModelTaker || !fCurrentParent || fCurrentParent->getNodeType() != DOMNode::ELEMENT_NODE)
    return PastChild::keep;
  auto* element = static_cast<DOMElement*>(fCurrentParent);
  parent.asked = element;
  const PastChild past = pastModelTaker->pastChild(element, parent.serial, decl.getFullName());
  // Nothing the read checks aside holds another such child.
  return past == PastChild::checkAside && pastAside.backTree ? PastChild::keep : past;
}

void QDX_DOMParser::enterAside(Aside& aside, unsigned most, const XMLCh* rootName, MemoryManager* memory) {
  if (aside.tree && aside.built >= most) freeAside(aside);
  if (!aside.tree) {
    static const XMLCh kCore[] = u"Core";
    aside.tree = DOMImplementationRegistry::getDOMImplementation(kCore)->createDocument(memory);
    aside.tree->setStrictErrorChecking(false);
    aside.root = aside.tree->createElement(rootName);
    aside.tree->appendChild(aside.root);
    aside.built = 0;
  }
  ++aside.built;
  aside.backTree = getDocument();
  aside.backParent = fCurrentParent;
  setDocument(aside.tree);
  fCurrentParent = aside.root;
}

void QDX_DOMParser::leaveAside(Aside& aside) {
  if (!aside.backTree) return;
  setDocument(aside.backTree);
  fCurrentParent = aside.backParent;
  aside.backTree = nullptr;
  aside.backParent = nullptr;
}

void QDX_DOMParser::freeAside(Aside& aside) {
  leaveAside(aside);
  if (aside.tree) aside.tree->release();
  aside.tree = nullptr;
  aside.root = nullptr;
}

void QDX_DOMParser::startPastChild() {
  // Its root is named as no element the read looks for.
  static const XMLCh kPastRoot[] = u"PAST";
  levels[nesting].aside = true;
  enterAside(pastAside, kPastChildrenAside, kPastRoot, &pastAsideBlocks);
}

void QDX_DOMParser::endPastChild(Level& parent) {
  auto* child = static_cast<DOMElement*>(getCurrentNode());
  leaveAside(pastAside);
  auto* element = static_cast<DOMElement*>(fCurrentParent);
  // What comes next goes after the parent's last child.
  setCurrentNode(element);
  if (pastModelTaker && pastModelTaker->keepChecked(element, parent.serial, child))
    element->appendChild(element->getOwnerDocument()->importNode(child, true));
}

void QDX_DOMParser::endOpenParents() {
  const unsigned open = std::min(nesting, kDeepestNesting);
  for (unsigned i = open; i >= 1; --i) {
    DOMElement* parent = std::exchange(levels[i].asked, nullptr);
    if (parent && pastModelTaker) pastModelTaker->parentEnded(parent, levels[i].serial);
  }
}

void QDX_DOMParser::buildAside() { enterAside(documentsAside, kDocumentsAside, kQDX, getMemoryManager()); }

void QDX_DOMParser::endBuildingAside() {
  endOpenParents();
  // A child aside lies inside a document aside, when both are built.
  freeAside(pastAside);
  pastAsideBlocks.clear();
  freeAside(documentsAside);
}

QDX_DOMParser::~QDX_DOMParser() {
  pastModelTaker = nullptr;
  endBuildingAside();
}

void QDX_DOMParser::handOver(DOMElement* ended) {
  leaveAside(documentsAside);
  DOMNode* root = fCurrentParent;
  // One of the parse's own tree is taken out of it; those aside go with
  // their tree.
  auto hand = [&](DOMElement* document) {
    documentTaker->take(document);
    if (document->getOwnerDocument() == documentsAside.tree) return;
    root->removeChild(document);
    document->release();
  };
  if (!handedOver) {
    handedOver = true;
    for (DOMNode* n = root->getFirstChild(); n;) {
      DOMNode* next = n->getNextSibling();
      if (n != ended && n->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(n->getNodeName(), kDOCUMENT))
        hand(static_cast<DOMElement*>(n));
      n = next;
    }
  }
  hand(ended);
  // What comes next goes after the root's last child, not after the
  // element released.
  setCurrentNode(root);
}

void QDX_DOMParser::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (!keeps(Node::text)) return;
  const Level& open = here();
  if (open.text && levels[open.text].checked) {
    Level& text = levels[open.text];
    for (XMLSize_t i = 0; i < length; ++i) {
      if (chars[i] != 0x0A && text.units <= kLongestText) ++text.units;
      if (!isBlank(chars[i])) text.nonBlank = true;
    }
  }
  auto build = [&](bool section) { XercesDOMParser::docCharacters(chars, length, section); };
  // Pruning, a section goes into the text: a node each made a million
  // sections in a title hold as much as a million elements.
  if (pruning())
    build(false);
  else if (cdataSection || !keepsWhen(Node::text, true, true))
    buildUnread([&] { build(cdataSection); });
  else
    build(false);
}

void QDX_DOMParser::ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (keeps(Node::text)) XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void QDX_DOMParser::docComment(const XMLCh* comment) {
  if (keeps(Node::other)) buildUnread([&] { XercesDOMParser::docComment(comment); });
}

void QDX_DOMParser::docPI(const XMLCh* target, const XMLCh* data) {
  if (keeps(Node::other)) buildUnread([&] { XercesDOMParser::docPI(target, data); });
}

// An entity's text stands where its reference does: the reference's start
// and end are passed on in pairs, as its element is built or not.
void QDX_DOMParser::startEntityReference(const XMLEntityDecl& entDecl) {
  if (openBuilt()) XercesDOMParser::startEntityReference(entDecl);
}

void QDX_DOMParser::endEntityReference(const XMLEntityDecl& entDecl) {
  if (openBuilt()) XercesDOMParser::endEntityReference(entDecl);
}

}  // namespace com_kwd_tessel_quillan_qdx
