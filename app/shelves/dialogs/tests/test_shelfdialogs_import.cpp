// The import dialog: keys compared with the type in any case, the twelve
// lists it hands back reaching the catalog through addPublications, and a
// refused commit leaving the shelf as it was.
#include <QLabel>

#include "shelf_dialog_fixture.h"
#include "vmkImportPublications.h"
#include "vmkjshelf.h"

namespace {

// Tests importing publications into an existing shelf, from the rows picked in the dialog to the
// catalog on disk. SetUp saves a shelf holding one PDF; a test queues a script in
// ui.dialogScripts, and run() then builds the dialog, which plays the script before the
// constructor returns. The results are read from the getters as parallel lists, where one index
// stands for one publication. The dialog receives just the shelf's keys, and the shelf changes
// when the caller hands the lists to addPublications.
class ImportDialog : public ShelfDialogFixture {
protected:
  void SetUp() override {
    ShelfDialogFixture::SetUp();
    shelfFile = out + QStringLiteral("/LIB.qdx");
    vmkjshelf s(dlgtest::sysDir(), user);
    s.setName(QStringLiteral("LIB"));
    s.setTitle(QStringLiteral("Library"));
    // The setters take one list per property, and entry 0 of each describes the same document,
    // PAP-1 of type APPLICATION/PDF. That pair of ID and type is what the duplicate test runs into
    // later.
    s.setDocumentInstanceFileNames({books + QStringLiteral("/PAPER.PDF")});
    s.setDocumentIDs({QStringLiteral("PAP-1")});
    s.setDocumentInstanceNames({QStringLiteral("PAPER")});
    s.setDocumentInstanceTitles({QStringLiteral("Paper")});
    s.setDocumentInstanceMimeTypes({QStringLiteral("APPLICATION/PDF")});
    s.setDocumentInstanceUpdateTimestamps({QStringLiteral("05/06/07 08:09:10")});
    s.saveShelf(shelfFile);
    ASSERT_TRUE(dlgtest::xmllintValid(shelfFile, out));
  }
  // keys holds the ID and type pairs already on the shelf, which the dialog refuses to import
  // again; with an empty set nothing can clash with the shelf. The script must be queued before
  // this call.
  std::unique_ptr<vmkImportPublications> run(const QSet<QString>& keys) {
    return std::make_unique<vmkImportPublications>(QStringList{books, empty, books + QStringLiteral("/gone")}, nullptr,
                                                   dlgtest::sysDir(), user, QStringList{}, QStringList{}, keys);
  }
  QString shelfFile;
};

}  // namespace

