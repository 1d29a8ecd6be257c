// The extended shelf dialog end to end: ticking locations, selecting and
// editing rows, the checks, the save dialog, the catalog written (checked by
// xmllint, read back by the shelf object and the engine) and the offers.
#include <QComboBox>
#include <QLabel>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "shelf_dialog_fixture.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "qdx_commit.h"
#include "qdx_lockwait.h"
#include "shelfsave.h"
#include "vmkcQDShelf.h"
#include "vmkjshelf.h"

namespace {

// Drives the extended shelf dialog from its first display to the catalog it writes. A test queues
// a script in ui.dialogScripts and calls run(), whose constructor call plays the script and
// returns when the dialog has closed; the return code, the path and the file are checked after
// that. Clicking OK opens further windows, so the save dialog's script and the answers to its
// questions are queued before the click, in the order they will be used. Some tests also steer the
// commit itself through process-wide hooks, which have to be reset before another test runs.
class QDShelfDialog : public ShelfDialogFixture {
protected:
  // active and userDirs are the directories already in use and those given at start-up; they
  // decide whether OK ends with an offer to add the shelf's directory. The third location cannot
  // be accessed, which the checks test needs for its message.
  std::unique_ptr<vmkcQDShelf> run(const QStringList& active = {}, const QStringList& userDirs = {}) {
    return std::make_unique<vmkcQDShelf>(QStringList{books, empty, books + QStringLiteral("/gone")}, nullptr,
                                         dlgtest::sysDir(), user, userDirs, active);
  }
  static void header(QDialog& d, const QString& name, const QString& title) {
    dlgtest::child<QLineEdit>(d, "theShelfName")->setText(name);
    dlgtest::child<QLineEdit>(d, "theShelfTitle")->setText(title);
  }
};

}  // namespace

