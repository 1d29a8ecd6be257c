// Formatted dumps of DOM nodes and parser exceptions.
#include "qdx_dump.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_text.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Writes a readable picture of a DOM node, and of the tree below it as far as a depth allows, to
// the debug writer. fdumpDOMNode takes the library lock, settles the indents and hands over to
// dumpBody, whose helpers each write one group of lines; childItems calls fdumpDOMNode again for a
// child, which closes the recursion. Node text is UTF-16 and is translated before it is printed; a
// null or a failed translation gets a message and the dump goes on. Each dump gathers its write
// results in one Writes, and a nested dump's result is fed into its caller's.
const char kIndentPattern[] = " . . . . . . . . . . . . . . . ";  // 31 characters
const char kMarker[] = "  ..?..  ";

// Lets the dump reach the protected text reader of the base class.
struct TextReader : QDX_XMLBase {
  static char* read(Xlat_info_structure* cd, const DOMNode* node, QDX_Oops*& oops) {
    return constructBrokenTextContent(cd, node, "getTextContent()", oops, 0, true);
  }
};

// Writes one text item: its value line, or the null or conversion-error line.
void textItem(Writes& w, Xlat_info_structure* cd, const char* ind, const XMLCh* value, const char* call,
              const char* valueFormat) {
  if (!value) {
    w(pQDXdbgWrtr("%s  %s returned address 0\n", ind, call));
    return;
  }
  int32_t rc = 0;
  // The translated text is a heap block that belongs to this function, hence the free below. A
  // null result means the translation failed, with the reason in rc.
  char* text = qdxFromUTF16(cd, value, rc);
  if (!text) {
    w(pQDXdbgWrtr("%s  Error %i translating %s from UTF-16\n", ind, int(rc), call));
    return;
  }
  // valueFormat must take exactly two strings, the indent and then the text. It also decides
  // whether the line ends here: the namespace URI's format has no newline, since its caller adds
  // to the line.
  w(pQDXdbgWrtr(valueFormat, ind, text));
  std::free(text);
}

// Item with its own null and error texts (each with the indent first).
void ownItem(Writes& w, Xlat_info_structure* cd, const char* ind, const XMLCh* value, const char* nullFormat,
             const char* errFormat, const char* valueFormat) {
  if (!value) {
    // The three formats take different arguments: nullFormat the indent alone, errFormat the
    // indent and an int, valueFormat the indent and the text. A format passed in the wrong place
    // would read arguments that are not there.
    w(pQDXdbgWrtr(nullFormat, ind));
    return;
  }
  int32_t rc = 0;
  char* text = qdxFromUTF16(cd, value, rc);
  if (!text) {
    w(pQDXdbgWrtr(errFormat, ind, int(rc)));
    return;
  }
  w(pQDXdbgWrtr(valueFormat, ind, text));
  std::free(text);
}

// Writes one line for each entry, pieced together from two writes: the name ends in a tab, the
// value in a newline. kind is the singular noun for the messages; the plural is made by adding an
// s. A null map and an empty one read the same in the dump.
void namedMap(Writes& w, Xlat_info_structure* cd, const char* ind, DOMNamedNodeMap* map, const char* kind) {
  std::string plural = std::string(kind) + "s";
  if (!map || map->getLength() == 0) {
    w(pQDXdbgWrtr("%s  has no %s\n", ind, plural.c_str()));
    return;
  }
  w(pQDXdbgWrtr("%s  has %i %s:\n", ind, int(map->getLength()), plural.c_str()));
  for (XMLSize_t i = 0; i < map->getLength(); ++i) {
    DOMNode* n = map->item(i);
    int32_t rc = 0;
    if (!n->getNodeName()) {
      w(pQDXdbgWrtr("%s  getNodeName() of %s returned address 0\n", ind, kind));
    } else if (char* name = qdxFromUTF16(cd, n->getNodeName(), rc)) {
      w(pQDXdbgWrtr("%s    %s\t", ind, name));
      std::free(name);
    } else {
      w(pQDXdbgWrtr("%s    Error %i translating %s's name from UTF-16\t", ind, int(rc), kind));
    }
    // In the DOM, entities and notations have a null node value, so for the maps doctypeDetails
    // passes this branch is the usual one and not a sign of damage.
    if (!n->getNodeValue()) {
      w(pQDXdbgWrtr("%s  getNodeValue() of %s returned address 0\n", ind, kind));
    } else if (char* value = qdxFromUTF16(cd, n->getNodeValue(), rc)) {
      w(pQDXdbgWrtr("%s\n", value));
      std::free(value);
    } else {
      w(pQDXdbgWrtr("    Error %i translating %s's value from UTF-16\n", int(rc), kind));
    }
  }
}

