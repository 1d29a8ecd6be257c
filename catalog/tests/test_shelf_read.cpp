// Opening catalogs: what the engine reads (header, index, documents and
// instances), the checks that reading applies, and an unusable shelf.
#include <cstring>

#include "qdx_shelf.h"
#include "qdx_test_support.h"

using namespace qdxtest;
using q::QDX_Document;
using q::QDX_Instance;
using q::QDX_Oops;
using q::QDX_Shelf;

namespace {

// Catalog texts are put together from small pieces, written to a temporary file and opened, and
// the tests then compare what the shelf answers with what the text said. A clean text must open
// without a thrown chain. A faulty one must give a chain that starts with a summary and holds the
// expected code, leave the shelf unusable, and keep the documents that passed the checks. The
// helpers hand raw pointers to the caller, so a test deletes the chain and the shelf itself, and
// does so while the library object is still alive.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
    "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n";

// The body follows the header directly, so index, processing entries and documents must be given
// in that order. The default header is valid, which leaves the body as the only source of
// findings. A test of the header passes its own.
std::string catalog(const std::string& body, const std::string& header =
                                                  "<SHELFHEADER NAME=\"S1\"><TITLE>T</TITLE>"
                                                  "<UPDATE DATETIME=\"2007-04-10T18:57:39\"/></SHELFHEADER>") {
  return std::string(kHead) + "<QDX>" + header + body + "</QDX>\n";
}

// The arguments go into the text unescaped, so a title may carry markup. The extra text lands
// inside the start tag and must bring its own leading blank, as " VERSION=..." does.
std::string instance(const char* type, const char* name, const char* title = "Title",
                     const char* stamp = "2007-04-10T18:57:39", const char* extra = "") {
  return std::string("<INSTANCE DOCOBJTYPE=\"") + type + "\" NAME=\"" + name + "\"" + extra + "><TITLE>" + title +
         "</TITLE><UPDATE DATETIME=\"" + stamp + "\"/></INSTANCE>";
}

// Opens a catalog text; returns the chain thrown (null when clean).
QDX_Oops* openText(QDX_Shelf*& shelf, const std::string& text, const std::string& tag, bool update = false) {
  std::string path = tempDir(tag) + "c.qdx";
  writeFile(path, text);
  // The shelf is stored in the caller's pointer before the open, so the caller has it to inspect
  // and delete even when the open throws.
  shelf = new QDX_Shelf(path.c_str(), nullptr);
  try {
    if (update)
      shelf->openUpdate();
    else
      shelf->openRead();
  } catch (QDX_Oops* o) {
    // Ownership of the chain passes to the caller, who must delete it.
    return o;
  }
  return nullptr;
}

// The walk uses the shelf's own cursor and leaves it past the last document, so a caller that is
// in the middle of a walk loses its place.
std::vector<std::string> docids(QDX_Shelf* s) {
  std::vector<std::string> out;
  for (QDX_Document* d = s->getShelfFirstDocument(); d; d = s->getShelfNextDocument()) out.push_back(d->getDocumentDocID());
  return out;
}

}  // namespace

