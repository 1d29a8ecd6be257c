// Opening a catalog: parse, then the checks of the header, the index, the
// processing entries and the documents, in the order the format gives.
#include <strings.h>

#include <cstring>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/util/XMLStringTokenizer.hpp>

#include "qdx_debug.h"
#include "qdx_document_checks.h"
#include "qdx_dump.h"
#include "qdx_lock.h"
#include "qdx_parse_memory.h"
#include "qdx_past_model_checks.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// What the shelf's end finds goes with it: the read's own chain says what
// counts.
void deleteChecked(QDX_Shelf* shelf) {
  try {
    delete shelf;
  } catch (QDX_Oops* o) {
    QDX_deleteOopsChain(o);
  }
}

}  // namespace

// Clears what an earlier caller left on the shelf before a new open starts its own chain. The text
// in who serves only the trace, and the dump has to come before the delete because it walks the
// same objects.
void QDX_Shelf::abandonChain(const char* who) {
  if (!oopsAnchor && !oopsLast) return;
  if (QDX_debug) {
    pQDXdbgWrtr("QDX_Shelf::%s found a non-empty Oops chain (%8p/%8p) on entry.\n", who,
                static_cast<void*>(oopsAnchor), static_cast<void*>(oopsLast));
    for (QDX_Oops* o = oopsAnchor; o; o = o->next) o->fdump("found on abandoned Oops chain", "", "\n");
  }
  // The chain belonged to a caller that never collected it.
  QDX_deleteOopsChain(oopsAnchor);
  oopsAnchor = oopsLast = nullptr;
}

bool QDX_Shelf::openRead() { return open(false); }
bool QDX_Shelf::openUpdate() { return open(true); }

// Runs the read and sorts its outcome three ways: refused (the chain is thrown and usable
// cleared), accepted with lesser findings (the chain is thrown but the shelf is open), or accepted
// with nothing to tell (true). A caller must therefore look at the severity of a thrown chain
// before giving up on the shelf.
bool QDX_Shelf::open(bool forUpdate) {
  QDX_LibraryLock lock;
  if (!usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, "qdx_shelf");
  abandonChain(forUpdate ? "openUpdate" : "openRead");
  instancesPastLimit = false;
  QDX_Oops* r = nullptr;
  // The lambda stores its result in r by reference. An error returned by storageFailureIn takes
  // the place of that result and goes through the same severity test.
  if (QDX_Oops* s = storageFailureIn([&] { r = readAndValidate(); }, forUpdate ? "openUpdate" : "openRead",
                                     shelfFileid))
    r = s;
  // Passing the instance limit refuses the catalog by itself unless headerPastLimit is set.
  // Otherwise the severity at the head of the chain decides, from QDX_SEV_WARNING upwards.
  if ((instancesPastLimit && !headerPastLimit) || (r && r->severity >= QDX_SEV_WARNING)) {
    usable = false;
    openForUpdate = false;
    throw r;
  }
  // A summary with no finding behind it is not worth an exception, so it is deleted and the open
  // returns true.
  if (r && r->isSummary() && !r->next) {
    delete r;
    r = nullptr;
  }
  // Set before the throw below, so that a caller who catches a chain of lesser severity holds a
  // shelf already opened in the mode it asked for.
  openForUpdate = forUpdate;
  if (r) throw r;
  return true;
}

// A catalog whose texts hold more than the parser's budget before its
// first finding (if any) is read keeping only what the checks read: its
// refusal costs what a refusal after a finding does. Only a catalog that
// read does not refuse is read again whole.
QDX_Oops* QDX_Shelf::readAndValidate() {
  QDX_LibraryLock lock;
  QDX_ParseMemory::instance().startRead();
  keeping = Keeping::budgeted;
  unreadPastBudget = false;
  QDX_Oops* r = readKeeping();
  if (!unreadPastBudget) return r;
  // The findings of the budgeted pass are dropped because the next pass starts from the beginning
  // and would report them a second time.
  QDX_deleteOopsChain(r);
  if (QDX_Oops* refusal = refusalOfCheckedRead()) return refusal;
  keeping = Keeping::whole;
  unreadPastBudget = false;
  r = readKeeping();
  keeping = Keeping::budgeted;
  return r;
}

