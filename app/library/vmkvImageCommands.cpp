// The library window's commands: publications (copy, cut, paste, import,
// description), shelves (create, delete, description), filters, sorting,
// directories, document types and help. All run on the GUI thread, but for
// the reading and saving of a shelf edit, which run on the editor's thread.
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>


#include "QDShelf.h"
#include "ui/llui.h"
#include "vmkActiveDirectoriesWindow.h"
#include "vmkBFrame.h"
#include "vmkBookFilter.h"
#include "vmkDocumentTypePreferences.h"
#include "vmkImportPublications.h"
#include "vmkShelfDescription.h"
#include "vmkShelfTypeChooserDialog.h"
#include "vmkaboutBook.h"
#include "vmkaboutBox.h"
#include "vmkbookTable.h"
#include "vmkcQDShelf.h"
#include "vmkcbookshelf.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"
#include "vmkgetStart.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"
#include "vmkjloc.h"
#include "vmkjshelf.h"
#include "shelfsave.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"
#include "vmkConsole.h"
#include "vmkvImageInfo.h"

#include <cerrno>
#include <cstring>

using Command = vmkvImageRules::WindowCommand;

// Empty unless set. createShelf tests it and, when it is empty, makes the vmkcQDShelf or
// vmkcbookshelf dialog itself.
std::function<std::unique_ptr<vmkcShelf>(vmkvImage*, bool)> vmkvImage::shelfDialogFactory;

namespace {

using vmkconsole::line;

// Stands alone for a damaged catalog. For a failed read or write, reportEditFailure adds a line
// with the file and the system's reason.
const QString kQdxErrorText = QStringLiteral(
    "If the shelf is not corrupted, and upgrading your software to the latest QVL does not resolve the "
    "problem,then report the problem to the owner of the shelf");
// Each command passes its text to both shelfForEdit and saveEdit, so a failure to read and a
// failure to save are told in the same words. The detail follows after a line break.
const QString kPasteIo = QStringLiteral("Due to an IO error, publications cannot be pasted into this shelf.");
const QString kCutIo = QStringLiteral("Due to an IO error, publications cannot be cut from this shelf.");
const QString kImportIo = QStringLiteral("Due to an IO error, publications cannot be importedinto this shelf.");

using vmkvimage::info;

// Only the file name is put in upper case, so ext must be given in upper case: ".BKS" matches
// "a.bks", while ".bks" would match nothing.
bool endsWith(const QString& file, const char* ext) { return file.toUpper().endsWith(QLatin1String(ext)); }

// A catalog that another program held past the lock bound (code 48).
bool catalogHeld(const QDOopsException& e) {
  // An exception without a retry text does not count as held, whatever codes it carries.
  if (QDOopsRetryText(e).empty()) return false;
  // The code may sit on a nested exception instead of the outermost one, so the whole chain is
  // walked until its null end.
  for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get())
    if (p->code == 48) return true;
  return false;
}

}  // namespace

// ---- wiring -------------------------------------------------------------------

void vmkvImage::connectCommands() {
  // One table wires the menu items and the tool buttons. A member missing from either hash gives a
  // null pointer and is skipped, so both hashes must be filled before this runs.
  for (const vmkvImageRules::CommandSource& c : vmkvImageRules::commandSources()) {
    // Copied out of the table row so that the lambdas hold the value and not a reference to the
    // loop variable.
    const Command command = c.command;
    if (QAction* a = actions.value(c.member))
      connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
    if (QToolButton* b = buttons.value(c.member))
      connect(b, &QToolButton::clicked, this, [this, command] { runCommand(command); });
  }
  // The first argument picks the shelf or the book filter. The second tells that Enter was
  // pressed, where the filter commands in runCommand pass false.
  connect(jsearchString, &QLineEdit::returnPressed, this, [this] { filterCommand(true, true); });
  connect(jisearchString, &QLineEdit::returnPressed, this, [this] { filterCommand(false, true); });
}