TEST_F(ImportDialog, ImportsWithUrisAndRefusesDuplicates) {
  vmkjshelf shelf(shelfFile, true, dlgtest::sysDir(), user);
  ui.dialogScripts.push_back([this](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Import Publications"));
    EXPECT_EQ(dlgtest::child<QLabel>(d, "theSelectQDInstancesLabel")->text(),
              QStringLiteral("You Have 0 Selected Publications"));
    tick(d, 0);
    // The PDF already on the shelf, its type typed in lower case: refused.
    const int pdf = rowOf(d, QStringLiteral("PAPER"), QStringLiteral("APPLICATION/PDF"));
    setCell(d, pdf, 13, QStringLiteral("application/pdf"));
    // Selecting by name takes both PAPER rows, the book and the PDF, so three rows go through the
    // check and the PDF is the one left selected after the box.
    selectByName(d, {QStringLiteral("SHORT"), QStringLiteral("PAPER")});
    dlgtest::click(d, "theOKButton");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Duplicate Publication")});
    ASSERT_EQ(table(d)->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table(d)->selectionModel()->selectedRows()[0].row(), pdf);
    // The same ID with the book's type is new.
    selectByName(d, {QStringLiteral("SHORT"), QStringLiteral("PAPER")});
    // Dropping the PDF from the three rows just selected leaves SHORT and the PAPER book, which is
    // the count of 2 in the label.
    table(d)->selectionModel()->select(table(d)->model()->index(pdf, 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(dlgtest::child<QLabel>(d, "theSelectQDInstancesLabel")->text(), QStringLiteral("You have 2 selected documents."));
    setCell(d, rowOf(d, QStringLiteral("SHORT"), QStringLiteral("APPLICATION/X-BOO")), 12,
            QStringLiteral("http://library.invalid/short"));
    // Column 11 is the expiration timestamp. The words after the time are cut off, so the getter
    // gives 12/31/30 23:59:59.
    setCell(d, rowOf(d, QStringLiteral("SHORT"), QStringLiteral("APPLICATION/X-BOO")), 11,
            QStringLiteral("12/31/30 23:59:59 end of support"));
    dlgtest::click(d, "theOKButton");
  });
  auto dialog = run(shelf.getUniqueDocumentInstanceKeys());
  ASSERT_EQ(dialog->getRC(), 0);
  EXPECT_EQ(dialog->getPath(), QString());
  EXPECT_EQ(dialog->getPublicationsImportedCount(), 2);
  EXPECT_EQ(dialog->getQDInstanceDocumentIDs(), (QStringList{"PAP-1", "SHORT-1"}));
  EXPECT_EQ(dialog->getQDInstanceURIs(), (QStringList{"", "http://library.invalid/short"}));
  EXPECT_EQ(dialog->getQDInstanceExpirationTimestamps(), (QStringList{"", "12/31/30 23:59:59"}));
  shelf.addPublications(dialog->getQDInstanceDocumentIDs(), dialog->getQDInstanceAuthors(),
                        dialog->getQDInstanceExpirationTimestamps(), dialog->getQDInstanceFileNames(),
                        dialog->getQDInstanceMimeTypes(), dialog->getQDInstanceKeywords(),
                        dialog->getQDInstanceUpdateTimestamps(), dialog->getQDInstanceNames(),
                        dialog->getQDInstanceSubjects(), dialog->getQDInstanceTitles(),
                        dialog->getQDInstanceUpdateComments(), dialog->getQDInstanceURIs());
  EXPECT_TRUE(dlgtest::xmllintValid(shelfFile, out));
  vmkjshelf back(shelfFile, true, dlgtest::sysDir(), user);
  // PAP-1 appears twice because the shelf now has it as a PDF and as a book; the key is the ID
  // together with the type, not the ID alone.
  EXPECT_EQ(back.getDocumentIDs(), (QStringList{"PAP-1", "PAP-1", "SHORT-1"}));
  EXPECT_EQ(back.getDocumentInstanceURIs(), (QStringList{"", "", "http://library.invalid/short"}));
  // The engine lists the catalog the dialog wrote.
  vmkjshelf engine(dlgtest::sysDir(), user);
  EXPECT_EQ(engine.shelfSearch(shelfFile, 1, books, 0, QString()), 0);
  EXPECT_TRUE(engine.resultBookNames.contains(QStringLiteral("SHORT"))) << engine.resultBookNames.join(',').toStdString();
}

TEST_F(ImportDialog, RefusedCommitLeavesTheShelf) {
  vmkjshelf shelf(shelfFile, true, dlgtest::sysDir(), user);
  const QByteArray before = dlgtest::readFile(shelfFile);
  const int records = shelf.getRecords().size();
  // One document ID twice with one type: the catalog refuses the commit.
  EXPECT_ANY_THROW(shelf.addPublications({"NEW-1", "NEW-1"}, {"", ""}, {"", ""}, {"/a/A.BOO", "/a/B.BOO"},
                                         {"APPLICATION/X-BOO", "APPLICATION/X-BOO"}, {"", ""},
                                         {"01/01/24 00:00:00", "01/01/24 00:00:00"}, {"A", "B"}, {"", ""},
                                         {"A", "B"}, {"", ""}, {"", ""}));
  // The failed commit must also undo the change in memory, or a later save of this object would
  // write the refused records.
  EXPECT_EQ(shelf.getRecords().size(), records);
  EXPECT_EQ(dlgtest::readFile(shelfFile), before);
  // Hidden files are listed as well, so a temporary or backup catalog left with .qdx in its name
  // would show up beside LIB.qdx.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".qdx"), Qt::CaseInsensitive),
            QStringList{QStringLiteral("LIB.qdx")});
}

TEST_F(ImportDialog, CancelAndEmptySelections) {
  ui.dialogScripts.push_back([this](QDialog& d) {
    tick(d, 0);
    selectByName(d, {QStringLiteral("GARDEN")});
    dlgtest::click(d, "theCancelButton");
  });
  auto cancelled = run({});
  // Return code 1 means cancelled, and the lists stay empty although GARDEN was selected. OK with
  // nothing selected is no error: it gives 0 and a count of 0.
  EXPECT_EQ(cancelled->getRC(), 1);
  EXPECT_TRUE(cancelled->getQDInstanceFileNames().isEmpty());
  ui.dialogScripts.push_back([](QDialog& d) { dlgtest::click(d, "theOKButton"); });
  auto none = run({});
  EXPECT_EQ(none->getRC(), 0);
  EXPECT_EQ(none->getPublicationsImportedCount(), 0);
  // A missing update timestamp: after the box a second OK checks again from
  // the shelf's keys alone.
  ui.dialogScripts.push_back([this](QDialog& d) {
    tick(d, 0);
    const int garden = rowOf(d, QStringLiteral("GARDEN"), QStringLiteral("APPLICATION/X-BOO"));
    // Column 6 is the update timestamp. GARDEN passes through the checks twice here; were its key
    // kept from the first pass, the second OK would refuse it as a duplicate of itself.
    setCell(d, garden, 6, QString());
    selectByName(d, {QStringLiteral("GARDEN")});
    dlgtest::click(d, "theOKButton");
    EXPECT_EQ(boxTitles().last(), QStringLiteral("Missing Update Timestamp"));
    setCell(d, garden, 6, QStringLiteral("01/01/24 00:00:00"));
    dlgtest::click(d, "theOKButton");
  });
  auto retried = run({});
  EXPECT_EQ(retried->getRC(), 0);
  EXPECT_EQ(retried->getQDInstanceNames(), QStringList{QStringLiteral("GARDEN")});
}

DIALOG_TEST_MAIN