// Answers whether a read that keeps only what the checks need would refuse the catalog. Null means
// no refusal, and lesser findings are thrown away then, since the whole read that follows makes
// them again.
QDX_Oops* QDX_Shelf::refusalOfCheckedRead() {
  // A shelf of its own, so that this one's state is that of no read yet.
  auto* checked = new QDX_Shelf(shelfFileid, shelfConv ? shelfCodePage : nullptr);
  // Every setting that can change the verdict has to be carried over. One left out would let the
  // two shelves judge the same catalog differently.
  checked->duplicateDOCIDsPermitted = duplicateDOCIDsPermitted;
  checked->instanceLimit = instanceLimit;
  checked->headerPastLimit = headerPastLimit;
  checked->readThrough = readThrough;
  checked->keeping = Keeping::onlyChecked;
  QDX_Oops* r = nullptr;
  bool refused = false;
  try {
    r = checked->readKeeping();
    // The same test as in open, and the two must stay alike. If this one were stricter, open would
    // get back a chain it does not count as a refusal and would accept a shelf that was never read
    // whole.
    refused = (checked->instancesPastLimit && !headerPastLimit) || (r && r->severity >= QDX_SEV_WARNING);
    // open tests its own shelf's flag, so the finding of the second shelf is copied before that
    // shelf is deleted.
    if (refused) instancesPastLimit = checked->instancesPastLimit;
  } catch (...) {
    deleteChecked(checked);
    throw;
  }
  deleteChecked(checked);
  if (refused) return r;
  QDX_deleteOopsChain(r);
  return nullptr;
}

// Does one complete pass in the current keeping mode and returns the collected chain, which the
// caller then owns. Findings about single values are chained and the pass goes on; a step that
// cannot continue hands out the chain gathered so far.
QDX_Oops* QDX_Shelf::readKeeping() {
  QDX_LibraryLock lock;
  QDX_DocumentChecks taken(*this);
  QDX_PastModelChecks pastModel(*this);
  // The shelf points at two locals of this function while the pass runs. This guard is declared
  // after them, so it is destroyed first and clears both pointers on every return or exception
  // before the objects they name are gone.
  struct Taking {
    QDX_Shelf& shelf;
    Taking(QDX_Shelf& s, QDX_DocumentChecks& t, QDX_PastModelChecks& p) : shelf(s) {
      shelf.takenDocuments = &t;
      shelf.pastModelChecks = &p;
    }
    ~Taking() {
      shelf.takenDocuments = nullptr;
      shelf.pastModelChecks = nullptr;
    }
  } taking(*this, taken, pastModel);
  startOopsChain();
  if (QDX_Oops* stop = parseCatalog()) return stop;
  // Nothing is checked after a parse past the budget: readAndValidate discards this chain and
  // starts another pass.
  if (unreadPastBudget) return handOutOopsChain();
  startOopsChain();
  Xlat_info_structure* cd = shelfConv;
  rootQDX = thisDOM ? thisDOM->getDocumentElement() : nullptr;
  if (!rootQDX || !XMLString::equals(rootQDX->getNodeName(), pxzQDX)) {
    int32_t rc = 0;
    // Both branches give heap text, the missing root an empty one, so that a single free below
    // serves either case.
    char* name = rootQDX ? qdxFromUTF16(cd, rootQDX->getNodeName(), rc) : strdup("");
    if (!name) {
      chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "xlat_fromUTF16(root name)", "rootname"));
    } else {
      chainOops(new QDX_Oops(QDX_QDX, QDX_E_notQDX, QDX_SEV_FATAL, "QDX", name));
      std::free(name);
    }
    return handOutOopsChain();
  }
  // Step 5: the header's NAME.
  try {
    shdrDOMElement = qdxFirstChild(rootQDX, pxzSHELFHEADER);
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, "find", "SHELFHEADER"));
    return handOutOopsChain();
  }
  {
    int32_t rc = 0;
    char* name = qdxFieldName(cd, shdrDOMElement, pxzNAME, rc);
    if (!name) {
      chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "xlat_fromUTF16(NAME)", "SHELFHEADER NAME="));
      return handOutOopsChain();
    }
    // The field takes only what fits, while the check that follows sees the uncut name.
    std::snprintf(shelfName, sizeof shelfName, "%s", name);
    chainOops(portableFilenameChecker(name, "SHELFHEADER NAME="));
    std::free(name);
  }
  try {
    readHeader();
  } catch (QDX_Oops*) {
    return handOutOopsChain();
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, "validation", "SHELFHEADER"));
    return handOutOopsChain();
  }
  // The order matters: the processing entries are read only if the index did not stop the pass,
  // and documents only after both.
  if (!readIndex() || !readProcessingEntries()) return handOutOopsChain();
  // A read stopped past its instances reads no document.
  if (!instancesPastLimit) readDocuments();
  return handOutOopsChain();
}