void vmkvImage::runCommand(Command command) {
  // Sent before the switch, so a listener hears of the command before a dialog opened by its
  // handler can block, and also for None.
  emit commandStarted(int(command));
  switch (command) {
    case Command::None: break;
    case Command::CreateShelf: createShelf(); break;
    case Command::ShelfDescription: shelfDescription(); break;
    case Command::DeleteShelves: deleteShelves(); break;
    case Command::OpenChooser: {
      const QString filters = QStringLiteral("Pagewright Books (*.boo *.BOO);; PDF Files (*.pdf *.PDF)");
      const QString file = llui::ui().openFile(this, QStringLiteral("Open Publication"), bo.curDir, filters);
      if (file.isEmpty()) break;
      // absolutePath gives the directory without a closing slash, so one is added: "/books/a.boo"
      // leaves "/books/" in bo.curDir. Cancelling leaves before this and keeps the old directory.
      bo.curDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
      if (vmkvImageRules::classify(file) == vmkvImageRules::FileKind::Pdf)
        launchPdf(file, true);
      else
        openReaderWindow(vmkvImageRules::chooserReaderArgs(file, runDir, debug));
      break;
    }
    case Command::OpenSelected: openSelectedPublication(false); break;
    case Command::Close:
      // The window's own close: bo.ini is written and the program ends.
      close();
      break;
    case Command::Import: importPublication(); break;
    case Command::Cut: cutBooks(); break;
    case Command::Copy: copyBooks(); break;
    case Command::Paste: pasteBooks(); break;
    case Command::BookDescription: bookDescription(); break;
    case Command::UserDefinedDirectories: editUserDefinedDirectories(); break;
    case Command::DocumentTypePreferences: documentTypePreferences(); break;
    case Command::SortShelvesName:
    case Command::SortShelvesDate:
    case Command::SortShelvesTitle:
      // Turns the command into a sort number counted from 1: name gives 1 and, as long as the
      // enumerators follow one another in the order of these cases, date gives 2 and title 3.
      // Reordering the enum would change what the number kept in bo means.
      bo.bksSort = int(command) - int(Command::SortShelvesName) + 1;
      sTable->sort(bo.bksSort);
      break;
    case Command::SortBooksName:
    case Command::SortBooksDate:
    case Command::SortBooksTitle:
    case Command::SortBooksDocNo:
      // The same sum as for shelves, with a fourth key: the document number gives 4 while the
      // enumerators stay consecutive.
      bo.bkSort = int(command) - int(Command::SortBooksName) + 1;
      bTable->sort(bo.bkSort);
      break;
    case Command::FilterShelves: filterCommand(true, false); break;
    case Command::FilterBooks: filterCommand(false, false); break;
    case Command::FilterBookBar:
      // Works as a toggle. The bar is placed anew each time it is shown, so it follows a window
      // that was moved or resized while the bar was hidden.
      if (bookFilters->isVisible()) {
        bookFilters->hide();
      } else {
        bookFilters->placeBelow(frameGeometry());
        bookFilters->show();
      }
      break;
    case Command::Refresh: startRefresh(); break;
    case Command::ActiveDirectories: changeActiveDirectories(); break;
    // A checkable action changes its state before it sends triggered, so isChecked already gives
    // the state the user asked for.
    case Command::AutoRefresh: setAutoRefresh(actions.value(QStringLiteral("autoRefreshItem"))->isChecked()); break;
    case Command::About: vmkaboutBox{this}; break;
    case Command::GettingStarted: new vmkgetStart(QStringLiteral("ShelfHelp.html"), runDir, this); break;
    case Command::UsersGuide: usersGuide(); break;
  }
}

// ---- publications ----------------------------------------------------------------

void vmkvImage::copyBooks() { cutCopyStore = bTable->copySelectedBooks(); }

namespace {
// A catalog that could not be read whole.
struct InvalidShelf {};
}  // namespace

