// A catalog from outside, parsed by the catalog library's parser (which
// links the nodes it builds itself) and by a plain Xerces parser with the
// same settings: both trees must be the same node for node, link for link,
// and written the same. Each parser is fresh, so a DTD of the catalog's own
// folder, internal subsets and defaulted attributes are reached as well.
#include <xercesc/dom/DOM.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "qdx_oops.h"
#include "qdx_parser.h"
#include "qdx_shelf.h"
#include "qdx_written_form.h"

namespace {

using namespace com_kwd_tessel_quillan_qdx;
using namespace xercesc;

std::string catalogPath;

void require(bool same) {
  if (!same) std::abort();
}

bool sameText(const XMLCh* a, const XMLCh* b) { return (!a && !b) || (a && b && XMLString::equals(a, b)); }

// Both trees walked together; every link is read both ways.
void compare(const DOMNode* a, const DOMNode* b, int depth) {
  require(depth < 10000);
  require(a->getNodeType() == b->getNodeType());
  require(sameText(a->getNodeName(), b->getNodeName()));
  require(sameText(a->getNodeValue(), b->getNodeValue()));
  if (a->getNodeType() == DOMNode::ELEMENT_NODE) {
    const DOMNamedNodeMap* x = a->getAttributes();
    const DOMNamedNodeMap* y = b->getAttributes();
    require(x->getLength() == y->getLength());
    for (XMLSize_t i = 0; i < x->getLength(); ++i) {
      auto* p = static_cast<const DOMAttr*>(x->item(i));
      auto* q = static_cast<const DOMAttr*>(y->item(i));
      require(sameText(p->getName(), q->getName()) && sameText(p->getValue(), q->getValue()));
      require(p->getSpecified() == q->getSpecified() && p->isId() == q->isId() && p->getOwnerElement() == a);
      require(p->getChildNodes()->getLength() == q->getChildNodes()->getLength());
    }
  }
  const DOMNode* previous = nullptr;
  const DOMNode* theirs = b->getFirstChild();
  for (const DOMNode* mine = a->getFirstChild(); mine; mine = mine->getNextSibling()) {
    require(theirs != nullptr);
    require(mine->getParentNode() == a && mine->getPreviousSibling() == previous);
    compare(mine, theirs, depth + 1);
    previous = mine;
    theirs = theirs->getNextSibling();
  }
  require(theirs == nullptr && a->getLastChild() == previous);
}

// The tree the parser built, or null when it stopped; a stop must be the
// same for both parsers.
DOMDocument* parse(XercesDOMParser& parser, QDX_Shelf& shelf, bool& stopped) {
  parser.setErrorHandler(shelf.shelfErrorHandler);
  QDX_Shelf::momentaryErrorHandler = shelf.shelfErrorHandler;
  shelf.shelfErrorHandler->fatalSeen = false;
  stopped = false;
  try {
    parser.parse(catalogPath.c_str());
  } catch (QDX_Oops* o) {
    QDX_deleteOopsChain(o);
    stopped = true;
  } catch (const XMLException&) {
    stopped = true;
  } catch (const SAXException&) {
    stopped = true;
  } catch (const DOMException&) {
    stopped = true;
  }
  QDX_Shelf::momentaryErrorHandler = nullptr;
  parser.setErrorHandler(nullptr);
  stopped = stopped || shelf.shelfErrorHandler->fatalSeen;
  QDX_deleteOopsChain(shelf.handOutOopsChain());
  return stopped ? nullptr : parser.adoptDocument();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QDX_Shelf::initializeQDX(llfuzz::sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  catalogPath = llfuzz::scratchDir() + "FUZZ.QDX";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(catalogPath, data, size);
  std::unique_ptr<QDX_Shelf> shelf;
  try {
    shelf.reset(new QDX_Shelf(catalogPath.c_str(), nullptr));
  } catch (QDX_Oops* o) {
    QDX_deleteOopsChain(o);
    return 0;
  }
  QDX_DOMParser ours(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
  XercesDOMParser plain(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
  QDX_configureParser(ours);
  QDX_configureParser(plain);
  bool oursStopped = false, plainStopped = false;
  DOMDocument* mine = parse(ours, *shelf, oursStopped);
  DOMDocument* theirs = parse(plain, *shelf, plainStopped);
  require(oursStopped == plainStopped);
  if (mine && theirs) {
    compare(mine, theirs, 0);
    require(qdxtest::writtenForm(mine) == qdxtest::writtenForm(theirs));
  }
  if (mine) mine->release();
  if (theirs) theirs->release();
  return 0;
}
