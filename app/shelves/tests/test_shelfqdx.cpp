// Catalog shelves through the shelf object: writing a whole catalog
// (checked by xmllint), reading it back, replacing an existing catalog
// without ever losing it, and the header reader's tolerance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs/tests/pipewatch.h"
#include "qdx_commit.h"
#include "qdx_oops.h"
#include "shelf_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjshelf.h"

using namespace shelftest;

namespace {

// Google Test builds a new fixture for each test, so every test starts with an empty folder and
// its own scripted clock. The exact directory listings further down rely on that.
class Qdx : public ::testing::Test {
 protected:
  void SetUp() override {
    startCatalogs();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
    // catalogs without a folder.
    ASSERT_TRUE(dir.isValid());
  }
  QString path(const QString& name) const { return dir.path() + u'/' + name; }

  // Two instances of one document (book and PDF) and a second document.
  void fill(vmkjshelf& shelf) {
    shelf.setName(QStringLiteral("SHELF1"));
    shelf.setTitle(QStringLiteral("Catalog shelf"));
    shelf.setAuthor(QStringLiteral("Ann"));
    // The lists run in parallel: element i of every list below describes instance i. The repeated
    // DOC_A makes elements 0 and 1 two instances of one document, told apart by their MIME types.
    // An empty string holds the place of a missing value, so later elements keep their positions.
    shelf.setDocumentIDs({"DOC_A", "DOC_A", "DOC_B"});
    shelf.setDocumentInstanceMimeTypes({"APPLICATION/X-BOO", "APPLICATION/PDF", "APPLICATION/X-BOO"});
    shelf.setDocumentInstanceNames({"booka", "PAPERA", "BOOKB"});
    shelf.setDocumentInstanceFileNames({"booka.boo", "papera.pdf", "bookb.boo"});
    shelf.setDocumentInstanceTitles({"Book A", "Paper A", "Book B"});
    // Entered leniently: month 13 carries into the next year.
    shelf.setDocumentInstanceUpdateTimestamps({"01/02/26 03:04:05", "13/01/25 00:00:00", "12/31/60 23:59:59"});
    // Both notations are accepted. 06/30/31 12:00:00 reads back as 2031-06-30T12:00:00, and an
    // empty timestamp stays empty.
    shelf.setDocumentInstanceExpirationTimestamps({"2030-01-01T00:00:00", "", "06/30/31 12:00:00"});
    shelf.setDocumentInstanceAuthors({"Writer", "", ""});
    shelf.setDocumentInstanceKeywords({"kw", "", ""});
    shelf.setDocumentInstanceSubjects({"", "Subj", ""});
    shelf.setDocumentInstanceUpdateComments({"", "", "note"});
  }

