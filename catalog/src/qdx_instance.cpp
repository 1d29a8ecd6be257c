// Instances: construction from values or from a catalog element, the checks
// of a read element, getters that read the tree lazily, setters.
#include "qdx_instance.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <utility>
#include <xercesc/dom/DOMDocument.hpp>

#include "qdx_debug.h"
#include "qdx_document.h"
#include "qdx_lock.h"
#include "qdx_past_model_checks.h"
#include "qdx_shelf.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Ties an object to one INSTANCE element of a catalog: the DOM element holds the data, and the
// object keeps translated copies of it. It is built either from values, which are checked and
// written to a new element through the setters, or around an element already read, which one
// InstanceChecks pass validates while it fills caches. In the pointer caches null means not yet
// known and empty_string means known to be empty, so getters turn to the tree for null. Setters
// change the tree first and store the new copy last, so a failure leaves no wrong copy behind.
// Errors are thrown as QDX_Oops pointers.
constexpr char kInstanceModule[] = "qdx_instance";

// Setters pass on the value they were given before checking it, so a null can arrive here and is
// printed as an empty string.
void traceInstance(const char* what, const void* element, const char* value) {
  if (QDX_debug & QDX_D_Instance)
    pQDXdbgWrtr("QDX_Instance::%s for element @ %8p entered with data '%s'\n", what, element, value ? value : "");
}

// The base's text reader and blank test, for the checks below.
struct TreeText : QDX_XMLBase {
  using QDX_XMLBase::constructBrokenTextContent;
  using QDX_XMLBase::isAllWhitespace;
};

// The checks of one INSTANCE element read from a catalog, in the order its
// findings go on the instance's chain. What the walk reads anyway is kept
// for the getters, which would read the first element of each name again;
// so is the absence of an element. Not while debugging, so that the
// getters' traces stay as they were.
class InstanceChecks {
 public:
  // Findings land on the instance's own chain, because chain binds to the instance itself. The
  // converter is picked up here, so startChecks() must have set instConverter before.
  InstanceChecks(QDX_Instance& instance, const char* context)
      : inst(&instance), chain(instance), context(context), cd(instance.instConverter) {}
  // The checks of children alone, on a chain of their own, keeping nothing.
  InstanceChecks(Xlat_info_structure* cd, QDX_XMLBase& into) : inst(nullptr), chain(into), context(nullptr), cd(cd) {}

  // type(), name() and version() write through inst without testing it, so they may be called only
  // on an object made from an instance.
  void type();
  void name();
  void version();
  // The child elements; false when a stamp does not translate, which ends
  // the checks at once.
  bool children();
  // False tells the caller to stop the walk, as in children(). An element whose name is not known
  // here passes with true and no finding.
  bool child(const DOMElement* e);
  // What the walk did not meet is kept as absent.
  void noteAbsent();

 private:
  QDX_Instance* const inst;  // null: nothing is kept
  QDX_XMLBase& chain;
  const char* const context;
  Xlat_info_structure* const cd;
  // While tracing, the full checkers run on good values too, so that their trace lines appear;
  // otherwise a quick test comes first.
  const bool tracing = (QDX_debug & QDX_D_XMLBase) != 0;
  // Members are initialised in the order of their declaration, so this line has to stay below
  // inst, which it reads.
  const bool keep = QDX_debug == 0 && inst;
  // Code of the latest conversion. A method that fails puts it in its QDX_Oops at once, before the
  // next conversion overwrites it.
  int32_t rc = 0;
  // Set for a bad element as well. Its cache then stays null, and noteAbsent() must not mistake it
  // for a missing one.
  bool seenExpiration = false, seenUpdate = false, seenSubject = false, seenKeywords = false, seenAuthor = false;

  bool expiration(const DOMElement* e);
  void title(const DOMElement* e);
  bool update(const DOMElement* e);
  void updateComment(const DOMElement* e);

  // The contexts of the error objects are built only when a value is bad
  // (or the checkers trace), not for each of the catalog's instances.
  std::string ctxText() const { return context ? std::string(context).substr(0, 999) : std::string(); }
  // Appends the label only if the whole stays below 1000 characters, else the context is returned
  // alone. With the 6 characters of " NAME=", a context of 993 gives 999 and gets the label, while
  // one of 994 would reach 1000 and does not.
  std::string W(const char* label) const {
    std::string ctx = ctxText();
    return ctx.size() + std::strlen(label) < 1000 ? ctx + label : ctx;
  }
  // Returns null for a good stamp. The quick test spares good stamps both the checker and the
  // building of its context string.
  QDX_Oops* stampFinding(const char* d, const char* label) const {
    return tracing || !qdxDatetimeOK(d) ? QDX_XMLBase::datetimeChecker(d, W(label).c_str()) : nullptr;
  }
};