// Reads one fixture with every kind of field and compares the answers. It also fixes how look-ups
// treat case: a MIME type matches in any case, while a DOCID has to match exactly.
TEST(ShelfRead, FullCatalogAsTheEngineReadsIt) {
  Started lib;
  auto* s = new QDX_Shelf(fixture("valid_full.qdx").c_str(), nullptr);
  EXPECT_TRUE(s->openRead());
  // A shelf opened for reading does not get the update flag, unlike one that was created or opened
  // with openUpdate.
  EXPECT_FALSE(s->openForUpdate);
  EXPECT_STREQ(s->getShelfName(), "SHELF-1");
  EXPECT_STREQ(s->getShelfTitle(), "Manuals<BR />second line");
  EXPECT_STREQ(s->getShelfAuthor(), "Library staff");
  EXPECT_STREQ(s->getShelfUpdateTimeStamp(), "2007-04-10T18:57:39");
  EXPECT_STREQ(s->getShelfUpdateComment(), "Rebuilt after the move");
  EXPECT_STREQ(s->getShelfExpirationTimeStamp(), "2030-12-31T23:59:59");
  EXPECT_STREQ(s->getShelfIndexName(), "IDX1");
  EXPECT_STREQ(s->getShelfIndexDictionaryName(), "ZUVENGL");
  EXPECT_STREQ(s->getShelfIndexUpdateTimeStamp(), "2007-04-11T08:00:00");
  EXPECT_STREQ(s->getShelfIndexURI(), "file:///lib/IDX1.BKI");
  EXPECT_STREQ(s->getShelfIndexUpdateComment(), "");
  EXPECT_STREQ(s->getShelfDOPinfoCommonName("TEXT/HTML"), "HTML");
  EXPECT_STREQ(s->getShelfDOPinfoGenericPrograms("text/html"), "BROWSER EDITOR");
  EXPECT_STREQ(s->getShelfDOPinfoSpecificProgramCommand("image/gif"), "viewer %s");
  // The two built-in entries count here too, so the file itself adds two, for text/html and
  // image/gif.
  EXPECT_EQ(s->dop_used, 4);
  EXPECT_EQ(docids(s), (std::vector<std::string>{"_doc.one-1", "Doc2"}));

  QDX_Document* d = s->getShelfFirstDocument();
  QDX_Instance* i = d->getDocumentFirstInstance();
  ASSERT_NE(i, nullptr);
  EXPECT_STREQ(i->getInstanceName(), "BOOK1");
  EXPECT_STREQ(i->getInstanceTitle(), "First book");
  EXPECT_STREQ(i->getInstanceUpdateTimeStamp(), "2007-04-10T18:57:39");
  EXPECT_STREQ(i->getInstanceVersion(), "1.0");
  EXPECT_STREQ(i->getInstanceURI(), "books/BOOK1.BOO");
  EXPECT_STREQ(i->getInstanceValidate(), "yes");
  EXPECT_STREQ(i->getInstanceSubject(), "Subjects");
  EXPECT_STREQ(i->getInstanceKeywords(), "one two");
  EXPECT_STREQ(i->getInstanceAuthor(), "Writer");
  EXPECT_STREQ(i->getInstanceExpirationTimeStamp(), "2031-01-01T00:00:00");
  // The common name and the generic programs are not part of the instance. They come from the
  // processing entry for its type.
  EXPECT_STREQ(i->getInstanceCommonName(), "BOOK");
  EXPECT_STREQ(i->getInstanceGenericPrograms(), "PGWRT");
  QDX_Instance* pdf = d->getDocumentNextInstance();
  ASSERT_NE(pdf, nullptr);
  EXPECT_STREQ(pdf->getInstanceUpdateComment(), "converted");
  EXPECT_STREQ(pdf->getInstanceSubject(), "");
  // This compares addresses, not characters, so both calls must return the very same pointer.
  EXPECT_EQ(pdf->getInstanceSubject(), pdf->getInstanceSubject());  // the same shared text
  EXPECT_EQ(d->getDocumentNextInstance(), nullptr);
  EXPECT_EQ(d->getDocumentInstance("APPLICATION/PDF"), pdf);
  EXPECT_EQ(d->getDocumentInstance("text/plain"), nullptr);
  // The look-up that found nothing does not set the walk back to the first instance, so there is
  // still no next one.
  EXPECT_EQ(d->getDocumentNextInstance(), nullptr);
  // A document without instances is accepted when read and keeps its place in the chain.
  EXPECT_EQ(s->getShelfDocument("Doc2")->getDocumentFirstInstance(), nullptr);
  EXPECT_EQ(s->getShelfDocument("doc2"), nullptr);
  delete s;
}