// First half of an edit: the shelf is read on the editor's thread, then `then` runs on the GUI
// thread, where it may use widgets and dialogs before it hands the same shelf to saveEdit. `then`
// is called only after a good read. With no shelf shown nothing happens and nothing is reported.
void vmkvImage::shelfForEdit(const QString& ioMessage, std::function<void(EditedShelf, const QString&)> then) {
  // Copied because the user may select another shelf while the read runs. The later steps keep to
  // the file the edit began with.
  const QString file = shown.file;
  if (file.isEmpty()) return;
  if (!QFileInfo(file).isFile()) {
    // Never recreate a shelf that went away meanwhile.
    line(QStringLiteral("Shelf file not found: ") + file);
    // isFile gives no reason for its answer, so the system's text for ENOENT is asked for
    // directly.
    llui::ui().message(this, llui::Icon::Error, QStringLiteral("IO Error"),
                       ioMessage + QLatin1Char('\n') + file + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(ENOENT)));
    updateBookFrame();
    return;
  }
  // Both lambdas share ownership, so the shelf outlives this call and lasts until the read and its
  // follow-up are done. saveEdit's lambdas then take their own share.
  const EditedShelf shelf = std::make_shared<vmkjshelf>(runDir, userDataDirectory);
  editor->run(
      [shelf, file] {
        // The read comes first because isInvalidShelf tells of its result. A throw from here
        // reaches the second lambda as an exception_ptr, and InvalidShelf has its own handler in
        // reportEditFailure.
        shelf->readForUpdate(file);
        // A damaged catalog is never rewritten from what little could be read.
        if (shelf->isInvalidShelf()) throw InvalidShelf{};
      },
      [this, shelf, file, ioMessage, then = std::move(then)](std::exception_ptr failure) {
        // The result may arrive after shutDown. The window must then show no box and start no
        // further edit.
        if (shutDownDone) return;
        if (!failure) {
          then(shelf, file);
          return;
        }
        // The box is shown first, and its answer, whether another program held the shelf, then
        // decides how the table is restored. Import is passed as false because only the read has
        // been tried, so a plain exception is told as an IO error.
        afterFailedEdit(reportEditFailure(failure, ioMessage, file, false));
      });
}

// Second half of an edit. change runs on the editor's thread, so it must not touch widgets or
// members of the window. The callers capture copies of their rows, files or lists for that reason.
void vmkvImage::saveEdit(EditedShelf shelf, const QString& ioMessage, const QString& file, bool import,
                         std::function<void(vmkjshelf&)> change) {
  editor->run([shelf, change = std::move(change)] { change(*shelf); },
              [this, shelf, ioMessage, file, import](std::exception_ptr failure) {
                if (shutDownDone) return;
                if (failure) {
                  afterFailedEdit(reportEditFailure(failure, ioMessage, file, import));
                  return;
                }
                // Told only after a save that did not fail, on the GUI thread, while this lambda
                // still holds the shelf.
                shelfsave::tellSaveNotes(*shelf, this);
                // The shelf on disk is what the table shows.
                updateBookFrame();
              });
}

void vmkvImage::afterFailedEdit(bool held) {
  // The lock was not the trouble, so the shelf can be read again, and the table drops whatever the
  // failed edit had only in memory.
  if (!held) {
    updateBookFrame();
    return;
  }
  // Another program holds the shelf: reading it again now would
  // wait for the same lock and tell of it a second time. The table shows
  // the publications as they were listed.
  bottomTitleLabel->setText(QStringLiteral("Shelf   ") + sTable->getSelectedName() + QStringLiteral(" : ") +
                            sTable->getSelectedDescription());
  // Fills the table without a new read. The signal after it tells listeners of this path too.
  updateTable();
  emit publicationsListed();
}