// The node's value with its two-line hexadecimal picture.
void valueItem(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMNode* node) {
  const XMLCh* value = node->getNodeValue();
  if (!value) {
    // Usual for elements, documents and other kinds whose node value the DOM defines as null; no
    // hexadecimal lines follow then.
    w(pQDXdbgWrtr("%s  getNodeValue() returned address 0\n", ind));
    return;
  }
  int32_t rc = 0;
  char* text = qdxFromUTF16(cd, value, rc);
  if (!text) {
    w(pQDXdbgWrtr("%s  Error %i translating getNodeValue() from UTF-16\n", ind, int(rc)));
    return;
  }
  // The slash before the text takes one column, and the hexadecimal lines have a blank in that
  // place after their tab, so that each digit stands under its character.
  w(pQDXdbgWrtr("%s  Node Value:\t/%s/\n", ind, text));
  w(pQDXdbgWrtr("%s    hex hi   \t ", ind));
  // Each byte is shown as two digits, one above the other: 0x41 gives 4 in this row and 1 in the
  // row below. The bytes must be read as unsigned; a negative char such as 0xC3 would be
  // sign-extended by the shift and print many digits instead of the single c, which would push the
  // columns apart. The picture shows the translated bytes, not the UTF-16 units.
  for (const unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    w(pQDXdbgWrtr("%01x", unsigned(*p >> 4)));
  w(pQDXdbgWrtr("\n%s    hex low  \t ", ind));
  for (const unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    w(pQDXdbgWrtr("%01x", unsigned(*p & 0xF)));
  w(pQDXdbgWrtr("\n"));
  std::free(text);
}

// Reads the text through TextReader, which reports trouble as a chain of findings. With a finding,
// the chain is dumped in place of the text and then deleted, as it is owned here; without one,
// null content prints as an empty text between the slashes.
void textContentItem(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMNode* node) {
  QDX_Oops* oops = nullptr;
  char* content = TextReader::read(cd, node, oops);
  if (oops) {
    w(pQDXdbgWrtr("%s  Text Content:\t*** Reconstruction error ***\n", ind));
    w(oops->fdump(nullptr, "", "\n"));
    QDX_deleteOopsChain(oops);
  } else {
    w(pQDXdbgWrtr("%s  Text Content:\t/%s/\n", ind, content ? content : ""));
  }
  // Freed on both paths, since content may be set or null whether or not there was a finding; free
  // accepts null.
  std::free(content);
}

// The children's names, each child dumped after its name while depth lasts.
void childItems(Writes& w, const DOMNode* node, Xlat_info_structure* cd, const char* method, int line,
              const char* after, const char* variable, int depth, const char* ind, const char* childIndent) {
  DOMNodeList* list = node->getChildNodes();
  if (!list || list->getLength() == 0) {
    w(pQDXdbgWrtr("%s  has no children\n", ind));
    return;
  }
  w(pQDXdbgWrtr("%s  has %i child nodes:\n", ind, int(list->getLength())));
  for (XMLSize_t i = 0; i < list->getLength(); ++i) {
    DOMNode* child = list->item(i);
    int32_t rc = 0;
    if (char* name = qdxFromUTF16(cd, child->getNodeName(), rc)) {
      w(pQDXdbgWrtr("%s    %s\n", ind, name));
      std::free(name);
    } else {
      w(pQDXdbgWrtr("%s    Error %i translating child DOMNode's name from UTF-16\n", ind, int(rc)));
    }
    // Depth 0 lists the children by name only, and each level passes on one less: with depth 1 the
    // children are dumped but the grandchildren only named. A negative depth does not reach 0 on
    // the way down, so it dumps the whole subtree. method, line, after and variable are just
    // carried along, as only the heading of the outermost dump prints them.
    if (depth != 0) w(fdumpDOMNode(child, cd, method, line, after, variable, depth - 1, childIndent));
  }
}

// An element's attributes: unlike namedMap's lines, a value line carries
// the indent too.
void attributeItems(Writes& w, Xlat_info_structure* cd, const char* ind, DOMNamedNodeMap* map) {
  // The DOM gives a null map for nodes that are not elements, so they report no attributes just as
  // an element without any does.
  if (!map || map->getLength() == 0) {
    w(pQDXdbgWrtr("%s  has no attributes\n", ind));
    return;
  }
  w(pQDXdbgWrtr("%s  has %i attributes:\n", ind, int(map->getLength())));
  for (XMLSize_t i = 0; i < map->getLength(); ++i) {
    DOMNode* a = map->item(i);
    int32_t rc = 0;
    if (!a->getNodeName()) {
      w(pQDXdbgWrtr("%s  getNodeName() of attribute returned address 0\n", ind));
    } else if (char* name = qdxFromUTF16(cd, a->getNodeName(), rc)) {
      // The name ends in a tab and leaves the line open; the value written next ends it.
      w(pQDXdbgWrtr("%s    %s\t", ind, name));
      std::free(name);
    } else {
      w(pQDXdbgWrtr("%s    Error %i translating attribute's name from UTF-16\t", ind, int(rc)));
    }
    if (!a->getNodeValue()) {
      w(pQDXdbgWrtr("%s  getNodeValue() of attribute returned address 0\n", ind));
    } else if (char* v = qdxFromUTF16(cd, a->getNodeValue(), rc)) {
      w(pQDXdbgWrtr("%s%s\n", ind, v));
      std::free(v);
    } else {
      w(pQDXdbgWrtr("%s    Error %i translating attribute's value from UTF-16\n", ind, int(rc)));
    }
  }
}

// Where the node stands: its parent, its children, its document, its
// attributes.
void relations(Writes& w, const DOMNode* node, Xlat_info_structure* cd, const char* method, int line,
               const char* after, const char* variable, int depth, const char* ind, const char* childIndent) {
  // Attributes, documents and detached nodes have no parent, so the message in the else branch is
  // normal for them. The same holds below for a document, which has no owning document.
  if (const DOMNode* parent = node->getParentNode())
    ownItem(w, cd, ind, parent->getNodeName(), "%s  getNodeName() of parent DOMNode returned address 0\n",
            "%s  Error %i translating parent DOMNode's name from UTF-16\n", "%s  Parent node name:\t%s\n");
  else
    w(pQDXdbgWrtr("%s  Unable to get parent DOMNode's address\n", ind));
  childItems(w, node, cd, method, line, after, variable, depth, ind, childIndent);
  if (const DOMDocument* owner = node->getOwnerDocument())
    ownItem(w, cd, ind, owner->getNodeName(), "%s  getNodeName() of owning DOMDocument returned address 0\n",
            "%s  Error %i translating owning DOMDocument's name from UTF-16\n", "%s  Owned by DOMDocument:\t%s\n");
  else
    w(pQDXdbgWrtr("%s  Unable to get owning DOMDocument's address\n", ind));
  attributeItems(w, cd, ind, node->getAttributes());
}

// The URI's line is left open by its format, and the second write completes it by asking the node
// whether that URI is its default namespace. The question needs a URI, so a null one skips it;
// textItem has then already written a whole line.
void namespaceItems(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMNode* node) {
  const XMLCh* ns = node->getNamespaceURI();
  textItem(w, cd, ind, ns, "getNamespaceURI()", "%s  Namespace URI:\t%s ");
  if (ns)
    w(pQDXdbgWrtr(node->isDefaultNamespace(ns) ? "  (is the default namespace)\n"
                                               : "  (is not the default namespace)\n"));
  textItem(w, cd, ind, node->getPrefix(), "getPrefix()", "%s  Name prefix:\t%s\n");
  textItem(w, cd, ind, node->getLocalName(), "getLocalName()", "%s  Local Name:\t%s\n");
  textItem(w, cd, ind, node->getBaseURI(), "getBaseURI()", "%s  Base URI:\t%s\n");
}

// The labels are indexed by the DOM's node type numbers, 1 to 12, so their order must not change:
// type 3 gives the DOMText label. Slot 0 is no DOM type and serves a number outside that range.
// The width of 29 is the length of the longest label, the one for comments.
void typeLine(Writes& w, const char* ind, const DOMNode* node) {
  static const char* const kLabels[] = {"*unknown*",
                                        "DOMElement",
                                        "DOMAttr",
                                        "DOMText : DOMCharacterData",
                                        "DOMCDATASection : DOMText",
                                        "DOMEntityReference",
                                        "DOMEntity",
                                        "DOMProcessingInstruction",
                                        "DOMComment : DOMCharacterData",
                                        "DOMDocument",
                                        "DOMDocumentType",
                                        "DOMDocumentFragment",
                                        "DOMNotation"};
  int type = int(node->getNodeType());
  w(pQDXdbgWrtr("%s  Node Type:\t%i\t%-29s\n", ind, type, kLabels[type >= 1 && type <= 12 ? type : 0]));
}

// ---- what each kind of node adds ----

void attrDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMAttr* a) {
  w(pQDXdbgWrtr(a->getSpecified() ? "%s  Attribute was specified in document.\n"
                                  : "%s  Attribute was defaulted in document.\n",
                ind));
  w(pQDXdbgWrtr(a->isId() ? "%s  This is an ID attribute.\n" : "%s  This is not an ID attribute.\n", ind));
  const DOMElement* owner = a->getOwnerElement();
  // An attribute not attached to an element has a null owner; it is passed on as a null name, so
  // both cases give the same line.
  ownItem(w, cd, ind, owner ? owner->getNodeName() : nullptr, "%s  getNodeName() of owning element returned address 0\n",
          "%s  Error %i translating owning element's name from UTF-16\n", "%s  Owned by element:\t%s\n");
}

// Many of these are null in a sound document, such as the notation name of a parsed entity or the
// public and system ids of an internal one; textItem then says that address 0 was returned.
void entityDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMEntity* e) {
  textItem(w, cd, ind, e->getPublicId(), "getPublicId()", "%s  Public ID:\t\"%s\"\n");
  textItem(w, cd, ind, e->getSystemId(), "getSystemId()", "%s  System ID:\t\"%s\"\n");
  textItem(w, cd, ind, e->getNotationName(), "getNotationName()", "%s  Notation Name:\t\"%s\"\n");
  textItem(w, cd, ind, e->getXmlVersion(), "getXmlVersion()", "%s  Version:\t\"%s\"\n");
  textItem(w, cd, ind, e->getXmlEncoding(), "getXmlEncoding()", "%s  Encoding:\t\"%s\"\n");
  textItem(w, cd, ind, e->getInputEncoding(), "getInputEncoding()", "%s  Actual Encoding:\t\"%s\"\n");
}

void instructionDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMProcessingInstruction* p) {
  textItem(w, cd, ind, p->getTarget(), "getTarget()", "%s  Target:\t\"%s\"\n");
  textItem(w, cd, ind, p->getData(), "getData()", "%s  Data:\t\"%s\"\n");
}

// A document's DOCTYPE line: its name and system id.
void doctypeLine(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMDocumentType* dt) {
  // A document without a DOCTYPE has no such node, so this line is an ordinary outcome.
  if (!dt) {
    w(pQDXdbgWrtr("%s  Unable to get address of DOMDocumentType\n", ind));
    return;
  }
  // The name and the error text both end in a tab, not a newline, because the system id goes on
  // the same line and ends it.
  ownItem(w, cd, ind, dt->getName(), "%s  getName() of DOMDocumentType returned address 0\n",
          "%s  DOCTYPE:\tError %i translating DOMDocumentType's getName() from UTF-16\t", "%s  DOCTYPE:\t%s\t");
  int32_t rc = 0;
  if (!dt->getSystemId()) {
    w(pQDXdbgWrtr("%s  getSystemId() of DOMDocumentType returned address 0\n", ind));
  } else if (char* sys = qdxFromUTF16(cd, dt->getSystemId(), rc)) {
    w(pQDXdbgWrtr("\"%s\"\n", sys));
    std::free(sys);
  } else {
    w(pQDXdbgWrtr("Error %i translating DOMDocumentType's getSystemId() from UTF-16\n", int(rc)));
  }
}

void documentDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMDocument* d) {
  textItem(w, cd, ind, d->getDocumentURI(), "getDocumentURI()", "%s  Document URI:\t\"%s\"\n");
  textItem(w, cd, ind, d->getXmlVersion(), "getXmlVersion()", "%s  XML Version:\t\"%s\"\n");
  textItem(w, cd, ind, d->getXmlEncoding(), "getXmlEncoding()", "%s  Encoding:\t\"%s\"\n");
  textItem(w, cd, ind, d->getInputEncoding(), "getInputEncoding()", "%s  Actual Encoding:\t\"%s\"\n");
  w(pQDXdbgWrtr(d->getXmlStandalone() ? "%s  This document stands alone.\n" : "%s  This is not a standalone document.\n",
                ind));
  w(pQDXdbgWrtr(d->getStrictErrorChecking() ? "%s  Strict error checking is enabled.\n"
                                            : "%s  Strict error checking is disabled.\n",
                ind));
  doctypeLine(w, cd, ind, d->getDoctype());
  // A document can lack a root element, for instance one just created and not yet filled, so the
  // root is tested before its name is asked for.
  const DOMElement* root = d->getDocumentElement();
  if (!root)
    w(pQDXdbgWrtr("%s  getDocumentElement() returned address 0\n", ind));
  else
    ownItem(w, cd, ind, root->getNodeName(), "%s  getNodeName() of getDocumentElement() returned address 0\n",
            "%s  Error %i translating getDocumentElement()'s getNodeName() from UTF-16\n",
            "%s  Document Element:\t%s\n");
}

void doctypeDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMDocumentType* dt) {
  textItem(w, cd, ind, dt->getPublicId(), "getPublicId()", "%s  Public ID:\t\"%s\"\n");
  textItem(w, cd, ind, dt->getSystemId(), "getSystemId()", "%s  System ID:\t\"%s\"\n");
  textItem(w, cd, ind, dt->getName(), "getName()", "%s  Name:\t\"%s\"\n");
  textItem(w, cd, ind, dt->getInternalSubset(), "getInternalSubset()", "%s  Internal subset\t/%s/\n");
  namedMap(w, cd, ind, dt->getEntities(), "entity");
  namedMap(w, cd, ind, dt->getNotations(), "notation");
}

void notationDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMNotation* n) {
  textItem(w, cd, ind, n->getPublicId(), "getPublicId()", "%s  Public ID:\t\"%s\"\n");
  textItem(w, cd, ind, n->getSystemId(), "getSystemId()", "%s  System ID:\t\"%s\"\n");
}

// Adds the lines that only one kind of node has. The casts down rest on the node type, which tells
// the interface the node implements; a new case must pair the two correctly, as static_cast checks
// nothing. Elements, text, comments and the other kinds not named here add no lines.
void kindDetails(Writes& w, Xlat_info_structure* cd, const char* ind, const DOMNode* node) {
  switch (node->getNodeType()) {
    case DOMNode::ATTRIBUTE_NODE: return attrDetails(w, cd, ind, static_cast<const DOMAttr*>(node));
    case DOMNode::ENTITY_NODE: return entityDetails(w, cd, ind, static_cast<const DOMEntity*>(node));
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
      return instructionDetails(w, cd, ind, static_cast<const DOMProcessingInstruction*>(node));
    case DOMNode::DOCUMENT_NODE: return documentDetails(w, cd, ind, static_cast<const DOMDocument*>(node));
    case DOMNode::DOCUMENT_TYPE_NODE: return doctypeDetails(w, cd, ind, static_cast<const DOMDocumentType*>(node));
    case DOMNode::NOTATION_NODE: return notationDetails(w, cd, ind, static_cast<const DOMNotation*>(node));
    default: return;
  }
}