TEST_F(QDShelfDialog, BuildsACatalogFromTheBookFolder) {
  ui.dialogScripts.push_back([this](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create Extended Shelf"));
    auto* list = dlgtest::child<vmkShelfLocationList>(d, "dirList");
    EXPECT_EQ(list->item(0)->text(), books + QStringLiteral(" (4 publications)"));
    EXPECT_EQ(list->item(1)->text(), empty + QStringLiteral(" (0 publications)"));
    EXPECT_EQ(dlgtest::child<QComboBox>(d, "theShelfIndexDictionaryName")->currentText(), QStringLiteral("ZUVENGL"));
    tick(d, 0);
    EXPECT_EQ(table(d)->model()->rowCount(), 4);
    header(d, QStringLiteral("mylib"), QStringLiteral("My Library"));
    dlgtest::child<QLineEdit>(d, "theShelfIndexName")->setText(QStringLiteral("idx"));
    // Month 13 is not refused but carried over: 13/01/24 becomes 01/01/25 in the catalog. The same
    // rule applies to the row's timestamp below, whose trailing words are dropped as well.
    dlgtest::child<QLineEdit>(d, "theShelfIndexUpdateTimestamp")->setText(QStringLiteral("13/01/24 10:00:00"));
    const int garden = rowOf(d, QStringLiteral("GARDEN"), QStringLiteral("APPLICATION/X-BOO"));
    const int pdf = rowOf(d, QStringLiteral("PAPER"), QStringLiteral("APPLICATION/PDF"));
    // Rows are edited by column number: 12 is the URI, 6 the update timestamp and 8 the subject,
    // as the values read back show.
    setCell(d, garden, 12, QStringLiteral("http://library.invalid/garden"));
    setCell(d, garden, 6, QStringLiteral("13/01/24 10:00:00 edited by hand"));
    setCell(d, pdf, 8, QStringLiteral("Papers"));
    // The name PAPER matches two rows, so the book is taken out again and the catalog gets GARDEN
    // and the PDF.
    selectByName(d, {QStringLiteral("GARDEN"), QStringLiteral("PAPER")});
    table(d)->selectionModel()->select(table(d)->model()->index(rowOf(d, QStringLiteral("PAPER"), QStringLiteral("APPLICATION/X-BOO")), 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(dlgtest::child<QLabel>(d, "theSelectQDInstancesLabel")->text(), QStringLiteral("You have 2 selected documents."));
    saveAs(QString());  // the name as preset
    ui.answers.push_back(llui::Answer::Yes);
    dlgtest::click(d, "theOKButton");
  });
  auto dialog = run();
  const QString file = out + QStringLiteral("/MYLIB.qdx");
  EXPECT_EQ(boxTitles(), QStringList());
  ASSERT_TRUE(QFileInfo::exists(file)) << dlgtest::readFile(file).toStdString();
  EXPECT_EQ(dialog->getRC(), vmkcShelf::ADD_UDD);
  // getPath gives the resolved directory, so a temporary directory reached through a symbolic link
  // would differ from out as plain text.
  EXPECT_EQ(dialog->getPath(), QFileInfo(out).canonicalFilePath());
  EXPECT_EQ(vmkcShelf::saveDialogDir, file);
  const auto q = ui.callsOf(llui::ScriptedUi::Kind::Question);
  ASSERT_EQ(q.size(), 1);
  EXPECT_TRUE(q[0].text.startsWith(QStringLiteral("The shelf path specified for shelf MYLIB.qdx is not part\n")));
  EXPECT_TRUE(dlgtest::xmllintValid(file, out));

  vmkjshelf back(file, true, dlgtest::sysDir(), user);
  EXPECT_EQ(back.getShelfName(), QStringLiteral("MYLIB"));
  EXPECT_EQ(back.getShelfIndexName(), QStringLiteral("IDX"));
  EXPECT_EQ(back.getShelfIndexUpdateTimestamp(), QStringLiteral("01/01/25 10:00:00"));
  // These lists are parallel: index 0 is GARDEN and index 1 the PDF. Empty entries keep their
  // place, otherwise the URI and subject lists would shift against the IDs.
  EXPECT_EQ(back.getDocumentIDs(), (QStringList{"GRD-0001", "PAP-1"}));
  EXPECT_EQ(back.getDocumentInstanceURIs(), (QStringList{"http://library.invalid/garden", ""}));
  EXPECT_EQ(back.getDocumentInstanceUpdateTimestamps(), (QStringList{"01/01/25 10:00:00", "05/06/07 08:09:10"}));
  EXPECT_EQ(back.getDocumentInstanceSubjects(), (QStringList{"", "Papers"}));
  EXPECT_EQ(back.getDocumentInstanceMimeTypes(), (QStringList{"APPLICATION/X-BOO", "APPLICATION/PDF"}));
  // The engine lists the catalog the dialog wrote.
  vmkjshelf engine(dlgtest::sysDir(), user);
  EXPECT_EQ(engine.shelfSearch(file, 1, books, 0, QString()), 0);
  EXPECT_TRUE(engine.resultBookNames.contains(QStringLiteral("GARDEN"))) << engine.resultBookNames.join(',').toStdString();
}

TEST_F(QDShelfDialog, ReturnCodes) {
  // Each row gives the directory's standing and the answer, and expects a code and a number of
  // questions. An active directory needs no question; with Yes, one on the book path or given at
  // start-up leads to ADD_ACTIVE_DIR and an unknown one to ADD_UDD, while No leaves SAVE_COMPLETE.
  const struct {
    const char* what;
    bool cancel;
    QStringList active, userDirs;
    bool inBookPath;
    llui::Answer answer;
    short rc;
    int questions;
  } cases[] = {
      {"cancel", true, {}, {}, false, llui::Answer::Yes, vmkcShelf::CANCEL, 0},
      {"active already", false, {QStringLiteral("OUT")}, {}, false, llui::Answer::Yes, vmkcShelf::SAVE_COMPLETE, 0},
      {"on the book path, yes", false, {}, {}, true, llui::Answer::Yes, vmkcShelf::ADD_ACTIVE_DIR, 1},
      {"given at start-up, yes", false, {}, {QStringLiteral("OUT/")}, false, llui::Answer::Yes, vmkcShelf::ADD_ACTIVE_DIR, 1},
      {"unknown, yes", false, {}, {}, false, llui::Answer::Yes, vmkcShelf::ADD_UDD, 1},
      {"unknown, no", false, {}, {}, false, llui::Answer::No, vmkcShelf::SAVE_COMPLETE, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    ui.calls.clear();
    // The active case asks nothing and leaves its Yes in the queue, which would answer the next
    // case's question if it stayed.
    ui.answers.clear();
    // The table cannot know the temporary directory, so OUT holds its place until here. The
    // start-up case becomes a path with a trailing slash, which must still match the output
    // directory.
    auto sub = [this](QStringList l) {
      for (QString& s : l) s.replace(QStringLiteral("OUT"), QFileInfo(out).canonicalFilePath());
      return l;
    };
    dlgtest::writeFile(user + QStringLiteral("pgwr.ini"), "KWD Lumeleaf Reader\nBook Search Path=" + books.toUtf8() +
                                                             (c.inBookPath ? ";" + out.toUtf8() : QByteArray()) + "\n");
    // A new name per case, S0, S1 and so on, keeps a save from meeting an earlier file, whose
    // replacement would take an answer meant for the offer.
    const QString name = QStringLiteral("S%1").arg(n++);
    ui.dialogScripts.push_back([&, name](QDialog& d) {
      header(d, name, QStringLiteral("Title"));
      if (c.cancel) {
        dlgtest::click(d, "theCancelButton");
        return;
      }
      saveAs(name);
      ui.answers.push_back(c.answer);
      dlgtest::click(d, "theOKButton");
    });
    auto dialog = run(sub(c.active), sub(c.userDirs));
    EXPECT_EQ(dialog->getRC(), c.rc) << c.what;
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Question).size(), c.questions) << c.what;
    EXPECT_EQ(dialog->getPath().isEmpty(), c.cancel) << c.what;
    if (!c.cancel) {
      EXPECT_TRUE(dlgtest::xmllintValid(out + QLatin1Char('/') + name + QStringLiteral(".qdx"), out)) << c.what;
    }
  }
}

// One dialog goes through a run of refused OK clicks that leave it open, so a step has to clear
// the fault of the one before it to reach the next check.
TEST_F(QDShelfDialog, ChecksKeepTheDialogOpen) {
  ui.dialogScripts.push_back([this](QDialog& d) {
    header(d, QStringLiteral("ninechars"), QStringLiteral("T"));
    dlgtest::click(d, "theOKButton");
    EXPECT_EQ(dlgtest::child<QLineEdit>(d, "theShelfName")->text(), QStringLiteral("NINECHARS"));
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("The Extended Shelf Name must be 8 characters or less"));
    header(d, QStringLiteral("   "), QStringLiteral("T"));
    dlgtest::click(d, "theOKButton");
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("You need to supply a name for this shelf."));
    // A one-character index name is checked too.
    header(d, QStringLiteral("ok"), QStringLiteral("T"));
    dlgtest::child<QLineEdit>(d, "theShelfIndexName")->setText(QStringLiteral("x"));
    dlgtest::click(d, "theOKButton");
    // An index name without an update timestamp is refused; the field is then cleared, or this
    // check would stop the row checks below from being reached.
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().title, QStringLiteral("Missing Update Timestamp"));
    dlgtest::child<QLineEdit>(d, "theShelfIndexName")->clear();
    // Two selected rows, the first without a title: one box, that row alone.
    tick(d, 0);
    const int garden = rowOf(d, QStringLiteral("GARDEN"), QStringLiteral("APPLICATION/X-BOO"));
    // Column 5 is the title. SHORT has no fault, so after the box it is deselected and GARDEN
    // stays as the row to correct.
    setCell(d, garden, 5, QString());
    selectByName(d, {QStringLiteral("GARDEN"), QStringLiteral("SHORT")});
    const int before = ui.callsOf(llui::ScriptedUi::Kind::Message).size();
    dlgtest::click(d, "theOKButton");
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), before + 1);
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().title, QStringLiteral("KWD Lumeleaf Reader GARDEN"));
    EXPECT_EQ(table(d)->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table(d)->selectionModel()->selectedRows().value(0).row(), garden);
    // Ticking a location without publications leaves the table.
    const int rows = table(d)->model()->rowCount();
    tick(d, 1);
    EXPECT_EQ(table(d)->model()->rowCount(), rows);
    tick(d, 2);  // gone
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("Can not access ") + books + QStringLiteral("/gone"));
    // The tick is taken back when a location cannot be accessed, so the list does not show it as
    // chosen.
    EXPECT_FALSE(dlgtest::child<vmkShelfLocationList>(d, "dirList")->locations()[2].isSelected());
    tick(d, 0);  // unticked: the table empties
    EXPECT_EQ(table(d)->model()->rowCount(), 0);
    dlgtest::click(d, "theCancelButton");
  });
  auto dialog = run();
  EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
  EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST_F(QDShelfDialog, FailedSavesLoseNothing) {
  const QString file = out + QStringLiteral("/KEEP.qdx");
  dlgtest::writeFile(file, "the old shelf");
  ui.dialogScripts.push_back([&](QDialog& d) {
    header(d, QStringLiteral("keep"), QStringLiteral("T"));
    tick(d, 0);
    // Two rows of one document and type: the catalog library refuses them.
    const int garden = rowOf(d, QStringLiteral("GARDEN"), QStringLiteral("APPLICATION/X-BOO"));
    const int paper = rowOf(d, QStringLiteral("PAPER"), QStringLiteral("APPLICATION/X-BOO"));
    // Column 1 is the document ID. With GARDEN's ID and the same type, the PAPER book now clashes
    // with it; the PDF row is deselected below, which leaves just the clashing pair.
    setCell(d, paper, 1, QStringLiteral("GRD-0001"));
    selectByName(d, {QStringLiteral("GARDEN"), QStringLiteral("PAPER")});
    table(d)->selectionModel()->select(table(d)->model()->index(rowOf(d, QStringLiteral("PAPER"), QStringLiteral("APPLICATION/PDF")), 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    (void)garden;
    saveAs(QString());
    ui.answers.push_back(llui::Answer::Yes);  // replace
    dlgtest::click(d, "theOKButton");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxTitles().last(), QStringLiteral("KWD Lumeleaf Reader"));
    // No write permission: said so, nothing created.
    vmkcQDShelf::writableForTesting = [](const QString&) { return false; };
    // With nothing selected, the clash above cannot be what stops this save.
    selectByName(d, {});
    saveAs(QStringLiteral("fresh"));
    dlgtest::click(d, "theOKButton");
    // The hook is static and would make later saves in this program fail too.
    vmkcQDShelf::writableForTesting = nullptr;
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().text,
              QStringLiteral("Please select a destination with write permissions"));
    dlgtest::click(d, "theCancelButton");
  });
  auto dialog = run();
  EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
  EXPECT_EQ(dialog->getPath(), QString());
  EXPECT_EQ(dlgtest::readFile(file), QByteArray("the old shelf"));
  // Hidden files count here, so neither a leftover of the failed commit nor a file for fresh can
  // go unnoticed.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("KEEP.qdx")});
}

