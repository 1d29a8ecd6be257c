// The children of a refused read's parents past their content model. A
// parent's content that its model refuses makes the read fail as the parent
// ends, and the read only finds: of such a child the parse keeps only what
// the read's checks would find in it. The header's, the index's and an
// instance's walks check each TITLE, UPDATE and EXPIRATION child, so those
// are checked as the parse ends them (the same checks, on a chain of their
// own) and kept only while they have findings a full read's chain would
// hold: once the findings certain to stand before them on that chain reach
// its bound (kFindingsKept), a later child's findings are only counted, in
// one marker the walk turns into a count where the child stood. The rest
// past a model is left out. What the parse keeps then no longer grows with
// such a flood, and the walks give the chain of the whole tree.
#pragma once
#include <cstdint>

#include <xercesc/dom/DOMElement.hpp>

#include "qdx_parser.h"
#include "qdx_xlate.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Shelf;

// The checks of one child element of an instance, as the instance's walk
// makes them, on the given chain; false when the walk stops there (a stamp
// that does not convert).
bool QDX_checkInstanceChild(Xlat_info_structure* cd, QDX_XMLBase& into, const xercesc::DOMElement* child);

// The finding that keeps a document from being made from its element
// before its instances are read (its DOCID: missing, too long, not
// converted, or refused by the checker), or null; t names the DOCID in it.
QDX_Oops* QDX_documentIdFinding(Xlat_info_structure* cd, const xercesc::DOMElement* document, const char* t,
                                char (&docID)[65]);

// A marker the parse left among a parent's children: chains the count of
// the findings it stands for and answers true when the walk stops there.
// Any other node: false.
bool QDX_chainPastModelCount(QDX_XMLBase& into, const xercesc::DOMNode* node);

struct QDX_PastModelChecks final : QDX_DOMParser::PastModelTaker {
  explicit QDX_PastModelChecks(QDX_Shelf& shelf) : shelf(shelf) {}

  QDX_DOMParser::PastChild pastChild(xercesc::DOMElement* parent, uint64_t parentSerial,
                                     const XMLCh* child) override;
  bool keepChecked(xercesc::DOMElement* parent, uint64_t parentSerial, xercesc::DOMElement* child) override;
  void parentEnded(xercesc::DOMElement* parent, uint64_t parentSerial) override;

 private:
  // What the read does with a parent's children: the root's and a root
  // document's children are read from the tree; the header's (the root's
  // first), the index's (the root's first) and the instances' (of root
  // documents whose DOCID lets them be made) are walked and checked. The
  // chain holds them in this order, whatever order the catalog has.
  enum Kind { header, index, instance, walked, root, document, none };
  struct Parent {
    xercesc::DOMElement* element = nullptr;
    uint64_t serial = 0;
    Kind kind = none;
    // Its walk stops at a child met so far: no later child's findings
    // reach the chain.
    bool stopped = false;
    // Of an instance: the last of its children in the tree looked at for a
    // stop.
    const xercesc::DOMNode* looked = nullptr;
    // The findings of children only counted, from the first of them on.
    bool counting = false;
    xercesc::DOMNode* countAfter = nullptr;  // null: from the start
    uint64_t counted = 0;
    int16_t severity = QDX_SEV_UNSET_MIN;
    bool inDTD = false, noLocalDTD = false;
    bool countStops = false;
  };
  // What one child's checks found.
  struct Found {
    uint64_t findings = 0;
    int16_t severity = QDX_SEV_UNSET_MIN;
    bool inDTD = false, noLocalDTD = false;
    bool stops = false;
  };

  Parent& parentOf(xercesc::DOMElement* element, uint64_t serial);
  Kind kindOf(const xercesc::DOMElement* element) const;
  bool checked(Kind kind, const XMLCh* child) const;
  Found check(Kind kind, const xercesc::DOMElement* child);
  // The children of an instance in the tree not yet looked at: a stop
  // among them ends what later children give.
  void lookForStop(Parent& p);
  // Findings certain to stand on the read's chain before a child of this
  // kind: the parse's own, then those of the kinds before it.
  uint64_t before(Kind kind) const;

  QDX_Shelf& shelf;
  // The parent whose children are walked (such parents do not nest), and
  // the last of the others.
  Parent current, other;
  uint64_t found[walked] = {};  // by kind, of children checked here
  // The tree's root holds a header, an index (none is ever taken out).
  bool rootHoldsHeader = false, rootHoldsIndex = false;
};

}  // namespace com_kwd_tessel_quillan_qdx