// Runs the groups in the order in which they are printed. Since relations dumps the children, the
// node's own namespace, type and kind lines come after the dumps of its whole subtree; the indent
// tells which node they belong to. An exception from a getter ends the groups at that point, and
// the lines written before it stay.
void dumpBody(Writes& w, const DOMNode* node, Xlat_info_structure* cd, const char* method, int line,
              const char* after, const char* variable, int depth, const char* ind, const char* childIndent) {
  textItem(w, cd, ind, node->getNodeName(), "getNodeName()", "%s  Node Name:\t%s\n");
  valueItem(w, cd, ind, node);
  textContentItem(w, cd, ind, node);
  relations(w, node, cd, method, line, after, variable, depth, ind, childIndent);
  namespaceItems(w, cd, ind, node);
  typeLine(w, ind, node);
  kindDetails(w, cd, ind, node);
}

}  // namespace

int fdumpDOMNode(const DOMNode* node, Xlat_info_structure* cd, const char* method, int line, const char* after,
                 const char* variable, int depth, const char* indent) {
  // A nested dump, and an exception dump made from the handlers below, takes this lock again on
  // the same thread while it is held, so the lock has to allow re-entry.
  QDX_LibraryLock lock;
  Writes w;
  const size_t patternLen = std::strlen(kIndentPattern);
  std::string ind;
  const char* childIndent;
  // A null indent marks the outermost call, which prints the heading with the caller's place in
  // the code. Recursive calls pass an indent, so an outside caller who passes one gets the
  // recursing line instead.
  if (!indent) {
    ind = "";
    // Child indents are tails of the static pattern, so they need no storage of their own and stay
    // valid through the recursion. The last 3 characters are a blank, a dot and a blank.
    childIndent = kIndentPattern + patternLen - 3;
    w(pQDXdbgWrtr("\nFormatted dump of DOMNode variable %s at line %i after %s in method %s\n",
                  variable ? variable : "", line, after ? after : "", method ? method : ""));
  } else {
    ind = indent;
    w(pQDXdbgWrtr("\n%sRecursing to dump descendant DOMNode\n", indent));
    // Each level is 2 characters longer than its parent: 3 for the first children, then 5, 7 and
    // so on up to 31, which is the entire pattern. The next level would want 33, more than there
    // is, and gets the marker.
    size_t want = std::strlen(indent) + 2;
    // The marker must be recognised by its text and kept for the levels below. It is 9 characters
    // long, so by length alone its children would want 11 and fall back to a shallow indent from
    // the pattern.
    if (std::strcmp(indent, kMarker) == 0 || want > patternLen)
      childIndent = kMarker;
    else
      childIndent = kIndentPattern + patternLen - want;
  }
  // Tested after the heading is written, so a null node still shows in the dump where it was met.
  if (!node) {
    w(pQDXdbgWrtr("%s  DOMNode not dumped.  Pointer is zero.\n", ind.c_str()));
    return w.rc;
  }
  try {
    dumpBody(w, node, cd, method, line, after, variable, depth, ind.c_str(), childIndent);
  } catch (const DOMException& e) {
    w(pQDXdbgWrtr("%s!!!DOMException occurred in fdumpDOMNode!!!\n", ind.c_str()));
    w(fdumpDOMException(cd, &e));
  } catch (const XMLException& e) {
    w(pQDXdbgWrtr("%s!!!XMLException occurred in fdumpDOMNode!!!\n", ind.c_str()));
    w(fdumpXMLException(cd, &e));
  }
  return w.rc;
}