// Each case breaks one rule and lists the documents that must remain. A fault in an instance costs
// its whole document, while documents before and after it are kept.
TEST(ShelfRead, FindingsPerRuleAndWhichDocumentsSurvive) {
  Started lib;
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    // The list is also empty for cases whose text has no documents at all, such as those for the
    // index, the header or a processing entry.
    std::vector<std::string> docs;  // documents made available
  };
  std::string ok1 = "<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1") + "</DOCUMENT>";
  std::string ok3 = "<DOCUMENT DOCID=\"C\">" + instance("application/pdf", "C1") + "</DOCUMENT>";
  // Of two equal DOCIDs the first document stays and the second is dropped. Two instances of one
  // type lose the whole document, even when the types differ only in case. An unknown type is
  // reported too, but its document stays.
  const std::vector<Case> cases = {
      {"bad DOCID in the second document",
       catalog(ok1 + "<DOCUMENT DOCID=\"9bad\">" + instance("application/pdf", "B1") + "</DOCUMENT>" + ok3),
       q::QDX_E_invaliddocnum, {"A", "C"}},
      {"duplicate DOCID", catalog(ok1 + ok1), q::QDX_E_dupdoc, {"A"}},
      {"two instances of one type",
       catalog("<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1") + instance("APPLICATION/PDF", "A2") +
               "</DOCUMENT>"),
       q::QDX_E_duptype, {}},
      {"lower-case instance NAME", catalog("<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "a1") + "</DOCUMENT>"),
       q::QDX_E_invalidname, {}},
      {"VERSION of 9 bytes",
       catalog("<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1", "T", "2007-04-10T18:57:39",
                                                   " VERSION=\"123456789\"") +
               "</DOCUMENT>"),
       q::QDX_E_invalidversion, {}},
      {"blank instance title",
       catalog("<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1", "   ") + "</DOCUMENT>"),
       q::QDX_E_missingtitle, {}},
      {"unknown instance type keeps the document",
       catalog("<DOCUMENT DOCID=\"A\">" + instance("text/plain", "A1") + "</DOCUMENT>"), q::QDX_E_unknownMIMEtype,
       {"A"}},
      {"LEXIS in lower case",
       catalog("<INDEX NAME=\"I\" LEXIS=\"zuvengl\"><UPDATE DATETIME=\"2007-04-10T18:57:39\"/></INDEX>"),
       q::QDX_E_nomatchingLEXIS, {}},
      {"duplicate of a built-in type",
       catalog("<DOCOBJPROCESSING DOCOBJTYPE=\"APPLICATION/PDF\" COMMONNAME=\"P\"/>"), q::QDX_E_duptype, {}},
      {"lower-case generic program",
       catalog("<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"P\" GENERICPROGRAMS=\"BROWSER browser\"/>"),
       q::QDX_E_invalidGEN, {}},
      {"blank in a MIME type", catalog("<DOCOBJPROCESSING DOCOBJTYPE=\"a b\" COMMONNAME=\"P\"/>"),
       q::QDX_E_invalidMIMEtype, {}},
      {"header comment of 256 bytes",
       catalog("", "<SHELFHEADER NAME=\"S1\"><TITLE>T</TITLE><UPDATE DATETIME=\"2007-04-10T18:57:39\">" +
                       std::string(256, 'x') + "</UPDATE></SHELFHEADER>"),
       q::QDX_E_texttoolong, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDX_Shelf* s = nullptr;
    QDX_Oops* o = openText(s, c.text, "findings");
    ASSERT_NE(o, nullptr);
    // The first link is the summary, and the finding itself has to be searched for further along
    // the chain.
    EXPECT_TRUE(o->isSummary());
    EXPECT_GE(o->severity, q::QDX_SEV_WARNING);
    EXPECT_NE(findInChain(o, q::QDX_QDX, c.code), nullptr);
    q::QDX_deleteOopsChain(o);
    // A serious read leaves the shelf unusable but keeps what it built.
    EXPECT_FALSE(s->usable);
    std::vector<std::string> got;
    // The chain is read through the fields because the getters refuse to answer once the shelf is
    // unusable, as the next step shows.
    for (auto* e = s->startdocchain; e; e = e->next) got.push_back(e->docnum);
    EXPECT_EQ(got, c.docs);
    try {
      s->getShelfFirstDocument();
      ADD_FAILURE() << "unusable shelf answered";
    } catch (QDX_Oops* u) {
      EXPECT_EQ(u->code, q::QDX_E_badshelf);
      q::QDX_deleteOopsChain(u);
    }
    // The file name can still be asked for on an unusable shelf, so a caller can say which catalog
    // failed.
    EXPECT_STREQ(s->getShelfFileid(), s->shelfFileid);
    delete s;  // frees everything without throwing
  }
}