// Step 6. A stamp that does not convert stops the read (thrown marker).
void QDX_Shelf::readHeader() {
  if (!shdrDOMElement) return;
  for (DOMNode* n = shdrDOMElement->getFirstChild(); n; n = n->getNextSibling()) {
    // The two helpers answer in opposite senses. checkHeaderChild returns true to go on and is
    // negated, whereas true from QDX_chainPastModelCount already means stop.
    const bool stops = n->getNodeType() == DOMNode::ELEMENT_NODE
                           ? !checkHeaderChild(*this, static_cast<DOMElement*>(n), true)
                           : QDX_chainPastModelCount(*this, n);
    if (stops) throw static_cast<QDX_Oops*>(nullptr);
  }
}

// Findings go to into, which need not be this shelf, and with cache false the stored title stays
// untouched. The result is false only when a DATETIME does not convert; a malformed time or title
// is chained and the read continues.
bool QDX_Shelf::checkHeaderChild(QDX_XMLBase& into, const DOMElement* e, bool cache) {
  Xlat_info_structure* cd = shelfConv;
  const XMLCh* name = e->getNodeName();
  int32_t rc = 0;
  auto stamp = [&](const char* label) {
    char* d = qdxAttr(cd, e, pxzDATETIME, rc);
    if (!d) {
      into.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "xlat_fromUTF16(DATETIME)", label));
      return false;
    }
    removeLFs(d);
    into.chainOops(datetimeChecker(d, label));
    std::free(d);
    return true;
  };
  if (XMLString::equals(name, pxzEXPIRATION)) return stamp("SHELFHEADER EXPIRATION DATETIME=");
  if (XMLString::equals(name, pxzTITLE)) {
    QDX_Oops* o = nullptr;
    char* text = constructBrokenTextContent(cd, e, "SHELFHEADER TITLE", o, 0, true);
    // The old title goes even when the new one cannot be built, so that the cache never shows a
    // title from before this check.
    if (cache) qdxDropCache(shelfTitle);
    if (o) {
      std::free(text);
      into.chainOops(o);
    } else {
      into.chainOops(titleChecker(cd, text, "SHELFHEADER TITLE"));
      if (cache)
        shelfTitle = text;
      else
        std::free(text);
    }
  } else if (XMLString::equals(name, pxzUPDATE)) {
    checkUpdateText(into, e, "SHELFHEADER UPDATE text");
    return stamp("SHELFHEADER UPDATE DATETIME=");
  }
  return true;
}

