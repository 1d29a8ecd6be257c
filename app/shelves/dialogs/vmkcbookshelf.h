// The modal "Create Bookshelf" dialog: title, name and index name, the
// locations whose books are offered, the book table; OK warns about long
// names, asks for the file, writes the bookshelf and offers to show its
// directory. The constructor builds the dialog and shows it through
// llui::ui().exec; getRC and getPath answer afterwards.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

#include "vmkcShelf.h"

class QDialog;
class QLabel;
class QLineEdit;
class vmkbookListTable;
class vmkconfig;
class vmkjshelf;

class vmkcbookshelf : public vmkcShelf {
public:
  vmkcbookshelf(const QStringList& locations, QWidget* owner, const QString& runDirectory,
                const QString& userDataDirectory, const QStringList& userDirectories,
                const QStringList& activeDirectories);
  ~vmkcbookshelf() override;

  // The values written by the last save: file, name, date-time, title,
  // index, "", "0".
  QStringList getShelfInfo() const { return newBookshelfInfo; }

  // The Create Bookshelf writer: the header as typed and the time now, one
  // record per file in the order given (books and PDFs; a book that will not
  // open gets a box over owner and no record). Every book opened is closed.
  // The shelf is returned unwritten.
  static std::unique_ptr<vmkjshelf> newBookshelf(const QString& name, const QString& title, const QString& index,
                                                 const QStringList& files, const QDateTime& now,
                                                 const QString& runDirectory, const QString& userDataDirectory,
                                                 QWidget* owner);

  // Lets tests refuse write permission (they run as root).
  static std::function<bool(const QString&)> writableForTesting;

private:
  void buildDialog(QWidget* owner);
  void pressOk();
  void updateBookList();
  // Writes the bookshelf on a worker (the file's lock may be waited for);
  // saved runs on this thread once it is in place, and a failure is told.
  void saveBookShelf(const QString& file, std::function<void()> saved);
  // What OK does once the bookshelf is saved: the offer, the dialog's end.
  void afterSave(const QString& file, const QString& parent);
  // The save dialog's answer: the chosen file existed and the user chose to
  // replace it.
  bool replaceChosen = false;

  std::unique_ptr<QDialog> d;
  vmkbookListTable* tableBooks = nullptr;
  QLineEdit* shelfTitle = nullptr;
  QLineEdit* shelfName = nullptr;
  QLineEdit* indexFile = nullptr;
  QLabel* selBooksLabel = nullptr;
  static constexpr int MAX_CH = 8;
  QStringList bookFileNames, bookNames, bookTitles;
  QStringList pDir;
  QStringList newBookshelfInfo;
  QString runDir, userDataDirectory;
  std::unique_ptr<vmkconfig> configurations;
  QStringList uddDirs, selectedDirs, userDirs;
};
