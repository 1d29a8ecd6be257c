// Text and XML dumps of one error object.
#include <cstdarg>
#include <cstring>
#include <string>

#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_text.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

// Explains one class name. A null text means no explanation is printed, and codeInXml decides
// whether xdump writes a code element; fdump prints the code in either case.
struct ClassExplanation {
  const char* cls;
  const char* text;
  bool codeInXml;
};

// The iconv row has no text but is needed so that its code reaches the XML. A class without a row,
// such as spare8, gets neither an explanation nor a code element.
const ClassExplanation kClasses[] = {
    {"ICU", "Code page translation error", true},
    {"QDXAPI", "QDX data validation or other error detected by QDX API's unique code", true},
    {"TALVO", "error code is from an XMLException emitted by XML parser TALVO", true},
    {"DOM", "error code is from a DOMException emitted by XML parser TALVO", true},
    {"DOMRNG", "error code is from a DOMRangeException emitted by XML parser TALVO", true},
    {"DOMVAL", "an XML validation error detected by the TALVO parser (class DOMError)", false},
    {"SAXPARS", "an XML parsing error detected by the TALVO parser (class SAXParseException)", false},
    {"summary", "this QDX_Oops summarizes a chain of \"real\" QDX_Oopses", false},
    {"missing", "exception class was empty string or missing", false},
    {"iconv", nullptr, true},
};

// Gives null for a class without a row, so callers must test the row first and then its text.
const ClassExplanation* explain(const char* cls) {
  for (const ClassExplanation& c : kClasses)
    if (std::strcmp(c.cls, cls) == 0) return &c;
  return nullptr;
}

struct SeverityText {
  int16_t value;
  const char* name;
  const char* text;
};

// The search takes the first row with a matching value. xdump writes the names into an attribute
// without escaping, so they must stay free of quotes and markup characters; the texts are escaped.
const SeverityText kSeverities[] = {
    {QDX_SEV_UNSET_MIN, "QDX_SEV_UNSET_MIN", "no severity supplied; problem does not appear to indicate a desaster"},
    {QDX_SEV_INFO, "QDX_SEV_INFO",
     "if anyone ever creates a DOM_SEVERITY_INFO, then this needs to be changed to match it!"},
    {QDX_SEV_WARNING, "QDX_SEV_WARNING", "must match DOM_SEVERITY_WARNING in DOMError"},
    {QDX_SEV_ERROR, "QDX_SEV_ERROR", "must match DOM_SEVERITY_ERROR in DOMError"},
    {QDX_SEV_FATAL, "QDX_SEV_FATAL", "must match DOM_SEVERITY_FATAL_ERROR in DOMError"},
    {QDX_SEV_TALVO_EXCEPT, "QDX_SEV_TALVO_EXCEPT",
     "used when creating an QDX_Oops from a DOMException, DOMRangeException, or XMLException or anything derived "
     "therefrom"},
    {QDX_SEV_DISASTER, "QDX_SEV_DISASTER",
     "an extremely severe problem occurred;  the QDX API, the XML parser, or the code page translation engine is "
     "unable to continue processing any requests for any object.  Further QDX API calls may yield unpredictable "
     "results, including loops, abends, or inaccurate data"},
    {QDX_SEV_UNSET_MAX, "QDX_SEV_UNSET_MAX",
     "used when no severity was supplied, but some mandatory activity cannot be performed"},
};
const char kUnknownTypeName[] = "ErrTypes_Unknown";
const char kUnknownTypeText[] =
    "from TALVO's XMLErrorReporter class;  TALVO appears to have issued an XMLException that it, itself, did not "
    "understand";

// Under QDX_XML the severity is the parser's own error type, where 3 is its unknown type, so this
// case is answered before the table is searched. The caller lends talvo as storage, and the
// returned pointer may refer to it. Null means the value is not recognized.
const SeverityText* severityText(const QDX_Oops& o, SeverityText& talvo) {
  if (std::strcmp(o.oopsClass, QDX_XML) == 0 && o.severity == 3) {
    talvo = {3, kUnknownTypeName, kUnknownTypeText};
    return &talvo;
  }
  for (const SeverityText& s : kSeverities)
    if (s.value == o.severity) return &s;
  return nullptr;
}

// Escapes a text for XML content or a quoted attribute; control characters
// that XML does not allow become '?'.
std::string xmlEscape(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // Where char is signed, bytes above 0x7F would be negative, count as less than 0x20 and turn
    // into '?'. As unsigned values, the UTF-8 bytes C3 A9 pass unchanged.
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += '?';
        else
          out += char(c);
    }
  }
  return out;
}