// The limit counts bytes after conversion, not characters: 255 bytes pass, while 128 characters of
// two bytes each make 256 and are reported. An element without children is not checked at all.
void QDX_Shelf::checkUpdateText(QDX_XMLBase& into, const DOMElement* e, const char* label) {
  if (!e->hasChildNodes()) return;
  QDX_Oops* o = nullptr;
  char* text = constructBrokenTextContent(shelfConv, e, label, o, 0, true);
  if (o)
    into.chainOops(o);
  else if (text && std::strlen(text) > 255)
    into.chainOops(new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_ERROR, label));
  std::free(text);
}

// Step 7; false when the read stops.
bool QDX_Shelf::readIndex() {
  Xlat_info_structure* cd = shelfConv;
  try {
    shidxDOMElement = qdxFirstChild(rootQDX, pxzINDEX);
    // A catalog without an INDEX is accepted, and the read goes on with the processing entries.
    if (!shidxDOMElement) return true;
    int32_t rc = 0;
    char* name = qdxAttr(cd, shidxDOMElement, pxzNAME, rc);
    // LEXIS is converted only once NAME has succeeded, so rc holds the status of the one that
    // failed.
    char* lexis = name ? qdxAttr(cd, shidxDOMElement, pxzLEXIS, rc) : nullptr;
    if (!name || !lexis) {
      std::free(name);
      chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "xlat_fromUTF16", name ? "INDEX LEXIS=" : "INDEX NAME="));
      return false;
    }
    removeLFs(name);
    removeLFs(lexis);
    chainOops(portableFilenameChecker(name, "INDEX NAME="));
    chainOops(languageChecker(lexis, "INDEX LEXIS="));
    std::free(name);
    std::free(lexis);
    for (DOMNode* n = shidxDOMElement->getFirstChild(); n; n = n->getNextSibling()) {
      const bool stops = n->getNodeType() == DOMNode::ELEMENT_NODE
                             ? !checkIndexChild(*this, static_cast<DOMElement*>(n))
                             : QDX_chainPastModelCount(*this, n);
      if (stops) return false;
    }
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, "validation", "INDEX"));
    return false;
  }
  return true;
}

// Only UPDATE elements are looked at; other children pass. As in the header, an unconvertible
// DATETIME stops the read but an invalid one is merely chained.
bool QDX_Shelf::checkIndexChild(QDX_XMLBase& into, const DOMElement* e) {
  if (!XMLString::equals(e->getNodeName(), pxzUPDATE)) return true;
  checkUpdateText(into, e, "INDEX UPDATE text");
  int32_t rc = 0;
  char* d = qdxAttr(shelfConv, e, pxzDATETIME, rc);
  if (!d) {
    into.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "xlat_fromUTF16", "INDEX UPDATE DATETIME="));
    return false;
  }
  removeLFs(d);
  into.chainOops(datetimeChecker(d, "INDEX UPDATE DATETIME="));
  std::free(d);
  return true;
}

namespace {

// Line feeds are let through because the converted values have theirs removed. An empty text
// passes too, which is why callers test for that first.
bool unitsIn(const XMLCh* v, XMLCh lo, XMLCh hi) {
  for (; *v; ++v)
    if (*v != 0x0A && (*v < lo || *v > hi)) return false;
  return true;
}

bool genericListValid(const XMLCh* v) {
  XMLStringTokenizer tokens(v);
  while (tokens.hasMoreTokens()) {
    XMLCh* t = tokens.nextToken();
    // Each word must stand in the list between blanks.
    XMLSize_t len = XMLString::stringLen(t);
    bool found = false;
    const XMLCh* list = pxzGENERICPROGRAMLIST;
    XMLSize_t listLen = XMLString::stringLen(list);
    // In a list " AB CD " of 7 units, the word CD (len 2) is found at i = 3, with blanks at 3 and
    // 6, and 3 + 2 + 1 is still below 7. A bare C fails, because the unit after it is D and not a
    // blank.
    for (XMLSize_t i = 0; !found && i + len + 1 < listLen; ++i)
      if (list[i] == ' ' && list[i + len + 1] == ' ' && XMLString::compareNString(list + i + 1, t, len) == 0)
        found = true;
    if (!found) return false;
  }
  return true;
}

}  // namespace

