// Error objects: construction, the chain, problem-determination messages and
// the two dumps (the XML dump judged by xmllint).
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/RuntimeException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "qdx_test_support.h"
#include "qdx_xmlbase.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMImplementationRegistry;

namespace {

// Xerces must be initialised before this call, so the tests create Started first. The caller owns
// the document and has to release it.
DOMDocument* newDocument() {
  auto* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
  return impl->createDocument(nullptr, u"QDX", nullptr);
}

// Writes the text to dump.xml in dir, replacing an earlier one, and goes by the exit status of
// xmllint. The result is also false when xmllint cannot be run.
bool xmllintAccepts(const std::string& xml, const std::string& dir) {
  writeFile(dir + "dump.xml", xml);
  std::string cmd = "xmllint --noout --nonet '" + dir + "dump.xml' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

TEST(Oops, ClassNamesAreStoredShortAndNeverEmpty) {
  Started lib;
  // A class name keeps at most seven characters, so ABCDEFGHIJ is cut to ABCDEFG; a null or empty
  // name becomes "missing".
  QDX_Oops none(nullptr), empty(""), longer("ABCDEFGHIJ"), summary(QDX_SUM);
  EXPECT_STREQ(none.oopsClass, "missing");
  EXPECT_STREQ(empty.oopsClass, "missing");
  EXPECT_STREQ(longer.oopsClass, "ABCDEFG");
  EXPECT_EQ(summary.code, QDX_NOCODE);
  EXPECT_EQ(summary.severity, QDX_SEV_UNSET_MIN);
  EXPECT_EQ(summary.lineNumber, -1);
  // EXPECT_EQ compares the addresses here: unset texts point to the shared empty_string and are
  // not null, so they can be read without a check.
  EXPECT_EQ(summary.doneTo, empty_string);
  EXPECT_EQ(summary.msg, empty_string);
  QDX_Oops all("QDXAPI", 5, 1, nullptr, "bad", 3, 4, 5, nullptr, "m", true, false, nullptr, nullptr);
  EXPECT_EQ(all.doneTo, empty_string);
  EXPECT_STREQ(all.badData, "bad");
  EXPECT_EQ(all.URI, empty_string);
  EXPECT_TRUE(all.errorInDTD);
}

TEST(Oops, DoneToAndBadDataFromANode) {
  Started lib;
  DOMDocument* doc = newDocument();
  DOMElement* title = doc->createElement(u"TITLE");
  auto* text = doc->createTextNode(u"Caf\u00e9");
  {
    // An empty doneTo is replaced by the node's name, while an empty badData is kept. The inner
    // blocks end each error object before the document it points into is released.
    QDX_Oops o(QDX_QDX, 16, QDX_SEV_ERROR, "", "", title);
    EXPECT_STREQ(o.doneTo, "TITLE");  // node name
    EXPECT_STREQ(o.badData, "");      // an empty badData stays empty
    EXPECT_EQ(o.DOMNode, title);
  }
  {
    // A null badData takes the node's value, converted to the library's code page: the one
    // character U+00E9 becomes the two bytes C3 A9 in UTF-8.
    QDX_Oops o(QDX_QDX, 16, QDX_SEV_ERROR, nullptr, nullptr, text);
    EXPECT_STREQ(o.doneTo, "#text");
    EXPECT_STREQ(o.badData, "Caf\xC3\xA9");
  }
  {
    QDX_Oops o(QDX_QDX, 16, QDX_SEV_ERROR, "given", "data", text);
    EXPECT_STREQ(o.doneTo, "given");
    EXPECT_STREQ(o.badData, "data");
  }
  doc->release();
}

TEST(Oops, ParserExceptionsBecomeObjects) {
  Started lib;
  xercesc::DOMException dom(8, 0, xercesc::XMLPlatformUtils::fgMemoryManager);
  QDX_Oops d(QDX_conv, dom, "ctx", nullptr);
  EXPECT_STREQ(d.oopsClass, "DOM");
  EXPECT_EQ(d.code, 8);
  EXPECT_EQ(d.severity, QDX_SEV_TALVO_EXCEPT);
  // A DOM exception carries no position, so the line number holds the "no code" value.
  EXPECT_EQ(d.lineNumber, QDX_NOCODE);
  EXPECT_STREQ(d.doneTo, "ctx");
  EXPECT_STREQ(d.badData, "");
  EXPECT_NE(std::string(d.msg), "");

  xercesc::RuntimeException xml("qdx_test.cpp", 77, xercesc::XMLExcepts::Gen_CouldNotOpenDTD);
  QDX_Oops x(QDX_conv, xml, "parse", "file.qdx");
  EXPECT_STREQ(x.oopsClass, "TALVO");
  EXPECT_EQ(x.code, int32_t(xercesc::XMLExcepts::Gen_CouldNotOpenDTD));
  // Line and URI name the source position given to the exception, not a place in the parsed
  // document.
  EXPECT_EQ(x.lineNumber, 77);
  EXPECT_EQ(x.colNumber, 0);
  EXPECT_STREQ(x.URI, "qdx_test.cpp");
  // The severity comes from the parser's own error types, which run from 0 to 3, so just the range
  // is checked.
  EXPECT_GE(x.severity, 0);
  EXPECT_LE(x.severity, 3);

  xercesc::SAXParseException sax(u"broken tag", u"-//P//EN", u"/tmp/x.qdx", 12, 7);
  // This exception has no code and no byte offset, so they become 0 and QDX_NOCODE. With a null
  // badData, the public id is used.
  QDX_Oops s(QDX_conv, sax, QDX_SEV_WARNING, nullptr, nullptr);
  EXPECT_STREQ(s.oopsClass, "SAXPARS");
  EXPECT_EQ(s.code, 0);
  EXPECT_STREQ(s.badData, "-//P//EN");  // the public id stands in
  EXPECT_STREQ(s.URI, "/tmp/x.qdx");
  EXPECT_STREQ(s.msg, "broken tag");
  EXPECT_EQ(s.lineNumber, 12);
  EXPECT_EQ(s.colNumber, 7);
  EXPECT_EQ(s.offset, QDX_NOCODE);
}

TEST(Oops, SummaryCarriesWorstSeverityAndFlags) {
  Started lib;
  QDX_Oops* anchor = new QDX_Oops(QDX_SUM);
  // The last pointer must start at the anchor, since QDX_chainOops appends after it and then moves
  // it to the new element.
  QDX_Oops* last = anchor;
  QDX_Oops* info = new QDX_Oops(QDX_QDX, 26, QDX_SEV_INFO);
  info->noLocalDTD = true;
  QDX_chainOops(anchor, last, info);
  QDX_chainOops(anchor, last, new QDX_Oops(QDX_QDX, 16, QDX_SEV_ERROR));
  QDX_chainOops(anchor, last, new QDX_Oops(QDX_QDX, 18, QDX_SEV_WARNING));
  // The summary keeps the worst severity so far: after info, error and warning it is still error.
  // The flag set on the first finding stays as well.
  EXPECT_EQ(anchor->severity, QDX_SEV_ERROR);
  EXPECT_TRUE(anchor->noLocalDTD);
  EXPECT_FALSE(anchor->errorInDTD);
  // The summary counts as an element: 1 + 3 findings = 4.
  EXPECT_EQ(chainLength(anchor), 4);
  EXPECT_EQ(last->code, 18);

  // Merging a caught chain drops its summary and keeps its elements.
  QDX_Oops* other = new QDX_Oops(QDX_SUM);
  QDX_Oops* otherLast = other;
  QDX_Oops* fatal = new QDX_Oops(QDX_QDX, 9, QDX_SEV_FATAL);
  fatal->errorInDTD = true;
  QDX_chainOops(other, otherLast, fatal);
  // The merge takes over the other chain, so other must not be used or deleted afterwards. One
  // element joins: 4 + 1 = 5, and last moves to it.
  QDX_mergeOopsChain(anchor, last, other, false);
  EXPECT_EQ(anchor->severity, QDX_SEV_FATAL);
  EXPECT_FALSE(anchor->errorInDTD);  // a plain merge carries the severity only
  EXPECT_EQ(chainLength(anchor), 5);
  EXPECT_EQ(last, fatal);

  QDX_Oops* empty = new QDX_Oops(QDX_SUM);
  QDX_mergeOopsChain(anchor, last, empty, true);  // an empty summary adds nothing
  EXPECT_EQ(chainLength(anchor), 5);
  QDX_deleteOopsChain(anchor);

  // A chain without anchor takes the first element as anchor.
  QDX_Oops* a = nullptr;
  QDX_Oops* l = nullptr;
  QDX_chainOops(a, l, new QDX_Oops(QDX_SXP, 0, QDX_SEV_WARNING));
  // The anchor here is a finding and not a summary, so the fatal error after it must not alter its
  // severity.
  QDX_chainOops(a, l, new QDX_Oops(QDX_SXP, 0, QDX_SEV_FATAL));
  EXPECT_EQ(a->severity, QDX_SEV_WARNING);  // a real error keeps its own values
  QDX_deleteOopsChain(a);
}

// Past its first thousand findings a chain counts: the summary is a full
// chain's, and the count element ends the chain handed out. A chain merged
// into another brings its count along.
TEST(Oops, ChainsKeepTheirFirstThousandFindingsAndCountTheRest) {
  Started lib;
  const size_t kept = QDX_XMLBase::kFindingsKept;
  QDX_XMLBase inner;
  inner.startOopsChain();
  for (size_t i = 0; i < kept + 500; ++i) {
    // Both marks sit beyond the limit: the fatal severity at kept + 300 and the DTD flag at kept +
    // 200. The summary can show them only if dropped findings are still evaluated before they are
    // discarded.
    auto* o = new QDX_Oops(QDX_SXP, 0, i == kept + 300 ? QDX_SEV_FATAL : QDX_SEV_WARNING);
    o->errorInDTD = i == kept + 200;
    inner.chainOops(o);
  }
  // This adds one dropped finding without building an object for it. It also supplies the
  // noLocalDTD flag that the summary is checked for below.
  inner.countDropped(QDX_SEV_ERROR, false, true);  // as the parser's handler counts
  // While the chain grows, as a commit's steps look at it.
  EXPECT_EQ(inner.oopsAnchor->severity, QDX_SEV_FATAL);
  QDX_Oops* chain = inner.handOutOopsChain();
  EXPECT_EQ(chain->severity, QDX_SEV_FATAL);
  EXPECT_TRUE(chain->errorInDTD);
  EXPECT_TRUE(chain->noLocalDTD);
  // The summary, the kept findings and the closing count element: 1 + 1000 + 1 = 1002.
  EXPECT_EQ(size_t(chainLength(chain)), 1 + kept + 1);
  const QDX_Oops* count = chain;
  while (count->next) count = count->next;
  EXPECT_STREQ(count->oopsClass, QDX_QDX);
  EXPECT_EQ(count->code, QDX_E_findingsdropped);
  // 500 findings from the loop and one counted directly make 501. The number is stored twice, as
  // text in badData and as a value in offset.
  EXPECT_STREQ(count->badData, "501");
  EXPECT_EQ(count->offset, 501);
  // The count element speaks for what was dropped, so it carries the worst severity and the flags
  // of those findings.
  EXPECT_EQ(count->severity, QDX_SEV_FATAL);
  EXPECT_TRUE(count->errorInDTD);

  QDX_XMLBase outer;
  outer.startOopsChain();
  // This finding takes one of the outer chain's 1000 places, so 999 of the inner chain's findings
  // fit and one more is dropped: 501 + 1 = 502.
  outer.chainOops(new QDX_Oops(QDX_QDX, QDX_E_dupdoc, QDX_SEV_ERROR));
  outer.mergeOopsChain(chain, false);
  QDX_Oops* merged = outer.handOutOopsChain();
  EXPECT_EQ(size_t(chainLength(merged)), 1 + kept + 1);
  count = merged;
  while (count->next) count = count->next;
  EXPECT_EQ(count->code, QDX_E_findingsdropped);
  EXPECT_STREQ(count->badData, "502");  // the merged chain's last kept one too
  // The merge has absorbed the inner chain, so this one call frees everything and chain must not
  // be deleted separately.
  QDX_deleteOopsChain(merged);
}

TEST(Oops, MessagesFromTheCatalog) {
  Started lib;
  QDX_Oops name(QDX_QDX, QDX_E_invalidname, QDX_SEV_ERROR, "NAME=", "abc");
  // A search with rfind from position 0 can match only at the start, so this tests that the text
  // begins with the code's name.
  EXPECT_EQ(std::string(name.getPDMsgForCode()).rfind("QDX_E_invalidname  ", 0), 0u);
  QDX_Oops unknown(QDX_QDX, 99, QDX_SEV_ERROR);
  // Three different fallbacks follow: AMsg for a known class with a code the catalog lacks, NMsg
  // for validation errors, and BMsg for a class that is not known.
  EXPECT_STREQ(unknown.getPDMsgForCode(), QDX_Oops::AMsg);
  QDX_Oops val(QDX_VAL, 3, QDX_SEV_ERROR);
  EXPECT_STREQ(val.getPDMsgForCode(), QDX_Oops::NMsg);
  QDX_Oops bogus("NOCLASS", 1, QDX_SEV_ERROR);
  EXPECT_STREQ(bogus.getPDMsgForCode(), QDX_Oops::BMsg);
  QDX_Oops icu(QDX_XLAT, 15, QDX_SEV_FATAL);
  EXPECT_EQ(std::string(icu.getPDMsgForCode()).rfind("U_BUFFER_OVERFLOW_ERROR", 0), 0u);
}

TEST(Oops, MissingCatalogIsRetriedOnEveryLookup) {
  std::string dir = tempDir("nocat");
  // The directory is empty, yet the start succeeds; a missing catalog shows up only when a message
  // is looked up.
  Started lib(dir);
  QDX_Oops o(QDX_QDX, 1, QDX_SEV_FATAL);
  std::string expected = "--getPDMsgForCode_error--  cannot interpret code  --  errno=2 opening message catalog '" +
                         dir + "QDX.msgcat'";
  EXPECT_EQ(std::string(o.getPDMsgForCode()), expected);
  // The handle stays null after the failure, so the next lookup tries to open the catalog again
  // instead of remembering the error.
  EXPECT_EQ(QDX_Oops::msgCatHandle, nullptr);
  // The catalog appears: the next lookup opens it.
  ASSERT_EQ(std::system(("cp '" + sysDir() + "QDX.msgcat' '" + dir + "'").c_str()), 0);
  EXPECT_EQ(std::string(o.getPDMsgForCode()).rfind("QDX_E_nostorage", 0), 0u);
  EXPECT_NE(QDX_Oops::msgCatHandle, nullptr);
}

TEST(Oops, TextDumpPrintsEveryFieldOn64Bit) {
  Started lib;
  Capture cap;
  // Values from both ends of the 32-bit range go in, so a wrong width in the formatting would show
  // in the printed numbers.
  QDX_Oops o("QDXAPI", QDX_E_invalidname, QDX_SEV_ERROR, "NAME=", "abc", 2147483647, -1, QDX_NOCODE, "f.qdx", "m",
             false, true, nullptr, nullptr);
  // The arguments are a context text, a prefix for each line and a line ending; the odd marks make
  // every line's start and end visible.
  EXPECT_EQ(o.fdump("ctx", ">", "|\n"), 0);
  std::string t = cap.text();
  EXPECT_NE(t.find(">QDX_Oops::fdump ctx|\n"), std::string::npos);
  EXPECT_NE(t.find(">  oopsClass:   QDXAPI\t(QDX data validation or other error detected by QDX API's unique code)|\n"),
            std::string::npos);
  // The code is printed in decimal and in hexadecimal padded to eight places: 18 is 12 in hex.
  EXPECT_NE(t.find(">  code:        18  (x'      12')\tQDX_E_invalidname"), std::string::npos);
  EXPECT_NE(t.find(">  severity:    1\tQDX_SEV_ERROR         (must match DOM_SEVERITY_ERROR in DOMError)|\n"),
            std::string::npos);
  EXPECT_NE(t.find(">  lineNumber:  2147483647|\n"), std::string::npos);
  EXPECT_NE(t.find(">  colNumber:   -1|\n"), std::string::npos);
  EXPECT_NE(t.find(">  offset:      -2147483648|\n"), std::string::npos);
  EXPECT_NE(t.find(">  noLocalDTD:  true|\n"), std::string::npos);
  EXPECT_NE(t.find(">  DOMNode:     none|\n"), std::string::npos);
  EXPECT_NE(t.find("end of the chain."), std::string::npos);

  // The captured text keeps growing, so it is cleared between dumps; otherwise a later search
  // could match an earlier dump.
  captured().clear();
  QDX_Oops s(QDX_SUM);
  // Null is accepted for the context, the prefix and the line ending.
  s.fdump(nullptr, nullptr, nullptr);
  t = cap.text();
  EXPECT_NE(t.find("  code:        -2147483648  (x'80000000')\t-noname-  This exception class"), std::string::npos);
  EXPECT_NE(t.find("QDX_SEV_UNSET_MIN     (no severity supplied"), std::string::npos);

  captured().clear();
  // The class decides how a severity is named: 3 is an error type of the parser when the class is
  // QDX_XML, while 77 under QDX_QDX has no name.
  QDX_Oops talvo(QDX_XML, 4, 3);
  QDX_Oops odd(QDX_QDX, 4, 77);
  talvo.fdump("", "", "\n");
  odd.fdump("", "", "\n");
  t = cap.text();
  EXPECT_NE(t.find("ErrTypes_Unknown      (from TALVO's"), std::string::npos);
  EXPECT_NE(t.find(" * undefined *        (this severity value not recognized)"), std::string::npos);
}

TEST(Oops, XmlDumpIsWellFormedAndEscaped) {
  Started lib;
  std::string dir = tempDir("xdump");
  Capture cap;
  // The texts hold markup characters, a CDATA end mark and the control character 1. XML 1.0
  // forbids that character even as a reference, so escaping alone would not satisfy xmllint.
  QDX_Oops o(QDX_QDX, QDX_E_invalidname, QDX_SEV_ERROR, "<doneTo & 'quoted'>", "]]> \x01 bad", 12, 3, 0,
             "a&b.qdx", "msg <x/>", true, true, nullptr, nullptr);
  o.next = &o;  // marks a following element; never walked
  EXPECT_EQ(o.xdump("context 'with' <tags>"), 0);
  // The link to itself is cleared again before o is destroyed, so that nothing can follow the
  // loop.
  o.next = nullptr;
  std::string t = cap.text();
  EXPECT_TRUE(xmllintAccepts(t, dir)) << t;
  // The message text is split: its first word goes into the text attribute and the rest becomes
  // the element's content.
  EXPECT_NE(t.find(" <code number='18' hex='      12' text='QDX_E_invalidname'> The portable name"), std::string::npos);
  EXPECT_NE(t.find("<major       >&lt;doneTo &amp; &apos;quoted&apos;&gt;</major>"), std::string::npos);
  EXPECT_NE(t.find("   lineNumber='12'\n    colNumber='3'\n  >a&amp;b.qdx</fileLocation>"), std::string::npos);
  EXPECT_NE(t.find(" <errorInDTD/>\n <noLocalDTD/>\n"), std::string::npos);
  EXPECT_NE(t.find(" <next/>\n</oops>\n"), std::string::npos);

  // Validation errors have no code element; a node dump stays inside.
  captured().clear();
  DOMDocument* doc = newDocument();
  DOMElement* e = doc->createElement(u"TITLE");
  // The node's own text contains markup characters, so the node dump has to escape them for the
  // whole to stay well formed.
  e->appendChild(doc->createTextNode(u"a<b & c"));
  QDX_Oops v(QDX_VAL, QDX_NOCODE, QDX_SEV_ERROR, nullptr, nullptr, e);
  v.xdump(nullptr);
  t = cap.text();
  EXPECT_EQ(t.find("<code"), std::string::npos);
  EXPECT_NE(t.find("</DOMNode>"), std::string::npos);
  EXPECT_TRUE(xmllintAccepts(t, dir)) << t;
  doc->release();
}

TEST(Oops, XmlDumpSplitsOneWordMessages) {
  Started lib;
  Capture cap;
  QDX_Oops o(QDX_DOM, 8, QDX_SEV_TALVO_EXCEPT);
  char* m = o.getPDMsgForCode();
  // The message has two blanks after its first word, but the dump expected below has one between
  // the tag and the text.
  ASSERT_EQ(std::string(m).rfind("NOT_FOUND_ERR  ", 0), 0u);
  o.xdump("");
  // The word, then what follows it and the one separator after it.
  EXPECT_NE(cap.text().find("text='NOT_FOUND_ERR'> A node was referenced"), std::string::npos) << cap.text();
}

TEST(Oops, CatalogThatCannotBeReadIsReported) {
  std::string dir = tempDir("badcat");
  // The length 4 is given because the literal contains NUL bytes, where a plain C string would
  // end. The first byte makes the magic wrong, so the file exists but is refused.
  writeFile(dir + "QDX.msgcat", std::string("\x69\x09\0\0", 4) + std::string(40, '\0'));
  Started lib(dir);
  QDX_Oops o(QDX_QDX, 1, QDX_SEV_FATAL);
  // 9 is the errno that QDX__catgets sets for the error handle, so the text speaks of reading; a
  // missing file gives errno 2 and speaks of opening.
  EXPECT_STREQ(o.getPDMsgForCode(),
               "--getPDMsgForCode_error--  cannot interpret code  --  errno=9 reading message catalog.");
  // The descriptor is released and opened again on the next lookup.
  EXPECT_STREQ(o.getPDMsgForCode(),
               "--getPDMsgForCode_error--  cannot interpret code  --  errno=9 reading message catalog.");
}
