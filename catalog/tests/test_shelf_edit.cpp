// Editing a catalog in memory: header, index, processing entries, the
// document chain and instances, and what each change does to the tree.
#include <cstring>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

#include "qdx_shelf.h"
#include "qdx_test_support.h"

using namespace qdxtest;
using q::QDX_Document;
using q::QDX_Instance;
using q::QDX_Oops;
using q::QDX_Shelf;

namespace {

// The tests change a catalog held in memory, then check what the getters return, which elements
// stand in the tree and in what order, and which codes a refused call throws. Documents and
// instances are created unconnected and take their place only through a later append, prepend or
// insert. A refused change is expected to leave the earlier value, tree and chain as they were.
// Walks and look-ups share a cursor in the shelf, and each document has another for its instances,
// so the order of steps and deletions matters. The last test also writes the chain to a file and
// compares it after a fresh read.
constexpr char kStamp[] = "2007-04-10T18:57:39";

// Names of the element children of a node, in order.
std::string children(const xercesc::DOMNode* n) {
  std::string out;
  for (auto* c = n->getFirstChild(); c; c = c->getNextSibling()) {
    if (c->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
    // The transcoded name is a buffer that Xerces allocates, so it is copied into the string and
    // then handed back with release.
    char* name = xercesc::XMLString::transcode(c->getNodeName());
    out += (out.empty() ? "" : " ") + std::string(name);
    xercesc::XMLString::release(&name);
  }
  return out;
}

// Runs f and returns the codes of the chain it throws ("" when none).
template <class F>
std::string codes(F&& f) {
  try {
    f();
  } catch (QDX_Oops* o) {
    std::string out;
    // Summary links are left out, so a call that meets two faults yields both codes in chain
    // order, such as "18 11" for a bad index name with a bad dictionary name.
    for (auto* e = o; e; e = e->next)
      if (!e->isSummary()) out += (out.empty() ? "" : " ") + std::to_string(e->code);
    // The chain is thrown by pointer, so whoever catches it has to delete it. The codes have been
    // copied into the string by then.
    q::QDX_deleteOopsChain(o);
    return out;
  }
  return "";
}

// A started library with one freshly created shelf in its own directory. The order of the members
// matters: dir is used to build the path for shelf, and lib comes first so that it is constructed
// before the shelf and destroyed after it.
struct NewShelf {
  Started lib;
  std::string dir = tempDir("edit");
  QDX_Shelf shelf{(dir + "new.qdx").c_str(), nullptr};
  NewShelf() { shelf.createShelf("NEW", "A new shelf"); }
};

// Returns the first element child and steps over text nodes, or null when there is no element. The
// header test uses it to reach TITLE, which stands first in the header.
const xercesc::DOMNode* qdxFirst(const xercesc::DOMNode* n) {
  for (auto* c = n->getFirstChild(); c; c = c->getNextSibling())
    if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) return c;
  return nullptr;
}

}  // namespace