// Rethrows the failure to get its type back, so failure must not be null; both callers test it
// first. Handlers are tried from the top, so the particular types must stay above std::exception
// and the catch-all.
bool vmkvImage::reportEditFailure(std::exception_ptr failure, const QString& ioMessage, const QString& file,
                                  bool import) {
  auto box = [this](const QString& title, const QString& text) {
    llui::ui().message(this, llui::Icon::Error, title, text);
  };
  try {
    std::rethrow_exception(failure);
  } catch (const InvalidShelf&) {
    box(QStringLiteral("QDX Error"), kQdxErrorText);
  } catch (const QDOopsException& e) {
    // The console gets the full text of the exception, while the box shows only what the user can
    // act on.
    line(QString::fromStdString(QDOopsToString(e)));
    // Another program changed or holds the catalog: the remedy is to repeat
    // the change, not to look for damage.
    const std::string retry = QDOopsRetryText(e);
    // A failed read or write of the file: which one and why follow.
    const std::string reason = retry.empty() ? QDOopsSystemReason(e) : std::string();
    // Three outcomes: a retry text is shown alone; without one, the general text is shown; and
    // when the system gave a reason, the file and that reason follow on a second line.
    box(QStringLiteral("QDX Error"),
        !retry.empty()    ? QString::fromStdString(retry)
        : reason.empty() ? kQdxErrorText
                         : kQdxErrorText + QLatin1Char('\n') + file + QStringLiteral(": ") +
                               QString::fromStdString(reason));
    return catalogHeld(e);
  } catch (const vmkjshelf::Refused& e) {
    line(QString::fromUtf8(e.what()));
    box(QStringLiteral("IO Error"), QString::fromUtf8(e.what()));
    // Both kinds of refusal show the same box, but only Busy returns true, which keeps
    // afterFailedEdit from reading the shelf again and waiting for the same lock.
    return dynamic_cast<const vmkjshelf::Busy*>(&e) != nullptr;
  } catch (const std::exception& e) {
    line(QString::fromUtf8(e.what()));
    // "Unknown Error" needs all three: an import, a shelf file that still exists, and a message
    // that does not begin with "cannot". So "cannot open x" during an import is an IO error with
    // the import text, "bad record" is unknown, and a cut or paste always gives the IO error.
    if (!import || !QFileInfo(file).isFile() || QString::fromUtf8(e.what()).startsWith(QLatin1String("cannot")))
      box(QStringLiteral("IO Error"), ioMessage + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    else
      box(QStringLiteral("Unknown Error"), QString::fromUtf8(e.what()));
  } catch (...) {
    // Nothing is known about a value of another type, so only the command's own message can be
    // shown.
    box(QStringLiteral("IO Error"), ioMessage);
  }
  return false;
}

// Called on the GUI thread between the read and the save, as the values come from the tables and
// the editor's thread may not read those.
void vmkvImage::refreshShelfHeader(vmkjshelf& shelf, const QString& file) {
  // The selected row describes the shelf only while it is the one edited.
  if (sTable->getSelectedFile() != file) return;
  // The number of rows is the one listed before the change, since the cut, paste or import runs
  // only afterwards in saveEdit.
  shelf.setShelfProperties(sTable->getSelectedFile(), sTable->getSelectedName(), sTable->getSelectedDescription(),
                           sTable->getSelectedDate(), bTable->getNumRows(), sTable->getSelectedIndexFileName(),
                           sTable->getSelectedIndexDate(), sTable->getSelectedIndexNumberOfBooks(),
                           sTable->getSelectedIndexDictionaryName());
}

void vmkvImage::cutBooks() {
  // One edit at a time: the window shows that one runs.
  if (editor->busy()) return;
  // The store is filled before the shelf is read, so the rows can be pasted even if the cut then
  // fails. Cutting with nothing selected empties the store.
  cutCopyStore = bTable->copySelectedBooks();
  if (cutCopyStore.isEmpty()) return;
  // The rows are captured by value, because a Copy while the read runs would replace cutCopyStore
  // and the wrong publications would be cut.
  shelfForEdit(kCutIo, [this, rows = cutCopyStore](EditedShelf shelf, const QString& file) {
    refreshShelfHeader(*shelf, file);
    saveEdit(shelf, kCutIo, file, false, [rows](vmkjshelf& s) { s.cutBooks(rows); });
  });
}

void vmkvImage::pasteBooks() {
  if (editor->busy()) return;
  // mutable lets the lambda replace its own copy of the rows with those kept. The store itself is
  // unchanged and can be pasted again into another shelf.
  shelfForEdit(kPasteIo, [this, rows = cutCopyStore](EditedShelf shelf, const QString& file) mutable {
    refreshShelfHeader(*shelf, file);
    if (shelf->isCatalog()) {
      // A catalog holds one instance per document and type.
      QSet<QString> keys = shelf->getUniqueDocumentInstanceKeys();
      QStringList refused;
      QList<QStringList> kept;
      for (const QStringList& row : rows) {
        const QString key = vmkjshelf::instanceKey(row.value(vmkjshelf::DOCUMENT_ID_COLUMN),
                                                   row.value(vmkjshelf::DOCUMENT_INSTANCE_MIME_TYPES_COLUMN));
        // The set starts with the shelf's own keys and grows with each row kept, so duplicates
        // within the pasted rows are caught too. If the store holds the same document and type
        // twice and the shelf has neither, the first is kept and the second refused; the same
        // document in another type has another key and passes.
        if (keys.contains(key)) {
          refused << row.value(vmkjshelf::DOCUMENT_INSTANCE_NAME_COLUMN);
        } else {
          keys.insert(key);
          kept << row;
        }
      }
      if (!refused.isEmpty())
        llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle,
                           QStringLiteral("These publications are already in the shelf and were not pasted:\n ") +
                               refused.join(QStringLiteral("\n ")));
      // May leave no rows at all; saveEdit still runs with the empty list.
      rows = kept;
    }
    saveEdit(shelf, kPasteIo, file, false, [rows](vmkjshelf& s) { s.pasteBooks(rows); });
  });
}

