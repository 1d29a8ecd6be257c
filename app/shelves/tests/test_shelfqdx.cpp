// Catalog shelves through the shelf object: writing a whole catalog
// (checked by xmllint), reading it back, replacing an existing catalog
// without ever losing it, and the header reader's tolerance.
#include <gtest/gtest.h>

#include "shelf_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjshelf.h"

using namespace shelftest;

namespace {

class Qdx : public ::testing::Test {
 protected:
  void SetUp() override {
    startCatalogs();
    ASSERT_TRUE(dir.isValid());
  }
  QString path(const QString& name) const { return dir.path() + u'/' + name; }

  // Two instances of one document (book and PDF) and a second document.
  void fill(vmkjshelf& shelf) {
    shelf.setName(QStringLiteral("SHELF1"));
    shelf.setTitle(QStringLiteral("Catalog shelf"));
    shelf.setAuthor(QStringLiteral("Ann"));
    shelf.setDocumentIDs({"DOC_A", "DOC_A", "DOC_B"});
    shelf.setDocumentInstanceMimeTypes({"APPLICATION/X-BOO", "APPLICATION/PDF", "APPLICATION/X-BOO"});
    shelf.setDocumentInstanceNames({"booka", "PAPERA", "BOOKB"});
    shelf.setDocumentInstanceFileNames({"booka.boo", "papera.pdf", "bookb.boo"});
    shelf.setDocumentInstanceTitles({"Book A", "Paper A", "Book B"});
    // Entered leniently: month 13 carries into the next year.
    shelf.setDocumentInstanceUpdateTimestamps({"01/02/26 03:04:05", "13/01/25 00:00:00", "12/31/60 23:59:59"});
    shelf.setDocumentInstanceExpirationTimestamps({"2030-01-01T00:00:00", "", "06/30/31 12:00:00"});
    shelf.setDocumentInstanceAuthors({"Writer", "", ""});
    shelf.setDocumentInstanceKeywords({"kw", "", ""});
    shelf.setDocumentInstanceSubjects({"", "Subj", ""});
    shelf.setDocumentInstanceUpdateComments({"", "", "note"});
  }

  QTemporaryDir dir;
  llui::ScriptedUi ui;  // the clock of the shelf's update time
};

TEST_F(Qdx, WritesAValidCatalogAndReadsItBack) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("c.qdx"));
  EXPECT_EQ(shelf.getShelfFileName(), path("c.qdx"));
  EXPECT_TRUE(xmllintValid(path("c.qdx"), dir.path()));
  const QByteArray xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(readAll(path("c.qdx")).constData() + 2),
                                            (readAll(path("c.qdx")).size() - 2) / 2)
                             .toUtf8();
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
  EXPECT_EQ(back.getNames(), QStringList({"BOOKA", "PAPERA", "BOOKB"}));
  EXPECT_EQ(back.getFileNames(), QStringList({"BOOKA.boo", "PAPERA.pdf", "BOOKB.boo"}));
  EXPECT_EQ(back.getDates(), QStringList({"01/02/26 03:04:05", "01/01/26 00:00:00", "12/31/60 23:59:59"}));
  EXPECT_EQ(back.getDocumentInstanceExpirationTimestamps(),
            QStringList({"2030-01-01T00:00:00", "", "2031-06-30T12:00:00"}));
  EXPECT_EQ(back.getDocumentInstanceAuthors(), QStringList({"Writer", "", ""}));
  EXPECT_EQ(back.getDocumentInstanceKeywords(), QStringList({"kw", "", ""}));
  EXPECT_EQ(back.getDocumentInstanceSubjects(), QStringList({"", "Subj", ""}));
  EXPECT_EQ(back.getDocumentInstanceUpdateComments(), QStringList({"", "", "note"}));
}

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
    const QString file = path(QStringLiteral("i%1.QDX").arg(n++));
    shelf.saveShelf(file);
    vmkjshelf back(file, false, sysDir(), dir.path());
    ASSERT_FALSE(back.isInvalidShelf());
    EXPECT_EQ(back.getShelfName(), "BLANK");  // no name given
    EXPECT_EQ(back.getShelfIndexName(), c.index ? "IDX" : "") << c.name << c.lexis << c.time;
    EXPECT_EQ(back.getIndexDate(), c.index ? "01/02/26 03:04:05" : "");
  }
}

TEST_F(Qdx, ReplacingAnExistingCatalogNeverLosesIt) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("r.QDX"));
  const QByteArray first = readAll(path("r.QDX"));

  // A refused document ID fails the write: the old catalog stays whole and
  // no temporary file is left beside it.
  vmkjshelf bad(path("r.QDX"), true, sysDir(), dir.path());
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
  EXPECT_EQ(back.getShelfDescription(), "Second");
  EXPECT_EQ(back.getDocumentIDs().size(), 3);
  EXPECT_TRUE(xmllintValid(path("r.QDX"), dir.path()));
}

TEST_F(Qdx, HeaderReaderMarksAnUnreadableCatalogInvalid) {
  writeAll(path("broken.QDX"), "<?xml version=\"1.0\"?><QDX><oops");
  vmkjshelf shelf(path("broken.QDX"), true, sysDir(), dir.path());
  EXPECT_TRUE(shelf.isInvalidShelf());
  EXPECT_TRUE(shelf.getNames().isEmpty());
  // The instance reader passes the failure on.
  EXPECT_THROW(shelf.readBookInfo(path("broken.QDX")), QDOopsException);
  // A missing file changes nothing but the file name.
  vmkjshelf missing(path("none.qDx"), true, sysDir(), dir.path());
  EXPECT_FALSE(missing.isInvalidShelf());
  EXPECT_EQ(missing.getShelfFileName(), path("none.qDx"));
}

TEST_F(Qdx, AddPublicationsAppendsAndSaves) {
  vmkjshelf shelf(sysDir(), dir.path());
  fill(shelf);
  shelf.saveShelf(path("p.QDX"));
  shelf.addPublications({"DOC_C"}, {"Au"}, {""}, {"bookc.boo"}, {"APPLICATION/X-BOO"}, {""}, {"02/02/26 02:02:02"},
                        {"BOOKC"}, {""}, {"Book C"}, {""});
  vmkjshelf back(path("p.QDX"), true, sysDir(), dir.path());
  EXPECT_EQ(back.getDocumentIDs(), QStringList({"DOC_A", "DOC_A", "DOC_B", "DOC_C"}));
  EXPECT_TRUE(back.getUniqueDocumentInstanceKeys().contains("DOC_AAPPLICATION/PDF"));
}

}  // namespace