  // QTemporaryDir deletes the folder and what is in it when the fixture goes away. The tests pass
  // this folder to the shelf and also keep their catalogs in it.
  QTemporaryDir dir;
  llui::ScriptedUi ui;  // the clock of the shelf's update time
};

// Writes the three instances of fill, then compares the file and a second shelf read from it with
// what was set. The expected values differ from the input where writing and reading normalise
// them: letter case of names and MIME types, and the form of dates.
TEST_F(Qdx, WritesAValidCatalogAndReadsItBack) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("c.qdx"));
  EXPECT_EQ(shelf.getShelfFileName(), path("c.qdx"));
  EXPECT_TRUE(xmllintValid(path("c.qdx"), dir.path()));
  // The catalog is stored as UTF-16, so a plain byte search would not find ASCII text in it. The
  // first two bytes, the byte order mark, are skipped, and the rest is counted in 16-bit units:
  // (size - 2) / 2. The array returned by readAll lives until the end of the full expression,
  // which keeps the pointer usable for the conversion.
  const QByteArray xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(readAll(path("c.qdx")).constData() + 2),
                                            (readAll(path("c.qdx")).size() - 2) / 2)
                             .toUtf8();
  // The type was set as APPLICATION/PDF but stands in lower case in the file. The reader turns it
  // back to upper case, as the MIME type check below expects.
  EXPECT_TRUE(xml.contains("application/pdf"));
  EXPECT_FALSE(xml.contains("<INDEX"));  // no index was described

  vmkjshelf back(path("c.qdx"), true, sysDir(), dir.path());
  EXPECT_FALSE(back.isInvalidShelf());
  EXPECT_EQ(back.getShelfName(), "SHELF1");
  EXPECT_EQ(back.getShelfDescription(), "Catalog shelf");
  EXPECT_EQ(back.getShelfDate(), "01/02/24 03:04:05");  // the scripted clock
  EXPECT_EQ(back.getIndexNumberOfBooks(), "?");
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC_A", "DOC_A", "DOC_B"}));
  EXPECT_EQ(back.getDocumentInstanceMimeTypes(),
            QStringList({"APPLICATION/X-BOO", "APPLICATION/PDF", "APPLICATION/X-BOO"}));
  // Names come back in upper case, booka as BOOKA. The file names follow them in the stem but keep
  // the extension in lower case, so booka.boo returns as BOOKA.boo.
  EXPECT_EQ(back.getNames(), QStringList({"BOOKA", "PAPERA", "BOOKB"}));
  EXPECT_EQ(back.getFileNames(), QStringList({"BOOKA.boo", "PAPERA.pdf", "BOOKB.boo"}));
  // The second entry shows the carry: month 13 of 2025 becomes month 1 of 2026, so 13/01/25 reads
  // back as 01/01/26.
  EXPECT_EQ(back.getDates(), QStringList({"01/02/26 03:04:05", "01/01/26 00:00:00", "12/31/60 23:59:59"}));
  EXPECT_EQ(back.getDocumentInstanceExpirationTimestamps(),
            QStringList({"2030-01-01T00:00:00", "", "2031-06-30T12:00:00"}));
  EXPECT_EQ(back.getDocumentInstanceAuthors(), QStringList({"Writer", "", ""}));
  EXPECT_EQ(back.getDocumentInstanceKeywords(), QStringList({"kw", "", ""}));
  EXPECT_EQ(back.getDocumentInstanceSubjects(), QStringList({"", "Subj", ""}));
  EXPECT_EQ(back.getDocumentInstanceUpdateComments(), QStringList({"", "", "note"}));
}

// The first case sets all three index values. Each other case blanks exactly one of them, so a
// failing case points to the value whose absence was not noticed.
TEST_F(Qdx, IndexOnlyWhenNameDictionaryAndTimeAreAllSet) {
  struct Case {
    const char* name;
    const char* lexis;
    const char* time;
    bool index;
  } cases[] = {{"IDX", "ZUVENGL", "01/02/26 03:04:05", true},
               {"", "ZUVENGL", "01/02/26 03:04:05", false},
               {"IDX", "", "01/02/26 03:04:05", false},
               {"IDX", "ZUVENGL", "", false}};
  int n = 0;
  for (const Case& c : cases) {
    vmkjshelf shelf(sysDir(), dir.path());
    shelf.setTitle(QStringLiteral("A catalog needs a title"));
    shelf.setShelfIndexName(c.name);
    shelf.setShelfIndexDictionaryName(c.lexis);
    shelf.setShelfIndexUpdateTimestamp(c.time);
    // The counter gives each case its own file, i0.QDX to i3.QDX, so every save creates a new
    // catalog and no result of an earlier case can be read by mistake.
    const QString file = path(QStringLiteral("i%1.QDX").arg(n++));
    shelf.saveShelf(file);
    // This test asks for header values alone, so it passes false where the tests that look at
    // instances pass true.
    vmkjshelf back(file, false, sysDir(), dir.path());
    ASSERT_FALSE(back.isInvalidShelf());
    EXPECT_EQ(back.getShelfName(), "BLANK");  // no name given
    // Without an index both the name and the date must read back empty, even the ones that were
    // set. The second case, for example, sets a dictionary and a time but still gets no index
    // date.
    EXPECT_EQ(back.getShelfIndexName(), c.index ? "IDX" : "") << c.name << c.lexis << c.time;
    EXPECT_EQ(back.getIndexDate(), c.index ? "01/02/26 03:04:05" : "");
  }
}