// While an XML dump writes a node dump, its lines pass through here so that
// they are escaped like every other value.
QDX_WriterFn savedWriter = nullptr;
// Has the debug writer's signature so that xdump can install it in pQDXdbgWrtr. The line is
// formatted completely before escaping, because markup characters may come from the arguments, and
// is passed on through "%s" so that percent signs in it are not read as directives.
int escapingWriter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  // The first pass only measured. For n = 5 the string holds five characters, and the size plus
  // one lets the terminator fall on the string's own.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return savedWriter("%s", xmlEscape(text.c_str()).c_str());
}

}  // namespace

// Writes the object as readable lines. The formats contain no line ends, so the suffix has to
// supply them; null arguments count as empty. Not a pure read: getPDMsgForCode replaces codePDmsg
// and may open the catalog.
int QDX_Oops::fdump(const char* context, const char* prefix, const char* suffix) {
  QDX_LibraryLock lock;
  const char* P = prefix ? prefix : "";
  const char* S = suffix ? suffix : "";
  const char* C = context ? context : "";
  Writes w;
  w(pQDXdbgWrtr("%s%s", P, S));
  w(pQDXdbgWrtr("%sQDX_Oops::fdump %s%s", P, C, S));
  if (QDX_debug & QDX_D_Oops) w(pQDXdbgWrtr("%s  QDX_Oops at  %8p%s", P, static_cast<void*>(this), S));
  w(pQDXdbgWrtr("%s  oopsClass:   %s\t", P, oopsClass));
  const ClassExplanation* ce = explain(oopsClass);
  if (ce && ce->text)
    w(pQDXdbgWrtr("(%s)%s", ce->text, S));
  else
    w(pQDXdbgWrtr("%s", S));
  // The step through uint32_t keeps a negative code at eight hex digits where long has 64 bits: -1
  // prints as FFFFFFFF.
  w(pQDXdbgWrtr("%s  code:        %li  (x'%8lX')\t", P, long(code), static_cast<unsigned long>(uint32_t(code))));
  w(pQDXdbgWrtr("%s%s", getPDMsgForCode(), S));
  w(pQDXdbgWrtr("%s  severity:    %hi\t", P, severity));
  // severityText may return a pointer to this variable, so it must live as long as st is in use.
  SeverityText talvo{};
  if (const SeverityText* st = severityText(*this, talvo))
    w(pQDXdbgWrtr("%-21s (%s)%s", st->name, st->text, S));
  else
    w(pQDXdbgWrtr(" * undefined *        (this severity value not recognized)%s", S));
  w(pQDXdbgWrtr("%s  doneTo:      %s%s", P, doneTo, S));
  w(pQDXdbgWrtr("%s  badData:     %s%s", P, badData, S));
  w(pQDXdbgWrtr("%s  lineNumber:  %li%s", P, long(lineNumber), S));
  w(pQDXdbgWrtr("%s  colNumber:   %li%s", P, long(colNumber), S));
  w(pQDXdbgWrtr("%s  offset:      %li%s", P, long(offset), S));
  w(pQDXdbgWrtr("%s  URI:         %s%s", P, URI, S));
  w(pQDXdbgWrtr("%s  errorInDTD:  %s%s", P, errorInDTD ? "true" : "false", S));
  w(pQDXdbgWrtr("%s  noLocalDTD:  %s%s", P, noLocalDTD ? "true" : "false", S));
  w(pQDXdbgWrtr("%s  msg:         %s%s", P, msg, S));
  if (DOMNode) {
    w(pQDXdbgWrtr("%s  DOMNode:     @%8p%s", P, static_cast<const void*>(DOMNode), S));
    // The node is followed only when some debug bit is set; otherwise its address is all that is
    // printed.
    if (QDX_debug != 0) w(fdumpDOMNode(DOMNode, QDX_conv, "QDX_Oops::fdump", __LINE__, "fdump", "DOMNode", 0, nullptr));
  } else {
    w(pQDXdbgWrtr("%s  DOMNode:     none%s", P, S));
  }
  // Only the presence of a successor is reported; dumping the rest of the chain is up to the
  // caller.
  if (next)
    w(pQDXdbgWrtr("%s  There are more QDX_Oopses in this Oops chain.%s", P, S));
  else
    w(pQDXdbgWrtr("%s  Either this QDX_Oops is not part of an Oops chain, or it is at the%s%s  end of the chain.%s", P,
                  S, P, S));
  return w.rc;
}

