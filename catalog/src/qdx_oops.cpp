/*
 * Builds error objects from plain values or Xerces exceptions, finds the explanatory text for
 * their codes and links them into chains. The constructors turn their sources into strings the
 * object owns, converting UTF-16 where needed, so that apart from the DOM node pointer nothing
 * refers back to the exception. getPDMsgForCode maps class and code to a text through one catalog
 * handle shared by all objects; it is opened on first use and closed by closeMsgCat. The chain
 * functions work on an anchor and a last pointer held by the caller, and can raise the severity
 * and flags of the head.
 */
#include "qdx_oops.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <xercesc/dom/DOMLocator.hpp>

#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_msgcat.h"
#include "qdx_text.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// Results of up to 511 characters come straight from the stack buffer. A longer one is formatted
// again to its exact size: n = 600 makes a 601-byte string, whose last byte takes the terminator
// and is then cut off. A formatting error gives an empty string.
std::string qdxFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list copy;
  // vsnprintf uses up the list it is given, so the first pass gets a copy and args stays fresh for
  // a second one.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    out.clear();
  } else if (size_t(n) < sizeof small) {
    out.assign(small, size_t(n));
  } else {
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
  }
  va_end(args);
  return out;
}

// Null until the first lookup, and again after closeMsgCat or a failed read. The functions here
// touch it only while holding QDX_LibraryLock.
void* QDX_Oops::msgCatHandle = nullptr;
const char QDX_Oops::AMsg[] = "-noname-  Access error or code not found in message catalog.";
const char QDX_Oops::BMsg[] = "-noname-  Bogus exception class  --  no error codes/messages defined.";
const char QDX_Oops::NMsg[] = "-noname-  This exception class does not have defined error codes.";
const char QDX_Oops::platformTag[] = "LinuxGCC";
// The row index is the set number passed to QDX_catgets, so moving or removing a row would point
// classes at the wrong messages. A null platform tag fits every platform; iconv has a row per
// platform and resolves to row 3 with the tag LinuxGCC.
const QDX_OopsMessageClass QDX_Oops::oopsMessageClass[] = {
    {QDX_Oops::BMsg, nullptr, "dummy"},   {QDX_Oops::BMsg, nullptr, "unset"},
    {QDX_Oops::AMsg, nullptr, "ICU"},     {QDX_Oops::AMsg, "LinuxGCC", "iconv"},
    {QDX_Oops::BMsg, "AIXxlC", "iconv"},  {QDX_Oops::BMsg, "WinMSVC", "iconv"},
    {QDX_Oops::BMsg, "OS390", "iconv"},   {QDX_Oops::BMsg, "SunCC", "iconv"},
    {QDX_Oops::BMsg, nullptr, "spare8"},  {QDX_Oops::BMsg, nullptr, "spare9"},
    {QDX_Oops::AMsg, nullptr, "QDXAPI"},  {QDX_Oops::AMsg, nullptr, "TALVO"},
    {QDX_Oops::AMsg, nullptr, "DOM"},     {QDX_Oops::AMsg, nullptr, "DOMRNG"},
    {QDX_Oops::NMsg, nullptr, "DOMVAL"},  {QDX_Oops::NMsg, nullptr, "SAXPARS"},
    {QDX_Oops::NMsg, nullptr, "summary"}, {QDX_Oops::BMsg, nullptr, "missing"},
};
// Must equal the number of rows above, because getPDMsgForCode uses it as its loop bound; a larger
// value would read past the table.
const int QDX_Oops::oopsMessageClassLimit = 18;

namespace {

// Message of a parser object, or the replacement text with the status.
char* parserText(Xlat_info_structure* cd, const XMLCh* text, const char* failureFormat) {
  // A null source yields the shared empty_string, so the field can still be printed and later
  // released through qdxFreeText.
  if (!text) return empty_string;
  int32_t rc = 0;
  char* converted = qdxFromUTF16(cd ? cd : QDX_conv, text, rc);
  if (converted) {
    if (!*converted) {
      // The conversion result is heap memory, so an empty one is released before the shared empty
      // string takes its place.
      std::free(converted);
      return empty_string;
    }
    return converted;
  }
  // The status goes into the replacement text, so the field itself tells why the parser's message
  // is not there.
  return qdxCopyOrEmpty(qdxFormat(failureFormat, long(rc)).c_str());
}

bool oopsTracing() { return (QDX_debug & QDX_D_Oops) != 0; }

}  // namespace