// Each finding names the document and instance it was met in, and the field.
TEST(ShelfRead, FindingsNameTheirDocumentInstanceAndField) {
  Started lib;
  struct Case {
    const char* what;
    // It always follows a valid document A, so the expected position also shows that documents are
    // counted and not just reported as the first.
    std::string bad;  // the second document
    int32_t code;
    const char* doneTo;
  };
  const std::string first = "<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1") + "</DOCUMENT>";
  // Wraps the instances in a document with DOCID B, which differs from the first one so that no
  // duplicate finding gets in the way.
  auto second = [](const std::string& instances) { return "<DOCUMENT DOCID=\"B\">" + instances + "</DOCUMENT>"; };
  const std::string ok = instance("application/pdf", "B1");
  // In these texts the second document of the file appears as DOCUMENT [1], while instances count
  // from 1. A valid instance followed by one named b2 therefore gives "DOCUMENT [1] INSTANCE [2]
  // NAME=". Findings on an attribute end with its name and an equals sign, and the one for a
  // repeated type also names the earlier instance.
  const std::vector<Case> cases = {
      {"NAME", second(ok + instance("application/x-boo", "b2")), q::QDX_E_invalidname,
       "DOCUMENT [1] INSTANCE [2] NAME="},
      {"NAME too long", second(instance("application/pdf", "ABCDEFGHI")), q::QDX_E_nametoolong,
       "DOCUMENT [1] INSTANCE [1] NAME="},
      {"VERSION", second(instance("application/pdf", "B1", "T", "2007-04-10T18:57:39", " VERSION=\"123456789\"")),
       q::QDX_E_invalidversion, "DOCUMENT [1] INSTANCE [1] VERSION="},
      {"UPDATE stamp", second(instance("application/pdf", "B1", "T", "2007-02-30T00:00:00")), q::QDX_E_invalidDT,
       "DOCUMENT [1] INSTANCE [1] UPDATE DATETIME="},
      {"EXPIRATION stamp",
       second("<INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"B1\"><TITLE>T</TITLE>"
              "<UPDATE DATETIME=\"2007-04-10T18:57:39\"/><EXPIRATION DATETIME=\"2007-13-01T00:00:00\"/></INSTANCE>"),
       q::QDX_E_invalidDT, "DOCUMENT [1] INSTANCE [1] EXPIRATION DATETIME="},
      {"blank TITLE", second(instance("application/pdf", "B1", " ")), q::QDX_E_missingtitle,
       "DOCUMENT [1] INSTANCE [1] TITLE"},
      {"blank DOCOBJTYPE", second(instance(" ", "B1")), q::QDX_E_invalidMIMEtype,
       "DOCUMENT [1] INSTANCE [1] DOCOBJTYPE="},
      {"unknown type", second(ok + instance("text/plain", "B2")), q::QDX_E_unknownMIMEtype,
       "DOCUMENT [1] INSTANCE [2]"},
      {"second instance of a type", second(ok + instance("application/pdf", "B2")), q::QDX_E_duptype,
       "DOCUMENT [1] INSTANCE [2] :     = INSTANCE [1]"},
      {"repeated DOCID", first, q::QDX_E_dupdoc, "DOCUMENT [1] DOCID="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDX_Shelf* s = nullptr;
    QDX_Oops* o = openText(s, catalog(first + c.bad), "contexts");
    ASSERT_NE(o, nullptr);
    // The chain may hold other links besides the expected one, so the finding is picked out by its
    // code before its text is compared.
    const QDX_Oops* f = findInChain(o, q::QDX_QDX, c.code);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->doneTo, c.doneTo);
    q::QDX_deleteOopsChain(o);
    delete s;
  }
}

TEST(ShelfRead, DuplicatesPermittedAndLookupSteps) {
  Started lib;
  std::string path = tempDir("dups") + "c.qdx";
  std::string doc = "<DOCUMENT DOCID=\"A\">" + instance("application/pdf", "A1") + "</DOCUMENT>";
  writeFile(path, catalog(doc + doc + "<DOCUMENT DOCID=\"B\">" + instance("application/pdf", "B1") + "</DOCUMENT>"));
  QDX_Shelf s(path.c_str(), nullptr);
  // This has to come before the open, because the DOCID check runs while reading and would
  // otherwise report the second A.
  s.setShelfDuplicateDOCIDsPermitted(true);
  EXPECT_TRUE(s.openRead());
  QDX_Document* first = s.getShelfDocument("A");
  // Repeating a look-up with the same DOCID goes on from the last hit, so the second call gives
  // the other A.
  QDX_Document* second = s.getShelfDocument("A");
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The look-up moves the same cursor that the walk uses, so the step after the second A leads to
  // B.
  EXPECT_EQ(s.getShelfNextDocument()->getDocumentDocID(), std::string("B"));
  // Each look-up takes a step, so the two are made in a fixed order (the
  // order in which a call's arguments are evaluated is the compiler's).
  QDX_Document* third = s.getShelfDocument("A");
  QDX_Document* fourth = s.getShelfDocument("A");
  // The expected answer depends on the third look-up. If that gave the second A, no further match
  // is left and the result is null. Otherwise the fourth must give the first A.
  EXPECT_EQ(fourth, third == second ? nullptr : first);
}

