/*
 * Runs the bookshelf form inside the constructor and leaves the outcome in rc, path and
 * newBookshelfInfo. Ticked locations are scanned for books that can be opened, and these fill the
 * table. OK checks the names, asks for a file, builds the shelf from the selected rows on the
 * calling thread and has a worker write it. Only a successful save reaches afterSave, which makes
 * the offer and closes the form; a refusal or failure before that leaves it open.
 */
#include "vmkcbookshelf.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "shelfdialogfonts.h"
#include "shelfsave.h"
#include "shelftimestamps.h"
#include "ui/llui.h"
#include "vmkSaveDialog.h"
#include "vmkShelfLocationList.h"
#include "vmkbookListTable.h"
#include "vmkconfig.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "vmkjshelf.h"
#include "vmkpdf.h"

std::function<bool(const QString&)> vmkcbookshelf::writableForTesting;

namespace {

// Takes the part after the last slash and cuts four characters, the length of ".BOO" or ".PDF":
// "/b/abc.boo" gives "abc". The result is meaningful only for a file with such an extension. A
// path without a slash works too, because lastIndexOf then gives -1 and the cut starts at 0.
QString shelfFileBaseName(const QString& path) {
  const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  return file.left(file.size() - 4);
}

}  // namespace

// uddDirs is read from configurations, so configurations has to be declared before it in the
// class; the order written here does not decide that.
vmkcbookshelf::vmkcbookshelf(const QStringList& locations, QWidget* owner, const QString& runDirectory,
                             const QString& userDataDir, const QStringList& userDirectories,
                             const QStringList& activeDirectories)
    : pDir(locations),
      runDir(runDirectory),
      userDataDirectory(userDataDir),
      configurations(std::make_unique<vmkconfig>(runDirectory, userDataDir, QString(), owner)),
      uddDirs(configurations->getBookPath(false)),
      selectedDirs(activeDirectories),
      userDirs(userDirectories) {
  buildDialog(owner);
  // Blocks until the form is accepted or rejected; the callbacks set up in buildDialog run during
  // this call.
  llui::ui().exec(*d);
  // A save still running (the dialog's run ended without waiting for it)
  // decides the outcome first.
  shelfsave::waitForSave(*d);
  d->hide();
}

// Defined here, where the types held by the unique_ptr members are complete.
vmkcbookshelf::~vmkcbookshelf() = default;

void vmkcbookshelf::buildDialog(QWidget* owner) {
  d = std::make_unique<QDialog>(owner);
  QDialog& w = *d;
  w.setModal(true);
  w.setWindowTitle(QStringLiteral("Create Bookshelf"));
  // The size is fixed because the widgets below are placed at absolute coordinates and no layout
  // would move them.
  w.setFixedSize(496, 489);
  const QFont font = shelfui::dialogFont(11);
  auto place = [&](QWidget* c, int x, int y, int width, int height) {
    c->setGeometry(x, y, width, height);
    c->setFont(font);
  };
  auto label = [&](const QString& text, int x, int y, int width, int height) {
    auto* l = new QLabel(text, &w);
    place(l, x, y, width, height);
    return l;
  };
  auto field = [&](const char* name, int x, int y, int width) {
    auto* e = new QLineEdit(&w);
    e->setObjectName(QString::fromLatin1(name));
    place(e, x, y, width, 21);
    return e;
  };
  label(QStringLiteral("Bookshelf Title:"), 16, 8, 150, 13);
  shelfTitle = field("shelfTitle", 16, 24, 257);
  label(QStringLiteral("Bookshelf Name:"), 16, 54, 120, 13);
  shelfName = field("shelfName", 16, 69, 70);
  label(QStringLiteral("Index Name:"), 16, 96, 120, 13);
  indexFile = field("indexFile", 16, 115, 70);
  label(QStringLiteral("Include Selected Books:"), 16, 145, 160, 13);
  // Built without rows, which fixes the table at three columns, so the shelf name of later rows is
  // not shown.
  tableBooks = new vmkbookListTable({}, {}, {}, {}, runDir, &w);
  tableBooks->setObjectName(QStringLiteral("tableBooks"));
  tableBooks->setGeometry(16, 161, 457, 243);
  selBooksLabel = label(QStringLiteral("You Have 0 Selected Books"), 16, 416, 150, 13);
  selBooksLabel->setObjectName(QStringLiteral("selBooksLabel"));
  label(QStringLiteral("Include Books From Locations:"), 296, 8, 180, 13);

  auto* list = new vmkShelfLocationList(&w);
  list->setObjectName(QStringLiteral("dirList"));
  QList<ShelfLocationData> records;
  for (const QString& dir : pDir) records << ShelfLocationData(dir, {QStringLiteral(".BOO")}, QStringLiteral(" books"));
  list->setLocations(records);
  list->setGeometry(296, 24, 177, 97);
  list->setFont(shelfui::dialogFont(10));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  dirList = list;
  // Connected after the list is filled, so only later changes start a scan of the directories.
  QObject::connect(list, &vmkShelfLocationList::changed, &w, [this] { updateBookList(); });

  auto button = [&](const QString& text, const char* name, int x, std::function<void()> pressed) {
    auto* b = new QPushButton(text, &w);
    b->setObjectName(QString::fromLatin1(name));
    place(b, x, 424, 75, 25);
    // Without this, Enter in one of the text fields could press a button.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, &w, std::move(pressed));
  };
  button(QStringLiteral("OK"), "OKButton", 224, [this] { pressOk(); });
  // Rejecting ends the run and leaves rc as it is, which is CANCEL unless a save has completed.
  button(QStringLiteral("Cancel"), "CancelButton", 308, [this] { d->reject(); });
  button(QStringLiteral("Help"), "HelpButton", 392,
         [this] { new vmkgetStart(QStringLiteral("CreateBookshelfHelp.html"), runDir, d.get()); });
  // Belongs to the selection model the table has now; a new model set on the table would bring
  // another selection model and need a new connection.
  QObject::connect(tableBooks->selectionModel(), &QItemSelectionModel::selectionChanged, &w, [this] {
    selBooksLabel->setText(QStringLiteral("You have ") + QString::number(tableBooks->getSelectedRowCount()) +
                           QStringLiteral(" selected books."));
  });
  // Offset from the owner's corner; without an owner the position is left to the window system.
  if (owner) w.move(owner->pos() + QPoint(150, 100));
}

