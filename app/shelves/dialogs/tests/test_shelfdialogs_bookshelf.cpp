// The bookshelf dialog: the Create Bookshelf writer against a golden file
// (clock injected), read back by the shelf object and the engine; the
// dialog's warnings, checks, save and offers.
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "pdf_fixtures.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "shelfsave.h"
#include "shelf_dialog_fixture.h"
#include "vmkbookListTable.h"
#include "vmkcbookshelf.h"
#include "vmkjshelf.h"
#include "vmkSaveDialog.h"

namespace {

// Runs the bookshelf dialog and its writer against temporary folders and judges them by the saved
// file, the boxes shown and the dialog's return code. run() comes back only after the dialog has
// ended, so a test queues the main script before run(), and the save dialog's script and the
// answers before the click on OK. The saved file is then compared as bytes or read back through
// vmkjshelf. The last two tests have another program create the target file or hold its lock while
// the dialog is saving.
class BookshelfDialog : public ShelfDialogFixture {
protected:
  // Builds the dialog over three locations that the tests address by row: 0 holds the fixture's
  // books, 1 is an empty folder, 2 does not exist. The object outlives the dialog's run, so its
  // return code, path and shelf info can be read afterwards. A save into one of the active
  // directories ends without the offer.
  std::unique_ptr<vmkcbookshelf> run(const QStringList& active = {}) {
    return std::make_unique<vmkcbookshelf>(QStringList{books, empty, books + QStringLiteral("/gone")}, nullptr,
                                           dlgtest::sysDir(), user, QStringList{}, active);
  }
  static void fields(QDialog& d, const QString& title, const QString& name, const QString& index) {
    dlgtest::child<QLineEdit>(d, "shelfTitle")->setText(title);
    dlgtest::child<QLineEdit>(d, "shelfName")->setText(name);
    dlgtest::child<QLineEdit>(d, "indexFile")->setText(index);
  }
  // Picks rows by the book list's name column, 1 here and not the 4 of the fixture's selectByName.
  // Each match is added to the selection, so the order of names has no effect, and a name without
  // a row is skipped without a failure.
  static void selectBooks(QDialog& d, const QStringList& names) {
    auto* t = dlgtest::child<vmkbookListTable>(d, "tableBooks");
    t->clearSelection();
    for (int r = 0; r < t->model()->rowCount(); ++r)
      if (names.contains(t->model()->index(r, 1).data().toString()))
        t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

}  // namespace

// Calls newBookshelf directly, with no dialog, so the time is an argument: 29 February 2024
// 13:14:15 appears as 02/29/24 13:14:15 in both date lines of the header.
TEST_F(BookshelfDialog, CreateBookshelfWriterGolden) {
  dlgtest::writeBook(books + QStringLiteral("/LONG.BOO"), {"Long Numbers", "", "LONGDOC-00001", "", "12/24/99", "23:00:00"});
  // The date 20040315093000 with its +01'00' offset is written as 03/15/04 09:30:00, the digits as
  // they stand.
  dlgtest::writeFile(books + QStringLiteral("/report.pdf"),
                     pdffixture::plainPdf({{"Title", "(Yearly Report)"}, {"ModDate", "(D:20040315093000+01'00')"}}));
  // Without a Title the Subject serves as the title, and without a ModDate the date line stays
  // empty.
  dlgtest::writeFile(books + QStringLiteral("/subj.PDF"), pdffixture::plainPdf({{"Subject", "(Only a subject)"}}));
  dlgtest::writeFile(books + QStringLiteral("/bare.pdf"), "%PDF-1.4\n");
  dlgtest::writeFile(books + QStringLiteral("/BROKEN.BOO"), "no book");
  // The order here is the order of the entries in the shelf. notes.txt is never created; it yields
  // neither an entry nor a box.
  const QStringList files = {books + "/GARDEN.BOO", books + "/LONG.BOO", books + "/BROKEN.BOO",
                             books + "/report.pdf", books + "/subj.PDF",  books + "/bare.pdf",
                             books + "/notes.txt"};
  auto shelf = vmkcbookshelf::newBookshelf(QStringLiteral("GOLDEN"), QStringLiteral("Golden Shelf"),
                                           QStringLiteral("GOLDIDX"), files, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15)),
                                           dlgtest::sysDir(), user, nullptr);
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Publication ") + books + QStringLiteral("/BROKEN.BOO could not be opened."));
  const QString file = out + QStringLiteral("/GOLDEN.BKS");
  shelf->saveShelf(file);
  // GRD-0001 has 8 characters, so the SH line takes GARDEN; LONGDOC-00001 has 13 and is used
  // itself. PDF entries carry their own line prefixes, keep the file's case in the PDFSH line but
  // not in PDFNAME, and have no BKFLAG line.
  const QByteArray golden = "BKSHELF=GOLDEN\n"
                            "BKSTITLE=Golden Shelf\n"
                            "BKSDATETIME=02/29/24 13:14:15\n"
                            "BKSINDEX=GOLDIDX\n"
                            "BKIDATETIME=02/29/24 13:14:15\n"
                            "BKSLEXIS=\n"
                            "BKIBOOKS=0\n"
                            "SHGARDEN\n"  // a number under 10 characters gives the base name
                            "ST  The Garden\n"
                            "BKNAME=GARDEN\n"
                            "BKDATETIME=11/02/26 14:05:00\n"
                            "DOSNAME=@DIR@/GARDEN.BOO\n"
                            "BKFLAG=I\n"
                            "SHLONGDOC-00001\n"
                            "ST  Long Numbers\n"
                            "BKNAME=LONG\n"
                            "BKDATETIME=12/24/99 23:00:00\n"
                            "DOSNAME=@DIR@/LONG.BOO\n"
                            "BKFLAG=I\n"
                            "PDFSHreport\n"
                            "PDFST  Yearly Report\n"
                            "PDFNAME=REPORT\n"
                            "PDFDATETIME=03/15/04 09:30:00\n"
                            "PDFDOSNAME=@DIR@/report.pdf\n"
                            "PDFSHsubj\n"
                            "PDFST  Only a subject\n"
                            "PDFNAME=SUBJ\n"
                            "PDFDATETIME=\n"
                            "PDFDOSNAME=@DIR@/subj.PDF\n"
                            "PDFSHbare\n"
                            "PDFST  No Description Available\n"
                            "PDFNAME=BARE\n"
                            "PDFDATETIME=\n"
                            "PDFDOSNAME=@DIR@/bare.pdf\n";
  // The books folder has a new path on each run, so it is put in for @DIR@ just before comparing,
  // on a copy.
  EXPECT_EQ(dlgtest::readFile(file).toStdString(), QByteArray(golden).replace("@DIR@", books.toUtf8()).toStdString());
  vmkjshelf back(file, true, dlgtest::sysDir(), user);
  EXPECT_EQ(back.getShelfName(), QStringLiteral("GOLDEN"));
  EXPECT_EQ(back.getNames(), (QStringList{"GARDEN", "LONG", "REPORT", "SUBJ", "BARE"}));
  // The engine lists the shelf the dialog wrote.
  vmkjshelf engine(dlgtest::sysDir(), user);
  // The search returns the two BOO entries and not the three PDF ones, although the shelf object
  // above reads all five.
  EXPECT_EQ(engine.shelfSearch(file, 1, books, 0, QString()), 0);
  EXPECT_EQ(engine.resultBookNames, (QStringList{"GARDEN", "LONG"}));
}

