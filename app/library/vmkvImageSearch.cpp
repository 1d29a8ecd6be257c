// The library window's three searches: Search Shelves, Quick Search and
// Search Selected Books. Each gathers the publications, locates them on the
// book search path, reports those not found and opens its dialog.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QToolButton>

#include <exception>

#include "QDShelf.h"
#include "ui/llui.h"
#include "vmkSearchLocate.h"
#include "vmkbookTable.h"
#include "vmkconfig.h"
#include "vmkjNotFound.h"
#include "vmkjshelf.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"
#include "shelfdialogfonts.h"

namespace {

using shelfui::WaitCursor;

enum class ReadFailure { None, Io, Catalog, Other };

struct ReadShelf {
  ReadFailure failure = ReadFailure::None;
  QString text;
  QStringList files, names, titles;
};

ReadShelf readShelf(const QString& file, const QString& runDir, const QString& userDataDirectory) {
  ReadShelf r;
  vmkjshelf shelf(runDir, userDataDirectory);
  try {
    shelf.readBookInfo(file);
  } catch (const QDOopsException& e) {
    r.failure = ReadFailure::Catalog;
    r.text = QString::fromStdString(QDOopsToString(e));
    return r;
  } catch (const std::exception& e) {
    r.text = QString::fromUtf8(e.what());
    const QFileInfo f(file);
    r.failure = !f.isFile() || !f.isReadable() || r.text.startsWith(QLatin1String("cannot read")) ? ReadFailure::Io
                                                                                                 : ReadFailure::Other;
    return r;
  }
  r.files = shelf.getFileNames();
  r.names = shelf.getNames();
  r.titles = shelf.getDescriptions();
  return r;
}

void showReadFailure(QWidget* owner, const ReadShelf& r, const QString& ioText) {
  switch (r.failure) {
    case ReadFailure::Io:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("IO Error"), ioText);
      break;
    case ReadFailure::Catalog:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("QDX Error"),
                         QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest QVL "
                                        "does not resolve the problem,then report the problem to the owner of the "
                                        "shelf"));
      break;
    case ReadFailure::Other:
      llui::ui().message(owner, llui::Icon::Error, QStringLiteral("Unknown error"), r.text);
      break;
    case ReadFailure::None:
      break;
  }
}

void removeAt(vmksearch::BookList& b, int i) {
  b.files.removeAt(i);
  b.names.removeAt(i);
  b.titles.removeAt(i);
  b.shelves.removeAt(i);
}

}  // namespace

vmksearchShelf* vmkvImage::shelfSearchDialog() const { return searchBookshelf; }
vmksearchIndexedShelf* vmkvImage::quickSearchDialog() const { return searchIndexedBookshelf; }

void vmkvImage::closeSearchDialogs() {
  if (searchBookshelf) searchBookshelf->closeWindow();
  if (searchIndexedBookshelf) searchIndexedBookshelf->closeWindow();
}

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