// Null or empty becomes QDX_BAD, and a name too long for the buffer is cut to leave room for the
// terminator. The stored name is the key for the message table and for isSummary, so a cut name no
// longer matches there.
void QDX_Oops::setClass(const char* cls) {
  if (!cls || !*cls) cls = QDX_BAD;
  // Every chain starts with a summary object: copied without printf.
  const size_t n = strnlen(cls, sizeof oopsClass - 1);
  std::memcpy(oopsClass, cls, n);
  oopsClass[n] = 0;
}

// The role of a summary is carried by the class name alone; chaining and merging depend on this
// test.
bool QDX_Oops::isSummary() const { return std::strcmp(oopsClass, QDX_SUM) == 0; }

// The verbose dump reads every field, so constructors call this after setting them all. fdump and
// getPDMsgForCode take the library lock again while the constructor still holds it, so that lock
// must allow nesting within a thread.
void QDX_Oops::traceNew(const char* line) {
  if (!oopsTracing()) return;
  pQDXdbgWrtr("%s  New Oops @%8p.\n", line, static_cast<void*>(this));
  if (QDX_debug & QDX_D_verbosely) fdump("new verbosely constructed Oops", "", "\n");
}

// Makes an object with a class and no details. For a summary, the severity set here is the
// starting point that QDX_raiseAnchor replaces with any higher one.
QDX_Oops::QDX_Oops(const char* cls)
    : code(QDX_NOCODE), codePDmsg(nullptr), severity(QDX_SEV_UNSET_MIN), doneTo(empty_string),
      badData(empty_string), lineNumber(-1), colNumber(-1), offset(-1), URI(empty_string),
      msg(empty_string), errorInDTD(false), noLocalDTD(false), DOMNode(nullptr), next(nullptr) {
  QDX_LibraryLock lock;
  setClass(cls);
  if (oopsTracing()) traceNew(qdxFormat("QDX_Oops dummy constructor called for class %s.\n", oopsClass).c_str());
}

// The caller's doneTo wins and the node's name is the fallback. The node's value can become
// badData only when doneTo came from the node too. Both fields must still be empty_string on
// entry, since they are overwritten without being released.
void QDX_Oops::fillDoneToBadData(const char* doneToIn, const char* badDataIn, const xercesc::DOMNode* node,
                                 Xlat_info_structure* cd) {
  Xlat_info_structure* conv = cd ? cd : QDX_conv;
  char* nodeValue = nullptr;
  if (doneToIn && *doneToIn) {
    doneTo = qdxCopyOrEmpty(doneToIn);
  } else if (node) {
    int32_t rc = 0;
    char* name = qdxFromUTF16(conv, node->getNodeName(), rc);
    doneTo = name ? name : qdxCopyOrEmpty("<DOMNode's node name untranslatable>");
    if (!badDataIn || !*badDataIn) {
      // DOM gives a null value for elements, for example, and badData then stays empty.
      const XMLCh* value = node->getNodeValue();
      if (value) {
        nodeValue = qdxFromUTF16(conv, value, rc);
        if (!nodeValue) nodeValue = strdup("<DOMNode's node value untranslatable>");
      }
    }
  }
  if (badDataIn) {
    std::free(nodeValue);
    badData = qdxCopyOrEmpty(badDataIn);
  } else if (nodeValue && *nodeValue) {
    // Ownership passes to badData here, so this is the one branch that must not free nodeValue.
    badData = nodeValue;
  } else {
    std::free(nodeValue);
  }
}

// The node is kept as a bare pointer. A dump with debugging on follows it, so the node must still
// exist at that time.
QDX_Oops::QDX_Oops(const char* cls, int32_t codeIn, int16_t sev, const char* doneToIn, const char* badDataIn,
                   const xercesc::DOMNode* node, Xlat_info_structure* cd)
    : code(codeIn), codePDmsg(nullptr), severity(sev), doneTo(empty_string), badData(empty_string),
      lineNumber(-1), colNumber(-1), offset(-1), URI(empty_string), msg(empty_string), errorInDTD(false),
      noLocalDTD(false), DOMNode(node), next(nullptr) {
  QDX_LibraryLock lock;
  setClass(cls);
  fillDoneToBadData(doneToIn, badDataIn, node, cd);
  // traceNew makes the same test, but checking first saves formatting the line when tracing is
  // off.
  if (oopsTracing())
    traceNew(qdxFormat("QDX_Oops 3-7-oprnd constructor called for class=%s, code=%li, sev=%hi, doneTo=%s, "
                       "badData=%s .\n",
                       oopsClass, long(code), severity, doneTo, badData)
                 .c_str());
}

