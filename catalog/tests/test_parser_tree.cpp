// The shared parser watches the events Xerces builds its tree from: its
// trees must be the ones Xerces' own parser builds from the same text with
// the same settings, down to every link, flag and byte written, and stay
// editable through the DOM afterwards.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLContentModel.hpp>
#include <xercesc/validators/DTD/DTDGrammar.hpp>

#include <memory>
#include <vector>

#include "qdx_parser.h"
#include "qdx_test_support.h"
#include "qdx_written_form.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using namespace xercesc;

namespace {

const std::string kProlog =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" \"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\"";
const std::string kHeader =
    "<SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2007-04-10T18:57:39\"/></SHELFHEADER>";

// A catalog of the body; with declarations, its DTD is the library's one
// followed by them, in a file beside the catalog (as a bare .dtd name is
// read from the catalog's folder).
const char kOwnDtd[] = "tree.dtd";
std::string catalog(const std::string& declarations, const std::string& body) {
  const std::string prolog = declarations.empty()
                                 ? kProlog
                                 : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QDX SYSTEM \"" +
                                       std::string(kOwnDtd) + "\"";
  return prolog + ">\n<QDX>" + kHeader + body + "</QDX>\n";
}

std::string narrow(const XMLCh* s) {
  if (!s) return "<null>";
  char* n = XMLString::transcode(s);
  std::string r = n;
  XMLString::release(&n);
  return r;
}

// Parses the file with the given parser for the shelf (whose handler the
// entity resolver asks for the catalog's folder); the caller owns the tree.
DOMDocument* parseWith(XercesDOMParser& parser, TestShelf& shelf, const std::string& file) {
  parser.setErrorHandler(shelf.shelfErrorHandler);
  QDX_Shelf::momentaryErrorHandler = shelf.shelfErrorHandler;
  struct Unset {
    ~Unset() { QDX_Shelf::momentaryErrorHandler = nullptr; }
  } unset;
  shelf.shelfErrorHandler->fatalSeen = false;
  try {
    parser.parse(file.c_str());
    if (shelf.shelfErrorHandler->fatalSeen) {
      QDX_Oops* chain = shelf.handOutOopsChain();
      std::string said;
      for (QDX_Oops* o = chain; o; o = o->next)
        if (o->msg) said += std::string(o->msg) + " (line " + std::to_string(o->lineNumber) + ")\n";
      QDX_deleteOopsChain(chain);
      ADD_FAILURE() << "the case is no well-formed catalog: " << said;
    }
  } catch (const SAXParseException& e) {
    ADD_FAILURE() << "line " << e.getLineNumber() << ": " << narrow(e.getMessage());
    return nullptr;
  } catch (const XMLException& e) {
    ADD_FAILURE() << narrow(e.getMessage());
    return nullptr;
  } catch (QDX_Oops* o) {
    ADD_FAILURE() << o->oopsClass << " " << o->code << " " << (o->badData ? o->badData : "");
    QDX_deleteOopsChain(o);
    return nullptr;
  }
  return parser.adoptDocument();
}

// Compares two trees node by node, with every link read both ways.
void expectSameTree(const DOMNode* mine, const DOMNode* theirs, const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_EQ(mine->getNodeType(), theirs->getNodeType());
  EXPECT_EQ(narrow(mine->getNodeName()), narrow(theirs->getNodeName()));
  EXPECT_EQ(narrow(mine->getNodeValue()), narrow(theirs->getNodeValue()));
  if (mine->getNodeType() == DOMNode::ELEMENT_NODE) {
    const DOMNamedNodeMap* a = mine->getAttributes();
    const DOMNamedNodeMap* b = theirs->getAttributes();
    ASSERT_EQ(a->getLength(), b->getLength());
    for (XMLSize_t i = 0; i < a->getLength(); ++i) {
      auto* x = static_cast<const DOMAttr*>(a->item(i));
      auto* y = static_cast<const DOMAttr*>(b->item(i));
      EXPECT_EQ(narrow(x->getName()), narrow(y->getName()));
      EXPECT_EQ(narrow(x->getValue()), narrow(y->getValue()));
      EXPECT_EQ(x->getSpecified(), y->getSpecified()) << narrow(x->getName());
      EXPECT_EQ(x->isId(), y->isId()) << narrow(x->getName());
      EXPECT_EQ(x->getOwnerElement(), mine);
      EXPECT_EQ(x->getChildNodes()->getLength(), y->getChildNodes()->getLength());
      const DOMNode* last = nullptr;
      for (const DOMNode* t = x->getFirstChild(); t; t = t->getNextSibling()) {
        EXPECT_EQ(t->getParentNode(), x);
        last = t;
      }
      EXPECT_EQ(x->getLastChild(), last);
    }
  }
  EXPECT_EQ(mine->getChildNodes()->getLength(), theirs->getChildNodes()->getLength());
  const DOMNode* previous = nullptr;
  const DOMNode* b = theirs->getFirstChild();
  int i = 0;
  for (const DOMNode* a = mine->getFirstChild(); a; a = a->getNextSibling(), ++i) {
    ASSERT_NE(b, nullptr) << "more children than Xerces builds";
    EXPECT_EQ(a->getParentNode(), mine);
    EXPECT_EQ(a->getPreviousSibling(), previous);
    EXPECT_EQ(a->getOwnerDocument(), mine->getNodeType() == DOMNode::DOCUMENT_NODE
                                         ? static_cast<const DOMDocument*>(mine)
                                         : mine->getOwnerDocument());
    expectSameTree(a, b, path + "/" + narrow(a->getNodeName()) + "[" + std::to_string(i) + "]");
    previous = a;
    b = b->getNextSibling();
  }
  EXPECT_EQ(b, nullptr) << "fewer children than Xerces builds";
  EXPECT_EQ(mine->getLastChild(), previous);
}

struct Trees {
  std::unique_ptr<QDX_DOMParser> ours{new QDX_DOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr)};
  std::unique_ptr<XercesDOMParser> plain{new XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr)};
  DOMDocument* mine = nullptr;
  DOMDocument* theirs = nullptr;
  explicit Trees(const std::string& text, const std::string& declarations = "") {
    const std::string dir = tempDir("tree");
    const std::string file = dir + "catalog.qdx";
    writeFile(file, text);
    writeFile(dir + kOwnDtd, readFile(sysDir() + "qdx0100.dtd") + declarations);
    TestShelf shelf(file.c_str(), nullptr);
    QDX_configureParser(*ours);
    QDX_configureParser(*plain);
    mine = parseWith(*ours, shelf, file);
    theirs = parseWith(*plain, shelf, file);
    QDX_deleteOopsChain(shelf.handOutOopsChain());
  }
  ~Trees() {
    if (mine) mine->release();
    if (theirs) theirs->release();
  }
};