TEST_F(Qdx, ReplacingAnExistingCatalogNeverLosesIt) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("r.QDX"));
  // The bytes of the first good save are the reference for the failed one: comparing whole
  // contents would also show a partial rewrite.
  const QByteArray first = readAll(path("r.QDX"));

  // A refused document ID fails the write: the old catalog stays whole and
  // no temporary file is left beside it.
  vmkjshelf bad(path("r.QDX"), true, sysDir(), dir.path());
  // Just the IDs are replaced. The list keeps three elements, so it still lines up with the lists
  // read from the file, and the refused ID is the one reason for the save to fail.
  bad.setDocumentIDs({"1-starts-with-digit", "DOC_A", "DOC_B"});
  EXPECT_THROW(bad.saveShelf(path("r.QDX")), QDOopsException);
  EXPECT_EQ(readAll(path("r.QDX")), first);
  EXPECT_EQ(bad.getShelfFileName(), path("r.QDX"));
  EXPECT_EQ(entries(dir.path()), QStringList({"r.QDX"}));

  // A good write replaces it through a rename.
  vmkjshelf good(path("r.QDX"), true, sysDir(), dir.path());
  good.setTitle(QStringLiteral("Second"));
  good.saveShelf(path("r.QDX"));
  EXPECT_EQ(good.getShelfFileName(), path("r.QDX"));
  EXPECT_EQ(entries(dir.path()), QStringList({"r.QDX"}));
  vmkjshelf back(path("r.QDX"), true, sysDir(), dir.path());
  // The new title together with three document IDs shows that the replacement carried over the
  // instances that were read, not just the changed header.
  EXPECT_EQ(back.getShelfDescription(), "Second");
  EXPECT_EQ(back.getDocumentIDs().size(), 3);
  EXPECT_TRUE(xmllintValid(path("r.QDX"), dir.path()));
}

TEST_F(Qdx, HeaderReaderMarksAnUnreadableCatalogInvalid) {
  // The text ends inside a tag, so it is not well-formed XML and any conforming parser must reject
  // it.
  writeAll(path("broken.QDX"), "<?xml version=\"1.0\"?><QDX><oops");
  vmkjshelf shelf(path("broken.QDX"), true, sysDir(), dir.path());
  // The constructor does not throw for a broken catalog. It leaves a shelf without instances, and
  // callers have to ask isInvalidShelf to tell it from an empty one.
  EXPECT_TRUE(shelf.isInvalidShelf());
  EXPECT_TRUE(shelf.getNames().isEmpty());
  // The instance reader passes the failure on.
  EXPECT_THROW(shelf.readBookInfo(path("broken.QDX")), QDOopsException);
  // A missing file changes nothing but the file name.
  vmkjshelf missing(path("none.qDx"), true, sysDir(), dir.path());
  // A missing file is thus distinct from a broken one: the shelf stays valid and takes on the
  // path.
  EXPECT_FALSE(missing.isInvalidShelf());
  EXPECT_EQ(missing.getShelfFileName(), path("none.qDx"));
}

// A named pipe in a library folder, named as a catalog or as a shelf, is
// refused at once: opening it for reading would wait for a writer.
TEST_F(Qdx, PipesNamedAsShelvesAreRefusedAtOnce) {
  for (const char* name : {"pipe.QDX", "pipe.BKS"}) {
    SCOPED_TRACE(name);
    const QString pipe = path(QString::fromLatin1(name));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The watch is set up before the shelf touches the pipe, so it covers the constructor as well
    // as the later readBookInfo call.
    llfstest::PipeWatch watch(QFile::encodeName(pipe).toStdString());
    try {
      vmkjshelf shelf(pipe, true, sysDir(), dir.path());
      EXPECT_TRUE(shelf.getNames().isEmpty());
      // Two outcomes are accepted. A catalog name yields a shelf marked invalid whose instance
      // reader throws, while a bookshelf name may make the constructor itself throw, which the
      // handler below takes as a proper refusal.
      if (shelf.isCatalog()) {
        EXPECT_TRUE(shelf.isInvalidShelf());
        EXPECT_THROW(shelf.readBookInfo(pipe), QDOopsException);
      }
    } catch (const std::exception&) {
      // A shelf file that cannot be read is reported to the caller.
    }
    // This check stands after the try block so that it runs whether or not the shelf threw.
    EXPECT_FALSE(watch.released()) << "the shelf waited on the pipe";
  }
}