// Header fields are set, cleared and refused in turn. An optional field such as the author exists
// as an element only while it has text: setting it inserts AUTHOR between TITLE and UPDATE, and
// setting an empty string removes the element again.
TEST(ShelfEdit, CreateShelfAndHeader) {
  NewShelf n;
  QDX_Shelf& s = n.shelf;
  EXPECT_TRUE(s.openForUpdate);
  EXPECT_EQ(children(s.shdrDOMElement), "TITLE UPDATE");
  EXPECT_STREQ(s.getShelfName(), "NEW");
  EXPECT_EQ(std::strlen(s.getShelfUpdateTimeStamp()), 19u);
  EXPECT_TRUE(s.updateStampSetExplicitly);
  s.setShelfAuthor("Staff");
  EXPECT_EQ(children(s.shdrDOMElement), "TITLE AUTHOR UPDATE");
  s.setShelfAuthor("");
  EXPECT_EQ(children(s.shdrDOMElement), "TITLE UPDATE");
  EXPECT_STREQ(s.getShelfAuthor(), "");
  // The limit is 255 bytes: 256 are refused with code 10, while 255 pass and give an empty code
  // string.
  EXPECT_EQ(codes([&] { s.setShelfUpdateComment(std::string(256, 'c').c_str()); }), "10");
  EXPECT_EQ(codes([&] { s.setShelfUpdateComment(std::string(255, 'c').c_str()); }), "");
  s.setShelfUpdateComment("");
  EXPECT_STREQ(s.getShelfUpdateComment(), "");
  s.setShelfExpirationTimeStamp("2030-01-01T00:00:00");
  // A date without its time part is refused, and the getter that follows must still give the stamp
  // set before.
  EXPECT_EQ(codes([&] { s.setShelfExpirationTimeStamp("2030-01-01"); }), "19");
  EXPECT_STREQ(s.getShelfExpirationTimeStamp(), "2030-01-01T00:00:00");  // read again from the tree
  s.setShelfTitle("Two<BR />lines");
  // The markup in the title is parsed into a real BR element, not stored as escaped text, and the
  // getter turns it back into the same string.
  EXPECT_EQ(children(qdxFirst(s.shdrDOMElement)), "BR");
  EXPECT_STREQ(s.getShelfTitle(), "Two<BR />lines");
  EXPECT_EQ(codes([&] { s.setShelfTitle("   "); }), "16");
  EXPECT_EQ(codes([&] { s.setShelfName("lower"); }), "18");
  EXPECT_STREQ(s.getShelfName(), "NEW");

  QDX_Shelf blank((n.dir + "b.qdx").c_str(), nullptr);
  EXPECT_EQ(codes([&] { blank.createShelf("OK", " "); }), "16");
  // A refused createShelf does not spoil the object, unlike a serious finding while reading, which
  // makes the shelf unusable.
  EXPECT_TRUE(blank.usable);
}

TEST(ShelfEdit, IndexDescription) {
  NewShelf n;
  QDX_Shelf& s = n.shelf;
  // The processing entry is made before the index on purpose, so that the later check on the
  // root's children shows the index being placed in front of an entry that is there already.
  s.createShelfDOPinfo("text/html", "HTML", nullptr, nullptr);
  // Without an index the getter answers an empty string, while the setter and the delete at the
  // end of the test throw 43.
  EXPECT_STREQ(s.getShelfIndexName(), "");
  // Both arguments are checked before the call gives up, so one chain carries the finding for the
  // name and the one for the dictionary. Nothing may have been added to the tree by then.
  EXPECT_EQ(codes([&] { s.createShelfIndex("idx", "zuvengl", kStamp, nullptr, nullptr); }), "18 11");
  EXPECT_EQ(s.shidxDOMElement, nullptr);
  s.createShelfIndex("IDX", "ZUVENGL", kStamp, nullptr, nullptr);
  EXPECT_EQ(children(s.rootQDX), "SHELFHEADER INDEX DOCOBJPROCESSING");
  EXPECT_EQ(children(s.shidxDOMElement), "UPDATE");
  EXPECT_STREQ(s.getShelfIndexName(), "IDX");
  EXPECT_STREQ(s.getShelfIndexUpdateComment(), "");
  // A shelf holds at most one index, so a second create is refused even with the same values.
  EXPECT_EQ(codes([&] { s.createShelfIndex("IDX", "ZUVENGL", kStamp, nullptr, nullptr); }), "44");
  EXPECT_EQ(codes([&] { s.setShelfIndexDictionaryName("zuvgerm"); }), "11");
  EXPECT_STREQ(s.getShelfIndexDictionaryName(), "ZUVENGL");
  s.setShelfIndexURI("x://y");
  s.setShelfIndexURI("");
  EXPECT_STREQ(s.getShelfIndexURI(), "");
  EXPECT_EQ(codes([&] { s.setShelfIndexUpdateComment(std::string(256, 'x').c_str()); }), "10");
  s.deleteShelfIndex();
  EXPECT_EQ(codes([&] { s.deleteShelfIndex(); }), "43");
  EXPECT_EQ(codes([&] { s.setShelfIndexName("A"); }), "43");
}