// Reads the raw UTF-16 value once and uses it twice, for the translated copy and for the blank
// test. A missing, empty or all-blank DOCOBJTYPE is a finding, but the checks go on, so that later
// findings are gathered too.
void InstanceChecks::type() {
  const XMLCh* typeU = qdxAttrValue(inst->instDOMElement, pxzDOCOBJTYPE);
  char* t = qdxFromUTF16(cd, typeU, rc);
  if (!t) {
    chain.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_ERROR, qdxFormat("fromUTF16 at line %i", __LINE__).c_str(),
                                W(" DOCOBJTYPE=").c_str()));
    // A placeholder on the heap keeps instType non-null for the messages that print it, and
    // freeInstanceVariables() can free it like any other value.
    t = strdup("<untranslatable>");
  }
  inst->instType = t;
  if (!typeU || !*typeU || TreeText::isAllWhitespace(typeU))
    chain.chainOops(
        new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_ERROR, W(" DOCOBJTYPE=").c_str(), inst->instType));
}

// Fills instName8 only with a name that passed the check. An empty buffer is what
// getInstanceName() takes as not yet read, so it is cleared first and stays empty after any
// finding.
void InstanceChecks::name() {
  inst->instName8[0] = 0;
  char* n = qdxAttr(cd, inst->instDOMElement, pxzNAME, rc);
  if (!n) {
    chain.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_ERROR,
                                qdxFormat("fromUTF16 at line %i NAME=", __LINE__).c_str(), ctxText().c_str()));
    return;
  }
  // Line feeds go before the check, as in getInstanceName(), so both judge the same text.
  QDX_XMLBase::removeLFs(n);
  QDX_Oops* f =
      tracing || !qdxPortableFilenameOK(n) ? QDX_XMLBase::portableFilenameChecker(n, W(" NAME=").c_str()) : nullptr;
  if (f)
    chain.chainOops(f);
  else
    qdxCopyText(inst->instName8, sizeof inst->instName8, n);
  std::free(n);
}

// Works like name(), but the only rule is the length.
void InstanceChecks::version() {
  inst->instVersion8[0] = 0;
  char* v = qdxAttr(cd, inst->instDOMElement, pxzVERSION, rc);
  if (!v) {
    chain.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_ERROR,
                                qdxFormat("fromUTF16 at line %i VERSION=", __LINE__).c_str(), ctxText().c_str()));
    return;
  }
  QDX_XMLBase::removeLFs(v);
  if (std::strlen(v) > 8)
    chain.chainOops(new QDX_Oops(QDX_QDX, QDX_E_invalidversion, QDX_SEV_ERROR, W(" VERSION=").c_str(), v));
  else
    qdxCopyText(inst->instVersion8, sizeof inst->instVersion8, v);
  std::free(v);
}

// Visits the direct children in document order, which is also the order of their findings. A false
// result means that some siblings may not have been looked at.
bool InstanceChecks::children() {
  for (DOMNode* n = inst->instDOMElement->getFirstChild(); n; n = n->getNextSibling()) {
    // The two calls have opposite senses: child() returns false to stop, while
    // QDX_chainPastModelCount() returns true to stop. That is why only the first is negated.
    const bool stops = n->getNodeType() == DOMNode::ELEMENT_NODE ? !child(static_cast<DOMElement*>(n))
                                                                 : QDX_chainPastModelCount(chain, n);
    if (stops) return false;
  }
  return true;
}

// Sends each element to its check by name. KEYWORDS, SUBJECT and AUTHOR are merely noted as
// present; their text is left for the getters to read on demand.
bool InstanceChecks::child(const DOMElement* e) {
  const XMLCh* name = e->getNodeName();
  if (XMLString::equals(name, pxzEXPIRATION)) return expiration(e);
  if (XMLString::equals(name, pxzTITLE)) {
    title(e);
  } else if (XMLString::equals(name, pxzUPDATE)) {
    return update(e);
  } else if (XMLString::equals(name, pxzKEYWORDS)) {
    seenKeywords = true;
  } else if (XMLString::equals(name, pxzSUBJECT)) {
    seenSubject = true;
  } else if (XMLString::equals(name, pxzAUTHOR)) {
    seenAuthor = true;
  }
  return true;
}

// Checks the DATETIME of one EXPIRATION. A stamp that does not translate is fatal and ends the
// walk, while one that translates but is malformed is chained and the walk goes on.
bool InstanceChecks::expiration(const DOMElement* e) {
  char* d = qdxAttr(cd, e, pxzDATETIME, rc);
  if (!d) {
    chain.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL,
                                qdxFormat("fromUTF16 at line %i INSTANCE EXPIRATION DATETIME=", __LINE__).c_str(),
                                ctxText().c_str()));
    return false;
  }
  QDX_XMLBase::removeLFs(d);
  QDX_Oops* f = stampFinding(d, " EXPIRATION DATETIME=");
  // Only the first EXPIRATION is kept, because that is the one the getter would read. Ownership of
  // d passes to the instance here; the other branch frees it.
  if (!f && keep && !seenExpiration) {
    qdxDropCache(inst->instExpirationTimeStamp);
    inst->instExpirationTimeStamp = d;
  } else {
    // f is null here when the stamp was good but is not to be kept.
    chain.chainOops(f);
    std::free(d);
  }
  seenExpiration = true;
  return true;
}

