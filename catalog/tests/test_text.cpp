// Line-feed rule, white-space tests, text-bearing elements with BR line
// breaks, and child elements kept in content-model order.
#include <cstring>

#include <xercesc/dom/DOM.hpp>

#include "qdx_test_support.h"
#include "qdx_xmlbase.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using namespace xercesc;

namespace {

// Using-declarations in a struct make these members public, so the tests can call them as
// Base::name. They are called without an object, so they have to stay static.
struct Base : QDX_XMLBase {
  using QDX_XMLBase::constructBrokenTextContent;
  using QDX_XMLBase::findSubElement;
  using QDX_XMLBase::isAllWhitespace;
  using QDX_XMLBase::noLFsStringLen;
  using QDX_XMLBase::storeBrokenTextContent;
};

struct Tree : ::testing::Test {
  // Declared ahead of doc, so it is constructed before the document is created and destroyed only
  // after the destructor body has released the document.
  Started lib;
  DOMDocument* doc = DOMImplementationRegistry::getDOMImplementation(u"Core")->createDocument(nullptr, u"QDX", nullptr);
  ~Tree() override {
    // Releasing the document also frees every node created from it, attached or not, so the tests
    // never release elements themselves.
    doc->release();
    // The break string is a process-wide buffer that some tests overwrite. Without this reset a
    // later test would start with "|" or an empty string.
    std::strcpy(QDX_LineBreakRqst, "<BR />");
  }
  DOMElement* element(const char16_t* name) { return doc->createElement(name); }
  std::string read(const DOMNode* node) {
    QDX_Oops* oops = nullptr;
    // The text comes back in a malloc'd buffer that the caller frees, and an error comes back
    // through oops.
    char* text = Base::constructBrokenTextContent(QDX_conv, node, "test", oops, 0, true);
    EXPECT_EQ(oops, nullptr);
    delete oops;
    // A null result gets its own marker, so it cannot pass for an empty text, and std::string is
    // never built from a null pointer.
    std::string out = text ? text : "<null>";
    std::free(text);
    return out;
  }
  // Children as a compact picture: element names and quoted texts.
  std::string children(const DOMNode* node) {
    std::string out;
    for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
      char* s = nullptr;
      int32_t rc = 0;
      const XMLCh* v = c->getNodeType() == DOMNode::TEXT_NODE ? c->getNodeValue() : c->getNodeName();
      // A null destination with capacity -1 makes the conversion allocate the buffer, and the
      // second -1 means v ends at its zero. The buffer is freed on each pass.
      xlat_fromUTF16(QDX_conv, &s, -1, v, -1, rc);
      // A text "old" followed by a BR element gives "'old' BR ". The blank after each child is why
      // the expected pictures end in one, and a node without children gives "".
      out += c->getNodeType() == DOMNode::TEXT_NODE ? "'" + std::string(s) + "'" : std::string(s);
      out += " ";
      std::free(s);
    }
    return out;
  }
};

}  // namespace

TEST(LineFeeds, RemoveLFs) {
  struct Case {
    std::string in, out;
  };
  // The left neighbour is the buffer's byte at that moment: after a drop or
  // behind skipped leading line feeds it is still the input byte.
  Case cases[] = {{"\nA\nB\n", "A B"}, {"A \nB", "A B"},     {"A\n B", "A B"},   {"A\n\nB", "A B"},
               {"\n\n\n", ""},      {"", ""},            {"AB", "AB"},       {"A\n\n\nB", "A  B"}, {"\nA\n\nB", "A  B"},
               {"A\n \nB", "A B"}, {"\n\nX Y\n\n", "X Y"}};
  // Three feeds can leave two blanks: in "A\n\n\nB" the first becomes a blank, the second is
  // dropped because a blank now stands to its left, and the third still sees the input's feed
  // there and becomes a blank too.
  for (const Case& c : cases) {
    // removeLFs edits its argument in place, so it gets a writable copy, which must outlive the
    // returned pointer.
    std::string buf = c.in;
    EXPECT_EQ(std::string(QDX_XMLBase::removeLFs(buf.data())), c.out) << "input of " << c.in.size() << " bytes";
  }
  EXPECT_EQ(QDX_XMLBase::removeLFs(nullptr), nullptr);
}