int fdumpDOMException(Xlat_info_structure* cd, const DOMException* e) {
  QDX_LibraryLock lock;
  Writes w;
  if (!e) {
    w(pQDXdbgWrtr("\nNo exception passed to fdumpDOMException!\n"));
    return w.rc;
  }
  // The names stand in the order of the DOM codes 1 to 16, so code 8 picks entry 7, NOT_FOUND_ERR.
  // Exceptions derived from DOMException carry codes beyond 16, such as 81 for a load and save
  // parse error, and are printed as undocumented beside their number.
  static const char* const kNames[] = {"INDEX_SIZE_ERR", "DOMSTRING_SIZE_ERR", "HIERARCHY_REQUEST_ERR",
                                       "WRONG_DOCUMENT_ERR", "INVALID_CHARACTER_ERR", "NO_DATA_ALLOWED_ERR",
                                       "NO_MODIFICATION_ALLOWED_ERR", "NOT_FOUND_ERR", "NOT_SUPPORTED_ERR",
                                       "INUSE_ATTRIBUTE_ERR", "INVALID_STATE_ERR", "SYNTAX_ERR",
                                       "INVALID_MODIFICATION_ERR", "NAMESPACE_ERR", "INVALID_ACCESS_ERR",
                                       "VALIDATION_ERR"};
  int code = int(e->code);
  w(pQDXdbgWrtr("\nfdumpDOMException called:\n"));
  w(pQDXdbgWrtr("  Code\t%i\t", code));
  w(pQDXdbgWrtr("%s\n", code >= 1 && code <= 16 ? kNames[code - 1] : "* undocumented code *"));
  int32_t rc = 0;
  if (char* m = qdxFromUTF16(cd, e->getMessage(), rc)) {
    w(pQDXdbgWrtr("  Message\t%s\n", m));
    std::free(m);
  } else {
    w(pQDXdbgWrtr("  Error %i translating DOMException::msg from UTF-16\n", int(rc)));
  }
  return w.rc;
}

int fdumpXMLException(Xlat_info_structure* cd, const XMLException* e) {
  QDX_LibraryLock lock;
  Writes w;
  if (!e) {
    w(pQDXdbgWrtr("\nNo exception passed to fdumpXMLException!\n"));
    return w.rc;
  }
  w(pQDXdbgWrtr("\nfdumpXMLException called:\n"));
  int32_t rc = 0;
  if (char* t = qdxFromUTF16(cd, e->getType(), rc)) {
    w(pQDXdbgWrtr("  XMLException type\t%s\n", t));
    std::free(t);
  } else {
    w(pQDXdbgWrtr("  Error %i translating XMLException::getType() from UTF-16\n", int(rc)));
  }
  w(pQDXdbgWrtr("  XMLExcepts::Codes\t%i\n", int(e->getCode())));
  if (char* m = qdxFromUTF16(cd, e->getMessage(), rc)) {
    w(pQDXdbgWrtr("  Message\t\t%s\n", m));
    std::free(m);
  } else {
    w(pQDXdbgWrtr("  Error %i translating XMLException::getMessage() from UTF-16\n", int(rc)));
  }
  // The file name is a plain char string, unlike the type and the message, and so needs no
  // translation; null prints as empty.
  w(pQDXdbgWrtr("  Source file\t\t%s\n", e->getSrcFile() ? e->getSrcFile() : ""));
  w(pQDXdbgWrtr("  Source line #\t%lu\n", static_cast<unsigned long>(e->getSrcLine())));
  // Widened to long to match the format and to let the range test below stand before the lookup.
  // The table follows the values of Xerces's error types from 0, so 2 gives ErrType_Fatal.
  long type = long(e->getErrorType());
  static const char* const kTypes[] = {"ErrType_Warning", "ErrType_Error", "ErrType_Fatal", "ErrTypes_Unknown"};
  w(pQDXdbgWrtr("  \"ErrorType\" (i.e. severity)\t%li\t", type));
  w(pQDXdbgWrtr("%s\n", type >= 0 && type <= 3 ? kTypes[type] : "* error type not defined *"));
  return w.rc;
}

}  // namespace com_kwd_tessel_quillan_qdx