// Reads and checks the text of one TITLE. Unlike the expiration, the text is stored without regard
// to keep or to an earlier TITLE, and it is stored even when titleChecker() has a finding.
void InstanceChecks::title(const DOMElement* e) {
  const std::string w = W(" TITLE");
  QDX_Oops* o = nullptr;
  char* text = TreeText::constructBrokenTextContent(cd, e, w.c_str(), o, 0, true);
  // Dropped before the result is known, so after a failed read the cache is null and not the text
  // of an earlier TITLE.
  if (inst) qdxDropCache(inst->instTitle);
  if (o) {
    std::free(text);
    chain.chainOops(o);
    return;
  }
  chain.chainOops(QDX_XMLBase::titleChecker(cd, text, w.c_str()));
  if (inst)
    inst->instTitle = text;
  else
    std::free(text);
}

// Handles the text and the DATETIME of one UPDATE. The comment comes first, so its findings
// precede those of the stamp and are chained even if the stamp then ends the walk.
bool InstanceChecks::update(const DOMElement* e) {
  updateComment(e);
  char* d = qdxAttr(cd, e, pxzDATETIME, rc);
  if (!d) {
    chain.chainOops(new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL,
                                qdxFormat("fromUTF16 at line %i INSTANCE UPDATE DATETIME=", __LINE__).c_str(),
                                ctxText().c_str()));
    return false;
  }
  QDX_XMLBase::removeLFs(d);
  if (QDX_Oops* f = stampFinding(d, " UPDATE DATETIME=")) {
    chain.chainOops(f);
    std::free(d);
  } else if (inst) {
    // Any kept stamp is replaced, so the cache follows the latest good UPDATE of the walk. It owns
    // d from here on.
    qdxDropCache(inst->instUpdateTimeStamp);
    inst->instUpdateTimeStamp = d;
  } else {
    std::free(d);
  }
  return true;
}

// Yields three outcomes in comment: empty_string for an UPDATE without child nodes, the text
// itself if it is good, and null after a finding. Null is never cached, so the getter would read
// the element again.
void InstanceChecks::updateComment(const DOMElement* e) {
  char* comment = empty_string;
  if (e->hasChildNodes()) {
    QDX_Oops* o = nullptr;
    char* text =
        TreeText::constructBrokenTextContent(cd, e, (ctxText() + " INSTANCE UPDATE text").c_str(), o, 0, true);
    comment = nullptr;
    // The limit is in bytes of the translated text: 255 pass, 256 make a finding.
    if (o)
      chain.chainOops(o);
    else if (text && std::strlen(text) > 255)
      chain.chainOops(
          new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_ERROR, "INSTANCE UPDATE text", ctxText().c_str()));
    else
      std::swap(comment, text);
    // After the swap text is null, and freeing null does nothing; after a finding this releases
    // the rejected text.
    std::free(text);
  }
  if (comment && keep && !seenUpdate) {
    qdxDropCache(inst->instUpdateComment);
    inst->instUpdateComment = comment;
  } else {
    // comment may be the shared empty_string here, so it goes through qdxDropCache and not through
    // std::free.
    qdxDropCache(comment);
  }
  seenUpdate = true;
}

// May run only after a walk that reached the last child, since an element behind an early stop
// would be recorded as missing. TITLE and the UPDATE stamp are not noted, so their getters still
// look in the tree.
void InstanceChecks::noteAbsent() {
  if (!keep) return;
  auto absent = [](bool seen, char*& cache) {
    // A cache that already has a value is left alone, and a seen element with a null cache stays
    // null for its getter to read.
    if (!seen && !cache) cache = empty_string;
  };
  absent(seenExpiration, inst->instExpirationTimeStamp);
  absent(seenUpdate, inst->instUpdateComment);
  absent(seenSubject, inst->instSubject);
  absent(seenKeywords, inst->instKeywords);
  absent(seenAuthor, inst->instAuthor);
}

}  // namespace

// Applies the child checks to a single element without an instance. The temporary has no context,
// so messages carry the bare labels, and texts are freed after checking. False means the caller
// should stop, as in children().
bool QDX_checkInstanceChild(Xlat_info_structure* cd, QDX_XMLBase& into, const DOMElement* child) {
  return InstanceChecks(cd, into).child(child);
}

