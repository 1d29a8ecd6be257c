// Every save the dialogs and the library window's edits make, refused by a
// full disk, a refused permission and an input/output error (injected at
// the save's steps: tests run as root, where permissions refuse nothing).
// Each box keeps its own words, and every box the refusal shows names the
// file and the system's reason. And every save of the windows whose file
// went in place though the folder's sync failed, which is told as saved.
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "fs/safereplace.h"
#include "qdx_commit.h"
#include "shelf_dialog_fixture.h"
#include "ui/tests/eventturns.h"
#include "vmkBFrame.h"
#include "vmkLibraryTable.h"
#include "vmkSaveFile.h"
#include "vmkbookTable.h"
#include "vmkbookListTable.h"
#include "vmkcQDShelf.h"
#include "vmkcbookshelf.h"
#include "vmkconfig.h"
#include "vmkjbook.h"
#include "vmkjloc.h"
#include "vmkjshelf.h"
#include "vmkjnotes.h"
#include "vmkvImage.h"

namespace {

using Kind = llui::ScriptedUi::Kind;
using Command = vmkvImageRules::WindowCommand;

// A failure and where it is injected: the step of the one safe replacement
// (platform/fs) and the step of a catalog's commit, which writes through
// files of its own.
struct Failure {
  // The errno value both injections report. The test turns it into the system's words with
  // strerror and looks for those words in the boxes.
  int err;
  llfs::Step step;
  // Compared by its text in failCommit, so it has to match the name the commit passes for that
  // step exactly.
  const char* commitStep;
};
// Each entry pairs the same stage of the two ways of writing: writing the data, creating the file,
// syncing it. A save need not pass through both, so clearInjected has to drop whatever stays
// armed.
const Failure kFailures[] = {
    {ENOSPC, llfs::Step::Write, "written-write"},
    {EACCES, llfs::Step::Create, "written-open"},
    {EIO, llfs::Step::Sync, "written-sync"},
};

// A creation dialog's result, as the library window reads it.
struct FakeShelfDialog : vmkcShelf {
  // Sets the result directly, without any dialog being shown or any shelf written.
  FakeShelfDialog(short code, const QString& dir) {
    rc = code;
    path = dir;
  }
};

// Null means that no commit fault is armed.
const char* commitStep = nullptr;
int commitErr = 0;
// The hook that SetUp installs: 0 lets the step go on, and any other value is the errno it fails
// with. It works once. It disarms itself before returning, so a later commit that passes the same
// step runs normally.
int failCommit(const char* step) {
  if (!commitStep || std::strcmp(step, commitStep) != 0) return 0;
  commitStep = nullptr;
  return commitErr;
}

class RefusedSaves : public ShelfDialogFixture {
protected:
  // Gives each test its own copy of the sample shelves, as the cuts, pastes and imports change the
  // files they work on. A failed copy leaves SetUp at the assertion, before the commit hook is
  // installed.
  void SetUp() override {
    ShelfDialogFixture::SetUp();
    lib = out + QStringLiteral("/lib");
    QDir().mkpath(lib);
    const QDir samples(dlgtest::sysDir() + QStringLiteral("samples"));
    for (const QString& f : samples.entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(samples.filePath(f), lib + QLatin1Char('/') + f));
    com_kwd_tessel_quillan_qdx::QDX_commitFault = failCommit;
  }
  // The window goes first, while the folders and hooks it was opened with still stand. Deleting it
  // is harmless when no window was opened, as w is then null. The factories and faults are statics
  // and would otherwise carry over into the next test.
  void TearDown() override {
    delete w;
    vmkvImage::readerFactory = nullptr;
    vmkvImage::shelfDialogFactory = nullptr;
    com_kwd_tessel_quillan_qdx::QDX_commitFault = nullptr;
    llfs::clearFailureForTesting();
    ShelfDialogFixture::TearDown();
  }