// Rebuilds the three parallel lists from nothing on each change of a tick, opening every book
// found to read its title. This can take a while, hence the wait cursor.
void vmkcbookshelf::updateBookList() {
  const shelfui::WaitCursor wait;
  bookFileNames.clear();
  bookNames.clear();
  bookTitles.clear();
  for (const QString& dir : static_cast<vmkShelfLocationList*>(dirList)->tickedDirectories()) {
    // A ticked directory may have disappeared since it was listed; it is passed over.
    if (!QFileInfo(dir).isDir()) continue;
    // Adds the separator only where it is lacking: "/books" and "/books/" both give "/books/".
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    // Books are sorted by name without regard to case within a directory; the directories follow
    // each other in the order of the ticked lines.
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System,
                                                   QDir::Name | QDir::IgnoreCase)) {
      const QString path = base + name;
      if (!path.toUpper().endsWith(QLatin1String(".BOO"))) continue;
      vmkjbook book(path, runDir, userDataDirectory);
      // Tested before anything is appended, so a book that fails to open is missing from all three
      // lists and they stay parallel.
      if (book.jbOpen() != 0) continue;  // a failed open closes what it opened
      bookFileNames << path;
      bookTitles << book.jbGetjTitle();
      bookNames << shelfFileBaseName(path).toUpper();
      book.jbClose();
    }
  }
  // The empty list of shelf names makes setData put "fyi" into each row.
  tableBooks->setData(bookFileNames, bookNames, bookTitles, {});
}