// Common gate of both constructors. It throws before anything is allocated or registered, so they
// need no cleanup around it. The order matters: the document must be known to exist before its
// shelf is read.
void QDX_Instance::startChecks(const char* doneTo) {
  if (QDX_initialized <= 0) throw new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, doneTo);
  if (!instDocument)
    throw new QDX_Oops(QDX_QDX, QDX_E_missingobject, QDX_SEV_FATAL, doneTo, "QDX_Document * Idoc");
  QDX_Shelf* shelf = instDocument->docShelf;
  if (!shelf || !shelf->usable || !shelf->shelfConv || !shelf->thisDOM)
    throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, doneTo);
  // Replaces the QDX_conv that the constructors set as a start value, so all later translations
  // use the shelf's own converter.
  instConverter = shelf->shelfConv;
}

// Checks every value before it creates the element, then fills it through the setters, which also
// fill the caches. A constructor that throws never gets its destructor run, so each exit after the
// first allocation calls freeInstanceVariables() itself.
QDX_Instance::QDX_Instance(QDX_Document* document, const char* type, const char* name, const char* title,
                           const char* stamp) {
  QDX_LibraryLock lock;
  if (QDX_debug) pQDXdbgWrtr("QDX_Instance constructor for %s called.\n", type ? type : "");
  instDocument = document;
  instConverter = QDX_conv;
  startChecks(type);
  bool printable = !qdxIsNull(type);
  // Accepts the characters from '!' to '~' only. "text/plain" passes, "text plain" fails at the
  // space, and bytes from 0x80 up fail whether char is signed or not.
  for (const char* p = type; printable && *p; ++p) printable = *p > ' ' && *p < 0x7F;
  if (!printable) throw new QDX_Oops(QDX_QDX, QDX_E_invalidMIMEtype, QDX_SEV_FATAL, nullptr, type);
  instType = strdup(type);
  if (!instType) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "instType");
  // Stops at the first finding, in the order name, title, stamp, and throws that one alone.
  QDX_Oops* finding = portableFilenameChecker(name, kInstanceModule);
  if (!finding) finding = titleChecker(instConverter, title, kInstanceModule);
  if (!finding) finding = datetimeChecker(stamp, kInstanceModule);
  if (finding) {
    freeInstanceVariables();
    throw finding;
  }
  DOMDocument* dom = instDocument->docShelf->thisDOM;
  // Names the DOM call in progress for the handlers below, so it has to be updated before each
  // call that can throw.
  const char* step = "createElement";
  try {
    instDOMElement = dom->createElement(pxzINSTANCE);
    int32_t rc = 0;
    QdxU16 u(qdxToU16(instConverter, type, rc));
    if (!u.p) {
      freeInstanceVariables();
      throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "DOCOBJTYPE toUTF16", type);
    }
    step = "setAttribute DOCOBJTYPE";
    instDOMElement->setAttribute(pxzDOCOBJTYPE, u.p);
  } catch (const DOMException& e) {
    freeInstanceVariables();
    throw new QDX_Oops(instConverter, e, step, type);
  } catch (const XMLException& e) {
    freeInstanceVariables();
    throw new QDX_Oops(instConverter, e, step, type);
  }
  // The element has no parent yet. If a setter throws, it can therefore be released directly,
  // without removeChild().
  try {
    setInstanceName(name);
    setInstanceTitle(title);
    setInstanceUpdateTimeStamp(stamp);
  } catch (QDX_Oops*) {
    instDOMElement->release();
    instDOMElement = nullptr;
    freeInstanceVariables();
    throw;
  }
  // Registration comes last, so an instance that failed to construct is never in the registry.
  serial = QDX_registerObject(this, QDX_ObjectKind::instance);
}

// Wraps an element that belongs to a tree already. On failure only the copies are freed; the
// element stays where it is.
QDX_Instance::QDX_Instance(DOMElement* element, QDX_Document* document, const char* context) {
  QDX_LibraryLock lock;
  if (QDX_debug) pQDXdbgWrtr("QDX_Instance constructor for %s called.\n", context ? context : "");
  instDocument = document;
  instConverter = QDX_conv;
  startChecks(context);
  instDOMElement = element;
  QDX_Oops* chain = validateInstanceFields(context);
  // The first link alone does not count as an error. Only a chain with a second link is thrown,
  // otherwise it is deleted here.
  if (chain && chain->next) {
    freeInstanceVariables();
    throw chain;
  }
  QDX_deleteOopsChain(chain);
  serial = QDX_registerObject(this, QDX_ObjectKind::instance);
}