  // Arms both ways of writing at once, so a row need not say which of them its save uses. Call it
  // right before the action under test, because the first matching step takes the fault, whichever
  // file it belongs to.
  void inject(const Failure& f) {
    llfs::failNextForTesting(f.step, f.err);
    commitStep = f.commitStep;
    commitErr = f.err;
  }
  // Has to follow every injected save: a save that uses one way of writing leaves the other's
  // fault armed, and it would strike a later, unrelated save.
  void clearInjected() {
    llfs::clearFailureForTesting();
    commitStep = nullptr;
  }

  // The library window over a copy of the sample library.
  void openWindow() {
    // The copied library is the one folder on the book search path and the notes path is empty, so
    // the shelves listed come from lib. The file must exist before the window is built.
    dlgtest::writeFile(user + QStringLiteral("pgwr.ini"),
                       "KWD Lumeleaf Reader\nBook Search Path=" + lib.toUtf8() + "\nNotes Search Path=\n");
    vmkvImage::runDir = dlgtest::sysDir();
    vmkvImage::userDataDirectory = user;
    vmkvImage::shelfName.clear();
    vmkvImage::ignore = false;
    vmkvImage::use = true;
    vmkvImage::userInputShelfPath.clear();
    vmkvImage::autoRun = false;
    vmkBFrame::runDir = dlgtest::sysDir();
    vmkBFrame::userDataDirectory = user;
    // Returns no reader, so nothing done in the library window opens a real one.
    vmkvImage::readerFactory = [](const QStringList&) { return nullptr; };
    // The window ends the catalog library as it closes, as the program's
    // start began it.
    QDShelf::initialize(dlgtest::sysDir().toStdString(), "UTF-8");
    w = new vmkvImage();
    // Both spies are in place before the first wait, because the publications may be listed while
    // the test still waits for the shelves.
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    ASSERT_TRUE(listed.wait(60000));
    // wait() returns for a new emission and not for one already counted. Waiting after the list
    // has come would use up the whole 60 seconds and fail.
    if (pubs.isEmpty()) {
      ASSERT_TRUE(pubs.wait(60000));
    }
    waitIdle();
  }
  // Handles the window's events until its work has ended, and then what
  // that work queued.
  void waitIdle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w->busy(); }, 60000));
    lluitest::handleQueued();
  }
  // Selects the shelf whose column 1 holds the given name, and returns once its publications are
  // listed. If two rows carry the name, the last one is taken. A failed assertion leaves this
  // method but not its caller.
  void choose(const QString& shelf) {
    vmkLibraryTable* t = w->shelfTable();
    int row = -1;
    for (int r = 0; r < t->shownRows().size(); ++r)
      if (t->shownRows()[r].value(1) == shelf) row = r;
    ASSERT_GE(row, 0) << shelf.toStdString();
    // Made before the selection changes, so a listing that comes at once is counted too.
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    // Choosing the shelf that is already selected would otherwise be no change of selection, and
    // no new listing would follow to wait for.
    t->selectionModel()->clearSelection();
    t->selectionModel()->select(t->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (pubs.isEmpty()) {
      ASSERT_TRUE(pubs.wait(60000));
    }
    waitIdle();
  }
  // Selects row 0 of the publications now shown, so a shelf must have been chosen and listed
  // first. It does not wait for anything.
  void selectFirstBook() {
    auto* t = w->bookTable();
    t->selectionModel()->clearSelection();
    t->selectionModel()->select(t->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  QString lib;
  // Null until openWindow; TearDown deletes it.
  vmkvImage* w = nullptr;
};

}  // namespace

// Runs ten kinds of save against three failures, thirty refused saves in all, over one library
// window. As no refused save may change its file, each pass finds the shelves as the pass before
// it did.
TEST_F(RefusedSaves, EveryBoxNamesTheFileAndTheReason) {
  openWindow();
  const QRect bounds(100, 100, 800, 600);
  vmkjbook book(books + QStringLiteral("/GARDEN.BOO"), dlgtest::sysDir(), user);
  book.setNotesFile(books + QStringLiteral("/GARDEN.BOO"));
  // A new note goes to the topic shown: a note without a topic id is
  // refused before anything is written.
  book.getTopicBody(1, false, false);
  // Checks that the call above really set a topic; without one the note row would be refused for
  // another reason than the injected one.
  ASSERT_FALSE(book.getCurrTopicID().isEmpty());
  struct Row {
    const char* what;
    QString file;  // named in every box
    QString text;  // the box's own words, which it starts with
    // Brings the window or dialog to the point of saving, injects the failure and saves. The loop
    // below clears the fault and judges the boxes.
    std::function<void(const Failure&)> save;
  };
  const Row rows[] = {
      {"Create Bookshelf", out + QStringLiteral("/SAVED.bks"), QStringLiteral("Error saving bookshelf.\n"),
       [&](const Failure& f) {
         // The script has to be queued before the dialog object is made, since the constructor
         // shows the dialog and runs it to its end.
         ui.dialogScripts.push_back([&](QDialog& d) {
           tick(d, 0);
           dlgtest::child<QLineEdit>(d, "shelfTitle")->setText(QStringLiteral("Saved"));
           dlgtest::child<QLineEdit>(d, "shelfName")->setText(QStringLiteral("SAVED"));
           saveAs(QStringLiteral("SAVED.bks"));
           ui.answers.push_back(llui::Answer::No);  // no offer taken
           // Armed after the fields are filled and just before OK, so that the shelf's own save
           // meets the fault.
           inject(f);
           dlgtest::click(d, "OKButton");
           // A refused save leaves the dialog open. Without this click it would not end and the
           // constructor would not return.
           dlgtest::click(d, "CancelButton");
         });
         vmkcbookshelf dialog(QStringList{books}, nullptr, dlgtest::sysDir(), user, QStringList{}, QStringList{});
       }},
      {"Create Extended Shelf", out + QStringLiteral("/SAVED.qdx"), QStringLiteral("Severity code: "),
       [&](const Failure& f) {
         ui.dialogScripts.push_back([&](QDialog& d) {
           dlgtest::child<QLineEdit>(d, "theShelfName")->setText(QStringLiteral("SAVED"));
           dlgtest::child<QLineEdit>(d, "theShelfTitle")->setText(QStringLiteral("Saved"));
           tick(d, 0);
           selectByName(d, {QStringLiteral("GARDEN")});
           saveAs(QStringLiteral("SAVED.qdx"));
           ui.answers.push_back(llui::Answer::No);
           inject(f);
           dlgtest::click(d, "theOKButton");
           dlgtest::click(d, "theCancelButton");
         });
         vmkcQDShelf dialog(QStringList{books}, nullptr, dlgtest::sysDir(), user, QStringList{}, QStringList{});
       }},
      {"pgwr.ini value", user + QStringLiteral("pgwr.ini"), QStringLiteral("Error writing to configuration file.\n"),
       [&](const Failure& f) {
         vmkconfig c(dlgtest::sysDir(), user, QString());
         inject(f);
         // A refused write has to reach the caller as false as well as show a box.
         EXPECT_FALSE(c.writeVar(c.NOTES_SEARCH_PATH, user));
       }},
      // Both boxes: the settings file's own, then the dialog's.
      {"pgwr.ini folder list (User Defined Directories)", user + QStringLiteral("pgwr.ini"),
       QStringLiteral("Path for books could not be changed\n"),
       [&](const Failure& f) {
         ui.dialogScripts.push_back([&](QDialog& d) {
           auto* list = d.findChild<QListWidget*>(QStringLiteral("bookPathsList"));
           // A failed assertion here leaves the script alone; the test itself goes on.
           ASSERT_TRUE(list && list->count() > 0);
           list->item(0)->setSelected(true);
           for (auto* b : d.findChildren<QPushButton*>())
             if (b->text() == QLatin1String("Remove")) b->click();
           // Armed between Remove and Save: the list must have changed in the dialog first, and
           // the write under test is the one that Save makes.
           inject(f);
           for (auto* b : d.findChildren<QPushButton*>())
             if (b->text() == QLatin1String("Save")) b->click();
         });
         vmkjloc dialog(dlgtest::sysDir(), user, nullptr);
       }},
      {"a new shelf's folder joining the User Defined Directories", user + QStringLiteral("pgwr.ini"),
       QStringLiteral("Error updating User Defined Directories.\n"),
       [&](const Failure& f) {
         // Stands in for the creation dialog and reports that the folder out is to join the User
         // Defined Directories. The write that follows is then the settings file's and not a
         // shelf's.
         vmkvImage::shelfDialogFactory = [this](vmkvImage*, bool) {
           return std::make_unique<FakeShelfDialog>(vmkcShelf::ADD_UDD, out);
         };
         // CreateShelf first asks which kind of shelf to make; this script answers that question,
         // and the factory above supplies the dialog after it.
         ui.dialogScripts.push_back(
             [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("BKS_SHELF_SELECTED"))->click(); });
         inject(f);
         w->runCommand(Command::CreateShelf);
         waitIdle();
         vmkvImage::shelfDialogFactory = nullptr;
       }},
      {"new note", QDir(user).canonicalPath() + QStringLiteral("/GARDEN.ntf"),
       QStringLiteral("Could not save notes file.\n"),
       [&](const Failure& f) {
         auto* editor = new vmkjnotes(nullptr, bounds, book, QStringLiteral("GARDEN.BOO"), -1, dlgtest::sysDir());
         editor->window()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("a note"));
         inject(f);
         editor->save();
         // Carries out deletions posted with deleteLater, which otherwise wait until control
         // returns to an event loop. An editor that posted its own is gone before the next pass
         // makes another.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
       }},
      {"Cut from a bookshelf", lib + QStringLiteral("/INDEXED.BKS"),
       QStringLiteral("Due to an IO error, publications cannot be cut from this shelf.\n"),
       [&](const Failure& f) {
         // Chosen anew on every pass, since the rows share the window and the row before may have
         // left another shelf selected.
         choose(QStringLiteral("INDEXED"));
         selectFirstBook();
         ui.calls.clear();  // what the listing said
         inject(f);
         w->runCommand(Command::Cut);
         waitIdle();
       }},
      {"Paste into a bookshelf", lib + QStringLiteral("/INDEXED.BKS"),
       QStringLiteral("Due to an IO error, publications cannot be pasted into this shelf.\n"),
       [&](const Failure& f) {
         choose(QStringLiteral("SAMPLES"));
         selectFirstBook();
         w->runCommand(Command::Copy);
         // What was copied has to outlast the change of shelf: the book comes from the catalog and
         // goes into the bookshelf. The catalog's paste row goes the other way.
         choose(QStringLiteral("INDEXED"));
         ui.calls.clear();  // what the listing said
         inject(f);
         w->runCommand(Command::Paste);
         waitIdle();
       }},
      {"Cut from a catalog", lib + QStringLiteral("/SAMPLES.QDX"),
       QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest QVL does not resolve "
                      "the problem,then report the problem to the owner of the shelf\n"),
       [&](const Failure& f) {
         choose(QStringLiteral("SAMPLES"));
         selectFirstBook();
         ui.calls.clear();  // what the listing said
         inject(f);
         w->runCommand(Command::Cut);
         waitIdle();
       }},
      {"Paste into a catalog", lib + QStringLiteral("/SAMPLES.QDX"),
       QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest QVL does not resolve "
                      "the problem,then report the problem to the owner of the shelf\n"),
       [&](const Failure& f) {
         choose(QStringLiteral("INDEXED"));
         selectFirstBook();
         w->runCommand(Command::Copy);
         choose(QStringLiteral("SAMPLES"));
         ui.calls.clear();  // what the listing said
         inject(f);
         w->runCommand(Command::Paste);
         waitIdle();
       }},
  };
  for (const Row& row : rows) {
    for (const Failure& f : kFailures) {
      // Built from the same errno that was injected, so the test holds whatever words the system
      // has for it.
      const QString reason = QString::fromLocal8Bit(std::strerror(f.err));
      SCOPED_TRACE(std::string(row.what) + ": " + reason.toStdString());
      ui.calls.clear();
      // The folder the save dialogs start in, so that a bare name such as SAVED.bks lands at the
      // path the row names.
      vmkcShelf::saveDialogDir = out;
      row.save(f);
      // Cleared before any check, because an assertion that fails below leaves the test at once.
      clearInjected();
      const auto boxes = ui.callsOf(Kind::Message);
      ASSERT_FALSE(boxes.isEmpty());
      // One refusal may show several boxes, as the folder list row does with the settings file's
      // box and the dialog's. Every box must name the file and the reason, but one of them
      // starting with the row's own words is enough.
      bool own = false;
      for (const auto& box : boxes) {
        // The listing's verdict on the copied sample index, shown again
        // when the publications are listed after a failed edit.
        if (box.title == QLatin1String("Alert!")) continue;
        SCOPED_TRACE(box.text.toStdString());
        own = own || box.text.startsWith(row.text);
        EXPECT_EQ(box.icon, llui::Icon::Error);
        EXPECT_TRUE(box.text.contains(row.file + QStringLiteral(": ")));
        // The reason must end the text or end a line of it. With ENOSPC, "No space left on device"
        // may close the box or be followed by a newline and further advice.
        EXPECT_TRUE(box.text.endsWith(reason) || box.text.contains(reason + QLatin1Char('\n')));
      }
      EXPECT_TRUE(own) << boxes.last().text.toStdString();
      // Nothing of the refused save was put in place.
      EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SAVED.bks")));
      EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SAVED.qdx")));
    }
  }
}