TEST(LineFeeds, NoLFsStringLenAndWhiteSpace) {
  EXPECT_EQ(Base::noLFsStringLen(u"\nA\nB\n"), 3);
  EXPECT_EQ(Base::noLFsStringLen(u"A \nB"), 3);
  // One more than the three bytes removeLFs leaves of this text: here the second feed's left
  // neighbour is still a feed, not the blank that replaced it.
  EXPECT_EQ(Base::noLFsStringLen(u"A\n\nB"), 4);  // neighbours in the input
  EXPECT_EQ(Base::noLFsStringLen(u"\n\n"), 0);
  EXPECT_EQ(Base::noLFsStringLen(u""), 0);
  EXPECT_TRUE(Base::isAllWhitespace(u" \t\r\n"));
  // An empty text counts as white space, since no character breaks the rule.
  EXPECT_TRUE(Base::isAllWhitespace(u""));
  EXPECT_FALSE(Base::isAllWhitespace(u" \v "));  // not XML white space
  // The char overload accepts a wider set: \v and \f pass here, while the UTF-16 overload refuses
  // \v.
  EXPECT_TRUE(Base::isAllWhitespace(" \t\n\v\f\r"));
  // A byte above 0x7F is negative where char is signed. It must be neither misread nor taken for a
  // blank.
  EXPECT_FALSE(Base::isAllWhitespace(" \xA0 "));
  EXPECT_TRUE(Base::isAllWhitespace(""));
}

TEST_F(Tree, ReadsTextWithLineBreaks) {
  DOMElement* title = element(u"TITLE");
  title->appendChild(doc->createTextNode(u"Part one"));
  title->appendChild(element(u"BR"));
  title->appendChild(doc->createTextNode(u"Part two"));
  title->appendChild(doc->createComment(u"ignored"));
  DOMElement* nested = element(u"EM");
  nested->appendChild(doc->createTextNode(u" nested"));
  title->appendChild(nested);
  // Element names are case-sensitive, so this one is no line break, and being empty it adds no
  // text.
  DOMElement* lower = element(u"br");
  title->appendChild(lower);
  // The text of the nested EM is joined in where it stands, while the comment node is left out.
  EXPECT_EQ(read(title), "Part one<BR />Part two nested");
  std::strcpy(QDX_LineBreakRqst, "|");
  // The break string is read anew on each call, so the same unchanged tree now gives another text.
  EXPECT_EQ(read(title), "Part one|Part two nested");
  DOMElement* feeds = element(u"AUTHOR");
  feeds->appendChild(doc->createTextNode(u"\nA\nB\n"));
  // Reading applies the line-feed rule: the outer feeds vanish and the inner one becomes a blank.
  EXPECT_EQ(read(feeds), "A B");
}

TEST_F(Tree, StoresTextAsTextNodesAndBreaks) {
  DOMElement* title = element(u"TITLE");
  title->appendChild(doc->createTextNode(u"old"));
  QDX_Oops* oops = nullptr;
  // Storing replaces whatever the element held, so "old" must not show up in the picture below.
  Base::storeBrokenTextContent("Part one<BR />Part two", QDX_conv, title, "ctx", oops);
  ASSERT_EQ(oops, nullptr);
  EXPECT_EQ(children(title), "'Part one' BR 'Part two' ");
  EXPECT_EQ(read(title), "Part one<BR />Part two");

  Base::storeBrokenTextContent("<BR /><BR />", QDX_conv, title, "ctx", oops);
  // Nothing stands before, between or after these breaks, and no empty text nodes are made for
  // those places.
  EXPECT_EQ(children(title), "BR BR ");
  Base::storeBrokenTextContent("<BR />x<BR />", QDX_conv, title, "ctx", oops);
  EXPECT_EQ(children(title), "BR 'x' BR ");
  Base::storeBrokenTextContent("a<br />b", QDX_conv, title, "ctx", oops);
  // The break string is matched with its case, so "<br />" stays ordinary text in a single node.
  EXPECT_EQ(children(title), "'a<br />b' ");
  Base::storeBrokenTextContent("", QDX_conv, title, "ctx", oops);
  // An empty value clears the element and leaves no text node behind.
  EXPECT_EQ(children(title), "");
  std::strcpy(QDX_LineBreakRqst, "|");
  Base::storeBrokenTextContent("a|b", QDX_conv, title, "ctx", oops);
  EXPECT_EQ(children(title), "'a' BR 'b' ");
  // An empty break string turns splitting off, so even "<BR />" is stored as plain text.
  QDX_LineBreakRqst[0] = 0;
  Base::storeBrokenTextContent("a<BR />b", QDX_conv, title, "ctx", oops);
  EXPECT_EQ(children(title), "'a<BR />b' ");
}

