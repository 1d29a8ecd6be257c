// Formatted dumps of DOM nodes and parser exceptions.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/RuntimeException.hpp>

#include "qdx_dump.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using namespace xercesc;

namespace {

// The order of members matters: lib is constructed before doc calls into Xerces, and it is
// destroyed only after the destructor body has released doc. Every node a test creates belongs to
// doc, so the tests free no nodes themselves.
struct Dumps : ::testing::Test {
  Started lib;
  DOMDocument* doc = DOMImplementationRegistry::getDOMImplementation(u"Core")->createDocument(nullptr, u"QDX", nullptr);
  ~Dumps() override { doc->release(); }
};

// Counts by searching again from one character past each hit, so overlapping matches are counted
// too: "aa" occurs twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(Dumps, NodeWithValueChildrenAndAttributes) {
  DOMElement* root = doc->getDocumentElement();
  DOMElement* header = doc->createElement(u"SHELFHEADER");
  header->setAttribute(u"NAME", u"AB");
  root->appendChild(header);
  DOMElement* title = doc->createElement(u"TITLE");
  title->appendChild(doc->createTextNode(u"AB"));
  header->appendChild(title);
  Capture cap;
  // The depth argument of 0 limits the dump to header itself; its child appears by name only.
  EXPECT_EQ(fdumpDOMNode(header, QDX_conv, "method", 12, "after", "var", 0, nullptr), 0);
  std::string t = cap.text();
  // The doubled word is expected: the first "after" is fixed text in the heading and the second is
  // the argument passed above.
  EXPECT_NE(t.find("\nFormatted dump of DOMNode variable var at line 12 after after in method method\n"),
            std::string::npos);
  EXPECT_NE(t.find("  Node Name:\tSHELFHEADER\n"), std::string::npos);
  // An element has no node value in the DOM, so a null pointer is reported here, while the text
  // below it still shows up as text content.
  EXPECT_NE(t.find("  getNodeValue() returned address 0\n"), std::string::npos);
  EXPECT_NE(t.find("  Text Content:\t/AB/\n"), std::string::npos);
  EXPECT_NE(t.find("  Parent node name:\tQDX\n"), std::string::npos);
  EXPECT_NE(t.find("  has 1 child nodes:\n    TITLE\n"), std::string::npos);
  EXPECT_NE(t.find("  has 1 attributes:\n    NAME\tAB\n"), std::string::npos);
  EXPECT_NE(t.find("  Node Type:\t1\tDOMElement                   \n"), std::string::npos);
  EXPECT_EQ(t.find("Recursing"), std::string::npos);  // depth 0 does not descend

  // Drops the first dump, so that the searches below can match only output from the text node.
  captured().clear();
  fdumpDOMNode(title->getFirstChild(), QDX_conv, "m", 1, "a", "v", 0, nullptr);
  t = cap.text();
  // The hex lines read downwards, one column per character: A is 41 and B is 42, giving high
  // digits 44 and low digits 12.
  EXPECT_NE(t.find("  Node Value:\t/AB/\n    hex hi   \t 44\n    hex low  \t 12\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  Node Type:\t3\tDOMText : DOMCharacterData   \n"), std::string::npos);
}