// Writes the object as one XML element. Empty texts, positions below 1 and false flags are left
// out, so a reader must take a missing element as not set.
int QDX_Oops::xdump(const char* context) {
  QDX_LibraryLock lock;
  Writes w;
  w(pQDXdbgWrtr("\n<oops context='%s'>\n", xmlEscape(context).c_str()));
  if (QDX_debug & QDX_D_Oops) w(pQDXdbgWrtr(" <at>%8p</at>\n", static_cast<void*>(this)));
  w(pQDXdbgWrtr(" <oopsClass literalvalue='%s'>", xmlEscape(oopsClass).c_str()));
  const ClassExplanation* ce = explain(oopsClass);
  if (ce && ce->text)
    w(pQDXdbgWrtr("%s</oopsClass>\n", xmlEscape(ce->text).c_str()));
  else
    w(pQDXdbgWrtr("</oopsClass>\n"));
  if (ce && ce->codeInXml) {
    // The start tag is left open for the text attribute, so both branches below must close it.
    w(pQDXdbgWrtr(" <code number='%li' hex='%8lX' ", long(code), static_cast<unsigned long>(uint32_t(code))));
    const char* m = getPDMsgForCode();
    while (*m == ' ' || *m == '\t' || *m == '\n') ++m;
    // The first word of the message becomes the attribute and the remainder the content: "X12 bad
    // value" gives text='X12' and "bad value".
    size_t wordLen = std::strcspn(m, " \t\n");
    std::string word(m, wordLen);
    const char* rest = m + wordLen;
    // Steps over the single separator; a message of one word leaves rest on the terminator and the
    // content empty.
    if (*rest) ++rest;
    if (!word.empty())
      w(pQDXdbgWrtr("text='%s'>%s</code>\n", xmlEscape(word.c_str()).c_str(), xmlEscape(rest).c_str()));
    else
      w(pQDXdbgWrtr("></code>\n"));
  }
  w(pQDXdbgWrtr(" <severity number='%hi' ", severity));
  SeverityText talvo{};
  if (const SeverityText* st = severityText(*this, talvo)) {
    // The quotes belong to the padded string, so the padding falls outside the attribute value:
    // 'QDX_SEV_INFO' takes 14 characters and is followed by nine blanks.
    std::string quoted = std::string("'") + st->name + "'";
    w(pQDXdbgWrtr("text=%-23s>%s</severity>\n", quoted.c_str(), xmlEscape(st->text).c_str()));
  } else {
    w(pQDXdbgWrtr("                            >this severity value not recognized</severity>\n"));
  }
  if (*doneTo) w(pQDXdbgWrtr(" <major       >%s</major>\n", xmlEscape(doneTo).c_str()));
  if (*badData) w(pQDXdbgWrtr(" <minor       >%s</minor>\n", xmlEscape(badData).c_str()));
  // Unknown positions are stored as -1 or 0, for instance, so only values from 1 up count. One of
  // them, or a URI alone, is enough for the element.
  if (lineNumber >= 1 || colNumber >= 1 || offset >= 1 || *URI) {
    w(pQDXdbgWrtr(" <fileLocation\n"));
    if (lineNumber >= 1) w(pQDXdbgWrtr("   lineNumber='%li'\n", long(lineNumber)));
    if (colNumber >= 1) w(pQDXdbgWrtr("    colNumber='%li'\n", long(colNumber)));
    if (offset >= 1) w(pQDXdbgWrtr("       offset='%li'\n", long(offset)));
    w(pQDXdbgWrtr("  >%s</fileLocation>\n", xmlEscape(URI).c_str()));
  }
  if (errorInDTD) w(pQDXdbgWrtr(" <errorInDTD/>\n"));
  if (noLocalDTD) w(pQDXdbgWrtr(" <noLocalDTD/>\n"));
  if (*msg) w(pQDXdbgWrtr(" <msg>%s</msg>\n", xmlEscape(msg).c_str()));
  if (DOMNode) {
    w(pQDXdbgWrtr(" <DOMNode   at='%8p'>\n", static_cast<const void*>(DOMNode)));
    if (QDX_debug != 0) {
      // fdumpDOMNode writes through the global pointer, so swapping that pointer gets its output
      // escaped. savedWriter must be set first because escapingWriter calls it, and the lock held
      // here keeps dumps in other threads from overwriting it.
      savedWriter = pQDXdbgWrtr;
      pQDXdbgWrtr = escapingWriter;
      w(fdumpDOMNode(DOMNode, QDX_conv, "QDX_Oops::xdump", __LINE__, "xdump", "DOMNode", 0, nullptr));
      // Put back before the end tag is written, which would otherwise come out as
      // &lt;/DOMNode&gt;.
      pQDXdbgWrtr = savedWriter;
    }
    w(pQDXdbgWrtr(" </DOMNode>\n"));
  }
  // Merely a marker that the chain goes on; the next object is not dumped here.
  if (next) {
    if (QDX_debug & QDX_D_Oops)
      w(pQDXdbgWrtr(" <next at='%8p'/>\n", static_cast<void*>(next)));
    else
      w(pQDXdbgWrtr(" <next/>\n"));
  }
  w(pQDXdbgWrtr("</oops>\n"));
  return w.rc;
}

}  // namespace com_kwd_tessel_quillan_qdx