// Takes every detail from the caller and copies the texts. nextIn is merely linked: its severity
// and flags are not merged into this object.
QDX_Oops::QDX_Oops(const char* cls, int32_t codeIn, int16_t sev, const char* doneToIn, const char* badDataIn,
                   int32_t line, int32_t col, int32_t off, const char* uri, const char* msgIn, bool inDTD,
                   bool noLocal, const xercesc::DOMNode* node, QDX_Oops* nextIn)
    : code(codeIn), codePDmsg(nullptr), severity(sev), doneTo(qdxCopyOrEmpty(doneToIn)),
      badData(qdxCopyOrEmpty(badDataIn)), lineNumber(line), colNumber(col), offset(off),
      URI(qdxCopyOrEmpty(uri)), msg(qdxCopyOrEmpty(msgIn)), errorInDTD(inDTD), noLocalDTD(noLocal),
      DOMNode(node), next(nextIn) {
  QDX_LibraryLock lock;
  setClass(cls);
  if (oopsTracing())
    traceNew(qdxFormat("QDX_Oops all-flds constructor called for class=%s, code=%li, sev=%hi,doneTo=%s, "
                       "badData=%s, line#=%li, col#=%li, offset=%li, URI=%s,msg=\"%s\", user-supplied DOM Node @ "
                       "%8p, user-supplied 'next' ptr=%8p .\n",
                       oopsClass, long(code), severity, doneTo, badData, long(lineNumber), long(colNumber),
                       long(offset), URI, msg, static_cast<const void*>(node), static_cast<void*>(nextIn))
                 .c_str());
}

// DOMError supplies no number, so code stays QDX_NOCODE and the parser's message carries the
// meaning. The severity is missing from the initializer list because the body derives it: a fatal
// error, 3 in the parser, is stored as 2.
QDX_Oops::QDX_Oops(Xlat_info_structure* cd, const DOMError& e, const char* doneToIn, const char* badDataIn)
    : code(QDX_NOCODE), codePDmsg(nullptr), doneTo(empty_string), badData(empty_string), lineNumber(-1),
      colNumber(-1), offset(-1), URI(empty_string), msg(empty_string), errorInDTD(false), noLocalDTD(false),
      DOMNode(nullptr), next(nullptr) {
  QDX_LibraryLock lock;
  setClass(QDX_VAL);
  // The parser numbers its severities 1 to 3; ours are 0 to 2.
  severity = int16_t(int(e.getSeverity()) - 1);
  // The location may be null; line, column and offset then stay -1 and the URI empty. Its related
  // node is fetched first because fillDoneToBadData may take the name and value from it.
  const DOMLocator* loc = e.getLocation();
  const xercesc::DOMNode* node = loc ? loc->getRelatedNode() : nullptr;
  DOMNode = node;
  fillDoneToBadData(doneToIn, badDataIn, node, cd);
  if (loc) {
    lineNumber = qdxNarrowLocation(loc->getLineNumber());
    colNumber = qdxNarrowLocation(loc->getColumnNumber());
    XMLFilePos pos = loc->getByteOffset();
    // All bits set is the parser's mark for an unknown offset. It is tested before narrowing so
    // that it cannot pass for a real position.
    offset = pos == ~XMLFilePos(0) ? -1 : qdxNarrowLocation(pos);
    URI = parserText(cd, loc->getURI(), "Error %9li translating DOMLocator::getURI() from UTF-16");
  }
  msg = parserText(cd, e.getMessage(), "Error %9li translating DOMError::getMessage() from UTF-16");
  if (oopsTracing())
    traceNew(qdxFormat("QDX_Oops constructor for DOMError @%8p called, doneTo=%s, badData=%s.\n",
                       static_cast<const void*>(&e), doneTo, badData)
                 .c_str());
}

