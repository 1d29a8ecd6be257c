// Children past their parents' content model, checked as the parse ends
// them, and the marker of the findings only counted.
#include "qdx_past_model_checks.h"

#include <cinttypes>
#include <cstdio>

#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "qdx_findings_count.h"
#include "qdx_shelf.h"
#include "qdx_text.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// The marker is a comment the parse made, known by this user data: a
// comment of the catalog never carries it.
const XMLCh kMarkerKey[] = u"qdx-past-model-count";
char markerTag;

bool named(const DOMNode* n, const XMLCh* name) { return n && XMLString::equals(n->getNodeName(), name); }

// A catalog's root: the element of a tree, or of a tree of documents built
// aside, named QDX.
bool isRoot(const DOMNode* n) {
  return n && n->getNodeType() == DOMNode::ELEMENT_NODE && n->getParentNode() &&
         n->getParentNode()->getNodeType() == DOMNode::DOCUMENT_NODE && named(n, pxzQDX);
}

}  // namespace

bool QDX_chainPastModelCount(QDX_XMLBase& into, const DOMNode* node) {
  if (node->getNodeType() != DOMNode::COMMENT_NODE || node->getUserData(kMarkerKey) != &markerTag) return false;
  unsigned long long counted = 0;
  int severity = 0, inDTD = 0, noLocalDTD = 0, stops = 0;
  char text[96] = {};
  const XMLCh* value = node->getNodeValue();
  for (size_t i = 0; value && value[i] && i + 1 < sizeof text; ++i) text[i] = char(value[i]);
  if (std::sscanf(text, "%llu %d %d %d %d", &counted, &severity, &inDTD, &noLocalDTD, &stops) != 5) return false;
  into.chainOops(qdxFindingsCount(counted, int16_t(severity), inDTD != 0, noLocalDTD != 0));
  return stops != 0;
}

QDX_PastModelChecks::Kind QDX_PastModelChecks::kindOf(const DOMElement* e) const {
  const DOMNode* parent = e->getParentNode();
  if (isRoot(e)) return root;
  if (named(e, pxzDOCUMENT)) return isRoot(parent) ? document : none;
  // The read takes the root's first header and first index.
  if (named(e, pxzSHELFHEADER)) return isRoot(parent) && qdxFirstChild(parent, pxzSHELFHEADER) == e ? header : none;
  if (named(e, pxzINDEX)) return isRoot(parent) && qdxFirstChild(parent, pxzINDEX) == e ? index : none;
  if (!named(e, pxzINSTANCE) || !named(parent, pxzDOCUMENT) || !isRoot(parent->getParentNode())) return none;
  // A document whose DOCID refuses it is not made: its instances are
  // never checked.
  char docID[65];
  try {
    QDX_Oops* f = QDX_documentIdFinding(shelf.shelfConv, static_cast<const DOMElement*>(parent), "", docID);
    if (!f) return instance;
    delete f;
  } catch (QDX_Oops* o) {
    QDX_deleteOopsChain(o);
  }
  return none;
}

QDX_PastModelChecks::Parent& QDX_PastModelChecks::parentOf(DOMElement* element, uint64_t serial) {
  for (Parent* p : {&current, &other})
    if (p->serial == serial) return *p;
  const Kind kind = kindOf(element);
  Parent& p = kind < walked ? current : other;
  p = Parent{};
  p.element = element;
  p.serial = serial;
  p.kind = kind;
  return p;
}

bool QDX_PastModelChecks::checked(Kind kind, const XMLCh* child) const {
  if (kind == index) return XMLString::equals(child, pxzUPDATE);
  return (kind == header || kind == instance) &&
         (XMLString::equals(child, pxzTITLE) || XMLString::equals(child, pxzUPDATE) ||
          XMLString::equals(child, pxzEXPIRATION));
}

QDX_DOMParser::PastChild QDX_PastModelChecks::pastChild(DOMElement* parent, uint64_t parentSerial,
                                                        const XMLCh* child) {
  using Past = QDX_DOMParser::PastChild;
  Parent& p = parentOf(parent, parentSerial);
  switch (p.kind) {
    case root: {
      // The documents and processing entries are read from the tree, and
      // the first header and index. Once the root holds one, it does for
      // the rest of the parse.
      if (XMLString::equals(child, pxzDOCUMENT) || XMLString::equals(child, pxzDOCOBJPROCESSING)) return Past::keep;
      const bool header = XMLString::equals(child, pxzSHELFHEADER);
      if (!header && !XMLString::equals(child, pxzINDEX)) return Past::leaveOut;
      bool& holds = header ? rootHoldsHeader : rootHoldsIndex;
      holds = holds || qdxFirstChild(parent, child);
      return holds ? Past::leaveOut : Past::keep;
    }
    case document:
      return XMLString::equals(child, pxzINSTANCE) ? Past::keep : Past::leaveOut;
    default:
      return !p.stopped && checked(p.kind, child) ? Past::checkAside : Past::leaveOut;
  }
}