// Step 8; false when the read stops.
bool QDX_Shelf::readProcessingEntries() {
  Xlat_info_structure* cd = shelfConv;
  // Counts DOCOBJPROCESSING elements only, from 0, and appears in the messages. It advances after
  // an entry is stored, so in the exception handler it still names the entry being read.
  int i = 0;
  try {
    for (DOMNode* n = rootQDX->getFirstChild(); n; n = n->getNextSibling()) {
      if (n->getNodeType() != DOMNode::ELEMENT_NODE || !XMLString::equals(n->getNodeName(), pxzDOCOBJPROCESSING))
        continue;
      auto* e = static_cast<DOMElement*>(n);
      auto ctx = [&](const char* what) { return qdxFormat("DOCOBJPROCESSING [%d] %s", i, what); };
      // Converted value or "<untranslatable>"; empty_string when missing.
      auto value = [&](const XMLCh* name, const char* what) -> char* {
        const XMLCh* v = e->getAttribute(name);
        if (!v || !*v) return empty_string;
        int32_t rc = 0;
        char* t = qdxFromUTF16(cd, v, rc);
        if (!t) {
          chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_ERROR, ctx(what).c_str(), "<untranslatable>"));
          return strdup("<untranslatable>");
        }
        removeLFs(t);
        return t;
      };
      // The raw UTF-16 values are kept beside the converted ones: blank and range tests run on
      // what the catalog holds, even where conversion put a substitute in the entry.
      const XMLCh* cn = e->getAttribute(pxzCOMMONNAME);
      const XMLCh* gp = e->getAttribute(pxzGENERICPROGRAMS);
      const XMLCh* sp = e->getAttribute(pxzSPECIFICPROGRAMCOMMAND);
      const XMLCh* ty = e->getAttribute(pxzDOCOBJTYPE);
      QDX_DocObjProc entry{};
      entry.element = e;
      entry.commonname = value(pxzCOMMONNAME, "COMMONNAME");
      // getAttribute gives an empty text both for a missing and for an empty attribute, so the
      // attribute node is asked for to tell the two apart. A present name must be printable and,
      // once converted, at most 8 bytes: 8 letters pass, 9 do not.
      if (!e->getAttributeNode(pxzCOMMONNAME))
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidCMN, QDX_SEV_ERROR, ctx("COMMONNAME").c_str(),
                               "getNamedItem(COMMONNAME)->getNodeValue() = 0"));
      else if (!*cn || isAllWhitespace(cn) || !unitsIn(cn, 0x20, 0x7E) || std::strlen(entry.commonname) > 8)
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidCMN, QDX_SEV_ERROR, ctx("COMMONNAME").c_str(), entry.commonname));
      entry.genericprograms = value(pxzGENERICPROGRAMS, "GENERICPROGRAMS");
      // This attribute is optional: a missing or empty value is no finding, but one of blanks
      // alone or with a word outside the list is.
      if (gp && *gp && (isAllWhitespace(gp) || !genericListValid(gp)))
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidGEN, QDX_SEV_ERROR, ctx("GENERICPROGRAMS").c_str(),
                               entry.genericprograms));
      entry.specificprogramcommand = value(pxzSPECIFICPROGRAMCOMMAND, "SPECIFICPROGRAMCOMMAND");
      if (sp && *sp && isAllWhitespace(sp))
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_blankSPC, QDX_SEV_ERROR, ctx("SPECIFICPROGRAMCOMMAND").c_str()));
      char* type = value(pxzDOCOBJTYPE, "DOCOBJTYPE");
      entry.docobjtype = type == empty_string ? strdup("/") : type;
      if (!e->getAttributeNode(pxzDOCOBJTYPE))
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, ctx("DOCOBJTYPE").c_str(),
                               "getNamedItem(DOCOBJTYPE)->getNodeValue() = 0"));
      else if (!*ty || isAllWhitespace(ty) || !unitsIn(ty, 0x21, 0x7E))
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, ctx("DOCOBJTYPE").c_str(),
                               entry.docobjtype));
      // Searched before the entry is appended, so that it cannot match itself. A duplicate is
      // reported and still stored.
      int k = dopIndex(entry.docobjtype);
      if (k >= 0)
        chainOops(new QDX_Oops(QDX_QDX, QDX_E_duptype, QDX_SEV_ERROR,
                               qdxFormat("DOCOBJPROCESSING [%d] = [%d] DOCOBJTYPE", k < 2 ? k - 2 : k - 1, i).c_str(),
                               entry.docobjtype));
      // A full table doubles, for example from 8 to 16 entries. The old one is freed only after
      // the copy, and if no storage is left the entry's texts are freed here because the table
      // does not own them yet.
      if (dop_used == dop_max) {
        auto* bigger = static_cast<QDX_DocObjProc*>(std::calloc(size_t(dop_max) * 2, sizeof(QDX_DocObjProc)));
        if (!bigger) {
          std::free(entry.docobjtype);
          for (char* t : {entry.commonname, entry.genericprograms, entry.specificprogramcommand})
            if (t != empty_string) std::free(t);
          chainOops(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "2*dop_max"));
          return false;
        }
        std::memcpy(bigger, dop, sizeof(QDX_DocObjProc) * size_t(dop_used));
        std::free(dop);
        dop = bigger;
        dop_max *= 2;
      }
      // The texts now belong to the table. Entries with findings are stored as well, so later
      // lookups see them.
      dop[dop_used++] = entry;
      ++i;
    }
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, "get attributes", qdxFormat("DOCOBJPROCESSING [%d]", i).c_str()));
    return false;
  }
  return true;
}