struct Case {
  const char* what;
  std::string text;
  std::string declarations;  // of the catalog's own DTD
};

const char kEntities[] = "<!ENTITY who \"Writer &#38;#38; Co\"><!ENTITY two \"<BR/>&who;\">";
const char kDefaults[] =
    "<!ATTLIST INSTANCE EXTRA CDATA \"dflt\"><!ATTLIST DOCUMENT KIND CDATA #FIXED \"k\">"
    "<!ATTLIST BR CLEAR CDATA \"all\">";
const char kIds[] = "<!ATTLIST DOCUMENT KEY ID #IMPLIED>";

std::vector<Case> cases() {
  const std::string inst =
      "<INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"B1\" VERSION=\"1\"><TITLE>A<BR/>b</TITLE>"
      "<UPDATE DATETIME=\"2007-04-10T18:57:39\">note</UPDATE></INSTANCE>";
  return {
      {"fixture with every element", readFile(fixture("valid_full.qdx"))},
      {"smallest fixture", readFile(fixture("valid_minimal.qdx"))},
      {"fixture in UTF-16", readFile(fixture("valid_utf16.qdx"))},
      {"documents and instances", catalog("", "<DOCUMENT DOCID=\"d1\">" + inst + inst + "</DOCUMENT>"
                                              "<DOCUMENT DOCID=\"d2\"/>")},
      {"whitespace between elements and inside texts",
       catalog("", "\n  <DOCUMENT DOCID=\"d\">\n   " + inst + "\n  </DOCUMENT>\n<DOCUMENT DOCID=\"e\">  </DOCUMENT>")},
      {"comments and processing instructions among elements and texts",
       catalog("", "<!-- c0 --><DOCUMENT DOCID=\"d\"><!-- c1 --><?app one?>"
                   "<INSTANCE DOCOBJTYPE=\"t\" NAME=\"N\"><TITLE>x<!-- in -->y<?pi z?>w</TITLE>"
                   "<UPDATE><!-- only --></UPDATE></INSTANCE><!-- last --></DOCUMENT>")},
      {"character data sections beside text",
       catalog("", "<DOCUMENT DOCID=\"d\"><INSTANCE DOCOBJTYPE=\"t\" NAME=\"N\"><TITLE>a<![CDATA[<b>&]]>c"
                   "<![CDATA[]]></TITLE><UPDATE><![CDATA[x]]></UPDATE></INSTANCE></DOCUMENT>")},
      {"entities and character references in texts and values",
       catalog(kEntities,
               "<DOCUMENT DOCID=\"d&#x31;\"><INSTANCE DOCOBJTYPE=\"t\" NAME=\"&who;\"><TITLE>&who;&two;end&#233;"
               "</TITLE><AUTHOR>&two;</AUTHOR><UPDATE DATETIME=\"a&amp;b\">&#x41;&lt;</UPDATE></INSTANCE>"
               "</DOCUMENT>"),
       kEntities},
      {"defaulted and fixed attributes",
       catalog(kDefaults,
               "<DOCUMENT DOCID=\"d\">" + inst + "<INSTANCE DOCOBJTYPE=\"t\" NAME=\"N\" EXTRA=\"mine\">"
               "<TITLE>x<BR CLEAR=\"none\"/></TITLE><UPDATE/></INSTANCE></DOCUMENT><DOCUMENT DOCID=\"e\" KIND=\"k\"/>"),
       kDefaults},
      {"ID attributes",
       catalog(kIds, "<DOCUMENT DOCID=\"d\" KEY=\"k1\">" + inst + "</DOCUMENT><DOCUMENT DOCID=\"e\" KEY=\"k2\"/>"),
       kIds},
      {"attributes in every form, empty values included",
       catalog("", "<DOCOBJPROCESSING DOCOBJTYPE=\"\" COMMONNAME=\"C\" GENERICPROGRAMS=\" a  b \"/>"
                   "<DOCUMENT DOCID=\"d\"><INSTANCE NAME=\"N\" DOCOBJTYPE='t' VALIDATE=\"&#10;x\" URI=\"\">"
                   "<TITLE/><UPDATE/></INSTANCE></DOCUMENT>")},
      {"content the grammar refuses is built all the same",
       catalog("", "<DOCUMENT DOCID=\"d\"><UNKNOWN A=\"1\">t<BR/></UNKNOWN>text where none belongs"
                   "<INSTANCE DOCOBJTYPE=\"t\" NAME=\"N\"/></DOCUMENT><SHELFHEADER NAME=\"again\"/>")},
  };
}

