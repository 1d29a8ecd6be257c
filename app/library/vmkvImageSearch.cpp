// The library window's three searches: Search Shelves, Quick Search and
// Search Selected Books. Each gathers the publications, locates them on the
// book search path, reports those not found and opens its dialog.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QToolButton>

#include <exception>

#include "ui/llui.h"
#include "vmkConsole.h"
#include "vmkSearchGather.h"
#include "vmkSearchLocate.h"
#include "vmkbookTable.h"
#include "vmkconfig.h"
#include "vmkjNotFound.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"

namespace {

using GatherFailure = vmksearchgather::Failure;

const QString kSearchQdxText = QStringLiteral(
    "If the shelf is not corrupted, and upgrading your software to the latest QVL does not resolve the "
    "problem,then report the problem to the owner of the shelf");

// Shows one box for one failed shelf. ioText is used for Io alone, because the wording of that
// case differs between the two searches that call this.
void showReadFailure(QWidget* owner, const vmksearchgather::ShelfFailure& f, const QString& ioText) {
  switch (f.failure) {
    case GatherFailure::Io:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("IO Error"), ioText);
      break;
    case GatherFailure::Held:
      // The box shows the text of heldMessage, so the failure's own text goes to the console,
      // where it is not lost.
      vmkconsole::line(f.text);
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("IO Error"), vmksearchgather::heldMessage(f.file));
      break;
    case GatherFailure::Catalog:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("QDX Error"), kSearchQdxText);
      break;
    case GatherFailure::Other:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("Unknown error"), f.text);
      break;
    case GatherFailure::None:
      break;
  }
}

}  // namespace

vmksearchShelf* vmkvImage::shelfSearchDialog() const { return searchBookshelf; }
vmksearchIndexedShelf* vmkvImage::quickSearchDialog() const { return searchIndexedBookshelf; }

void vmkvImage::closeSearchDialogs() {
  if (searchBookshelf) searchBookshelf->closeWindow();
  if (searchIndexedBookshelf) searchIndexedBookshelf->closeWindow();
}

// Needs actions and buttons to be filled already, since a member missing from both is passed over
// silently. Call it once: each further call would add another connection, and one click would then
// run the search twice.
void vmkvImage::setUpSearchCommands() {
  auto on = [this](const QString& member, auto slot) {
    if (QAction* a = actions.value(member)) {
      a->setEnabled(true);
      connect(a, &QAction::triggered, this, slot);
    }
    if (QToolButton* b = buttons.value(member)) {
      b->setEnabled(true);
      connect(b, &QToolButton::clicked, this, slot);
    }
  };
  for (const char* m : {"searchBks", "searchBksPopup", "jsea"}) on(QLatin1String(m), &vmkvImage::searchShelvesCommand);
  for (const char* m : {"indexedSrhBks", "indexedSrhBksPopup", "jseaIndexedSrh"})
    on(QLatin1String(m), &vmkvImage::quickSearchCommand);
  for (const char* m : {"searchBooks", "searchBookPopup", "jisea"})
    on(QLatin1String(m), &vmkvImage::searchSelectedBooksCommand);
}

// Shared by showShelfSearch, which passes false for selectedBooks, and searchSelectedBooksCommand,
// which passes true. An earlier dialog is told to close before its pointer is replaced, as this
// window could not reach it afterwards.
void vmkvImage::openShelfSearchDialog(const vmksearch::BookList& books, bool selectedBooks) {
  if (searchBookshelf) searchBookshelf->closeWindow();
  searchBookshelf = new vmksearchShelf(this, geometry(), books.files, books.names, books.titles, books.shelves, runDir,
                                       userDataDirectory, bo.sOptions, bo.searchWIDTH, bo.searchHEIGHT, selectedBooks);
  // What the dialog reports is handed on to the window's own propertyChange, the same entry point
  // the Quick Search dialog uses.
  searchBookshelf->addPropertyChangeListener(
      this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

void vmkvImage::searchShelvesCommand() {
  // The shelves are read on a worker: one may wait for another program's
  // lock. The window shows that it is busy meanwhile.
  gatherer->start(vmksearchgather::Mode::Shelves, sTable->getSelections(), runDir, userDataDirectory,
                  configurations->getBookPath(true));
}

// Same path as searchShelvesCommand; the mode is what later makes onSearchGathered choose
// showQuickSearch.
void vmkvImage::quickSearchCommand() {
  gatherer->start(vmksearchgather::Mode::Quick, sTable->getSelections(), runDir, userDataDirectory,
                  configurations->getBookPath(true));
}

void vmkvImage::onSearchGathered(vmksearchgather::Mode mode, const vmksearchgather::Gathered& g) {
  // The worker may finish after the window has shut down, and then no box or dialog may be opened
  // on it.
  if (shutDownDone) return;
  if (mode == vmksearchgather::Mode::Shelves)
    showShelfSearch(g);
  else
    showQuickSearch(g);
}

// The order is what the user sees: failed shelves first, then the books not found, then the notice
// about a long search, and the dialog last.
void vmkvImage::showShelfSearch(const vmksearchgather::Gathered& g) {
  for (const vmksearchgather::ShelfFailure& f : g.failures)
    showReadFailure(this, f, QStringLiteral("Due to an IO error, shelf ") + f.file + QStringLiteral("cannot be searched"));
  const vmksearch::BookList& books = g.books;
  // The total is found plus missing books, so 7 located and 3 not found are reported as 3 out of
  // 10.
  if (!g.notFound.isEmpty()) vmkjNotFound(this, g.notFound, books.size() + int(g.notFound.size()), false);
  // With one failure and nothing read the method ends silently; with one failure and two shelves
  // read, or with no failure at all, the warning appears too.
  if (books.size() == 0) {
    // After a refused read with nothing gathered, no book was looked up:
    // the refusal said all there is to say.
    if (g.failures.isEmpty() || g.read > 0)
      llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle,
                         QStringLiteral("No Books in the Bookshelf could be located."));
    return;
  }
  // A notice only: the dialog opens after it in any case. Exactly kLongSearchBooks books do not
  // bring it up.
  if (books.size() > vmksearchlocate::kLongSearchBooks)
    llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                       vmksearchlocate::longSearchMessage(books.size()));
  openShelfSearchDialog(books, false);
}