TEST_F(BookshelfDialog, SavesTheSelectedBooks) {
  ui.clock = QDateTime(QDate(2025, 7, 1), QTime(8, 0, 0));
  ui.dialogScripts.push_back([this](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create Bookshelf"));
    EXPECT_EQ(d.size(), QSize(496, 489));
    auto* list = dlgtest::child<vmkShelfLocationList>(d, "dirList");
    // The count is of GARDEN.BOO, PAPER.BOO and short.boo; PAPER.PDF is left out, and the
    // extension's case does not matter.
    EXPECT_EQ(list->item(0)->text(), books + QStringLiteral(" (3 books)"));
    tick(d, 0);
    auto* t = dlgtest::child<vmkbookListTable>(d, "tableBooks");
    EXPECT_EQ(t->model()->rowCount(), 3);
    EXPECT_EQ(t->model()->columnCount(), 3);
    // The table shows short.boo as SHORT. It is asked for first, but the saved shelf follows the
    // table's rows: GARDEN, SHORT.
    selectBooks(d, {QStringLiteral("SHORT"), QStringLiteral("GARDEN")});
    EXPECT_EQ(dlgtest::child<QLabel>(d, "selBooksLabel")->text(), QStringLiteral("You have 2 selected books."));
    // The name is exactly 8 characters, so no warning comes up. Its blank turns into an underscore
    // in the preset file name only; the shelf itself stays "my books".
    fields(d, QStringLiteral("My Books"), QStringLiteral("my books"), QString());
    saveAs(QString());  // the preset name, "my_books"
    ui.answers.push_back(llui::Answer::Yes);
    dlgtest::click(d, "OKButton");
  });
  auto dialog = run();
  const QString file = out + QStringLiteral("/my_books.bks");
  ASSERT_TRUE(QFileInfo::exists(file)) << QDir(out).entryList().join(',').toStdString();
  EXPECT_EQ(dialog->getRC(), vmkcShelf::ADD_UDD);
  // The path comes back in canonical form, while saveDialogDir keeps the form it was given; the
  // two differ if the temporary folder lies behind a symbolic link.
  EXPECT_EQ(dialog->getPath(), QFileInfo(out).canonicalFilePath());
  EXPECT_EQ(vmkcShelf::saveDialogDir, out);
  EXPECT_EQ(dialog->getShelfInfo(), (QStringList{file, "my books", "07/01/25 08:00:00", "My Books", "", "", "0"}));
  const auto q = ui.callsOf(llui::ScriptedUi::Kind::Question);
  ASSERT_EQ(q.size(), 1);  // the file is new: only the offer
  vmkjshelf back(file, true, dlgtest::sysDir(), user);
  EXPECT_EQ(back.getNames(), (QStringList{"GARDEN", "SHORT"}));
  EXPECT_EQ(back.getIndexDate(), QString());
  // The engine lists the shelf the dialog wrote.
  vmkjshelf engine(dlgtest::sysDir(), user);
  EXPECT_EQ(engine.shelfSearch(file, 1, books, 0, QString()), 0);
  EXPECT_EQ(engine.resultBookNames.size(), 2);
}