TEST_F(Qdx, AddPublicationsAppendsAndSaves) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("p.QDX"));
  // Each argument list has one element, for one publication. No path is passed: the shelf writes
  // to the file it took on in the saveShelf call above, so that call has to come first.
  shelf.addPublications({"DOC_C"}, {"Au"}, {""}, {"bookc.boo"}, {"APPLICATION/X-BOO"}, {""}, {"02/02/26 02:02:02"},
                        {"BOOKC"}, {""}, {"Book C"}, {""});
  vmkjshelf back(path("p.QDX"), true, sysDir(), dir.path());
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC_A", "DOC_A", "DOC_B", "DOC_C"}));
  // A key is the document ID directly followed by the MIME type, with no separator: DOC_A and
  // APPLICATION/PDF give DOC_AAPPLICATION/PDF. This tells the two instances of DOC_A apart.
  EXPECT_TRUE(back.getUniqueDocumentInstanceKeys().contains("DOC_AAPPLICATION/PDF"));
}

// A catalog with every value that no command of the library window edits.
const char* kFullCatalog = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE QDX PUBLIC "-//KWD//Pagewright QDX 0.1//EN" "http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd">
<QDX>
  <SHELFHEADER NAME="FULL">
    <TITLE>Full catalog</TITLE>
    <AUTHOR>Shelf author</AUTHOR>
    <UPDATE DATETIME="2026-01-02T10:00:00">Shelf comment</UPDATE>
    <EXPIRATION DATETIME="2031-01-01T00:00:00"/>
  </SHELFHEADER>
  <INDEX NAME="FULLIDX" LEXIS="ZUVENGL" URI="http://example.invalid/full.bki">
    <UPDATE DATETIME="2026-01-03T11:12:13">Index comment</UPDATE>
  </INDEX>
  <DOCOBJPROCESSING DOCOBJTYPE="text/html" COMMONNAME="Page" GENERICPROGRAMS="BROWSER"/>
  <DOCUMENT DOCID="DOC_A">
    <INSTANCE DOCOBJTYPE="application/x-boo" NAME="SAME" VERSION="3" URI="http://example.invalid/a.boo">
      <TITLE>Same name, book</TITLE>
      <SUBJECT>Subject A</SUBJECT>
      <KEYWORDS>alpha beta</KEYWORDS>
      <AUTHOR>Author A</AUTHOR>
      <UPDATE DATETIME="2025-05-01T09:30:00">Comment A</UPDATE>
      <EXPIRATION DATETIME="2030-06-30T12:00:00"/>
    </INSTANCE>
    <INSTANCE DOCOBJTYPE="application/pdf" NAME="SAME" VERSION="4">
      <TITLE>Same name, paper</TITLE>
      <UPDATE DATETIME="2025-05-02T09:30:00"/>
    </INSTANCE>
  </DOCUMENT>
  <DOCUMENT DOCID="DOC_B">
    <INSTANCE DOCOBJTYPE="application/x-boo" NAME="SAME" VERSION="5">
      <TITLE>Same name, other document</TITLE>
      <UPDATE DATETIME="2025-05-03T09:30:00"/>
    </INSTANCE>
  </DOCUMENT>
</QDX>
)";

// A publication-table row for a record of the shelf, as the table builds it.
QStringList rowOf(const vmkjshelf& shelf, int i) {
  const vmkjshelf::Record& r = shelf.getRecords()[i];
  const QStringList d = shelf.getRecordDetails()[i];
  // The order of the cells must agree with the column constants of vmkjshelf, since tests
  // overwrite cells through them. The details do not go in by number: d[6] comes before d[4] and
  // d[5]. The caller must pass an index that exists, as nothing is checked here.
  return {"", r.name, r.updateTimestamp, r.title, r.id, r.fileName, d[0], d[1], d[2], d[3], "0", d[6], d[4], d[5]};
}