// Every window and program that saves, where the folder's sync after the
// rename fails: the file holds the change, so the change shows as made and
// one warning says it was saved, naming the step and the reason; the next
// save, delete or close goes on from the saved state and says nothing. Each
// row saves twice, the first time under the fault.
TEST_F(RefusedSaves, ASaveWhoseFileWentInPlaceIsToldAsSaved) {
  openWindow();
  // The rename is already done when this step fails, so the new content is in place and the save
  // must count as made.
  const Failure inPlace{EIO, llfs::Step::FolderSync, "dir-sync"};
  auto reader = std::make_unique<vmkBFrame>(QStringList{books + QStringLiteral("/GARDEN.BOO"), QStringLiteral("-d"),
                                                        dlgtest::sysDir()});
  // Handles events until the contents are loaded, for at most 1000 rounds, so a stuck load cannot
  // hang the test here.
  for (int i = 0; i < 1000 && reader->contentsPending(); ++i) QCoreApplication::processEvents();
  reader->displayTopic(1);
  const QString bookshelf = lib + QStringLiteral("/INDEXED.BKS"), missing = lib + QStringLiteral("/MISSING.BKS"),
                catalog = lib + QStringLiteral("/SAMPLES.QDX"), pdf = out + QStringLiteral("/printed.pdf");
  // Opens the shelf file afresh on each call, so it tells what is on disk and not what the window
  // remembers.
  auto names = [](const QString& shelf) {
    return vmkjshelf(shelf, true, dlgtest::sysDir(), QString()).getNames();
  };
  // Column 1 of the rows now shown, to be compared with names(): a save counts as made when window
  // and file agree.
  auto shown = [this] {
    QStringList l;
    for (const auto& r : w->bookTable()->shownRows()) l << r.value(1);
    return l;
  };
  auto command = [this](Command c) {
    w->runCommand(c);
    waitIdle();
  };
  // Set once in a row's setUp, before its first save. With base 3, the paste row expects 4
  // publications after the first save and 5 after the second.
  int base = 0;  // what the row's shelf held before it
  // Starts as CANCEL, so a creation row passes just when its dialog has reported a finished save.
  short rc = vmkcShelf::CANCEL;
  struct Row {
    const char* what;
    QString file;                         // the file saved
    std::function<void()> setUp;          // before the first save
    std::function<void(int n)> save;      // the n-th save
    // Called after each save with n as 1 and then 2, so it must hold for the running total and not
    // for the last save alone.
    std::function<bool(int n)> made;      // the n saves show as made, in the window and in the file
  };
  const Row rows[] = {
      {"Paste into a bookshelf", bookshelf,
       [&] {
         // The copy is made once and pasted twice. The same publication is added again by the
         // second paste, which is why the count grows by n.
         choose(QStringLiteral("SAMPLES"));
         selectFirstBook();
         command(Command::Copy);
         choose(QStringLiteral("INDEXED"));
         base = names(bookshelf).size();
       },
       [&](int) { command(Command::Paste); },
       [&](int n) { return shown().size() == base + n && names(bookshelf).size() == base + n; }},
      {"Cut from a bookshelf (a delete)", bookshelf, [&] { base = names(bookshelf).size(); },
       [&](int) {
         // This row chooses no shelf: it works on INDEXED, which the paste row before it left
         // selected. Moving or removing that row would break this one.
         selectFirstBook();
         command(Command::Cut);
       },
       [&](int n) { return shown().size() == base - n && names(bookshelf).size() == base - n; }},
      {"Import into a bookshelf", missing,
       [&] {
         choose(QStringLiteral("MISSING"));
         base = names(missing).size();
       },
       [&](int) {
         // Answers the file chooser that Import opens. The same book is imported both times, so
         // PAPER must be listed once and then twice, which also requires that the shelf does not
         // hold it beforehand.
         ui.paths.push_back(books + QStringLiteral("/PAPER.BOO"));
         command(Command::Import);
       },
       [&](int n) { return shown().count(QStringLiteral("PAPER")) == n && names(missing).count("PAPER") == n; }},
      {"Cut from a catalog", catalog,
       [&] {
         choose(QStringLiteral("SAMPLES"));
         base = names(catalog).size();
       },
       [&](int) {
         selectFirstBook();
         command(Command::Cut);
       },
       [&](int n) { return shown().size() == base - n && names(catalog).size() == base - n; }},
      {"Create Bookshelf", out + QStringLiteral("/MADE1.bks"), [] {},
       [&](int n) {
         vmkcShelf::saveDialogDir = out;
         ui.dialogScripts.push_back([&, n](QDialog& d) {
           tick(d, 0);
           dlgtest::child<QLineEdit>(d, "shelfTitle")->setText(QStringLiteral("Made"));
           dlgtest::child<QLineEdit>(d, "shelfName")->setText(QStringLiteral("MADE"));
           // The first save makes MADE1.bks, the file the row names, and the second makes
           // MADE2.bks, so no question about replacing an existing file comes up.
           saveAs(QStringLiteral("MADE%1.bks").arg(n));
           ui.answers.push_back(llui::Answer::No);  // no offer taken
           dlgtest::click(d, "OKButton");
         });
         vmkcbookshelf dialog(QStringList{books}, nullptr, dlgtest::sysDir(), user, QStringList{}, QStringList{});
         rc = dialog.getRC();
       },
       [&](int n) {
         return rc == vmkcShelf::SAVE_COMPLETE && QFileInfo::exists(out + QStringLiteral("/MADE%1.bks").arg(n));
       }},
      {"Create Extended Shelf", out + QStringLiteral("/MADE1.qdx"), [] {},
       [&](int n) {
         vmkcShelf::saveDialogDir = out;
         ui.dialogScripts.push_back([&, n](QDialog& d) {
           dlgtest::child<QLineEdit>(d, "theShelfName")->setText(QStringLiteral("MADE"));
           dlgtest::child<QLineEdit>(d, "theShelfTitle")->setText(QStringLiteral("Made"));
           tick(d, 0);
           selectByName(d, {QStringLiteral("GARDEN")});
           saveAs(QStringLiteral("MADE%1.qdx").arg(n));
           ui.answers.push_back(llui::Answer::No);
           dlgtest::click(d, "theOKButton");
         });
         vmkcQDShelf dialog(QStringList{books}, nullptr, dlgtest::sysDir(), user, QStringList{}, QStringList{});
         rc = dialog.getRC();
       },
       [&](int n) {
         // Reads the catalog back from disk: its existence alone would not show that the selected
         // book went in.
         return rc == vmkcShelf::SAVE_COMPLETE && names(out + QStringLiteral("/MADE%1.qdx").arg(n)) == QStringList{"GARDEN"};
       }},
      {"a pgwr.ini value", user + QStringLiteral("pgwr.ini"), [] {},
       [&](int n) {
         vmkconfig c(dlgtest::sysDir(), user, QString());
         // True even under the fault: the value is in the file, so the caller must not be told
         // that the write failed.
         EXPECT_TRUE(c.writeVar(c.NOTES_SEARCH_PATH, QStringLiteral("/notes%1").arg(n)));
       },
       [&](int n) {
         return vmkconfig(dlgtest::sysDir(), user, QString()).getNotesPathString() == QStringLiteral("/notes%1").arg(n);
       }},
      {"bo.ini at the close", user + QStringLiteral("bo.ini"), [] {},
       [&](int n) {
         // Sizes 12 and then 13: a new value for each save, so that the second check cannot pass
         // on what the first save left.
         w->fontSizes()->setCurrentText(QString::number(11 + n));
         w->saveCustom();
       },
       [&](int n) {
         // The newlines on both sides make this match a whole line, so FONTSIZE=12 is not found
         // inside a longer value such as FONTSIZE=120.
         return dlgtest::readFile(user + QStringLiteral("bo.ini")).contains("\nFONTSIZE=" + QByteArray::number(11 + n) + "\n");
       }},
      {"br.ini at the close", user + QStringLiteral("br.ini"), [] {},
       [&](int n) {
         reader->resize(600 + n, 500);
         EXPECT_TRUE(reader->saveCustom());
       },
       [&](int n) {
         return dlgtest::readFile(user + QStringLiteral("br.ini")).contains("\nWIDTH=" + QByteArray::number(600 + n) + "\n");
       }},
      {"Print to a PDF file", pdf,
       [&] {
         reader->printer().setOutputFormat(QPrinter::PdfFormat);
         reader->printer().setOutputFileName(pdf);
       },
       [&](int) {
         // Removed before each print, so the PDF header found afterwards belongs to this print and
         // not to the one before.
         QFile::remove(pdf);
         // Presses Current in the reader's own print dialog. The true queued below then accepts
         // the system's printer dialog.
         ui.dialogScripts.push_back([](QDialog& d) {
           for (auto* b : d.findChildren<QPushButton*>())
             if (b->text() == QLatin1String("Current")) b->click();
         });
         ui.printAnswers.push_back(true);
         reader->action(QStringLiteral("printItem"))->trigger();
       },
       [&](int) { return dlgtest::readFile(pdf).startsWith("%PDF-"); }},
  };
  // setUp runs once per row and save twice. The rows run in order over the same window and reader,
  // and some build on what earlier rows left.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.setUp();
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n == 1 ? "the save in place" : "the next save");
      ui.calls.clear();
      if (n == 1) inject(inPlace);
      row.save(n);
      clearInjected();
      EXPECT_TRUE(row.made(n));
      QList<llui::ScriptedUi::Call> boxes;
      // Drops the listing's verdict on the sample index, which comes with listing the shelf and
      // not with the save.
      for (const auto& box : ui.callsOf(Kind::Message))
        if (box.title != QLatin1String("Alert!")) boxes << box;
      // The second save runs without a fault and must be silent. Each box is reported as a failure
      // of its own, so that its words appear in the test's output.
      if (n == 2) {
        for (const auto& box : boxes) ADD_FAILURE() << box.text.toStdString();
        continue;
      }
      ASSERT_EQ(boxes.size(), 1);
      EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
      EXPECT_EQ(boxes[0].title, llui::kBoxTitle);
      // The whole text is compared, and not just its parts: the step's message, here "cannot sync
      // the folder of" with the file and the reason, has to be wrapped in the words that say the
      // file was saved.
      EXPECT_EQ(boxes[0].text.toStdString(),
                vmkbook::savedButStepFailed(row.file, QStringLiteral("cannot sync the folder of ") + row.file +
                                                          QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EIO)))
                    .toStdString());
    }
  }
}

DIALOG_TEST_MAIN