void vmkvImage::openShelfSearchDialog(const vmksearch::BookList& books, bool selectedBooks) {
  if (searchBookshelf) searchBookshelf->closeWindow();
  searchBookshelf = new vmksearchShelf(this, geometry(), books.files, books.names, books.titles, books.shelves, runDir,
                                       userDataDirectory, bo.sOptions, bo.searchWIDTH, bo.searchHEIGHT, selectedBooks);
  searchBookshelf->addPropertyChangeListener(
      this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

void vmkvImage::searchShelvesCommand() {
  vmksearch::BookList books;
  QStringList notFound;
  {
    WaitCursor wait;
    for (const vmkshelfTable::Row& row : sTable->getSelections()) {
      const QString file = row.value(0);
      const ReadShelf r = readShelf(file, runDir, userDataDirectory);
      if (r.failure != ReadFailure::None) {
        showReadFailure(this, r, QStringLiteral("Due to an IO error, shelf ") + file + QStringLiteral("cannot be searched"));
        break;  // the publications gathered so far are searched
      }
      const bool catalog = vmksearch::isCatalogFile(file);
      for (int i = 0; i < r.names.size(); ++i) {
        QString f = r.files.value(i);
        if (catalog && vmksearch::isPdfFile(f)) f = vmksearchlocate::standInBook(f);
        books.append(f, r.names[i], r.titles.value(i), file);
      }
    }
    vmksearchlocate::BookLocator locator(configurations->getBookPath(true));
    for (int i = books.size() - 1; i >= 0; --i) {
      const QString path = locator.find(books.files[i].toUpper());
      if (path.isEmpty()) {
        notFound << books.names[i];
        removeAt(books, i);
      } else {
        books.files[i] = path;
      }
    }
  }
  if (!notFound.isEmpty()) vmkjNotFound(this, notFound, books.size() + int(notFound.size()), false);
  if (books.size() == 0) {
    llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle,
                       QStringLiteral("No Books in the Bookshelf could be located."));
    return;
  }
  if (books.size() > vmksearchlocate::kLongSearchBooks)
    llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                       vmksearchlocate::longSearchMessage(books.size()));
  openShelfSearchDialog(books, false);
}

void vmkvImage::quickSearchCommand() {
  QStringList selectedShelves, notFound;
  vmksearch::BookList books;
  bool qualifies = false;
  const QStringList bookDirs = configurations->getBookPath(true);
  {
    WaitCursor wait;
    for (const vmkshelfTable::Row& row : sTable->getSelections()) {
      const QString file = row.value(0);
      selectedShelves << file;
      if (vmksearchlocate::qualifiesForQuickSearch(file, row.value(4))) qualifies = true;
      const ReadShelf r = readShelf(file, runDir, userDataDirectory);
      if (r.failure != ReadFailure::None) {
        showReadFailure(this, r, QStringLiteral("Due to an IO error, shelf") + file + QStringLiteral(" cannot be read."));
        continue;
      }
      for (int i = 0; i < r.names.size(); ++i) books.append(r.files.value(i), r.names[i], r.titles.value(i), file);
    }
    vmksearchlocate::BookLocator locator(bookDirs);
    for (int i = books.size() - 1; i >= 0; --i) {
      const QString path = locator.find(vmksearchlocate::quickSearchFileName(books.names[i], books.shelves[i]));
      if (path.isEmpty()) {
        notFound << books.names[i];
        removeAt(books, i);
      } else {
        books.files[i] = path;
      }
    }
  }
  if (!qualifies) {
    llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("None of the selected shelves have indexes which can be Quick Searched"));
    return;
  }
  if (!notFound.isEmpty()) vmkjNotFound(this, notFound, books.size() + int(notFound.size()), true);
  if (searchIndexedBookshelf) searchIndexedBookshelf->closeWindow();
  // The engine looks for the shelves' books in the book search directories.
  searchIndexedBookshelf =
      new vmksearchIndexedShelf(this, geometry(), runDir, userDataDirectory, bo.sOptions, selectedShelves,
                                bookDirs.join(QLatin1Char(';')), bookDirs, bo.indexedSearchWIDTH,
                                bo.indexedSearchHEIGHT, bo.pdfProgram);
  searchIndexedBookshelf->addPropertyChangeListener(
      this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

void vmkvImage::searchSelectedBooksCommand() {
  QStringList dirs = configurations->getBookPath(true);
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
  for (int i = books.size() - 1; i >= 0; --i) {
    const QString path = vmksearchlocate::existingCaseVariant(books.files[i]);
    if (path.isEmpty()) {
      notFound << books.names[i];
      removeAt(books, i);
    } else {
      books.files[i] = path;
    }
  }
  if (!notFound.isEmpty()) vmkjNotFound(this, notFound, books.size() + int(notFound.size()), false);
  if (books.size() > 0) openShelfSearchDialog(books, true);
}