// Collects findings instead of throwing them: DOM and XML exceptions become links of the chain,
// behind whatever was found before. The caller owns the returned chain.
QDX_Oops* QDX_Instance::validateInstanceFields(const char* context) {
  startOopsChain();
  InstanceChecks checks(*this, context);
  try {
    checks.type();
    checks.name();
    checks.version();
    // Leaves without noteAbsent(), because the walk may have ended ahead of elements that do
    // exist.
    if (!checks.children()) return handOutOopsChain();
    checks.noteAbsent();
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(instConverter, e, "getAttribute()", nullptr));
  } catch (const XMLException& e) {
    chainOops(new QDX_Oops(instConverter, e, "getAttribute()", nullptr));
  }
  return handOutOopsChain();
}

// Brings all copies back to the unread state and leaves the element alone.
void QDX_Instance::freeInstanceVariables() {
  // instType is a heap string and never empty_string, so it can be freed directly. The caches
  // below may hold empty_string and need qdxDropCache.
  std::free(instType);
  instType = nullptr;
  for (char** c : {&instURI, &instValidate, &instTitle, &instSubject, &instKeywords, &instAuthor,
                   &instUpdateTimeStamp, &instExpirationTimeStamp, &instUpdateComment})
    qdxDropCache(*c);
  instName8[0] = instVersion8[0] = 0;
}

// Detaches and releases the element unless keepDOMNode is set, then frees the copies. It can
// throw, hence noexcept(false); if it throws while another exception is unwinding the stack, the
// program terminates.
QDX_Instance::~QDX_Instance() noexcept(false) {
  QDX_LibraryLock lock;
  if (QDX_debug)
    pQDXdbgWrtr("QDX_Instance destructor called for Instance @%8p, INSTANCE @%8p, for %s %s.\n",
                static_cast<void*>(this), static_cast<void*>(instDOMElement),
                instDocument ? instDocument->docID : "", instType ? instType : "");
  QDX_unregisterObject(serial);
  serial = 0;
  startOopsChain();
  // Only a check or a removal needs the parent.
  DOMNode* parent = nullptr;
  try {
    if (instDOMElement && (!deletePermitted || !keepDOMNode)) parent = instDOMElement->getParentNode();
  } catch (const DOMException&) {
    parent = nullptr;
  }
  // An element still in the tree is refused unless deletePermitted is set, so that deleting the
  // object does not take data out of the catalog unasked.
  if (!deletePermitted && parent) {
    chainOops(new QDX_Oops(QDX_QDX, QDX_E_connected, QDX_SEV_FATAL, kInstanceModule, instType));
    throw handOutOopsChain();
  }
  if (!keepDOMNode && instDOMElement) {
    const char* step = "parentNode->removeChild(instDOMElement)";
    try {
      // Xerces refuses to release a node that still has a parent, so the removal must come first.
      if (parent) parent->removeChild(instDOMElement);
      step = "instDOMElement->release()";
      instDOMElement->release();
    } catch (const DOMException& e) {
      // The error is only noted here, so that the copies are still freed before the chain is
      // thrown at the end.
      chainOops(new QDX_Oops(instConverter, e, nullptr, step));
    }
    instDOMElement = nullptr;
  }
  freeInstanceVariables();
  QDX_Oops* chain = handOutOopsChain();
  if (chain && chain->next) throw chain;
  QDX_deleteOopsChain(chain);
}

// ---- getters ----

char* QDX_Instance::getInstanceDocObjType() {
  QDX_LibraryLock lock;
  return instType ? instType : empty_string;
}

// Shared by the getters of child texts. The cache passed in must be the one that belongs to name,
// since it is both looked up and filled.
char* QDX_Instance::getTextChild(char*& cache, const XMLCh* name, const char* context, bool) {
  QDX_LibraryLock lock;
  if (QDX_debug & QDX_D_Instance)
    pQDXdbgWrtr("QDX_Instance::%s for element @ %8p entered\n", context, static_cast<void*>(instDOMElement));
  return cachedChildText(instConverter, instDOMElement, name, context, cache);
}

// The two stamps differ in notFoundIsAbsent: the expiration getter passes true, the update getter
// false.
char* QDX_Instance::getStampChild(char*& cache, const XMLCh* name, const char* context, bool notFoundIsAbsent) {
  return cachedChildStamp(instConverter, instDOMElement, name, context, notFoundIsAbsent, cache);
}

// Reads an attribute once and then answers from the cache. The returned pointer belongs to the
// instance and is given up when the matching setter drops the cache.
char* QDX_Instance::getAttrCached(char*& cache, const XMLCh* name, const char* context) {
  QDX_LibraryLock lock;
  if (cache) return cache;
  qdxGuard(instConverter, context, nullptr, [&] {
    // An absent or empty attribute reads as empty without a conversion.
    const XMLCh* raw = qdxAttrValue(instDOMElement, name);
    if (!raw || !*raw) {
      cache = empty_string;
      return;
    }
    int32_t rc = 0;
    char* v = qdxFromUTF16(instConverter, raw, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, context);
    removeLFs(v);
    // A value of line feeds alone is empty by now. It is swapped for empty_string, so that the
    // next call finds a cache and does not read again.
    if (!*v) {
      std::free(v);
      v = empty_string;
    }
    cache = v;
  });
  return cache;
}