// Joins document ID, type, version and URI of each instance in file order, with a bar after each.
// Missing values stay visible as spaces: an instance with version 5 and no URI ends in "5 |". The
// walk moves the shelf's and the documents' own position, so the shelf cannot be const and must
// have been opened for reading.
QString instanceValues(QDShelf& shelf) {
  QString out;
  for (auto doc = shelf.getFirstDocument(); doc; doc = shelf.getNextDocument())
    for (auto inst = doc->getFirstInstance(); inst; inst = doc->getNextInstance())
      out += QString::fromStdString(doc->getID() + " " + inst->getType() + " " + inst->getVersion() + " " +
                                    inst->getURI() + "|");
  return out;
}

// Follows one catalog through a cut and then a paste into another. The values are checked through
// QDShelf as well, because versions and index comments, among others, are not visible in the lists
// of vmkjshelf.
TEST_F(Qdx, CutAndPasteKeepEveryValueNoCommandEdits) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf shelf(path("full.QDX"), true, sysDir(), dir.path());
  // Fatal on purpose: rowOf indexes the records without a check, so the test must not go on with
  // fewer than three.
  ASSERT_EQ(shelf.getRecords().size(), 3);
  // The PDF of DOC_A shares its name with two others; only it goes.
  shelf.cutBooks({rowOf(shelf, 1)});
  EXPECT_EQ(shelf.getDocumentIDs(), QStringList({"DOC_A", "DOC_B"}));
  EXPECT_TRUE(xmllintValid(path("full.QDX"), dir.path()));
  EXPECT_FALSE(QFile::exists(path("full.ONE")));
  {
    // The inner block ends this reader's life before the same file is read again below.
    QDShelf back(path("full.QDX").toStdString());
    back.openRead();
    EXPECT_EQ(back.getAuthor(), "Shelf author");
    EXPECT_EQ(back.getUpdateComment(), "Shelf comment");
    // The first 19 characters are the date and time to the second, as in 2031-01-01T00:00:00.
    // Whatever may follow them is left out of the comparison.
    EXPECT_EQ(back.getExpirationTimestamp().substr(0, 19), "2031-01-01T00:00:00");
    EXPECT_EQ(back.getIndexURI(), "http://example.invalid/full.bki");
    EXPECT_EQ(back.getIndexUpdateComment(), "Index comment");
    EXPECT_EQ(back.getCommonNameByMimeType("text/html"), "Page");
    EXPECT_EQ(back.getGenericProgramByMimeType("text/html"), "BROWSER");
    EXPECT_EQ(instanceValues(back).toStdString(),
              "DOC_A application/x-boo 3 http://example.invalid/a.boo|DOC_B application/x-boo 5 |");
  }

  // The cut row pasted into another catalog carries every cell it holds.
  vmkjshelf target(sysDir(), dir.path());
  target.setName(QStringLiteral("T"));
  target.setTitle(QStringLiteral("Target"));
  // The target starts with a document of its own, so the paste has to append to existing content
  // and the order DOC_Z, DOC_A can be checked.
  target.setDocumentIDs({"DOC_Z"});
  target.setDocumentInstanceMimeTypes({"APPLICATION/X-BOO"});
  target.setDocumentInstanceNames({"Z"});
  target.setDocumentInstanceFileNames({"z.boo"});
  target.setDocumentInstanceTitles({"Z"});
  target.setDocumentInstanceUpdateTimestamps({"01/02/26 03:04:05"});
  target.saveShelf(path("t.QDX"));
  // Read after the cut, so record 0 is the book instance of DOC_A, the one in the sample with all
  // optional values filled in.
  vmkjshelf source(path("full.QDX"), true, sysDir(), dir.path());
  target.pasteBooks({rowOf(source, 0)});
  vmkjshelf back(path("t.QDX"), true, sysDir(), dir.path());
  const vmkjshelf::Record& r = back.getRecords().last();
  EXPECT_EQ(r.id, "DOC_A");
  EXPECT_EQ(r.author, "Author A");
  EXPECT_EQ(r.keywords, "alpha beta");
  EXPECT_EQ(r.subject, "Subject A");
  EXPECT_EQ(r.updateComment, "Comment A");
  EXPECT_EQ(r.expiration.left(19), "2030-06-30T12:00:00");
  EXPECT_EQ(r.uri, "http://example.invalid/a.boo");
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC_Z", "DOC_A"}));
  // The catalog library itself refuses a second instance of a key.
  EXPECT_THROW(back.pasteBooks({rowOf(source, 0)}), QDOopsException);
  // The refused paste must not leave its record in memory either: DOC_Z and the one DOC_A remain.
  EXPECT_EQ(back.getRecords().size(), 2);
  EXPECT_TRUE(xmllintValid(path("t.QDX"), dir.path()));
}