// Runs the check on both trees of every case.
template <class F>
void forEachCase(F&& check) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Trees t(c.text, c.declarations);
    ASSERT_NE(t.mine, nullptr);
    ASSERT_NE(t.theirs, nullptr);
    ASSERT_NE(t.theirs->getDocumentElement(), nullptr);
    ASSERT_NE(t.mine->getDocumentElement(), nullptr);
    check(t);
  }
}

}  // namespace

TEST(ParserTree, TreesAreXercesOwnNodeForNode) {
  Started lib;
  forEachCase([](Trees& t) {
    expectSameTree(t.mine, t.theirs, "");
    EXPECT_EQ(writtenForm(t.mine), writtenForm(t.theirs));
  });
}

TEST(ParserTree, IdAttributesAreFoundById) {
  Started lib;
  Trees t(catalog(kIds, "<DOCUMENT DOCID=\"d\" KEY=\"k1\"/><DOCUMENT DOCID=\"e\" KEY=\"k2\"/>"), kIds);
  for (const char16_t* key : {u"k1", u"k2"}) {
    DOMElement* a = t.mine->getElementById(key);
    DOMElement* b = t.theirs->getElementById(key);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(narrow(a->getAttribute(u"DOCID")), narrow(b->getAttribute(u"DOCID")));
  }
}

// Xerces' own editing reads the links the shared parser's tree holds: the first child's
// link to the last one, the owner and first-child flags.
TEST(ParserTree, BuiltTreesEditLikeXercesOwn) {
  Started lib;
  forEachCase([](Trees& t) {
    for (DOMDocument* doc : {t.mine, t.theirs}) {
      DOMElement* root = doc->getDocumentElement();
      // Every element: a new last child, its old first child moved to the
      // end, a text inserted first, its old last child removed.
      DOMNodeList* list = doc->getElementsByTagName(u"*");
      std::vector<DOMNode*> all;
      for (XMLSize_t i = 0; i < list->getLength(); ++i) all.push_back(list->item(i));
      for (DOMNode* e : all) {
        if (e == root) continue;
        DOMNode* oldLast = e->getLastChild();
        e->appendChild(doc->createElement(u"ADDED"));
        if (DOMNode* first = e->getFirstChild(); first && first != e->getLastChild())
          e->appendChild(e->removeChild(first));
        e->insertBefore(doc->createTextNode(u"front"), e->getFirstChild());
        if (oldLast && oldLast->getParentNode() == e) e->removeChild(oldLast);  // kept: it may be on the list
        if (DOMNode* attr = static_cast<DOMElement*>(e)->getAttributeNode(u"NAME"))
          static_cast<DOMAttr*>(attr)->setValue(u"renamed");
      }
      root->normalize();
    }
    expectSameTree(t.mine, t.theirs, "");
    EXPECT_EQ(writtenForm(t.mine), writtenForm(t.theirs));
  });
}