void vmkvImage::importPublication() {
  if (editor->busy()) return;
  // The suffix picks the kind of import, in upper or lower case. Any other name, and also no shelf
  // shown, only reloads the publications.
  const QString file = shown.file;
  if (endsWith(file, ".BKS"))
    addToBookshelf();
  else if (endsWith(file, ".QDX"))
    addToExtendedShelf();
  else
    updateBookFrame();
}

void vmkvImage::addToBookshelf() {
  // Filled by the chooser with the directory it was left in, so that bo.curDir can follow even
  // when no file was chosen.
  QString lookedAt;
  const QStringList files = llui::ui().openFiles(this, QStringLiteral("Import Publication"), bo.curDir,
                                                 QStringLiteral("Pagewright Books (*.boo *.BOO)"), &lookedAt);
  // Chosen or cancelled, the next chooser starts where the user left this one.
  if (!lookedAt.isEmpty()) bo.curDir = lookedAt.endsWith(QLatin1Char('/')) ? lookedAt : lookedAt + QLatin1Char('/');
  if (files.isEmpty()) {
    updateBookFrame();
    return;
  }
  shelfForEdit(kImportIo, [this, files](EditedShelf shelf, const QString& file) {
    refreshShelfHeader(*shelf, file);
    // All chosen files go in as one edit. If one of them throws, the loop ends there and those
    // after it are not tried.
    saveEdit(shelf, kImportIo, file, true, [files](vmkjshelf& s) {
      for (const QString& f : files) s.addBookFromFile(f);
    });
  });
}

void vmkvImage::addToExtendedShelf() {
  // The shelf is read before the dialog opens because the dialog needs the keys of the instances
  // already in it.
  shelfForEdit(kImportIo, [this](EditedShelf shelf, const QString& file) {
    // The dialog runs within its constructor: its result code is asked for on the very next line.
    vmkImportPublications dialog(configurations->getBookPath(true), this, runDir, userDataDirectory,
                                 userInputShelfPathVector, selectedDirs, shelf->getUniqueDocumentInstanceKeys());
    if (dialog.getRC() != 0) {
      updateBookFrame();
      return;
    }
    // Copied out because the dialog is gone before the editor's thread uses them. The order must
    // match the parameters of addPublications: all twelve have the same type, so two swapped
    // entries would still compile and put values in the wrong columns.
    const QList<QStringList> lists{dialog.getQDInstanceDocumentIDs(),      dialog.getQDInstanceAuthors(),
                                   dialog.getQDInstanceExpirationTimestamps(), dialog.getQDInstanceFileNames(),
                                   dialog.getQDInstanceMimeTypes(),        dialog.getQDInstanceKeywords(),
                                   dialog.getQDInstanceUpdateTimestamps(), dialog.getQDInstanceNames(),
                                   dialog.getQDInstanceSubjects(),         dialog.getQDInstanceTitles(),
                                   dialog.getQDInstanceUpdateComments(),   dialog.getQDInstanceURIs()};
    saveEdit(shelf, kImportIo, file, true, [lists](vmkjshelf& s) {
      s.addPublications(lists[0], lists[1], lists[2], lists[3], lists[4], lists[5], lists[6], lists[7], lists[8],
                        lists[9], lists[10], lists[11]);
    });
  });
}

