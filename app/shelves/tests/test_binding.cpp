// The catalog binding classes over the real catalog library: building and
// reading a catalog through the views, the overload rules of createIndex and
// createDOP, the checkers and the text of an error chain.
#include <gtest/gtest.h>

#include "QDShelf.h"
#include "qdx_oops.h"
#include "shelf_test_support.h"

using namespace shelftest;

namespace {

// Each test writes its catalogs into a temporary directory of its own, while the catalog library
// is started by the first test and stays up for the others.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    startCatalogs();
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // directory.
    ASSERT_TRUE(dir.isValid());
  }
  std::string path(const char* name) { return (dir.path() + u'/' + QLatin1String(name)).toStdString(); }
  QTemporaryDir dir;
};

TEST_F(Binding, BuildsCommitsAndReadsBackThroughViews) {
  {
    // The block ends the writing shelf's life before the file is validated and opened again, so
    // the checks below see what reached the disk and not what the writer still held.
    QDShelf shelf(path("a.QDX"));
    ASSERT_TRUE(shelf.create("SHELF1", "First shelf"));
    shelf.setUpdateTimestamp("2026-01-02T03:04:05");
    auto doc = shelf.createDocument("DOC_1");
    ASSERT_TRUE(doc);
    auto inst = doc->createDocumentInstance("application/x-boo", "BOOK1", "Book one", "2025-05-06T07:08:09");
    ASSERT_TRUE(inst);
    inst->setAuthor("Ann");
    // The instance goes into its document and the document into the shelf before the commit, so
    // both belong to what is read back.
    doc->appendInstance(inst.get());
    shelf.appendDocument(doc.get());
    EXPECT_TRUE(shelf.commitChanges());
  }
  // Checked by a program outside the catalog library: a file that the library could read back but
  // the DTD forbids would fail here.
  EXPECT_TRUE(xmllintValid(QString::fromStdString(path("a.QDX")), dir.path()));
  QDShelf shelf(path("a.QDX"));
  ASSERT_TRUE(shelf.openRead());
  EXPECT_EQ(shelf.getName(), "SHELF1");
  EXPECT_EQ(shelf.getTitle(), "First shelf");
  EXPECT_EQ(shelf.getExpirationTimestamp(), "");  // absent items come back empty
  auto doc = shelf.getFirstDocument();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->getID(), "DOC_1");
  auto inst = doc->getFirstInstance();
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->getType(), "application/x-boo");
  EXPECT_EQ(inst->getName(), "BOOK1");
  EXPECT_EQ(inst->getAuthor(), "Ann");
  // The document has one instance and the shelf one document, so the step after the first gives
  // null in both walks.
  EXPECT_EQ(doc->getNextInstance(), nullptr);
  EXPECT_EQ(shelf.getNextDocument(), nullptr);
  // Two lookups give two distinct views of one element.
  auto again = shelf.getNextDocument("DOC_1");
  // The lookup by ID finds the document although the plain walk above has already run past its
  // end.
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), doc.get());
  EXPECT_EQ(again->getNativePointer(), doc->getNativePointer());
  // An ID the shelf does not hold gives null, not an exception.
  EXPECT_EQ(shelf.getNextDocument("NOPE"), nullptr);
}

TEST_F(Binding, EmptyShelfHasNoDocumentsAndFinalizeIsFinal) {
  QDShelf shelf(path("e.QDX"));
  ASSERT_TRUE(shelf.create("E", "Empty"));
  EXPECT_EQ(shelf.getFirstDocument(), nullptr);
  shelf.finalize();
  // The handle is empty once finalize has run. The shelf's destructor later runs in that state
  // too, so it is covered along with the second call.
  EXPECT_FALSE(shelf.nativeHandle());
  shelf.finalize();  // a second time does nothing
}

TEST_F(Binding, CreateIndexDropsUriAndCommentUnlessBothAreGiven) {
  // The first two cases give one half of the pair and expect both halves to read back empty; the
  // third gives both and expects both back.
  struct Case {
    std::optional<std::string> uri, comment;
    std::string wantUri, wantComment;
  } cases[] = {
      {std::nullopt, "a comment", "", ""},
      {"file:///x.bki", std::nullopt, "", ""},
      {"file:///x.bki", "a comment", "file:///x.bki", "a comment"},
  };
  for (const Case& c : cases) {
    // Nothing is committed, so every round creates its shelf afresh at the same path.
    QDShelf shelf(path("i.QDX"));
    ASSERT_TRUE(shelf.create("I", "Index"));
    shelf.createIndex("IDX", "ZUVENGL", "2026-01-01T00:00:00", c.uri, c.comment);
    // The index name is kept in all three cases; dropping the pair does not drop the index.
    EXPECT_EQ(shelf.getIndexName(), "IDX");
    EXPECT_EQ(shelf.getIndexURI(), c.wantUri);
    EXPECT_EQ(shelf.getIndexUpdateComment(), c.wantComment);
  }
}