// Covers the table of processing entries. It starts with two built-in ones, which count in
// dop_used but have no element in the tree. MIME types are matched without regard to case, while
// common names must match exactly, so "book" does not find BOOK.
TEST(ShelfEdit, ProcessingEntries) {
  NewShelf n;
  QDX_Shelf& s = n.shelf;
  EXPECT_STREQ(s.getShelfDOPinfoCommonName("Application/X-BOO"), "BOOK");
  EXPECT_STREQ(s.getShelfDOPinfoMIMEtypeForCommonName("BOOK"), "application/x-boo");
  EXPECT_EQ(codes([&] { s.getShelfDOPinfoMIMEtypeForCommonName("book"); }), "14");
  // The entry for this type is built in, and its common name cannot be changed.
  EXPECT_EQ(codes([&] { s.setShelfDOPinfoCommonName("application/pdf", "X"); }), "3");
  try {
    s.createShelfDOPinfo("APPLICATION/PDF", "P", nullptr, nullptr);
    ADD_FAILURE();
  } catch (QDX_Oops* o) {
    ASSERT_NE(findInChain(o, q::QDX_QDX, q::QDX_E_duptype), nullptr);
    // The finding names the entry that is already there, and for this built-in type the position
    // is -1.
    EXPECT_STREQ(findInChain(o, q::QDX_QDX, q::QDX_E_duptype)->doneTo, "DOCOBJPROCESSING [-1] = DOCOBJTYPE");
    q::QDX_deleteOopsChain(o);
  }
  EXPECT_EQ(codes([&] { s.createShelfDOPinfo("a/b", "NINEBYTES", nullptr, nullptr); }), "4");
  EXPECT_EQ(s.dop_used, 2);
  EXPECT_EQ(children(s.rootQDX), "SHELFHEADER");
  s.createShelfDOPinfo("a/b", "AB", "BROWSER  EDITOR", nullptr);
  // Two built-in entries and a/b make three, which fit in four places. Adding a/c fills the table,
  // and a/d as the fifth entry makes it grow to eight.
  EXPECT_EQ(s.dop_max, 4);
  EXPECT_EQ(codes([&] { s.setShelfDOPinfoGenericPrograms("a/b", "browser"); }), "35");
  s.createShelfDOPinfo("a/c", "AC", nullptr, "run %s");
  s.createShelfDOPinfo("a/d", "AD", nullptr, nullptr);
  EXPECT_EQ(s.dop_max, 8);
  EXPECT_STREQ(s.dop[4].docobjtype, "a/d");
  // The text comes back with its two blanks as given, and the refused lower-case value has not
  // replaced it.
  EXPECT_STREQ(s.getShelfDOPinfoGenericPrograms("A/B"), "BROWSER  EDITOR");
  s.setShelfDOPinfoSpecificProgramCommand("a/c", "");
  EXPECT_STREQ(s.getShelfDOPinfoSpecificProgramCommand("a/c"), "");
  // The type and the common name both repeat an existing entry, yet the chain holds a single
  // finding.
  EXPECT_EQ(codes([&] { s.createShelfDOPinfo("a/b", "AB", nullptr, nullptr); }), "6");

  // A type used by instances cannot go; an unused one can.
  QDX_Document* d = s.createDocument("D1");
  for (const char* t : {"a/b", "application/pdf"}) d->createDocumentInstance(t, "N", "T", kStamp);
  // Appending takes an instance off the document's unconnected list, so the same expression names
  // the other instance on the next line. Were it still at the head, the second append would be
  // refused as already connected.
  d->appendDocumentInstance(d->unconnFirst->instObj);
  d->appendDocumentInstance(d->unconnFirst->instObj);
  s.appendDocument(d);
  EXPECT_EQ(children(s.rootQDX), "SHELFHEADER DOCOBJPROCESSING DOCOBJPROCESSING DOCOBJPROCESSING DOCUMENT");
  EXPECT_EQ(codes([&] { s.deleteShelfDOPinfo("A/B"); }), "45");
  EXPECT_EQ(codes([&] { s.deleteShelfDOPinfo(nullptr); }), "14");
  s.deleteShelfDOPinfo("a/c");
  EXPECT_EQ(s.dop_used, 4);
  // Deleting a/c closes the gap in the table: a/d moves from place 4 to place 3, and dop_used
  // drops from 5 to 4.
  EXPECT_STREQ(s.dop[3].docobjtype, "a/d");
  s.createShelfDOPinfo("a/e", "AE", nullptr, nullptr);
  // The three entries are now a/b, a/d and a/e. The new one goes in before DOCUMENT although the
  // document was in the tree first.
  EXPECT_EQ(children(s.rootQDX), "SHELFHEADER DOCOBJPROCESSING DOCOBJPROCESSING DOCOBJPROCESSING DOCUMENT");
}