TEST_F(BookshelfDialog, WarningsChecksAndFailedSaves) {
  const QString existing = out + QStringLiteral("/OLD.bks");
  dlgtest::writeFile(existing, "BKSHELF=OLD\n");
  ui.dialogScripts.push_back([&](QDialog& d) {
    // A nine-character name alone: the name's warning; No keeps the dialog.
    fields(d, QStringLiteral("T"), QStringLiteral("NINECHARS"), QString());
    // Answers are queued before the click, since the question is asked and answered inside it.
    ui.answers.push_back(llui::Answer::No);
    dlgtest::click(d, "OKButton");
    auto q = ui.callsOf(llui::ScriptedUi::Kind::Question);
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(q[0].text, QStringLiteral("The Bookshelf Name should be 8 characters or less\nto be compatible with other "
                                        "Operating Systems.\nDo you wish to proceed?"));
    // Both names have 9 characters, and one question covers both.
    fields(d, QStringLiteral("T"), QStringLiteral("NINECHARS"), QStringLiteral("INDEXNAME"));
    ui.answers.push_back(llui::Answer::No);
    dlgtest::click(d, "OKButton");
    EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Question).last().text.startsWith(
        QStringLiteral("The Bookshelf Name and Index Name should be 8 characters\n")));
    // A title of blanks, then an empty name.
    fields(d, QStringLiteral("   "), QStringLiteral("OK"), QString());
    dlgtest::click(d, "OKButton");
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("You need to supply a title for this shelf."));
    fields(d, QStringLiteral("T"), QStringLiteral(" "), QString());
    dlgtest::click(d, "OKButton");
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("You need to supply a name for this shelf."));
    // A failed write keeps the old file whole and the dialog open.
    fields(d, QStringLiteral("T"), QStringLiteral("OLD"), QString());
    // The preset name leads to OLD.bks, which exists, so there is a question about replacing it.
    saveAs(QString());
    ui.answers.push_back(llui::Answer::Yes);  // replace
    // The save fails at its write step with EIO, whose system text, "Input/output error", ends the
    // message.
    llfs::failNextForTesting(llfs::Step::Write, EIO);
    dlgtest::click(d, "OKButton");
    llfs::clearFailureForTesting();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("Error saving bookshelf.\ncannot write ") + existing + QStringLiteral(": Input/output error"));
    // No write permission: nothing created.
    vmkcbookshelf::writableForTesting = [](const QString&) { return false; };
    saveAs(QStringLiteral("NEWONE"));
    dlgtest::click(d, "OKButton");
    // The hook is static and outlives this dialog, so leaving it set would make later saves in
    // this program fail too.
    vmkcbookshelf::writableForTesting = nullptr;
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("Please select a destination with write permissions"));
    // Ticking a location without books changes nothing; a gone one is said.
    tick(d, 1);
    EXPECT_EQ(dlgtest::child<vmkbookListTable>(d, "tableBooks")->model()->rowCount(), 0);
    tick(d, 2);
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().title, QStringLiteral("Error"));
    dlgtest::click(d, "CancelButton");
  });
  auto dialog = run();
  EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
  EXPECT_EQ(dialog->getPath(), QString());
  EXPECT_EQ(dlgtest::readFile(existing), QByteArray("BKSHELF=OLD\n"));
  // Hidden files are listed too, so a temporary file left behind by the failed write would show up
  // here, as would a NEWONE file.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("OLD.bks")});
}