// Answers from the buffer if it is filled, else reads and checks the attribute. A bad name is
// thrown and the buffer stays empty, so each later call tries again.
char* QDX_Instance::getInstanceName() {
  QDX_LibraryLock lock;
  if (instName8[0]) return instName8;
  qdxGuard(instConverter, "getInstanceName", nullptr, [&] {
    int32_t rc = 0;
    char* v = qdxAttr(instConverter, instDOMElement, pxzNAME, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "getInstanceName");
    removeLFs(v);
    QDX_Oops* f = portableFilenameChecker(v, "getInstanceName");
    if (f) {
      std::free(v);
      throw f;
    }
    qdxCopyText(instName8, sizeof instName8, v);
    std::free(v);
  });
  return instName8;
}

// An empty version looks the same as an unread one in the buffer, so for such an instance the
// attribute is read on each call.
char* QDX_Instance::getInstanceVersion() {
  QDX_LibraryLock lock;
  if (instVersion8[0]) return instVersion8;
  qdxGuard(instConverter, "getInstanceVersion", nullptr, [&] {
    int32_t rc = 0;
    char* v = qdxAttr(instConverter, instDOMElement, pxzVERSION, rc);
    if (!v) throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, "getInstanceVersion");
    removeLFs(v);
    if (std::strlen(v) > 8) {
      // Built while v is still alive, because the message is given its text.
      QDX_Oops* o = new QDX_Oops(QDX_QDX, QDX_E_nametoolong, QDX_SEV_ERROR, "getInstanceVersion", v);
      std::free(v);
      throw o;
    }
    qdxCopyText(instVersion8, sizeof instVersion8, v);
    std::free(v);
  });
  return instVersion8;
}

char* QDX_Instance::getInstanceURI() { return getAttrCached(instURI, pxzURI, "getInstanceURI"); }
char* QDX_Instance::getInstanceValidate() { return getAttrCached(instValidate, pxzVALIDATE, "getInstanceValidate"); }
char* QDX_Instance::getInstanceTitle() { return getTextChild(instTitle, pxzTITLE, "getInstanceTitle", true); }
char* QDX_Instance::getInstanceSubject() { return getTextChild(instSubject, pxzSUBJECT, "getIntanceSubject", false); }
char* QDX_Instance::getInstanceKeywords() {
  return getTextChild(instKeywords, pxzKEYWORDS, "getIntanceKeywords", false);
}
char* QDX_Instance::getInstanceAuthor() { return getTextChild(instAuthor, pxzAUTHOR, "getIntanceAuthor", false); }
char* QDX_Instance::getInstanceUpdateComment() {
  return getTextChild(instUpdateComment, pxzUPDATE, "getIntanceUpdateComment", false);
}
char* QDX_Instance::getInstanceUpdateTimeStamp() {
  return getStampChild(instUpdateTimeStamp, pxzUPDATE, "getInstanceUpdateTimeStamp", false);
}
char* QDX_Instance::getInstanceExpirationTimeStamp() {
  return getStampChild(instExpirationTimeStamp, pxzEXPIRATION, "getInstanceExpirationTimeStamp", true);
}

// Finds the shelf's entry for this instance's type. It throws instead of returning null, so the
// getters below can use the result directly; what they return is the entry's own string, not a
// copy.
static QDX_DocObjProc* dopOf(QDX_Instance* inst) {
  QDX_Shelf* shelf = inst->instDocument ? inst->instDocument->docShelf : nullptr;
  if (!shelf || !shelf->usable) throw new QDX_Oops(QDX_QDX, QDX_E_badshelf, QDX_SEV_FATAL, kInstanceModule);
  QDX_DocObjProc* e = shelf->findDop(inst->instType);
  if (!e) throw new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR, kInstanceModule, inst->instType);
  return e;
}

char* QDX_Instance::getInstanceCommonName() {
  QDX_LibraryLock lock;
  return dopOf(this)->commonname;
}
char* QDX_Instance::getInstanceGenericPrograms() {
  QDX_LibraryLock lock;
  return dopOf(this)->genericprograms;
}
char* QDX_Instance::getInstanceSpecificProgramCommand() {
  QDX_LibraryLock lock;
  return dopOf(this)->specificprogramcommand;
}

// ---- setters ----