void vmkvImage::bookDescription() {
  QStringList dirs = configurations->getBookPath(true);
  // The shelf's own directory goes to the head of the list, so books lying beside the shelf can be
  // found even when that directory is not on the book path.
  if (!shown.file.isEmpty()) dirs.prepend(QFileInfo(shown.file).absolutePath());
  const QList<int> selected = bTable->getSelections();
  if (selected.isEmpty()) {
    info(this, QStringLiteral("Please select a book to view description."));
    return;
  }
  if (selected.size() > 1) {
    QStringList names;
    for (int row : selected) {
      const QString name = bTable->getFileNameForIndex(dirs, row);
      if (name.isEmpty() || name.toUpper().endsWith(QLatin1String("PDF"))) {
        // An empty name means no file was found for the row, so the box falls back on a cell of
        // the row to name the publication.
        const QString shownName = name.isEmpty() ? vmkTableRows::cell(bTable->shownRows().value(row), 5) : name;
        llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle, shownName + QStringLiteral(" could not be found"));
        continue;
      }
      names << name;
    }
    vmkaboutBook(this, names, runDir, userDataDirectory);
    return;
  }
  const QString name = bTable->getFileNameForIndex(dirs, selected.front());
  if (name.toUpper().endsWith(QLatin1String("PDF"))) {
    info(this, QStringLiteral("PDF Publication description not available."));
    return;
  }
  vmkaboutBook(this, name, runDir, userDataDirectory);
}

// ---- shelves -------------------------------------------------------------------------

void vmkvImage::createShelf() {
  vmkShelfTypeChooserDialog chooser(this);
  const QString type = chooser.getShelfTypeChosen();
  const bool extended = type == vmkShelfTypeChooserDialog::QDX_SHELF_SELECTED;
  // A result that is neither of the two types, such as a cancelled chooser, creates nothing.
  if (!extended && type != vmkShelfTypeChooserDialog::BKS_SHELF_SELECTED) return;
  std::unique_ptr<vmkcShelf> dialog;
  if (shelfDialogFactory) {
    dialog = shelfDialogFactory(this, extended);
  } else {
    const QStringList paths = configurations->getBookPath(true);
    if (extended)
      dialog = std::make_unique<vmkcQDShelf>(paths, this, runDir, userDataDirectory, userInputShelfPathVector,
                                             selectedDirs);
    else
      dialog = std::make_unique<vmkcbookshelf>(paths, this, runDir, userDataDirectory, userInputShelfPathVector,
                                               selectedDirs);
  }
  // Only the factory can give null here, and then there is no result to take over.
  if (dialog) updateUserDefinedDirectories(*dialog);
}