TEST(ShelfEdit, DocumentChain) {
  NewShelf n;
  QDX_Shelf& s = n.shelf;
  EXPECT_EQ(s.getShelfFirstDocument(), nullptr);
  EXPECT_EQ(s.getShelfNextDocument(), nullptr);
  // Makes a document with one PDF instance and leaves it unconnected, so each test step decides
  // where it is placed.
  auto make = [&](const char* id) {
    QDX_Document* d = s.createDocument(id);
    d->appendDocumentInstance(d->createDocumentInstance("application/pdf", "P", "T", kStamp));
    return d;
  };
  QDX_Document* a = make("A");
  QDX_Document* b = make("B");
  QDX_Document* c = make("C");
  QDX_Document* never = make("N");
  EXPECT_EQ(s.getShelfFirstDocument(), nullptr);  // nothing placed yet
  s.appendDocument(b);
  s.prependDocument(a);
  // The document to insert after must itself be in the chain. The refusal leaves c unplaced, which
  // lets the next insert succeed.
  EXPECT_EQ(codes([&] { s.insertDocumentAfter(c, never); }), "15");
  s.insertDocumentAfter(c, a);
  EXPECT_EQ(codes([&] { s.appendDocument(c); }), "32");
  std::string order;
  for (QDX_Document* d = s.getShelfFirstDocument(); d; d = s.getShelfNextDocument()) order += d->getDocumentDocID();
  // B is appended, A goes in front of it, and C is inserted after A, which gives A C B.
  EXPECT_EQ(order, "ACB");
  QDX_Document* dup = make("A");
  try {
    s.appendDocument(dup);
    ADD_FAILURE();
  } catch (QDX_Oops* o) {
    ASSERT_NE(findInChain(o, q::QDX_QDX, q::QDX_E_dupdoc), nullptr);
    EXPECT_STREQ(findInChain(o, q::QDX_QDX, q::QDX_E_dupdoc)->badData, "A = DOCUMENT [1]");
    q::QDX_deleteOopsChain(o);
  }
  // The second chain holds unconnected documents in the order they were made. A, B and C have left
  // it, so the one never placed is at its head and the refused duplicate follows.
  EXPECT_EQ(s.startdocchain2->next->docObj, dup);  // still unconnected
  // Deleting the document at the cursor ends the walk.
  EXPECT_EQ(s.getShelfFirstDocument(), a);
  s.deleteShelfDocument(a);
  EXPECT_EQ(s.getShelfNextDocument(), nullptr);
  EXPECT_EQ(s.getShelfDocument("A"), nullptr);
  s.appendDocument(dup);  // its DOCID is free again
  EXPECT_EQ(s.getShelfDocument("A"), dup);
  // Deleting the last instance deletes the document with it.
  QDX_Instance* only = b->getDocumentFirstInstance();
  b->deleteDocumentInstance(only);
  EXPECT_EQ(s.getShelfDocument("B"), nullptr);
  EXPECT_EQ(codes([&] { s.deleteShelfDocument(nullptr); }), "25");
}