// The names after returned are the elements that may follow the wanted one, in content-model
// order, with a null ending the list. The first one present marks the insertion point.
TEST_F(Tree, FindSubElementKeepsContentModelOrder) {
  DOMElement* inst = element(u"INSTANCE");
  inst->appendChild(element(u"TITLE"));
  DOMElement* author = element(u"AUTHOR");
  inst->appendChild(author);
  inst->appendChild(element(u"UPDATE"));
  DOMElement* returned = nullptr;
  // Find mode: not there, returned is the element it would stand before.
  EXPECT_FALSE(Base::findSubElement(QDX_conv, inst, u"SUBJECT", false, false, nullptr, "ctx", returned, u"KEYWORDS",
                                    u"AUTHOR", u"UPDATE", u"EXPIRATION", nullptr));
  // KEYWORDS is absent, so the search goes on to AUTHOR. returned is set although the result is
  // false, so a caller must go by the result to know whether the element was found.
  EXPECT_EQ(returned, author);
  // Delete mode: nothing to delete, nothing changes.
  EXPECT_TRUE(Base::findSubElement(QDX_conv, inst, u"SUBJECT", false, true, nullptr, "ctx", returned, u"KEYWORDS",
                                   u"AUTHOR", u"UPDATE", u"EXPIRATION", nullptr));
  EXPECT_EQ(children(inst), "TITLE AUTHOR UPDATE ");
  // Add mode: inserted before AUTHOR, with its text.
  EXPECT_TRUE(Base::findSubElement(QDX_conv, inst, u"SUBJECT", true, false, "Topics<BR />more", "ctx", returned,
                                   u"KEYWORDS", u"AUTHOR", u"UPDATE", u"EXPIRATION", nullptr));
  EXPECT_EQ(children(inst), "TITLE SUBJECT AUTHOR UPDATE ");
  // The value takes the same path as storeBrokenTextContent: its break became a BR element, and
  // reading turns it back.
  EXPECT_EQ(read(returned), "Topics<BR />more");
  // Existing element: found, and its text replaced when a value is given.
  EXPECT_TRUE(Base::findSubElement(QDX_conv, inst, u"SUBJECT", false, false, "New", "ctx", returned, u"KEYWORDS",
                                   nullptr));
  EXPECT_EQ(read(returned), "New");
  // No later element present: appended at the end.
  EXPECT_TRUE(Base::findSubElement(QDX_conv, inst, u"EXPIRATION", true, false, nullptr, "ctx", returned, nullptr));
  EXPECT_EQ(children(inst), "TITLE SUBJECT AUTHOR UPDATE EXPIRATION ");
  // Delete an existing one.
  EXPECT_TRUE(Base::findSubElement(QDX_conv, inst, u"AUTHOR", false, true, nullptr, "ctx", returned, u"UPDATE",
                                   u"EXPIRATION", nullptr));
  EXPECT_EQ(children(inst), "TITLE SUBJECT UPDATE EXPIRATION ");
  // Find mode with nothing after: false and no element.
  EXPECT_FALSE(Base::findSubElement(QDX_conv, inst, u"KEYWORDS", false, false, nullptr, "ctx", returned, nullptr));
  // With neither the element nor a later one present returned is null, so it must be tested before
  // use.
  EXPECT_EQ(returned, nullptr);
}

TEST_F(Tree, DomFailureInFindSubElementIsThrownAsAnErrorObject) {
  DOMElement* inst = element(u"INSTANCE");
  DOMElement* returned = nullptr;
  try {
    // A name with a blank is not a valid element name.
    Base::findSubElement(QDX_conv, inst, u"BAD NAME", true, false, nullptr, "ctx", returned, nullptr);
    // FAIL records the failure and returns from the test, so a call that throws nothing cannot
    // pass unnoticed.
    FAIL() << "no error object";
  } catch (QDX_Oops* o) {
    EXPECT_STREQ(o->oopsClass, "DOM");
    EXPECT_EQ(o->code, 5);  // INVALID_CHARACTER_ERR
    EXPECT_STREQ(o->doneTo, "ctx");
    // badData carries the text of the failing step, so rewording it in findSubElement breaks this
    // check.
    EXPECT_STREQ(o->badData, "findSubElement(add): parentElement->getOwnerDocument()->createElement(tofind)");
    // The error is thrown as a pointer and the catcher owns it. The EXPECT checks above carry on
    // after a mismatch, so this line is still reached.
    delete o;
  }
}