TEST(ShelfRead, WrongRootAndSecondOpen) {
  Started lib;
  // Reading the same object again meets every entry and document twice.
  QDX_Shelf again(fixture("valid_full.qdx").c_str(), nullptr);
  // The first read is clean, so the findings below come only from reading the same file into an
  // object that is already filled.
  EXPECT_TRUE(again.openRead());
  try {
    again.openRead();
    ADD_FAILURE();
  } catch (QDX_Oops* e) {
    // Both codes are looked for in one chain: the read goes on after the repeated processing
    // entries and still gets to the documents.
    EXPECT_NE(findInChain(e, q::QDX_QDX, q::QDX_E_duptype), nullptr);
    EXPECT_NE(findInChain(e, q::QDX_QDX, q::QDX_E_dupdoc), nullptr);
    q::QDX_deleteOopsChain(e);
  }
  auto* w = new QDX_Shelf(fixture("wrong_root.qdx").c_str(), nullptr);
  try {
    w->openRead();
    ADD_FAILURE();
  } catch (QDX_Oops* e) {
    EXPECT_NE(findInChain(e, q::QDX_QDX, q::QDX_E_notQDX), nullptr);
    q::QDX_deleteOopsChain(e);
  }
  // A shelf whose open failed still belongs to the test and can be deleted like any other.
  delete w;
}