// The exception carries no severity, so the caller must supply one. The system ID becomes the URI,
// and the public ID serves as badData when the caller gives none.
QDX_Oops::QDX_Oops(Xlat_info_structure* cd, const SAXParseException& e, int16_t sev, const char* doneToIn,
                   const char* badDataIn)
    : code(0), codePDmsg(nullptr), severity(sev), doneTo(qdxCopyOrEmpty(doneToIn)), badData(empty_string),
      lineNumber(qdxNarrowLocation(e.getLineNumber())), colNumber(qdxNarrowLocation(e.getColumnNumber())),
      offset(QDX_NOCODE), URI(empty_string), msg(empty_string), errorInDTD(false), noLocalDTD(false),
      DOMNode(nullptr), next(nullptr) {
  QDX_LibraryLock lock;
  setClass(QDX_SXP);
  if (badDataIn)
    badData = qdxCopyOrEmpty(badDataIn);
  else if (e.getPublicId())
    badData = parserText(cd, e.getPublicId(), "Error %9li translating SAXParseException::getPublicId() from UTF-16");
  URI = parserText(cd, e.getSystemId(), "Error %9li translating SAXParseException::getSystemId() from UTF-16");
  msg = parserText(cd, e.getMessage(), "Error %9li translating SAXParseException::getMessage() from UTF-16");
  if (oopsTracing())
    traceNew(qdxFormat("QDX_Oops constructor for SAXParseException @%8p called, doneTo=%s, badData=%s.\n",
                       static_cast<const void*>(&e), doneTo, badData)
                 .c_str());
}

// Xerces derives this type from DOMException and overloads are chosen by static type. An exception
// caught as the base type would go to the DOMException constructor and get that class, and so
// another message set.
QDX_Oops::QDX_Oops(Xlat_info_structure* cd, const DOMRangeException& e, const char* doneToIn, const char* badDataIn)
    : code(int32_t(e.code)), codePDmsg(nullptr), severity(QDX_SEV_TALVO_EXCEPT), doneTo(qdxCopyOrEmpty(doneToIn)),
      badData(qdxCopyOrEmpty(badDataIn)), lineNumber(QDX_NOCODE), colNumber(QDX_NOCODE), offset(QDX_NOCODE),
      URI(empty_string), msg(empty_string), errorInDTD(false), noLocalDTD(false), DOMNode(nullptr),
      next(nullptr) {
  QDX_LibraryLock lock;
  setClass(QDX_RNG);
  msg = parserText(cd, e.getMessage(), "Error %9li translating DOMRangeException::msg from UTF-16");
  if (oopsTracing())
    traceNew(qdxFormat("QDX_Oops constructor for DOMRangeException @%8p called, doneTo=%s, badData=%s.\n",
                       static_cast<const void*>(&e), doneTo, badData)
                 .c_str());
}

// The exception has a code but neither severity nor position, hence the fixed severity and
// QDX_NOCODE in the position fields.
QDX_Oops::QDX_Oops(Xlat_info_structure* cd, const DOMException& e, const char* doneToIn, const char* badDataIn)
    : code(int32_t(e.code)), codePDmsg(nullptr), severity(QDX_SEV_TALVO_EXCEPT), doneTo(qdxCopyOrEmpty(doneToIn)),
      badData(qdxCopyOrEmpty(badDataIn)), lineNumber(QDX_NOCODE), colNumber(QDX_NOCODE), offset(QDX_NOCODE),
      URI(empty_string), msg(empty_string), errorInDTD(false), noLocalDTD(false), DOMNode(nullptr),
      next(nullptr) {
  QDX_LibraryLock lock;
  setClass(QDX_DOM);
  msg = parserText(cd, e.getMessage(), "Error %9li translating DOMException::msg from UTF-16");
  if (oopsTracing()) {
    traceNew(qdxFormat("QDX_Oops constructor for DOMException @%8p called, doneTo=%s, badData=%s.\n",
                       static_cast<const void*>(&e), doneTo, badData)
                 .c_str());
  }
  // QDX_D_Oops alone gives the trace line; the exception itself is dumped only if QDX_D_parser is
  // set as well.
  if ((QDX_debug & QDX_D_Oops) && (QDX_debug & QDX_D_parser)) fdumpDOMException(cd ? cd : QDX_conv, &e);
}