// Questions about long names come first, then the required title and name, then the file. Each
// return before the save leaves the form open with its entries, and rc unchanged.
void vmkcbookshelf::pressOk() {
  const QString name = shelfName->text(), index = indexFile->text();
  QString warning;
  // Tested before the single cases so that two names that are too long lead to one question
  // instead of two.
  if (name.size() > MAX_CH && index.size() > MAX_CH)
    warning = QStringLiteral("The Bookshelf Name and Index Name should be 8 characters\nor less to be compatible with "
                             "other Operating Systems.\nDo you wish to proceed?");
  else if (name.size() > MAX_CH)
    warning = QStringLiteral("The Bookshelf Name should be 8 characters or less\nto be compatible with other "
                             "Operating Systems.\nDo you wish to proceed?");
  else if (index.size() > MAX_CH)
    warning = QStringLiteral("The Index Name should be 8 characters or less\nto be compatible with other Operating "
                             "Systems.\nDo you wish to proceed?");
  if (!warning.isEmpty() &&
      llui::ui().question(d.get(), QStringLiteral("Warning"), warning, llui::Buttons::YesNo, llui::Answer::No) ==
          llui::Answer::No)
    return;
  if (shelfTitle->text().trimmed().isEmpty()) {
    llui::ui().message(d.get(), llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("You need to supply a title for this shelf."));
    return;
  }
  // Trimming serves only this test; the shelf is given the name as it was typed.
  if (name.trimmed().isEmpty()) {
    llui::ui().message(d.get(), llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("You need to supply a name for this shelf."));
    return;
  }
  vmkSaveDialog chooser(d.get(), QStringLiteral("Save Bookshelf"), saveDialogDir, runDir);
  chooser.addFileFilter(QStringLiteral("Bookshelf(.bks)"), QStringLiteral("bks"));
  // Suggests a file name without spaces, such as "MY_SHELF" for "MY SHELF"; the shelf's own name
  // is not changed.
  chooser.setFileName(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')));
  if (llui::ui().exec(chooser) != QDialog::Accepted || chooser.getReturnValue() != vmkSaveDialog::SAVE_OPTION) return;
  const QString file = chooser.getSaveFile();
  // Read while the chooser still exists; the save needs it to know whether an existing file may be
  // replaced.
  replaceChosen = chooser.replacesExistingFile();
  const QString parent = QFileInfo(file).absolutePath();
  saveDialogDir = parent.isEmpty() ? QDir::homePath() : parent;
  // The paths are captured by value because the callback may run after this function has returned.
  saveBookShelf(file, [this, file, parent] { afterSave(file, parent); });
}

// Runs only after a successful save, so the form is accepted on both ways out, whatever becomes of
// the offer.
void vmkcbookshelf::afterSave(const QString& file, const QString& parent) {
  rc = SAVE_COMPLETE;
  const QString fileName = QFileInfo(file).fileName();
  // canonicalFilePath resolves links and gives an empty string when the directory does not exist.
  const QString canonical = QFileInfo(parent).canonicalFilePath();
  if (canonical.isEmpty()) {
    // The folder cannot be read back: no directory is offered with an
    // empty path.
    llui::ui().message(d.get(), llui::Icon::Warning, llui::kBoxTitle,
                       QStringLiteral("The path specified for Bookshelf ") + fileName +
                           QStringLiteral(" cannot be read."));
    d->accept();
    return;
  }
  path = canonical;
  const shelfsave::Question q = shelfsave::bookshelfOffer(offerFor(path, selectedDirs, uddDirs, userDirs), fileName, path);
  // The offer gets SAVE_COMPLETE and returns the code to keep, which the owner reads after the
  // run.
  rc = shelfsave::offer(q, d.get(), rc);
  d->accept();
}

// Builds a shelf from its arguments alone, without looking at the form. Each file is opened to
// read its title, identifier and date; files that are neither books nor PDFs are skipped silently,
// and a book that cannot be opened is reported and skipped, so the shelf may hold fewer entries
// than files.
std::unique_ptr<vmkjshelf> vmkcbookshelf::newBookshelf(const QString& name, const QString& title, const QString& index,
                                                       const QStringList& files, const QDateTime& now,
                                                       const QString& runDirectory, const QString& userDataDir,
                                                       QWidget* owner) {
  auto shelf = std::make_unique<vmkjshelf>(runDirectory, userDataDir);
  const QString stamp = llshelf::formatBksTimestamp(now);
  // The index gets the time of creation only if an index name was given; otherwise its stamp stays
  // empty too.
  shelf->setShelfProperties(QString(), name, title, stamp, 0, index, index.isEmpty() ? QString() : stamp,
                            QStringLiteral("0"), QString());
  // Six parallel lists: entry i of each describes the same publication, so a file must be added to
  // all of them or to none.
  QStringList ids, titles, names, dates, paths, types;
  for (const QString& file : files) {
    const QString upper = file.toUpper();
    const QString base = shelfFileBaseName(file);
    if (upper.endsWith(QLatin1String(".BOO"))) {
      vmkjbook book(file, runDirectory, userDataDir);
      // Leaves the loop round before the first append, which keeps the lists at equal length.
      if (book.jbOpen() != 0) {
        llui::ui().message(owner, llui::Icon::Error, llui::kBoxTitle,
                           QStringLiteral("Publication ") + file + QStringLiteral(" could not be opened."));
        continue;
      }
      const QString docnum = book.jbGetjDocnum();
      // A document number shorter than 10 characters is not used; the file's base name stands in
      // for it.
      ids << (docnum.size() >= 10 ? docnum : base);
      titles << book.jbGetjTitle();
      dates << book.jbGetjBuildDate();
      book.jbClose();
      names << base.toUpper();
      types << QStringLiteral("APPLICATION/X-BOO");
    } else if (upper.endsWith(QLatin1String(".PDF"))) {
      const vmkpdf pdf(file);
      QString t = pdf.getKeyValue(QStringLiteral("Title"));
      // The title falls back to the subject and then to a fixed text, so the entry never has an
      // empty title.
      if (t.isEmpty()) t = pdf.getKeyValue(QStringLiteral("Subject"));
      if (t.isEmpty()) t = QStringLiteral("No Description Available");
      ids << base;
      titles << t;
      dates << pdf.getDate(QStringLiteral("ModDate"));
      // The base name of a PDF keeps its case, while that of a book is put in upper case above.
      names << base;
      types << QStringLiteral("APPLICATION/PDF");
    } else {
      continue;
    }
    // Reached only by the two branches that filled the other five lists.
    paths << file;
  }
  shelf->setDocumentInstanceFileNames(paths);
  shelf->setDocumentIDs(ids);
  shelf->setDocumentInstanceTitles(titles);
  shelf->setDocumentInstanceNames(names);
  shelf->setDocumentInstanceUpdateTimestamps(dates);
  shelf->setDocumentInstanceMimeTypes(types);
  return shelf;
}

// Prepares everything that needs the widgets or may show a message on this thread, then leaves
// just the writing to the worker. The callback saved runs only if that writing succeeded.
void vmkcbookshelf::saveBookShelf(const QString& chosen, std::function<void()> saved) {
  const QString file =
      chosen.toUpper().endsWith(QLatin1String(".BKS")) ? chosen : chosen + QStringLiteral(".bks");
  if (!shelfsave::destinationWritable(file, writableForTesting)) {
    llui::ui().message(nullptr, llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("Please select a destination with write permissions"));
    return;
  }
  // Taken once so that the stamp inside the shelf and the one in info agree.
  const QDateTime now = llui::ui().now();
  // Held as a shared pointer because both the worker's function and the completion use the shelf,
  // and it must outlive this call.
  std::shared_ptr<vmkjshelf> shelf = newBookshelf(shelfName->text(), shelfTitle->text(), indexFile->text(),
                                                  tableBooks->getSelectedFileNames(), now, runDir,
                                                  userDataDirectory, nullptr);
  // Written beside the old file and renamed over it: a failure keeps it.
  // Only a file the user chose to replace is replaced; one that appeared
  // after the dialog's check makes this save lose, and the user is told.
  const vmkjshelf::SaveOver over =
      replaceChosen && file == chosen ? vmkjshelf::SaveOver::ChosenFile : vmkjshelf::SaveOver::Nothing;
  // Collected before the worker starts, so it describes the shelf as it is being saved even if the
  // fields change meanwhile.
  const QStringList info{file, shelfName->text(), llshelf::formatBksTimestamp(now), shelfTitle->text(),
                         indexFile->text(), QString(), QStringLiteral("0")};
  shelfsave::saveOnWorker(
      *d, [shelf, file, over] { shelf->saveBookshelf(file, over); },
      [this, shelf, info, saved = std::move(saved)](std::exception_ptr failure) {
        if (failure) {
          // Rethrown to tell the kinds of failure apart: the text of a Refused is shown alone,
          // that of another exception after a general line and also on standard output.
          try {
            std::rethrow_exception(failure);
          } catch (const vmkjshelf::Refused& e) {
            llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle, QString::fromStdString(e.what()));
          } catch (const std::exception& e) {
            std::fprintf(stdout, "%s\n", e.what());
            std::fflush(stdout);
            // The save's own words name the file and the reason.
            llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle,
                               QStringLiteral("Error saving bookshelf.\n") + QString::fromLocal8Bit(e.what()));
          }
          // saved is not called, so the form stays open and rc keeps its value.
          return;
        }
        // Saved, also where a step after the file went in place failed:
        // that step is told, and the form closes as saved.
        shelfsave::tellSaveNotes(*shelf, d.get());
        // Set only after success, so a failed save leaves no description of a shelf that was not
        // written.
        newBookshelfInfo = info;
        saved();
      });
}