TEST_F(BookshelfDialog, SaveIntoAnActiveDirectoryAsksNothing) {
  ui.dialogScripts.push_back([this](QDialog& d) {
    fields(d, QStringLiteral("Empty"), QStringLiteral("EMPTY"), QString());
    saveAs(QStringLiteral("EMPTY.BKS"));
    dlgtest::click(d, "OKButton");
  });
  // The output folder is passed as an active directory, in canonical form with a trailing slash,
  // so there is nothing to offer after the save.
  auto dialog = run({QFileInfo(out).canonicalFilePath() + QLatin1Char('/')});
  EXPECT_EQ(dialog->getRC(), vmkcShelf::SAVE_COMPLETE);
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Question).isEmpty());
  // A name already ending in .BKS is kept; the file holds the header only.
  const QByteArray bytes = dlgtest::readFile(out + QStringLiteral("/EMPTY.BKS"));
  // The clock is not set in this test, so the part with the dates is left unchecked.
  EXPECT_TRUE(bytes.startsWith("BKSHELF=EMPTY\nBKSTITLE=Empty\n"));
  // BKIBOOKS=0 also stands in a shelf with books, as the golden file shows; the proof of no
  // entries is that no line follows it.
  EXPECT_TRUE(bytes.endsWith("BKIBOOKS=0\n"));
}

// Create Bookshelf saves with a fresh shelf object: the save dialog's
// check reaches the save. A file the user chose to replace is replaced; a
// file that another program made after the check makes this save lose, the
// user is told in a box that names the file, and that file stays.
TEST_F(BookshelfDialog, ANewBookshelfReplacesOnlyAFileTheUserChose) {
  const struct {
    const char* what;
    bool existsAtCheck, appearsAfter, saved;
  } rows[] = {
      {"new name", false, false, true},
      {"a file the user chose to replace", true, false, true},
      {"a file made after the dialog's check", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const QString file = out + QStringLiteral("/RACE.bks");
    // The rounds share one file name, so what the round before left has to go first.
    QFile::remove(file);
    if (row.existsAtCheck) dlgtest::writeFile(file, "BKSHELF=MINE_BEFORE\n");
    ui.calls.clear();
    ui.dialogScripts.push_back([&](QDialog& d) {
      fields(d, QStringLiteral("Race"), QStringLiteral("RACE"), QString());
      // Written out here instead of calling saveAs(), because the third case has to act after the
      // confirmation, inside the same script.
      ui.dialogScripts.push_back([&](QDialog& chooser) {
        dlgtest::child<QLineEdit>(chooser, "nameField")->setText(QStringLiteral("RACE.bks"));
        // The dialog's check runs inside this call, so a file written in the next step is one it
        // did not see; the save itself has not happened yet.
        static_cast<vmkSaveDialog&>(chooser).processOpenOrChangeEvent();
        // Another program's bookshelf of that name, once the check is over.
        if (row.appearsAfter) dlgtest::writeFile(file, "BKSHELF=THEIRS\n");
      });
      // Answers are used in the order queued: the question about replacing comes first, the offer
      // after the save second.
      if (row.existsAtCheck) ui.answers.push_back(llui::Answer::Yes);  // replace it
      ui.answers.push_back(llui::Answer::No);                          // no offer taken
      dlgtest::click(d, "OKButton");
      // A finished save closes the dialog; a refused one leaves it open, and Cancel then lets
      // run() return.
      if (d.isVisible()) dlgtest::click(d, "CancelButton");
    });
    auto dialog = run();
    const QByteArray bytes = dlgtest::readFile(file);
    if (row.saved) {
      EXPECT_TRUE(bytes.startsWith("BKSHELF=RACE\n")) << bytes.toStdString();
      EXPECT_NE(dialog->getRC(), vmkcShelf::CANCEL);
    } else {
      EXPECT_EQ(bytes, QByteArray("BKSHELF=THEIRS\n"));
      EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
      const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
      ASSERT_FALSE(boxes.isEmpty());
      EXPECT_TRUE(boxes.last().text.contains(file)) << boxes.last().text.toStdString();
      EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("nothing was written")));
    }
  }
}