QDX_PastModelChecks::Found QDX_PastModelChecks::check(Kind kind, const DOMElement* child) {
  QDX_XMLBase chain;
  Found f;
  chain.startOopsChain();
  try {
    if (kind == header)
      f.stops = !shelf.checkHeaderChild(chain, child, false);
    else if (kind == index)
      f.stops = !shelf.checkIndexChild(chain, child);
    else
      f.stops = !QDX_checkInstanceChild(shelf.shelfConv, chain, child);
  } catch (...) {
    QDX_deleteOopsChain(chain.handOutOopsChain());
    throw;
  }
  QDX_Oops* found = chain.handOutOopsChain();
  for (const QDX_Oops* o = found ? found->next : nullptr; o; o = o->next) {
    ++f.findings;
    if (o->severity > f.severity) f.severity = o->severity;
    f.inDTD = f.inDTD || o->errorInDTD;
    f.noLocalDTD = f.noLocalDTD || o->noLocalDTD;
  }
  QDX_deleteOopsChain(found);
  return f;
}

void QDX_PastModelChecks::lookForStop(Parent& p) {
  DOMNode* n = p.looked ? p.looked->getNextSibling() : p.element->getFirstChild();
  for (; n && !p.stopped; n = n->getNextSibling()) {
    p.looked = n;
    if (n->getNodeType() == DOMNode::ELEMENT_NODE) p.stopped = check(p.kind, static_cast<DOMElement*>(n)).stops;
  }
}

uint64_t QDX_PastModelChecks::before(Kind kind) const {
  // The parse's findings come first on the read's chain.
  uint64_t n = shelf.oopsKept + shelf.oopsDropped;
  for (int k = header; k <= kind; ++k) n += found[k];
  return n;
}

bool QDX_PastModelChecks::keepChecked(DOMElement* parent, uint64_t parentSerial, DOMElement* child) {
  Parent& p = parentOf(parent, parentSerial);
  if (p.kind >= walked || p.stopped) return false;
  // The header's or the index's walk stopping ends the read: what it would
  // find later does not matter. An instance's ends that instance only.
  if (p.kind == instance) lookForStop(p);
  if (p.stopped) return false;
  Found f;
  try {
    f = check(p.kind, child);
  } catch (const DOMException&) {
    // The walk meets the same and stops there.
    p.stopped = true;
    return true;
  } catch (const XMLException&) {
    p.stopped = true;
    return true;
  }
  if (!f.findings && !f.stops) return false;
  // Findings past the chain's bound are counted wherever they stand: once
  // so many are certain to stand before this child, its own are.
  const bool count = before(p.kind) >= QDX_XMLBase::kFindingsKept;
  found[p.kind] += f.findings;
  p.stopped = f.stops;
  if (!count) return true;
  if (!p.counting) {
    p.counting = true;
    p.countAfter = parent->getLastChild();
  }
  p.counted += f.findings;
  if (f.severity > p.severity) p.severity = f.severity;
  p.inDTD = p.inDTD || f.inDTD;
  p.noLocalDTD = p.noLocalDTD || f.noLocalDTD;
  p.countStops = f.stops;
  return false;
}

void QDX_PastModelChecks::parentEnded(DOMElement* parent, uint64_t parentSerial) {
  if (other.serial == parentSerial) other = Parent{};
  if (current.serial != parentSerial) return;
  Parent p = current;
  current = Parent{};
  if (!p.counting) return;
  const std::string text = qdxFormat("%" PRIu64 " %d %d %d %d", p.counted, int(p.severity), int(p.inDTD),
                                     int(p.noLocalDTD), int(p.countStops));
  XMLCh value[96] = {};
  for (size_t i = 0; i < text.size() && i + 1 < 96; ++i) value[i] = XMLCh(text[i]);
  DOMComment* marker = parent->getOwnerDocument()->createComment(value);
  marker->setUserData(kMarkerKey, &markerTag, nullptr);
  parent->insertBefore(marker, p.countAfter ? p.countAfter->getNextSibling() : parent->getFirstChild());
}

}  // namespace com_kwd_tessel_quillan_qdx