TEST_F(Binding, CreateDopFallsBackOnlyWhenBothProgramsAreAbsent) {
  QDShelf shelf(path("d.QDX"));
  ASSERT_TRUE(shelf.create("D", "Dop"));
  // A new catalog already holds the built-in entries for books and PDF.
  EXPECT_EQ(shelf.getMimeTypeForCommonName("PDF"), "application/pdf");
  // With neither program given the entry is still made: its common name reads back and its program
  // is empty.
  shelf.createDOP("text/plain", "TEXT", std::nullopt, std::nullopt);
  EXPECT_EQ(shelf.getCommonNameByMimeType("text/plain"), "TEXT");
  EXPECT_EQ(shelf.getGenericProgramByMimeType("text/plain"), "");
  // One program is enough for the values to be kept: the generic one reads back, and the one not
  // given comes back empty.
  shelf.createDOP("text/html", "HTML", std::string("PSVIEWER"), std::nullopt);
  EXPECT_EQ(shelf.getGenericProgramByMimeType("text/html"), "PSVIEWER");
  EXPECT_EQ(shelf.getSpecificProgramCommand("text/html"), "");
  // TEXT2 is a new common name, so the repeated type alone causes the refusal.
  EXPECT_THROW(shelf.createDOP("text/plain", "TEXT2"), QDOopsException);  // a second entry for the type
  // Caught by hand because the code inside the exception is checked as well as its type.
  try {
    shelf.getMimeTypeForCommonName("NONE");
    FAIL() << "an unknown common name must throw";
  } catch (const QDOopsException& e) {
    EXPECT_EQ(e.code, QDOopsException::QDX_E_unknownMIMEtype);
  }
}

TEST_F(Binding, RefusedDocumentIdThrowsTheChainAndNoView) {
  QDShelf shelf(path("r.QDX"));
  ASSERT_TRUE(shelf.create("R", "Refused"));
  EXPECT_THROW(shelf.createDocument("1starts-with-digit"), QDOopsException);
  // An empty handle or a null document is refused with std::invalid_argument, a different type
  // from the library's own error chain, so callers can tell the two apart.
  EXPECT_THROW(QDDocument(qdx_binding::DocumentHandle{}), std::invalid_argument);
  EXPECT_THROW(QDInstance(qdx_binding::InstanceHandle{}), std::invalid_argument);
  EXPECT_THROW(shelf.appendDocument(nullptr), std::invalid_argument);
}

TEST_F(Binding, CheckersReturnFindingsWithoutThrowing) {
  // For the checkers null means accepted. A leading digit is refused, while a leading underscore
  // with a dot and a hyphen later passes.
  EXPECT_NE(QDShelf::validateDocumentID("1abc", "docid"), nullptr);
  EXPECT_EQ(QDShelf::validateDocumentID("_ab.c-d", "docid"), nullptr);
  // The two names differ only in length: nine characters are refused and eight are accepted.
  EXPECT_NE(QDShelf::validatePortableFilename("ABCDEFGHI", "name"), nullptr);
  EXPECT_EQ(QDShelf::validatePortableFilename("ABCDEFGH", "name"), nullptr);
  // The caller's second argument comes back as doneTo and the checked value as badData; the tests
  // below rely on this to get real exceptions to work with.
  auto finding = QDShelf::validateDocumentID("1abc", "the context");
  ASSERT_TRUE(finding);
  EXPECT_EQ(finding->doneTo, "the context");
  EXPECT_EQ(finding->badData, "1abc");
}

// A commit refused as busy (48) whose badData names a file in the
// catalog's way (URI the catalog) names it to the user; a plain busy
// refusal (badData the catalog, or a read's, without URI) keeps the words
// that ask only for a moment.
TEST_F(Binding, ABusyRefusalNamesAFileLeftInTheWay) {
  const std::string plain = "Another program is using the catalog, so nothing was written: try again in a moment.";
  const struct {
    const char* badData;
    const char* uri;
    std::string told;
  } rows[] = {
      {"/lib/CAT.QDX", "/lib/CAT.QDX", plain},
      {"/lib/CAT.QDX", "", plain},
      {"/lib/.CAT.QDX.claim (left by process 7 on host h, 9 seconds ago)", "/lib/CAT.QDX",
       "Another program is using the catalog, or one that stopped left /lib/.CAT.QDX.claim (left by process 7 on "
       "host h, 9 seconds ago) behind, so nothing was written: try again in a moment, and remove that file if no "
       "other program is saving."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.badData);
    // A genuine finding is taken and its fields rewritten into a busy refusal, so the wording is
    // tested without a lock being held.
    auto busy = QDShelf::validateDocumentID("1abc", "QDX_Shelf::commitChanges()");
    ASSERT_TRUE(busy);
    busy->oopsClass = QDOopsException::QDX_QDX;
    busy->code = com_kwd_tessel_quillan_qdx::QDX_E_catalogbusy;
    busy->severity = QDOopsException::QDX_SEV_FATAL;
    busy->badData = row.badData;
    busy->URI = row.uri;
    EXPECT_EQ(QDOopsRetryText(*busy), row.told);
  }
}

TEST_F(Binding, ToStringWalksTheChain) {
  auto first = QDShelf::validateDocumentID("1abc", "first");
  auto second = QDShelf::validatePortableFilename("ABCDEFGHIJ", "second");
  ASSERT_TRUE(first && second);
  second->severity = 5;  // matches no severity constant
  // The chain holds a copy of second, so its severity has to be changed before this line to appear
  // in the text.
  first->nextQDOopsException = std::make_shared<QDOopsException>(*second);
  const std::string text = QDOopsToString(*first);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // these words.
  EXPECT_EQ(text.rfind("Severity code: ", 0), 0u);
  EXPECT_NE(text.find("  doneTo:      first\n"), std::string::npos);
  EXPECT_NE(text.find("  badData:     1abc\n"), std::string::npos);
  EXPECT_NE(text.find("  errorInDTD:  false\n"), std::string::npos);
  // The later searches start from this point, so the first exception's part of the text cannot
  // satisfy them.
  const auto cont = text.find("Continuing OOPSSeverity code: 5 ");
  ASSERT_NE(cont, std::string::npos);
  EXPECT_NE(text.find(" * undefined *   (this severity value not recognized)\n", cont), std::string::npos);
  EXPECT_NE(text.find("  doneTo:      second\n", cont), std::string::npos);
}

}  // namespace