// Checks limits on identifiers and values, then the rule that the types of a document's instances
// are checked against the processing entries once the document is connected. Before that, an
// instance of an unknown type can be created freely.
TEST(ShelfEdit, Instances) {
  NewShelf n;
  QDX_Shelf& s = n.shelf;
  QDX_Document* d = s.createDocument("D");
  EXPECT_EQ(codes([&] { s.createDocument("9x"); }), "12");
  // A DOCID may have 64 characters but not 65, and it may not begin with a digit.
  EXPECT_EQ(codes([&] { s.createDocument(std::string(65, 'a').c_str()); }), "12");
  s.createDocument(std::string(64, 'a').c_str());
  EXPECT_EQ(codes([&] { d->createDocumentInstance("a b", "N", "T", kStamp); }), "3");
  EXPECT_EQ(codes([&] { d->createDocumentInstance("application/pdf", "n", "T", kStamp); }), "18");
  QDX_Instance* i = d->createDocumentInstance("application/pdf", "N", "T", kStamp);
  QDX_Instance* other = d->createDocumentInstance("text/plain", "N", "T", kStamp);
  EXPECT_EQ(d->getDocumentFirstInstance(), nullptr);  // not appended yet
  d->appendDocumentInstance(i);
  EXPECT_EQ(codes([&] { d->appendDocumentInstance(i); }), "32");
  s.appendDocument(d);
  EXPECT_EQ(codes([&] { d->appendDocumentInstance(other); }), "14");  // unknown type, connected document
  EXPECT_EQ(d->unconnFirst->instObj, other);

  i->setInstanceAuthor("Writer");
  i->setInstanceKeywords("k");
  // Elements keep a fixed order whatever the order of the calls: KEYWORDS is set after AUTHOR but
  // stands before it.
  EXPECT_EQ(children(i->instDOMElement), "TITLE KEYWORDS AUTHOR UPDATE");
  i->setInstanceSubject("");
  EXPECT_STREQ(i->getInstanceSubject(), "");
  i->setInstanceTitle("a<BR />b<BR />c");
  EXPECT_STREQ(i->getInstanceTitle(), "a<BR />b<BR />c");
  EXPECT_EQ(codes([&] { i->setInstanceVersion("123456789"); }), "17");
  i->setInstanceVersion("12345678");
  i->setInstanceVersion("");
  EXPECT_STREQ(i->getInstanceVersion(), "");
  EXPECT_EQ(codes([&] { i->setInstanceUpdateComment(std::string(256, 'u').c_str()); }), "10");
  i->setInstanceUpdateComment("note");
  i->setInstanceUpdateComment("");
  EXPECT_STREQ(i->getInstanceUpdateComment(), "");
  // Clearing the comment removes only the text of UPDATE and leaves its time stamp alone.
  EXPECT_STREQ(i->getInstanceUpdateTimeStamp(), kStamp);
  // The calendar is checked as well as the format: 2007 is not a leap year, so 29 February is
  // refused and the field stays empty.
  EXPECT_EQ(codes([&] { i->setInstanceExpirationTimeStamp("2007-02-29T00:00:00"); }), "19");
  EXPECT_STREQ(i->getInstanceExpirationTimeStamp(), "");
  EXPECT_STREQ(i->getInstanceCommonName(), "PDF");
  // The walk ends when the instance under the cursor goes.
  EXPECT_EQ(d->getDocumentFirstInstance(), i);
  d->deleteDocumentInstance(other);
  EXPECT_EQ(d->getDocumentNextInstance(), nullptr);
}