// The severity is the parser's error type without any shift, so 3 can occur; severityText handles
// that value specially. Source line and file name the place in the parser's code that threw, not a
// place in the document.
QDX_Oops::QDX_Oops(Xlat_info_structure* cd, const XMLException& e, const char* doneToIn, const char* badDataIn)
    : code(int32_t(e.getCode())), codePDmsg(nullptr), severity(int16_t(e.getErrorType())),
      doneTo(qdxCopyOrEmpty(doneToIn)), badData(qdxCopyOrEmpty(badDataIn)),
      lineNumber(qdxNarrowLocation(e.getSrcLine())), colNumber(0), offset(0), URI(qdxCopyOrEmpty(e.getSrcFile())),
      msg(empty_string), errorInDTD(false), noLocalDTD(false), DOMNode(nullptr), next(nullptr) {
  QDX_LibraryLock lock;
  setClass(QDX_XML);
  msg = parserText(cd, e.getMessage(), "Error %9li translating XMLException::getMessage() from UTF-16");
  if (oopsTracing()) {
    traceNew(qdxFormat("QDX_Oops constructor for XMLException @%8p called, doneTo=%s, badData=%s.\n",
                       static_cast<const void*>(&e), doneTo, badData)
                 .c_str());
  }
  if ((QDX_debug & QDX_D_Oops) && (QDX_debug & QDX_D_parser)) fdumpXMLException(cd ? cd : QDX_conv, &e);
}

// codePDmsg is null or comes from strdup, so plain free fits. The other texts may point to the
// shared empty_string and need qdxFreeText. DOMNode and next are not owned and stay untouched.
QDX_Oops::~QDX_Oops() {
  std::free(codePDmsg);
  qdxFreeText(doneTo);
  qdxFreeText(badData);
  qdxFreeText(URI);
  qdxFreeText(msg);
}

// Finds the set for the class, reads from the open catalog and, if none is open or the read ends
// with errno 9, opens it anew and tries once more. Failures are reported as the returned text. The
// result belongs to the object and is valid until the next call or its destruction.
char* QDX_Oops::getPDMsgForCode() {
  QDX_LibraryLock lock;
  std::free(codePDmsg);
  codePDmsg = nullptr;
  int set = -1;
  // Row 0 is skipped, so valid sets start at 1 and -1 means no match. Class TALVO, for example,
  // ends with set 11.
  for (int i = 1; i < oopsMessageClassLimit; ++i) {
    const QDX_OopsMessageClass& row = oopsMessageClass[i];
    if (std::strcmp(row.className, oopsClass) == 0 &&
        (!row.platformTag || std::strcmp(row.platformTag, platformTag) == 0)) {
      set = i;
      break;
    }
  }
  // A class without a row has no messages of its own.
  const char* defaultText = set >= 0 ? oopsMessageClass[set].defaultText : BMsg;
  std::string text;
  const char* found = nullptr;
  // Without a set number there is nothing to look up, so the catalog is not even opened.
  if (set < 0) {
    found = defaultText;
  } else {
    if (msgCatHandle) {
      found = QDX_catgets(msgCatHandle, set, code, defaultText);
      // Clearing found leads into the reopening branch below, which first closes the handle that
      // failed.
      if (errno == 9) found = nullptr;
    }
    if (!found) {
      if (msgCatHandle) {
        QDX_catclose(msgCatHandle);
        msgCatHandle = nullptr;
      }
      // The path is joined without a separator, so QDX_DTDpath must end with one.
      std::string name = std::string(QDX_DTDpath ? QDX_DTDpath : "") + "QDX.msgcat";
      QDX__nl_catd* cell = QDX_catopen(name.c_str(), 0);
      // Saved at once, because later calls may change errno. A failed open can still return a
      // cell, so the pointer alone does not prove success.
      int openErr = errno;
      if (!cell) {
        text = "--getPDMsgForCode_error-- cannot interpret code  --  no storage to open message catalog.";
      } else if (openErr != 0) {
        text = qdxFormat("%s cannot interpret code  --  errno=%i opening message catalog '%s'",
                         "--getPDMsgForCode_error-- ", openErr, name.c_str());
        // The cell of a failed open is handed back too. msgCatHandle stays null, so the next
        // lookup tries again.
        QDX_catclose(cell);
      } else {
        msgCatHandle = cell;
        found = QDX_catgets(msgCatHandle, set, code, defaultText);
        if (errno == 9) {
          found = nullptr;
          text = qdxFormat("%s cannot interpret code  --  errno=%i reading message catalog.",
                           "--getPDMsgForCode_error-- ", 9);
        }
      }
    }
  }
  if (found) text = found;
  if (text.empty())
    text = "--getPDMsgForCode_error-- mptr was zero after getPDMsgForCode!  If not out of storage, then notify "
           "support.";
  // The copy keeps the text independent of the catalog, which may be closed later. If strdup
  // fails, the caller gets empty_string instead of null.
  codePDmsg = strdup(text.c_str());
  return codePDmsg ? codePDmsg : empty_string;
}