// Step 9 and the linking checks; false when the read stops.
bool QDX_Shelf::readDocuments() {
  Xlat_info_structure* cd = shelfConv;
  int i = 0;
  // The documents the parse handed over come first: they stood before any
  // the tree still holds.
  if (takenDocuments && takenDocuments->documents) {
    if (!readTakenDocuments()) return false;
    // Numbering continues after the documents taken during the parse: with 3 of them, the first
    // one left in the tree is "DOCUMENT [3]".
    i = int(takenDocuments->documents);
  }
  try {
    for (DOMNode* n = rootQDX->getFirstChild(); n; n = n->getNextSibling()) {
      if (n->getNodeType() != DOMNode::ELEMENT_NODE || !XMLString::equals(n->getNodeName(), pxzDOCUMENT)) continue;
      std::string ctx = qdxNumbered("", "DOCUMENT", i++);
      QDX_Document* doc = nullptr;
      // A document that cannot be built costs only itself: its findings join the shelf's chain and
      // the loop takes the next one. The number was already advanced, so later contexts still
      // match the position in the catalog.
      try {
        doc = new QDX_Document(static_cast<DOMElement*>(n), this, ctx.c_str());
      } catch (QDX_Oops* o) {
        mergeOopsChain(o, false);
        continue;
      }
      if (!addDOCUMENT(doc, QDX_Document_Append, true, ctx.c_str(), true)) {
        // The shelf did not take the document, so it is deleted here. The loop still needs n to
        // reach its next sibling, hence keepDOMNode. The delete can throw findings of its own,
        // which are merged rather than allowed to end the loop.
        doc->deletePermitted = doc->keepDOMNode = true;
        try {
          delete doc;
        } catch (QDX_Oops* o) {
          mergeOopsChain(o, false);
        }
      }
    }
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(cd, e, "find", "DOCUMENT"));
    return false;
  }
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