// Replacing a bookshelf that another program holds: the save waits for the
// lock on a worker, so OK returns at once with the dialog showing the wait
// cursor, taking no input and staying open, while the dialog's events go
// on: one handled while the save still waits. Then the other program lets
// go, and the bookshelf is saved and the dialog ends; or the wait ends as
// at its bound, and the save is refused in the bookshelf's words and the
// dialog stays for another try.
TEST_F(BookshelfDialog, ReplacingAHeldBookshelfLeavesTheDialogFreeAndIsToldInItsWords) {
  const QString file = out + QStringLiteral("/HELD.bks");
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "let go while waiting" : "held past the bound");
    dlgtest::writeFile(file, "BKSHELF=THEIRS\n");
    ui.calls.clear();
    // The refused round reaches no offer, so its last answer, No, is left over and would be taken
    // for the next round's question about replacing.
    ui.answers.clear();
    llfstest::LockWaits waits;
    const int held = ::open(file.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor blocks the
    // save's own lock even though both are in one program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    bool answered = false;
    ui.dialogScripts.push_back([&](QDialog& d) {
      fields(d, QStringLiteral("Held"), QStringLiteral("HELD"), QString());
      saveAs(QStringLiteral("HELD.bks"));
      ui.answers.push_back(llui::Answer::Yes);  // replace it
      ui.answers.push_back(llui::Answer::No);   // no offer taken
      dlgtest::child<QAbstractButton>(d, "OKButton")->click();
      dlgtest::expectBusyWhileSaving(d);
      EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
      // Queued, not called directly, so that it runs only if the dialog's events are handled
      // during the save. The lock is let go, or the wait ended, inside this very event, which
      // means the save cannot have finished before it.
      QMetaObject::invokeMethod(
          &d,
          [&] {
            // Read before the lock or the wait is touched; afterwards the worker could finish at
            // any moment.
            answered = shelfsave::saving(d);
            if (released)
              ::flock(held, LOCK_UN);
            else
              waits.end();
          },
          Qt::QueuedConnection);
      shelfsave::waitForSave(d);
      EXPECT_NE(d.cursor().shape(), Qt::WaitCursor);
      if (d.isVisible()) dlgtest::click(d, "CancelButton");
    });
    auto dialog = run();
    ::close(held);
    // False if the queued call never ran or ran only after the save was over.
    EXPECT_TRUE(answered) << "the dialog's events waited for the save";
    const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
    if (released) {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
      EXPECT_TRUE(dlgtest::readFile(file).startsWith("BKSHELF=HELD\n"));
      EXPECT_NE(dialog->getRC(), vmkcShelf::CANCEL);
    } else {
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0].text, "Another program is using the bookshelf " + file +
                                   ", so nothing was written: try again in a moment.");
      EXPECT_EQ(dlgtest::readFile(file), QByteArray("BKSHELF=THEIRS\n"));
      EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
    }
  }
}

DIALOG_TEST_MAIN