TEST_F(Qdx, CutFindsOnlyTheInstanceOfTheRowsFileIdAndType) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf shelf(path("full.QDX"), true, sysDir(), dir.path());
  struct Case {
    const char* what;
    int cell;
    QString value;
  } cases[] = {
      {"another file name", vmkjshelf::DOCUMENT_INSTANCE_FILENAME_COLUMN, "other.boo"},
      {"another document", vmkjshelf::DOCUMENT_ID_COLUMN, "DOC_C"},
      {"another type", vmkjshelf::DOCUMENT_INSTANCE_MIME_TYPES_COLUMN, "APPLICATION/ZIP"},
  };
  for (const Case& c : cases) {
    // Each case starts from an exact row for the DOC_B book and spoils one cell, so one mismatch
    // in file name, ID or type must be enough to prevent the cut.
    QStringList row = rowOf(shelf, 2);
    row[c.cell] = c.value;
    // A row that matches nothing is passed over without an exception, so the record count is what
    // shows that nothing was cut.
    shelf.cutBooks({row});
    EXPECT_EQ(shelf.getRecords().size(), 3) << c.what;
  }
  // Names and titles never decide.
  QStringList row = rowOf(shelf, 2);
  // The row now carries the title of record 0 but the ID, file name and type of record 2. If
  // titles counted, a DOC_A instance could go; the expected result loses DOC_B.
  row[vmkjshelf::DOCUMENT_INSTANCE_TITLE_COLUMN] = "Same name, book";
  shelf.cutBooks({row});
  EXPECT_EQ(shelf.getDocumentIDs(), QStringList({"DOC_A", "DOC_A"}));
  EXPECT_EQ(shelf.getDocumentInstanceTitles(), QStringList({"Same name, book", "Same name, paper"}));
}

TEST_F(Qdx, AFailedCommitLeavesFileAndRecordsAsTheyWere) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf shelf(path("full.QDX"), true, sysDir(), dir.path());
  const QByteArray before = readAll(path("full.QDX"));
  for (const char* step : {"backup-copy", "written-write", "verify", "rename"}) {
    // The lambda below captures nothing, so the step name reaches it through a variable with
    // static storage. It is assigned separately because a static initialiser would run in the
    // first pass only.
    static std::string failing;
    failing = step;
    // The hook is called with the name of each commit step. A nonzero result makes that step fail,
    // and zero lets it proceed.
    com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* s) { return failing == s ? 5 : 0; };
    EXPECT_ANY_THROW(shelf.cutBooks({rowOf(shelf, 0)})) << step;
    // The hook is global, so it is cleared before anything else can commit. EXPECT_ANY_THROW does
    // not leave the test when it fails, so this line is reached either way.
    com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
    EXPECT_EQ(readAll(path("full.QDX")), before) << step;
    // The same shelf serves all four passes. Each pass depends on the one before having kept all
    // three records, or rowOf would describe a different instance.
    EXPECT_EQ(shelf.getRecords().size(), 3) << step;
    EXPECT_EQ(entries(dir.path()), QStringList({"full.QDX"})) << step;
  }
}