// Replacing a catalog that another program holds: the commit waits for
// the lock on a worker, so OK returns at once with the dialog showing the
// wait cursor, taking no input and staying open, while the dialog's events
// go on: one handled while the commit still waits. Then the wait ends as at
// its bound: the commit is refused in the words of a catalog another
// program holds, the old catalog stays, and the dialog stays for another
// try.
TEST_F(QDShelfDialog, ReplacingAHeldCatalogLeavesTheDialogFree) {
  const QString file = out + QStringLiteral("/HELD.qdx");
  QFile::remove(file);
  ASSERT_TRUE(QFile::copy(dlgtest::sysDir() + QStringLiteral("samples/SAMPLES.QDX"), file));
  const QByteArray before = dlgtest::readFile(file);
  // The object takes the two setters that control how long a commit waits for a lock; waits.end()
  // later makes the wait finish as if its time were up, without the test sitting it out.
  llfstest::LockWaits waits({&com_kwd_tessel_quillan_qdx::QDX_setLockWaitBoundForTesting,
                             &com_kwd_tessel_quillan_qdx::QDX_setLockWaitsEndedForTesting});
  // flock locks belong to the open file description, not the process, so this separate descriptor
  // blocks the commit just as another program would.
  const int held = ::open(file.toLocal8Bit().constData(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  bool answered = false;
  ui.dialogScripts.push_back([&](QDialog& d) {
    tick(d, 0);
    header(d, QStringLiteral("HELD"), QStringLiteral("Held"));
    selectByName(d, {QStringLiteral("GARDEN")});
    saveAs(QStringLiteral("HELD.qdx"));
    ui.answers.push_back(llui::Answer::Yes);  // replace it
    dlgtest::child<QAbstractButton>(d, "theOKButton")->click();
    dlgtest::expectBusyWhileSaving(d);
    EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
    // The queued call runs when the dialog's thread handles events. It records that the save is
    // still going on, then ends the wait; if the commit held that thread, the call would come
    // after the save and answered would stay false.
    QMetaObject::invokeMethod(
        &d,
        [&] {
          answered = shelfsave::saving(d);
          waits.end();
        },
        Qt::QueuedConnection);
    shelfsave::waitForSave(d);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.isEnabled());
    dlgtest::click(d, "theCancelButton");
  });
  auto dialog = run();
  ::close(held);
  EXPECT_TRUE(answered) << "the dialog's events waited for the commit";
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].title, QStringLiteral("KWD Lumeleaf Reader"));
  EXPECT_EQ(boxes[0].text,
            QStringLiteral("Another program is using the catalog, so nothing was written: try again in a moment."));
  EXPECT_EQ(dlgtest::readFile(file), before);
  EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
}