void vmkvImage::showQuickSearch(const vmksearchgather::Gathered& g) {
  for (const vmksearchgather::ShelfFailure& f : g.failures)
    showReadFailure(this, f, QStringLiteral("Due to an IO error, shelf") + f.file + QStringLiteral(" cannot be read."));
  // No shelf left to search: the refusals said why.
  if (g.selectedShelves.isEmpty() && !g.failures.isEmpty()) return;
  // Tested after the failures, so that shelves which could not be read are not reported as having
  // no index.
  if (!g.qualifies) {
    llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("None of the selected shelves have indexes which can be Quick Searched"));
    return;
  }
  // Missing books do not stop this search, even if none was located: the dialog is given the
  // shelves, not the list of books.
  if (!g.notFound.isEmpty()) vmkjNotFound(this, g.notFound, g.books.size() + int(g.notFound.size()), true);
  if (searchIndexedBookshelf) searchIndexedBookshelf->closeWindow();
  // The engine looks for the shelves' books in the book search directories.
  const QStringList bookDirs = configurations->getBookPath(true);
  // The directories are passed twice, once joined with semicolons and once as a list, both taken
  // from the same getBookPath call so that they agree.
  searchIndexedBookshelf =
      new vmksearchIndexedShelf(this, geometry(), runDir, userDataDirectory, bo.sOptions, g.selectedShelves,
                                bookDirs.join(QLatin1Char(';')), bookDirs, bo.indexedSearchWIDTH,
                                bo.indexedSearchHEIGHT, bo.pdfProgram);
  searchIndexedBookshelf->addPropertyChangeListener(
      this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

// Does not use the gatherer: the books come from the rows selected in the table, and locating them
// runs right here, before the method returns.
void vmkvImage::searchSelectedBooksCommand() {
  QStringList dirs = configurations->getBookPath(true);
  // The directory of the shown shelf goes in front of the configured ones, so a lookup that
  // follows the list meets the books beside the shelf first.
  if (!shown.file.isEmpty()) dirs.prepend(QFileInfo(shown.file).absolutePath());
  const QList<int> rows = bTable->getSelections();
  if (rows.isEmpty()) {
    llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle, QStringLiteral("Please select Books to be Searched"));
    return;
  }
  const QString shelf = shown.shelfFileName.isEmpty() ? shown.file : shown.shelfFileName;
  vmksearch::BookList books;
  for (int row : rows) {
    QString f = bTable->getFileNameForIndex(dirs, row);
    if (vmksearch::isPdfFile(f)) f = vmksearchlocate::standInBook(f);
    const vmkTableRows::Row& r = bTable->shownRows().value(row);
    books.append(f, r.value(1), r.value(3), shelf);
  }
  QStringList notFound;
  // Runs backwards because removeAt(i) moves the later books down; a forward loop would skip the
  // one after each removal. So notFound lists the names in reverse: if A and C of A, B, C are
  // missing, it holds C, A. The name is read before the removal, while i still points to that
  // book.
  for (int i = books.size() - 1; i >= 0; --i) {
    const QString path = vmksearchlocate::existingCaseVariant(books.files[i]);
    if (path.isEmpty()) {
      notFound << books.names[i];
      books.removeAt(i);
    } else {
      // Keeps the spelling that exists on disk, since the name from the table may differ from it
      // in case.
      books.files[i] = path;
    }
  }
  // The removals are done by now, so the sum is again the number selected: 3 chosen and 2 missing
  // give 1 + 2. If no book is left, the not-found list is the only answer and no dialog opens.
  if (!notFound.isEmpty()) vmkjNotFound(this, notFound, books.size() + int(notFound.size()), false);
  if (books.size() > 0) openShelfSearchDialog(books, true);
}