// May be called repeatedly: the handle is cleared, and a later getPDMsgForCode opens the catalog
// again.
void QDX_Oops::closeMsgCat() {
  QDX_LibraryLock lock;
  if (msgCatHandle) {
    if (QDX_debug & QDX_D_Oops)
      pQDXdbgWrtr("About to call QDX_catclose for msgCatHandle@%8p.\n", msgCatHandle);
    int rc = QDX_catclose(msgCatHandle);
    msgCatHandle = nullptr;
    if (QDX_debug != 0) {
      if (rc != 0)
        pQDXdbgWrtr("Prob.Det.Msg.catalog close failed.  errno=%i.\n", rc);
      else
        pQDXdbgWrtr("Prob.Det.Msg.catalog closed.\n");
    }
  } else if (QDX_debug != 0) {
    pQDXdbgWrtr("Prob.Det.Msg.catalog never openned.\n");
  }
}

// Appends e, which then belongs to the chain. Only a summary at the head collects severity and
// flags; a real error there keeps its own values.
void QDX_chainOops(QDX_Oops*& anchor, QDX_Oops*& last, QDX_Oops* e, bool orFlags) {
  if (!e) return;
  if (!anchor) {
    anchor = last = e;
    return;
  }
  // A caller may hold just the anchor; the end is then found by walking the chain.
  if (!last) {
    last = anchor;
    while (last->next) last = last->next;
  }
  last->next = e;
  last = e;
  while (last->next) last = last->next;
  if (anchor->isSummary()) QDX_raiseAnchor(anchor, e, orFlags);
}

// Severity only rises: an anchor at 1 goes to 2 on meeting 2, and stays there on meeting 0. With
// orFlags, a flag once set stays set.
void QDX_raiseAnchor(QDX_Oops* anchor, const QDX_Oops* other, bool orFlags) {
  if (orFlags) {
    anchor->errorInDTD = anchor->errorInDTD || other->errorInDTD;
    anchor->noLocalDTD = anchor->noLocalDTD || other->noLocalDTD;
  }
  if (other->severity > anchor->severity) anchor->severity = other->severity;
}

// Takes over a whole chain. A summary at its head is dissolved into the anchor, so summary A with
// error B, merged with summary C with error D, gives A, B, D. The caller must not use chain
// afterwards, as its first object may be deleted.
void QDX_mergeOopsChain(QDX_Oops*& anchor, QDX_Oops*& last, QDX_Oops* chain, bool orFlags) {
  if (!chain) return;
  if (!anchor) {
    anchor = chain;
    last = chain;
    while (last->next) last = last->next;
    return;
  }
  // Has to precede the delete below, since it reads the severity and flags of the chain's head.
  QDX_raiseAnchor(anchor, chain, orFlags);
  QDX_Oops* first = chain;
  if (chain->isSummary()) {
    first = chain->next;
    delete chain;
    // A lone summary has passed on its values and leaves nothing to append.
    if (!first) return;
  }
  if (!last) {
    last = anchor;
    while (last->next) last = last->next;
  }
  last->next = first;
  while (last->next) last = last->next;
}

// Deleting an object does not delete its successor, so next is read before each delete. Any anchor
// or last pointer the caller still holds is invalid afterwards.
void QDX_deleteOopsChain(QDX_Oops* chain) {
  while (chain) {
    QDX_Oops* next = chain->next;
    delete chain;
    chain = next;
  }
}

}  // namespace com_kwd_tessel_quillan_qdx