// A catalog of many documents read back from its file: placing a document
// finds its neighbour and refuses a connected one without walking the chain,
// and what deleting changes is seen by the next placement.
TEST(ShelfEdit, PlacingInALargeReadCatalog) {
  Started lib;
  std::string dir = tempDir("edit-large");
  std::string path = dir + "large.qdx";
  auto id = [](int i) { return "D" + std::to_string(i); };
  auto fill = [&](QDX_Shelf& s, const std::string& docid) {
    QDX_Document* d = s.createDocument(docid.c_str());
    d->appendDocumentInstance(d->createDocumentInstance("application/pdf", "P", "T", kStamp));
    return d;
  };
  {
    // The inner block ends the first shelf before the file is opened again, so what follows works
    // on documents that were read, not on those created here.
    QDX_Shelf s(path.c_str(), nullptr);
    s.createShelf("LARGE", "Many documents");
    for (int i = 0; i < 300; ++i) s.appendDocument(fill(s, id(i)));
    ASSERT_TRUE(s.commitChanges());
  }
  QDX_Shelf s(path.c_str(), nullptr);
  s.openUpdate();
  auto order = [&] {
    std::string out;
    for (QDX_Document* d = s.getShelfFirstDocument(); d; d = s.getShelfNextDocument())
      out += (out.empty() ? "" : " ") + std::string(d->getDocumentDocID());
    return out;
  };
  QDX_Document* d150 = s.getShelfDocument("D150");
  QDX_Document* d299 = s.getShelfDocument("D299");
  ASSERT_NE(d150, nullptr);
  // Read documents count as connected.
  EXPECT_EQ(codes([&] { s.appendDocument(d150); }), "32");
  QDX_Document* x = fill(s, "X");
  s.insertDocumentAfter(x, d150);
  QDX_Document* y = fill(s, "Y");
  s.insertDocumentAfter(y, d299);  // after the last: becomes the last
  // A duplicate DOCID is still refused with the first position.
  QDX_Document* dup = fill(s, "D7");
  try {
    s.appendDocument(dup);
    ADD_FAILURE();
  } catch (QDX_Oops* o) {
    ASSERT_NE(findInChain(o, q::QDX_QDX, q::QDX_E_dupdoc), nullptr);
    // Positions in this text count from 1, and the numbering of the documents starts at D0, so D7
    // is the eighth.
    EXPECT_STREQ(findInChain(o, q::QDX_QDX, q::QDX_E_dupdoc)->badData, "D7 = DOCUMENT [8]");
    q::QDX_deleteOopsChain(o);
  }
  // Removed, then a new document of the same DOCID appended: it is placed
  // at the end, and placing after it works.
  s.deleteShelfDocument(s.getShelfDocument("D7"));
  // The earlier refusal left this object unconnected, so the same one can be placed now that the
  // DOCID is free.
  s.appendDocument(dup);
  QDX_Document* z = fill(s, "Z");
  s.insertDocumentAfter(z, dup);
  EXPECT_EQ(codes([&] { s.insertDocumentAfter(dup, x); }), "32");
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // The original D7 is gone from its old place, and its successor of the same DOCID appears near
    // the end, after Y.
    if (i == 7) continue;
    expected += (expected.empty() ? "" : " ") + id(i);
    if (i == 150) expected += " X";
  }
  expected += " Y D7 Z";
  EXPECT_EQ(order(), expected);
  // Duplicates permitted: the second of two equal DOCIDs stays placeable
  // after the first is deleted.
  s.setShelfDuplicateDOCIDsPermitted(true);
  QDX_Document* twin = fill(s, "D10");
  s.appendDocument(twin);
  s.deleteShelfDocument(s.getShelfDocument("D10"));
  // Getting the twin here also shows that the deletion above took the original D10 and not the one
  // appended later.
  EXPECT_EQ(s.getShelfDocument("D10"), twin);
  QDX_Document* w = fill(s, "W");
  s.insertDocumentAfter(w, twin);
  const std::string now = order();
  // The expected tail is exactly 11 characters long, blanks included, which is why 11 is taken off
  // the size.
  EXPECT_EQ(now.substr(now.size() - 11), " D7 Z D10 W");
  // What is written is the chain's order.
  ASSERT_TRUE(s.commitChanges());
  QDX_Shelf back(path.c_str(), nullptr);
  back.openRead();
  std::string written;
  for (QDX_Document* d = back.getShelfFirstDocument(); d; d = back.getShelfNextDocument())
    written += (written.empty() ? "" : " ") + std::string(d->getDocumentDocID());
  EXPECT_EQ(written, order());
}