void QDX_Instance::setAttr(const XMLCh* name, const char* value, int place) {
  // The value is translated before the element is touched, so text that cannot be translated
  // leaves the old attribute in place. place is the caller's line number, for the message.
  int32_t rc = 0;
  QdxU16 u(qdxToU16(instConverter, value, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", place).c_str(), kInstanceModule);
  qdxGuard(instConverter, kInstanceModule, value, [&] { instDOMElement->setAttribute(name, u.p); });
}

// Check, tree, buffer: the buffer changes only after the attribute was set, so it cannot show a
// name that the element lacks.
void QDX_Instance::setInstanceName(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceName", instDOMElement, value);
  if (QDX_Oops* f = portableFilenameChecker(value, kInstanceModule)) throw f;
  setAttr(pxzNAME, value, __LINE__);
  qdxCopyText(instName8, sizeof instName8, value);
}

void QDX_Instance::setInstanceVersion(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceVersion", instDOMElement, value);
  // A null version removes the attribute. Clearing the buffer makes the getter consult the element
  // again.
  if (qdxIsNull(value)) {
    qdxGuard(instConverter, kInstanceModule, value, [&] { instDOMElement->removeAttribute(pxzVERSION); });
    instVersion8[0] = 0;
    return;
  }
  if (std::strlen(value) > 8) throw new QDX_Oops(QDX_QDX, QDX_E_nametoolong, QDX_SEV_FATAL, kInstanceModule, value);
  setAttr(pxzVERSION, value, __LINE__);
  qdxCopyText(instVersion8, sizeof instVersion8, value);
}

// Sets or removes an attribute that has a pointer cache. The cache is dropped before the first
// step that can throw, so after a failure the getter reads what the element really holds.
void QDX_Instance::setOptionalAttr(char*& cache, const XMLCh* name, const char* value, const char* setter) {
  QDX_LibraryLock lock;
  traceInstance(setter, instDOMElement, value);
  qdxDropCache(cache);
  if (qdxIsNull(value)) {
    qdxGuard(instConverter, kInstanceModule, value, [&] { instDOMElement->removeAttribute(name); });
    return;
  }
  setAttr(name, value, __LINE__);
  cache = qdxCopyOrEmpty(value);
}

void QDX_Instance::setInstanceURI(const char* value) { setOptionalAttr(instURI, pxzURI, value, "setInstanceURI"); }
void QDX_Instance::setInstanceValidate(const char* value) {
  setOptionalAttr(instValidate, pxzVALIDATE, value, "setInstanceValidate");
}

// Creates, changes or deletes one child element. The names l1 to l5 are those that come after it
// in the order TITLE, SUBJECT, KEYWORDS, AUTHOR, UPDATE, EXPIRATION; SUBJECT, for one, passes the
// last four and a null.
void QDX_Instance::setTextChild(char*& cache, const XMLCh* name, const char* value, const char* context,
                                const char* flagName, const char* badData, const XMLCh* l1, const XMLCh* l2,
                                const XMLCh* l3, const XMLCh* l4, const XMLCh* l5) {
  qdxDropCache(cache);
  bool del = qdxIsNull(value);
  DOMElement* found = nullptr;
  bool ok = false;
  qdxGuard(instConverter, kInstanceModule, value, [&] {
    // Creating and deleting exclude each other: !del and del are passed side by side, and a
    // deletion carries no text.
    ok = findSubElement(instConverter, instDOMElement, name, !del, del, del ? nullptr : value, context, found, l1, l2,
                        l3, l4, l5, static_cast<const XMLCh*>(nullptr));
  });
  if (!ok)
    throw new QDX_Oops(
        QDX_QDX, QDX_E_subelementmissing, QDX_SEV_DISASTER,
        qdxFormat("%s(%s).%i, %s=%i", kInstanceModule, value ? value : "", __LINE__, flagName, int(del)).c_str(),
        badData);
  // After a deletion the absence is known, so the cache gets empty_string and the getter need not
  // search the tree.
  cache = del ? empty_string : qdxCopyOrEmpty(value);
}

void QDX_Instance::setInstanceTitle(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceTitle", instDOMElement, value);
  // Dropped before the check, so a refused title makes the getter read the one still in the tree.
  qdxDropCache(instTitle);
  if (QDX_Oops* f = titleChecker(instConverter, value, kInstanceModule)) throw f;
  setTextChild(instTitle, pxzTITLE, value, "setInstanceTitle", "deleteTitle", "findSubElement(TITLE)=false",
               pxzSUBJECT, pxzKEYWORDS, pxzAUTHOR, pxzUPDATE, pxzEXPIRATION);
}

void QDX_Instance::setInstanceSubject(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceSubject", instDOMElement, value);
  setTextChild(instSubject, pxzSUBJECT, value, "setInstanceSubject", "deleteSubject", "findSubElement(SUBJECT)=false",
               pxzKEYWORDS, pxzAUTHOR, pxzUPDATE, pxzEXPIRATION, nullptr);
}

void QDX_Instance::setInstanceKeywords(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceKeywords", instDOMElement, value);
  setTextChild(instKeywords, pxzKEYWORDS, value, "setInstanceKeywords", "deleteKeywords",
               "findSubElement(KEYWORDS)=false", pxzAUTHOR, pxzUPDATE, pxzEXPIRATION, nullptr, nullptr);
}

void QDX_Instance::setInstanceAuthor(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceAuthor", instDOMElement, value);
  setTextChild(instAuthor, pxzAUTHOR, value, "setInstanceAuthor", "deleteAuthor", "findSubElement(AUTHOR)=false",
               pxzUPDATE, pxzEXPIRATION, nullptr, nullptr, nullptr);
}

// Writes the text of UPDATE, which also carries the update stamp in its DATETIME attribute.
void QDX_Instance::setInstanceUpdateComment(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceUpdateComment", instDOMElement, value);
  qdxDropCache(instUpdateComment);
  if (value && std::strlen(value) > 255)
    throw new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_FATAL, kInstanceModule, value);
  // An empty comment is written as "" and the delete flag stays false, since deleting UPDATE would
  // lose the stamp with it. Nor does an empty comment ask for a new UPDATE to be created.
  bool empty = qdxIsNull(value);
  DOMElement* found = nullptr;
  bool ok = false;
  qdxGuard(instConverter, kInstanceModule, value, [&] {
    ok = findSubElement(instConverter, instDOMElement, pxzUPDATE, !empty, false, empty ? "" : value,
                        "setInstanceUpdateComment", found, pxzEXPIRATION, static_cast<const XMLCh*>(nullptr));
  });
  if (!ok)
    throw new QDX_Oops(QDX_QDX, QDX_E_subelementmissing, QDX_SEV_DISASTER,
                       qdxFormat("%s(%s).%i, addComment=%i", kInstanceModule, value ? value : "", __LINE__, 0).c_str(),
                       "findSubElement(UPDATE)=false");
  instUpdateComment = empty ? empty_string : qdxCopyOrEmpty(value);
}

// Sets DATETIME on the first UPDATE and leaves its comment text as it is. Check and translation
// come first, so a bad stamp changes nothing in the tree.
void QDX_Instance::setInstanceUpdateTimeStamp(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceUpdateTimeStamp", instDOMElement, value);
  qdxDropCache(instUpdateTimeStamp);
  if (QDX_Oops* f = datetimeChecker(value, kInstanceModule)) throw f;
  int32_t rc = 0;
  QdxU16 u(qdxToU16(instConverter, value, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kInstanceModule);
  qdxGuard(instConverter, kInstanceModule, value, [&] {
    // Without an UPDATE a new one is appended as the last child, made by the element's own
    // document, as DOM nodes cannot be mixed between documents.
    DOMElement* e = qdxFirstChild(instDOMElement, pxzUPDATE);
    if (!e)
      e = static_cast<DOMElement*>(
          instDOMElement->appendChild(instDOMElement->getOwnerDocument()->createElement(pxzUPDATE)));
    e->setAttribute(pxzDATETIME, u.p);
  });
  instUpdateTimeStamp = qdxCopyOrEmpty(value);
}

// A null value deletes EXPIRATION, meaning that no expiration is set; any other value must pass
// the stamp check.
void QDX_Instance::setInstanceExpirationTimeStamp(const char* value) {
  QDX_LibraryLock lock;
  traceInstance("setInstanceExpirationTimeStamp", instDOMElement, value);
  qdxDropCache(instExpirationTimeStamp);
  if (qdxIsNull(value)) {
    DOMElement* found = nullptr;
    qdxGuard(instConverter, kInstanceModule, value, [&] {
      // The result is not looked at, so clearing an expiration that was never set raises no error.
      findSubElement(instConverter, instDOMElement, pxzEXPIRATION, false, true, nullptr,
                     "setInstanceExpirationTimeStamp", found, static_cast<const XMLCh*>(nullptr));
    });
    instExpirationTimeStamp = empty_string;
    return;
  }
  if (QDX_Oops* f = datetimeChecker(value, kInstanceModule)) throw f;
  int32_t rc = 0;
  QdxU16 u(qdxToU16(instConverter, value, rc));
  if (!u.p)
    throw new QDX_Oops(QDX_XLAT, rc, QDX_SEV_FATAL, qdxFormat("toUTF16 at line %i", __LINE__).c_str(), kInstanceModule);
  qdxGuard(instConverter, kInstanceModule, value, [&] {
    DOMElement* e = qdxFirstChild(instDOMElement, pxzEXPIRATION);
    if (!e)
      e = static_cast<DOMElement*>(
          instDOMElement->appendChild(instDOMElement->getOwnerDocument()->createElement(pxzEXPIRATION)));
    e->setAttribute(pxzDATETIME, u.p);
  });
  instExpirationTimeStamp = qdxCopyOrEmpty(value);
}

}  // namespace com_kwd_tessel_quillan_qdx