// Another program makes the same new catalog first: this one's commit is
// refused, and the other program's catalog stays.
TEST_F(Qdx, ANewCatalogNeverReplacesOneAnotherProgramMadeMeanwhile) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf shelf(path("full.QDX"), true, sysDir(), dir.path());
  static QString made;
  made = path("new.QDX");
  com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* s) {
    // Here the hook serves as a timer rather than a fault. It creates the rival file in the middle
    // of the commit, when the target was still absent at the start of the save, and returns 0 so
    // that the refusal comes from the commit itself.
    if (std::string(s) == "written-open") writeAll(made, "theirs");
    return 0;
  };
  EXPECT_ANY_THROW(shelf.saveShelf(made));
  com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
  EXPECT_EQ(readAll(made), "theirs");
  // The listing also shows that the refused commit left no temporary file behind.
  EXPECT_EQ(entries(dir.path()), QStringList({"full.QDX", "new.QDX"}));
}

// A paste after readForUpdate writes only the new instances; the catalog it
// writes is the one the reconciliation of all records writes.
TEST_F(Qdx, PasteAfterReadForUpdateWritesWhatTheFullRewriteWrites) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf source(path("full.QDX"), true, sysDir(), dir.path());
  // Builds a row from the DOC_B book with another ID and type. The remaining cells stay the same
  // in all rows, so the cases differ just in the key.
  auto row = [&](const char* id, const char* type) {
    QStringList r = rowOf(source, 2);
    r[vmkjshelf::DOCUMENT_ID_COLUMN] = id;
    r[vmkjshelf::DOCUMENT_INSTANCE_MIME_TYPES_COLUMN] = type;
    return r;
  };
  struct Case {
    const char* what;
    QList<QStringList> rows;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a new document", {row("DOC_C", "APPLICATION/X-BOO")}, false},
      {"a new type in an existing document", {row("DOC_B", "APPLICATION/PDF")}, false},
      {"one new document with two types",
       {row("DOC_D", "APPLICATION/PDF"), row("DOC_D", "APPLICATION/X-BOO"), row("DOC_E", "APPLICATION/X-BOO")},
       false},
      {"a key the catalog holds", {row("DOC_A", "APPLICATION/PDF")}, true},
      {"an empty document ID", {row("", "APPLICATION/X-BOO")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files start each case with identical bytes, so any later difference between them comes
    // from the way they were written.
    writeAll(path("held.QDX"), kFullCatalog);
    writeAll(path("whole.QDX"), kFullCatalog);
    vmkjshelf held(sysDir(), dir.path());
    // readForUpdate keeps the catalog it read for the next save, while the constructor below does
    // not. This is the sole difference between the two shelves.
    held.readForUpdate(path("held.QDX"));
    vmkjshelf whole(path("whole.QDX"), true, sysDir(), dir.path());  // holds no catalog
    if (c.refused) {
      EXPECT_ANY_THROW(held.pasteBooks(c.rows));
      EXPECT_ANY_THROW(whole.pasteBooks(c.rows));
      // A refused paste must leave the held shelf as it was on disk and in memory, even though the
      // catalog had already been read for the update.
      EXPECT_EQ(readAll(path("held.QDX")), kFullCatalog);
      EXPECT_EQ(held.getRecords().size(), 3);
      continue;
    }
    held.pasteBooks(c.rows);
    whole.pasteBooks(c.rows);
    // The comparison is byte for byte, so order and layout must agree too, not just the values.
    EXPECT_EQ(readAll(path("held.QDX")), readAll(path("whole.QDX")));
    EXPECT_TRUE(xmllintValid(path("held.QDX"), dir.path()));
    vmkjshelf back(path("held.QDX"), true, sysDir(), dir.path());
    // Each pasted row adds one instance, whether or not its document is new. The three rows for
    // DOC_D and DOC_E give 3 + 3 = 6 records, although they add two documents.
    EXPECT_EQ(back.getRecords().size(), 3 + c.rows.size());
  }
}

TEST_F(Qdx, ReadForUpdateSavesOnceThroughTheCatalogItRead) {
  writeAll(path("full.QDX"), kFullCatalog);
  vmkjshelf shelf(sysDir(), dir.path());
  shelf.readForUpdate(path("full.QDX"));
  ASSERT_FALSE(shelf.isInvalidShelf());
  ASSERT_EQ(shelf.getRecords().size(), 3);
  EXPECT_EQ(shelf.getShelfDescription(), "Full catalog");
  vmkjshelf source(path("full.QDX"), true, sysDir(), dir.path());
  QStringList row = rowOf(source, 2);
  row[vmkjshelf::DOCUMENT_ID_COLUMN] = "DOC_C";

  // The file is not parsed again for the save: garbage written over it
  // meanwhile is no parse error but another program's change, which the
  // commit refuses to overwrite.
  writeAll(path("full.QDX"), "not a catalog");
  try {
    shelf.pasteBooks({row});
    ADD_FAILURE() << "another program's change overwritten";
  } catch (const QDOopsException& e) {
    bool changed = false;
    // Errors are chained, and the wanted code may sit at any depth, so the loop follows the links
    // from the caught exception until the pointer is null.
    for (const QDOopsException* o = &e; o; o = o->nextQDOopsException.get())
      changed = changed || o->code == com_kwd_tessel_quillan_qdx::QDX_E_changedsinceread;
    EXPECT_TRUE(changed) << QDOopsToString(e);
  }
  EXPECT_EQ(readAll(path("full.QDX")), "not a catalog");
  // The pasted row must not stay in the records when its save was refused.
  EXPECT_EQ(shelf.getRecords().size(), 3);
  writeAll(path("full.QDX"), kFullCatalog);
  // The shelf still holds the three records of the first read. It is reset before reading the
  // restored file, and the count of 4 checked below is those three plus the pasted row.
  shelf.resetBookInfo();
  shelf.readForUpdate(path("full.QDX"));
  shelf.pasteBooks({row});
  EXPECT_TRUE(xmllintValid(path("full.QDX"), dir.path()));
  {
    QDShelf back(path("full.QDX").toStdString());
    back.openRead();
    EXPECT_EQ(back.getAuthor(), "Shelf author");
    // The pasted DOC_C ends in two spaces before the bar because it has neither version nor URI.
    // Its row was taken from the instance with version 5, so a version does not travel with a row.
    EXPECT_EQ(instanceValues(back).toStdString(),
              "DOC_A application/x-boo 3 http://example.invalid/a.boo|DOC_A application/pdf 4 |"
              "DOC_B application/x-boo 5 |DOC_C application/x-boo  |");
  }

  // The held catalog served that save only: a failed commit of the next one
  // leaves file and records as they were, and the one after opens the file.
  const QByteArray before = readAll(path("full.QDX"));
  row[vmkjshelf::DOCUMENT_ID_COLUMN] = "DOC_D";
  com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* s) { return std::string(s) == "rename" ? 5 : 0; };
  EXPECT_ANY_THROW(shelf.pasteBooks({row}));
  com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
  EXPECT_EQ(readAll(path("full.QDX")), before);
  EXPECT_EQ(shelf.getRecords().size(), 4);
  // The same row goes in without a new read once the fault is cleared, which shows that the failed
  // attempt left no trace of DOC_D that would make its key a duplicate.
  shelf.pasteBooks({row});
  vmkjshelf back(path("full.QDX"), true, sysDir(), dir.path());
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC_A", "DOC_A", "DOC_B", "DOC_C", "DOC_D"}));

  // A bookshelf reads as with the reading constructor.
  writeAll(path("b.BKS"), "BKSHELF=B\nBKSTITLE=Books\nBKSDATETIME=01/02/26 10:00:00\nBKSINDEX=\nBKIDATETIME=\n"
                          "BKSLEXIS=\nBKIBOOKS=0\nSHDOC1\nST  One\nBKNAME=ONE\nBKDATETIME=01/02/26 10:00:00\n"
                          "DOSNAME=ONE.BOO\nBKFLAG=I\n");
  vmkjshelf books(sysDir(), dir.path());
  // The same call accepts a bookshelf, a plain list of KEY=value lines. The name checked below
  // comes from BKNAME and the description from BKSTITLE.
  books.readForUpdate(path("b.BKS"));
  EXPECT_EQ(books.getNames(), QStringList({"ONE"}));
  EXPECT_EQ(books.getShelfDescription(), "Books");
}

}  // namespace