// Applies the result of a shelf creation dialog. CANCEL changes nothing, SAVE_COMPLETE only
// refreshes so that the new shelf is listed, and the two ADD results also take in the dialog's
// directory.
void vmkvImage::updateUserDefinedDirectories(const vmkcShelf& dialog) {
  const short rc = dialog.getRC();
  if (rc == vmkcShelf::CANCEL) return;
  const QString path = dialog.getPath();
  // With an empty path, neither this branch nor the next is taken, and the last one returns
  // without a refresh.
  if (rc == vmkcShelf::ADD_UDD && !path.isEmpty()) {
    // A folder the line of pgwr.ini cannot hold (";", a line break) is
    // refused there: it joins no list, so none holds it unseen.
    const bool storable = vmksetting::storableInPathList(path);
    if (storable) {
      // The lists change before pgwr.ini is written, so if the write fails the directory still
      // serves this run. It leaves the command line's list because it now counts as the user's
      // own.
      allDirs.append(path);
      selectedDirs.append(path);
      userInputShelfPathVector.removeAll(path);
    }
    // Only the user's own directories go to pgwr.ini, never those that
    // the command line added for this run.
    const QStringList value = vmkvImageRules::bookPathWith(configurations->getBookPath(false), path);
    // Used only to explain a refusal. The write below passes just the new path, so entries added
    // to the file in the meantime are kept.
    QString why = vmksetting::pathListRefusal(value);
    // Added to the list as the file holds it now.
    if (!storable || !configurations->updateBookPath({path}, {})) {
      // A refusal of the value goes first; only without one is the error of the last write asked
      // for.
      if (why.isEmpty()) why = configurations->lastWriteError();
      llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle,
                         QStringLiteral("Error updating User Defined Directories.") +
                             (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    }
  } else if (rc == vmkcShelf::ADD_ACTIVE_DIR && !path.isEmpty()) {
    // Active for this run only: the directory joins neither allDirs nor pgwr.ini.
    selectedDirs.append(path);
  } else if (rc != vmkcShelf::SAVE_COMPLETE) {
    return;  // a result without a directory changes nothing
  }
  startRefresh();
}

void vmkvImage::deleteShelves() {
  // One edit at a time: the window shows that one runs.
  if (editor->busy()) return;
  // Asked also with no shelf selected; No is the default: Enter must not
  // delete files.
  if (llui::ui().question(nullptr, QStringLiteral("Warning"), QStringLiteral("This action will delete shelves. Proceed?"),
                          llui::Buttons::YesNo, llui::Answer::No, llui::Icon::Warning) != llui::Answer::Yes)
    return;
  // There is no bookcase until the first listing has arrived, so there is nothing to look the
  // selected rows up in.
  if (!scase) {
    line(QStringLiteral("scase = null"));
    return;
  }
  // Each shelf is removed under its lock, which may wait up to the lock
  // bound for another program: on the editor's thread, as the edits are.
  const QStringList files = scase->filesOf(sTable->getSelections());
  // Filled on the editor's thread and read here only after that work has ended, so it needs no
  // lock. The outcome of each deletion is carried in it, which is why the exception argument goes
  // unused.
  auto deletions = std::make_shared<QList<vmkjcase::Deletion>>();
  editor->run([files, deletions] { *deletions = vmkjcase::removeShelfFiles(files); },
              [this, deletions](std::exception_ptr) {
                if (shutDownDone) return;
                showDeleted(*deletions);
              });
}

void vmkvImage::showDeleted(const QList<vmkjcase::Deletion>& deletions) {
  if (!scase) return;
  // The bookcase listed now: a refresh may have replaced the one asked.
  const QStringList failed = scase->forget(deletions);
  if (!failed.isEmpty()) {
    QString text = QStringLiteral("Could not delete these shelves:\n");
    for (const QString& f : failed) text += QLatin1Char(' ') + f;
    // Shelves that another program held get a further line of their own below the list of names.
    for (const vmkjcase::Deletion& d : deletions)
      if (d.outcome == vmkjcase::Deletion::Held) text += QLatin1Char('\n') + vmkjcase::heldLine(d);
    llui::ui().message(this, llui::Icon::Warning, QStringLiteral("Warning"), text);
  }
  sTable->setNewSort();
  // These lists run in parallel, one entry per shelf, so all must be taken from the same bookcase
  // after forget.
  sTable->update(scase->getFileNames(), scase->getNames(), scase->getDates(), scase->getDescriptions(),
                 scase->getIndexFileNames(), scase->getIndexDates(), scase->getIndexNumberOfBooks(),
                 scase->getIndexDictionaryNames());
  sTable->sort(bo.bksSort, bo.bksSortAscend);
  // The selected shelf may be among those deleted, so the publications are listed again as well.
  updateBookFrame();
}

void vmkvImage::shelfDescription() {
  if (sTable->getSelRow() < 0) {
    info(this, QStringLiteral("Please select a Shelf to view description."));
    return;
  }
  vmkShelfDescription(this, geometry(), sTable->getSelectedFile(), sTable->getSelectedName(),
                      sTable->getSelectedDescription(), sTable->getSelectedDate(), bTable->getNumRows(),
                      sTable->getSelectedIndexFileName(), sTable->getSelectedIndexDate(),
                      sTable->getSelectedIndexDictionaryName());
}

// ---- directories -----------------------------------------------------------------------

void vmkvImage::editUserDefinedDirectories() {
  vmkjloc loc(runDir, userDataDirectory, this);
  if (!loc.isUpdated()) return;
  setCursor(Qt::WaitCursor);
  // Built anew after the dialog reported a change, so that allDirs does not come from what the
  // earlier object had read.
  configurations = std::make_unique<vmkconfig>(runDir, userDataDirectory, QString(), this);
  allDirs = configurations->getBookPath(false);
  vmkvImageRules::reconcileUserDefined(allDirs, selectedDirs, userInputShelfPathVector);
  // Removals go before additions, so a directory found in both lists ends up active.
  for (const QString& d : loc.getRemoveDirs()) selectedDirs.removeAll(d);
  for (const QString& d : loc.getAddDirs()) selectedDirs.append(d);
  startRefresh();
}

void vmkvImage::changeActiveDirectories() {
  vmkActiveDirectoriesWindow dialog(this, runDir, userDataDirectory, userInputShelfPathVector, selectedDirs);
  for (const QString& d : dialog.movedToUserDefined())
    if (!allDirs.contains(d)) allDirs.append(d);
  // Given even when no refresh follows, so that polling does not go on with the old directories.
  if (poller) poller->setDirectories(selectedDirs);
  if (dialog.performRefresh()) startRefresh();
}

void vmkvImage::setAutoRefresh(bool on) {
  if (!poller) return;
  // The old poller has stopped before a new one starts.
  poller->stop();
  bo.performAutoRefresh = on;
  if (on) {
    // Set before the start, as the active directories may have changed while polling was off.
    poller->setDirectories(selectedDirs);
    poller->start();
  }
}

void vmkvImage::documentTypePreferences() {
  vmkDocumentTypePreferences dialog(runDir, bo.pdfProgram);
  if (dialog.isChanged()) bo.pdfProgram = dialog.getPDFProgram();
}

// ---- help ---------------------------------------------------------------------------------

void vmkvImage::usersGuide() {
  // The guide opens once. The flag is set only after its book has opened, so a failed attempt can
  // be repeated.
  if (usersGuideOpened) return;
  QStringList args{usersGuideFile};
  if (debug) args << QStringLiteral("-debug");
  args << QStringLiteral("-d") << vmkvImageRules::systemDirArg(runDir);
  bool opened = false;
  vmkBFrame* reader = newReaderWindow(args, opened);
  if (!opened) return;
  // The window and the reader class each have a flag of this name, and both must be set together.
  usersGuideOpened = true;
  vmkBFrame::usersGuideOpened = true;
  // opened can be true without a window when a test's factory makes none; there is then nothing to
  // listen to.
  if (!reader) return;
  reader->addPropertyChangeListener(this, [this](const QString& name, const QVariant& o, const QVariant& n) {
    propertyChange(name, o, n);
  });
}

// ---- the book filter search -------------------------------------------------------------

void vmkvImage::doBookSearch() {
  // The fields are read here because the scan runs on a worker, which may not touch widgets.
  const QString doc = bookFilters->getDocNo(), title = bookFilters->getDocTitle(), name = bookFilters->getDocName();
  listLabel = vmkvImageRules::bookFilterLabel(doc, title, name);
  showBuilding(true);
  // Counted before the scan starts, so the window already counts as scanning when the result comes
  // in. A count, unlike a flag, allows for overlapping scans.
  ++scansRunning;
  // The worker gets copies of the directories and paths, so changing the active directories during
  // the scan cannot disturb it.
  const QStringList dirs = selectedDirs;
  const QString rd = runDir, udd = userDataDirectory;
  scanner->start([dirs, rd, udd, doc, title, name](const vmkjcase::Wanted& wanted) {
    return std::make_unique<vmkjcase>(dirs, rd, udd, doc, title, name, nullptr, nullptr, nullptr, wanted);
  });
}