// Copies of the parser's nodes (as a paste takes them) keep every link.
TEST(ParserTree, CopiedAndImportedSubtreesMatch) {
  Started lib;
  forEachCase([](Trees& t) {
    DOMNode* a = t.mine->getDocumentElement()->cloneNode(true);
    DOMNode* b = t.theirs->getDocumentElement()->cloneNode(true);
    expectSameTree(a, b, "clone");
    DOMNode* ia = t.theirs->importNode(t.mine->getDocumentElement(), true);
    expectSameTree(ia, t.theirs->getDocumentElement(), "import");
    a->release();
    b->release();
    ia->release();
  });
}

// The parser follows each element's content model child by child: the
// first child it says is past the model is the one Xerces' own check of the
// whole content fails at, for the catalog DTD's models and for models of
// every kind of group (sequences, choices, each repetition, mixed content,
// EMPTY and ANY), over every sequence of up to three children and many
// longer ones. A content that is only cut short is not past its model.
TEST(ContentModels, RefuseTheChildXercesOwnCheckFailsAt) {
  Started lib;
  const std::string declarations =
      "<!ELEMENT M1 ((TITLE | AUTHOR)+, UPDATE?, (SUBJECT, KEYWORDS)*, EXPIRATION)>\n"
      "<!ELEMENT M2 (TITLE, (AUTHOR | (SUBJECT, TITLE?))*, UPDATE+)>\n"
      "<!ELEMENT M3 (#PCDATA | TITLE | M3)*>\n"
      "<!ELEMENT M4 ANY>\n"
      "<!ELEMENT M5 (M1 | (M2, M2) | (M3, M4?))>\n";
  const Trees t(catalog(declarations, ""), declarations);
  auto* grammar = static_cast<DTDGrammar*>(t.plain->getRootGrammar());
  ASSERT_NE(grammar, nullptr);
  std::vector<DTDElementDecl*> decls;
  for (auto e = grammar->getElemEnumerator(); e.hasMoreElements();) decls.push_back(&e.nextElement());
  ASSERT_EQ(decls.size(), 18u);
  QDX_ContentModels models;
  uint64_t sequences = 0;
  auto compare = [&](DTDElementDecl& parent, const std::vector<size_t>& children) {
    ++sequences;
    std::vector<QName*> names;
    for (size_t c : children) names.push_back(decls[c]->getElementName());
    // Xerces names a failing child of the whole content only roughly (a
    // single optional child says the second of two wrong ones): the first
    // child past the model is where the children so far first fail with one
    // of them, not merely by ending too soon.
    size_t theirs = children.size();
    const auto type = parent.getModelType();
    for (size_t i = 0; i < children.size() && theirs == children.size() && type != DTDElementDecl::Any; ++i) {
      XMLSize_t failing = 0;
      if (type == DTDElementDecl::Empty ||
          (!parent.getContentModel()->validateContent(names.data(), i + 1, 0, &failing) && failing <= i))
        theirs = i;
    }
    QDX_ContentModels::State state;
    state.model = models.of(parent);
    size_t mine = children.size();
    for (size_t i = 0; i < children.size() && mine == children.size(); ++i)
      if (!QDX_ContentModels::takes(state, *decls[children[i]])) mine = i;
    std::string sequence;
    for (size_t c : children) sequence += narrow(decls[c]->getFullName()) + " ";
    EXPECT_EQ(mine, theirs) << narrow(parent.getFullName()) << " of " << sequence;
  };
  uint32_t seed = 115;
  for (DTDElementDecl* parent : decls) {
    SCOPED_TRACE(narrow(parent->getFullName()));
    const size_t n = decls.size();
    compare(*parent, {});
    for (size_t a = 0; a < n; ++a) {
      compare(*parent, {a});
      for (size_t b = 0; b < n; ++b) {
        compare(*parent, {a, b});
        for (size_t c = 0; c < n; ++c) compare(*parent, {a, b, c});
      }
    }
    // Longer ones, drawn mostly from the names the model holds.
    for (int k = 0; k < 3000; ++k) {
      std::vector<size_t> children;
      for (size_t len = 4 + k % 6; children.size() < len;) {
        seed = seed * 1103515245u + 12345u;
        children.push_back((seed >> 8) % n);
      }
      compare(*parent, children);
    }
  }
  EXPECT_GT(sequences, 100000u);
}