TEST_F(Dumps, DeepTreesAreIndentedThenMarked) {
  DOMElement* parent = doc->getDocumentElement();
  // Builds a single chain of 18 nested elements, so the level number equals the number of L
  // elements down from the root.
  for (int i = 0; i < 18; ++i) {
    DOMElement* child = doc->createElement(u"L");
    parent->appendChild(child);
    parent = child;
  }
  Capture cap;
  // Depth 99 is well beyond the 18 levels, so the depth limit does not cut the dump short.
  fdumpDOMNode(doc->getDocumentElement(), QDX_conv, "m", 1, "a", "v", 99, nullptr);
  std::string t = cap.text();
  // The root is dumped directly; only its 18 descendants are announced by a recursion line.
  EXPECT_EQ(count(t, "Recursing to dump descendant DOMNode"), 18);
  EXPECT_NE(t.find("\n . Recursing"), std::string::npos);  // level 1: 3 characters
  // Indentation is two characters per level plus one, so level 15 has 31. The newline in the
  // search pins the match to the line start; otherwise a longer indent could match as well.
  std::string level15(" . . . . . . . . . . . . . . . ");
  EXPECT_NE(t.find("\n" + level15 + "Recursing"), std::string::npos);
  EXPECT_NE(t.find("\n  ..?..  Recursing"), std::string::npos);  // level 16 and deeper
  // Levels 16, 17 and 18 share the fixed marker, hence three.
  EXPECT_EQ(count(t, "\n  ..?..  Recursing"), 3);
}

TEST_F(Dumps, DocumentAndNullNode) {
  Capture cap;
  fdumpDOMNode(doc, QDX_conv, "m", 1, "a", "v", 0, nullptr);
  std::string t = cap.text();
  EXPECT_NE(t.find("  Node Type:\t9\tDOMDocument"), std::string::npos);
  // The fixture passes a null document type to createDocument, so there is none to report.
  EXPECT_NE(t.find("  Unable to get address of DOMDocumentType\n"), std::string::npos);
  EXPECT_NE(t.find("  Document Element:\tQDX\n"), std::string::npos);
  captured().clear();
  fdumpDOMNode(nullptr, QDX_conv, "m", 1, "a", "v", 0, nullptr);
  EXPECT_NE(cap.text().find("  DOMNode not dumped.  Pointer is zero.\n"), std::string::npos);
}

TEST_F(Dumps, ParserExceptions) {
  Capture cap;
  DOMException known(8, 0, XMLPlatformUtils::fgMemoryManager);
  // Code 17 exercises the fallback text: the number is still printed, but without a symbolic name.
  DOMException odd(17, 0, XMLPlatformUtils::fgMemoryManager);
  fdumpDOMException(QDX_conv, &known);
  fdumpDOMException(QDX_conv, &odd);
  fdumpDOMException(QDX_conv, nullptr);
  std::string t = cap.text();
  EXPECT_NE(t.find("  Code\t8\tNOT_FOUND_ERR\n"), std::string::npos);
  EXPECT_NE(t.find("  Code\t17\t* undocumented code *\n"), std::string::npos);
  EXPECT_NE(t.find("\nNo exception passed to fdumpDOMException!\n"), std::string::npos);
  captured().clear();
  RuntimeException xml("src.cpp", 42, XMLExcepts::Gen_CouldNotOpenDTD);
  fdumpXMLException(QDX_conv, &xml);
  t = cap.text();
  EXPECT_NE(t.find("  Source file\t\tsrc.cpp\n  Source line #\t42\n"), std::string::npos);
  EXPECT_NE(t.find("  XMLException type\tRuntimeException\n"), std::string::npos);
  // Checks the label only, leaving the severity value open.
  EXPECT_NE(t.find("  \"ErrorType\" (i.e. severity)\t"), std::string::npos);
}

// A dump reports the first failed write and still writes the rest.
TEST_F(Dumps, FirstWriteErrorIsTheResult) {
  struct Failing {
    static int writer(const char*, ...) {
      static int calls = 0;
      // Only the second call fails. The successes on either side show that 28 is neither missed
      // nor overwritten by a later 0.
      return ++calls == 2 ? 28 : 0;
    }
  };
  QDX_WriterFn saved = pQDXdbgWrtr;
  pQDXdbgWrtr = Failing::writer;
  int rc = fdumpDOMNode(doc->getDocumentElement(), QDX_conv, "m", 1, "a", "v", 0, nullptr);
  // The writer pointer outlives this test, so it is put back before the result is checked.
  pQDXdbgWrtr = saved;
  EXPECT_EQ(rc, 28);
}