// Create Extended Shelf replaces only a catalog the user chose to replace.
// A catalog that another program made after the save dialog's check, or
// while the new one was being written (before its rename), makes this
// save lose: the other catalog stays, the user is told in words that name
// the file, and the dialog stays open.
namespace {
QString raceFile;  // what "another program" makes during the commit
// Called with the name of a commit step; the path comes from raceFile because the hook gets
// nothing else. Returning 0 reports no fault, so the commit goes on to its rename and finds the
// file that has just appeared, where a non-zero value would count as an error of the step itself.
int makeTheirsBeforeRename(const char* step) {
  if (QByteArray(step) == "rename") dlgtest::writeFile(raceFile, "<theirs/>");
  return 0;
}
}  // namespace

TEST_F(QDShelfDialog, ANewCatalogReplacesOnlyAFileTheUserChose) {
  // The values say when the other catalog appears: before the dialog opens, so that the user is
  // asked; after the save dialog has checked the name; or during the commit.
  enum class Theirs { None, AtCheck, AfterCheck, BeforeRename };
  const struct {
    const char* what;
    Theirs theirs;
    bool saved;
  } rows[] = {
      {"new name", Theirs::None, true},
      {"a catalog the user chose to replace", Theirs::AtCheck, true},
      {"a catalog made after the dialog's check", Theirs::AfterCheck, false},
      {"a catalog made before the new one's rename", Theirs::BeforeRename, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const QString file = out + QStringLiteral("/RACE.qdx");
    raceFile = file;
    QFile::remove(file);
    if (row.theirs == Theirs::AtCheck)
      ASSERT_TRUE(QFile::copy(dlgtest::sysDir() + QStringLiteral("samples/SAMPLES.QDX"), file));
    ui.calls.clear();
    ui.dialogScripts.push_back([&](QDialog& d) {
      header(d, QStringLiteral("RACE"), QStringLiteral("Race"));
      tick(d, 0);
      selectByName(d, {QStringLiteral("GARDEN")});
      // Queued from inside the running script, this one is played by the save dialog that OK
      // opens. It is written out in place of saveAs because the file has to be made after the name
      // check and before the commit starts.
      ui.dialogScripts.push_back([&](QDialog& chooser) {
        dlgtest::child<QLineEdit>(chooser, "nameField")->setText(QStringLiteral("RACE.qdx"));
        // This accepts the name and does the check for an existing file, so a file written on the
        // next line comes too late to be asked about.
        static_cast<vmkSaveDialog&>(chooser).processOpenOrChangeEvent();
        if (row.theirs == Theirs::AfterCheck) dlgtest::writeFile(file, "<theirs/>");
      });
      // Answers are used in order: the question about replacing comes before the save, the offer
      // to add the directory after it.
      if (row.theirs == Theirs::AtCheck) ui.answers.push_back(llui::Answer::Yes);  // replace it
      ui.answers.push_back(llui::Answer::No);                                      // no offer taken
      if (row.theirs == Theirs::BeforeRename) com_kwd_tessel_quillan_qdx::QDX_commitFault = makeTheirsBeforeRename;
      dlgtest::click(d, "theOKButton");
      com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
      // A refused save leaves the dialog open, and run() returns after it closes, so the script
      // has to cancel it.
      if (d.isVisible()) dlgtest::click(d, "theCancelButton");
    });
    auto dialog = run();
    const QByteArray bytes = dlgtest::readFile(file);
    if (row.saved) {
      EXPECT_NE(dialog->getRC(), vmkcShelf::CANCEL);
      EXPECT_EQ(vmkjshelf(file, true, dlgtest::sysDir(), user).getNames(), QStringList{QStringLiteral("GARDEN")});
    } else {
      EXPECT_EQ(bytes, QByteArray("<theirs/>"));
      EXPECT_EQ(dialog->getRC(), vmkcShelf::CANCEL);
      const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0].title, QStringLiteral("KWD Lumeleaf Reader"));
      EXPECT_EQ(boxes[0].text, QStringLiteral("Another program made the catalog ") + file +
                                   QStringLiteral(" while it was created here, so nothing was written: save it "
                                                  "again to replace that file, or choose another name."));
    }
  }
}