// The checks of a read instance keep what they read for the getters: each
// value must still be the instance's own, absent elements included, and a
// setter must replace what was kept.
TEST(ShelfRead, InstanceValuesKeptFromTheChecksAreTheTreeValues) {
  Started lib;
  // The two instances complement each other. The first has a comment on its UPDATE but no optional
  // elements, and the second has keywords, author and expiration but no comment. Neither has a
  // subject, so present and absent values are both covered.
  const std::string body =
      "<DOCUMENT DOCID=\"D1\">"
      "<INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"B1\"><TITLE>One</TITLE>"
      "<UPDATE DATETIME=\"2007-04-10T18:57:39\">first<BR/>second</UPDATE></INSTANCE>"
      "<INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>Two</TITLE><KEYWORDS>k1 k2</KEYWORDS>"
      "<AUTHOR>Ann</AUTHOR><UPDATE DATETIME=\"2008-01-02T03:04:05\"/>"
      "<EXPIRATION DATETIME=\"2031-01-01T00:00:00\"/></INSTANCE>"
      "</DOCUMENT>";
  QDX_Shelf* s = nullptr;
  // Opened for update because the test sets values and commits them later. A null result means the
  // read threw nothing.
  ASSERT_EQ(openText(s, catalog(body), "kept-values", true), nullptr);
  QDX_Instance* book = s->getShelfFirstDocument()->getDocumentFirstInstance();
  ASSERT_NE(book, nullptr);
  // The line break is written as <BR/> in the file but comes back as <BR />, so the text is
  // rebuilt from the tree and not copied from the file.
  EXPECT_STREQ(book->getInstanceUpdateComment(), "first<BR />second");
  EXPECT_STREQ(book->getInstanceSubject(), "");
  EXPECT_STREQ(book->getInstanceKeywords(), "");
  EXPECT_STREQ(book->getInstanceAuthor(), "");
  EXPECT_STREQ(book->getInstanceExpirationTimeStamp(), "");
  EXPECT_STREQ(book->getInstanceURI(), "");
  // Asking for the first document again gives the same object, and its instance cursor still
  // stands on the first instance, so the next one is the PDF.
  QDX_Instance* pdf = s->getShelfFirstDocument()->getDocumentNextInstance();
  ASSERT_NE(pdf, nullptr);
  EXPECT_STREQ(pdf->getInstanceUpdateComment(), "");
  EXPECT_STREQ(pdf->getInstanceKeywords(), "k1 k2");
  EXPECT_STREQ(pdf->getInstanceAuthor(), "Ann");
  EXPECT_STREQ(pdf->getInstanceSubject(), "");
  EXPECT_STREQ(pdf->getInstanceExpirationTimeStamp(), "2031-01-01T00:00:00");
  EXPECT_STREQ(pdf->getInstanceUpdateTimeStamp(), "2008-01-02T03:04:05");

  // The setters cover three situations: a value that was absent, one that replaces existing text,
  // and one that is cleared with an empty string.
  book->setInstanceSubject("Topics");
  book->setInstanceAuthor("Bo");
  book->setInstanceUpdateComment("changed");
  book->setInstanceExpirationTimeStamp("2032-02-02T00:00:00");
  pdf->setInstanceExpirationTimeStamp("");
  pdf->setInstanceUpdateComment("now one");
  EXPECT_STREQ(book->getInstanceSubject(), "Topics");
  EXPECT_STREQ(book->getInstanceAuthor(), "Bo");
  EXPECT_STREQ(book->getInstanceUpdateComment(), "changed");
  EXPECT_STREQ(book->getInstanceExpirationTimeStamp(), "2032-02-02T00:00:00");
  EXPECT_STREQ(pdf->getInstanceExpirationTimeStamp(), "");
  EXPECT_STREQ(pdf->getInstanceUpdateComment(), "now one");
  // What the setters wrote is what a fresh read of the written file gives.
  ASSERT_TRUE(s->commitChanges());
  // The path is copied into a string because the shelf it comes from is deleted on the next line.
  const std::string path = s->getShelfFileid();
  delete s;
  s = new QDX_Shelf(path.c_str(), nullptr);
  ASSERT_TRUE(s->openRead());
  // Both pointers are fetched anew, since the instances they named before belonged to the deleted
  // shelf.
  book = s->getShelfFirstDocument()->getDocumentFirstInstance();
  pdf = s->getShelfFirstDocument()->getDocumentNextInstance();
  EXPECT_STREQ(book->getInstanceSubject(), "Topics");
  EXPECT_STREQ(book->getInstanceUpdateComment(), "changed");
  EXPECT_STREQ(book->getInstanceExpirationTimeStamp(), "2032-02-02T00:00:00");
  // The cleared expiration must be gone from the file as well, not just from the values kept in
  // memory.
  EXPECT_STREQ(pdf->getInstanceExpirationTimeStamp(), "");
  EXPECT_STREQ(pdf->getInstanceUpdateComment(), "now one");
  // Keywords were never set in this test, so this shows that a commit also keeps what was not
  // touched.
  EXPECT_STREQ(pdf->getInstanceKeywords(), "k1 k2");
  delete s;
}

TEST(ShelfRead, OpenUpdateSetsTheFlag) {
  Started lib;
  QDX_Shelf s(fixture("valid_minimal.qdx").c_str(), nullptr);
  EXPECT_TRUE(s.openUpdate());
  EXPECT_TRUE(s.openForUpdate);
}

// Builds 5000 documents with two instances each, 10000 instances in all, and expects a read
// without findings. The two types differ within a document, and the DOCIDs run from D0 to D4999,
// so no duplicate rule applies.
TEST(ShelfRead, LargeCatalogOpensWithAllDocuments) {
  Started lib;
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    std::string id = "D" + std::to_string(i);
    body += "<DOCUMENT DOCID=\"" + id + "\">" + instance("application/pdf", "P") + instance("application/x-boo", "B") +
            "</DOCUMENT>";
  }
  QDX_Shelf* s = nullptr;
  EXPECT_EQ(openText(s, catalog(body), "large"), nullptr);
  EXPECT_EQ(docids(s).size(), 5000u);
  // The last DOCID is looked up after a full walk has run off the end of the chain, so the search
  // must not depend on the cursor standing on a document.
  EXPECT_NE(s->getShelfDocument("D4999"), nullptr);
  delete s;
}