// Replacing a catalog whose backup the commit cannot remove once the new
// catalog is in place: the save is done and the dialog ends with it, and
// the backup left is told in a warning of its own.
TEST_F(QDShelfDialog, ACatalogInPlaceIsSavedAndTheBackupLeftIsTold) {
  const QString file = out + QStringLiteral("/DONE.qdx");
  QFile::remove(file);
  ASSERT_TRUE(QFile::copy(dlgtest::sysDir() + QStringLiteral("samples/SAMPLES.QDX"), file));
  ui.dialogScripts.push_back([&](QDialog& d) {
    header(d, QStringLiteral("DONE"), QStringLiteral("Done"));
    tick(d, 0);
    selectByName(d, {QStringLiteral("GARDEN")});
    saveAs(QStringLiteral("DONE.qdx"));
    ui.answers.push_back(llui::Answer::Yes);  // replace it
    ui.answers.push_back(llui::Answer::No);   // no offer taken
    // The fault is limited to the step that removes the backup, which comes after the new catalog
    // is in place. EIO gives the words Input/output error in the warning; 0 lets the other steps
    // run as usual.
    com_kwd_tessel_quillan_qdx::QDX_commitFault = [](const char* step) {
      return QByteArray(step) == "backup-remove" ? EIO : 0;
    };
    dlgtest::click(d, "theOKButton");
    // The commit runs on a worker that may still call the hook, so the save has to end before the
    // hook is taken away.
    shelfsave::waitForSave(d);
    com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
    if (d.isVisible()) dlgtest::click(d, "theCancelButton");
  });
  auto dialog = run();
  // A leftover backup does not undo the save: the dialog closes with a saved result instead of
  // CANCEL.
  EXPECT_NE(dialog->getRC(), vmkcShelf::CANCEL);
  EXPECT_EQ(vmkjshelf(file, true, dlgtest::sysDir(), user).getNames(), QStringList{QStringLiteral("GARDEN")});
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The catalog was saved, but ") + out +
                               QStringLiteral("/DONE.ONE could not be removed after it: Input/output error. The "
                                              "catalog's next save removes it."));
  EXPECT_TRUE(QFile::exists(out + QStringLiteral("/DONE.ONE")));
}

DIALOG_TEST_MAIN
