// The bookcase: every shelf (.BKS, .QDX) directly inside a list of
// directories, with each shelf's header in eight parallel lists. It runs on
// worker threads: it shows nothing itself but collects its messages for the
// GUI thread (showMessages, or vmkjcaseScan's finished signal).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "vmkjshelf.h"

class vmkjcase {
 public:
  // Whether a scan is still wanted; asked before each shelf is read, so
  // that a scan nobody waits for any more (overtaken, or the window closing)
  // stops instead of waiting for the locks of the shelves still to come.
  using Wanted = std::function<bool()>;

  // The library's list of shelves, optionally with one more shelf (or only
  // that one). With keepListings, each shelf's read also keeps what its
  // listing needs (takeKeptListing: a catalog's documents, a bookshelf's
  // bytes), within a budget of file bytes, so that the shelf listed first
  // after a start is not read a second time.
  vmkjcase(const QStringList& dirs, const QString& runDir, const QString& userDataDirectory,
           const QString& shelfFileName, bool onlyThisShelf, const Wanted& wanted = {},
           bool keepListings = false);
  // Only shelves holding books that meet the three criteria; per matching
  // book its title, presumed path and shelf name go to the lists given.
  vmkjcase(const QStringList& dirs, const QString& runDir, const QString& userDataDirectory,
           const QString& docNumberCriterion, const QString& titleCriterion, const QString& nameCriterion,
           QStringList* titlesOut, QStringList* pathsOut, QStringList* shelfNamesOut, const Wanted& wanted = {});
  virtual ~vmkjcase() = default;

  // A row: file name, name, date, title, index name, index date, number of
  // indexed books, dictionary name. Replaces the shelf's entry, or adds the
  // shelf at the front.
  virtual void addNewBookShelf(const QStringList& row);
  // Deletes the shelves' files; answers the names of those that could not
  // be deleted (they stay listed). A file already gone is answered too but
  // leaves the lists. The three steps below at once.
  virtual QStringList deleteShelves(const QList<QStringList>& rows);
  // What deleting one shelf's file came to. Held: another program held
  // the shelf for the whole lock bound; blocker then names the claim that
  // another writer, or a stopped one, left in the way ("" when only a lock
  // was held).
  struct Deletion {
    enum Outcome { Deleted, Gone, Failed, Held };
    QString file;
    Outcome outcome = Failed;
    QString blocker;
  };
  // The files of the rows this bookcase lists, in the rows' order.
  QStringList filesOf(const QList<QStringList>& rows) const;
  // Removes each file under the shelf's exclusive lock, as a save of it
  // takes it, waiting within the lock bound for another program that
  // holds it; a shelf held for the whole bound stays. Touches no bookcase:
  // a window runs it off its thread.
  static QList<Deletion> removeShelfFiles(const QStringList& files);
  // Lists no more the shelves deleted or gone; answers the names of those
  // that could not be deleted, gone ones included.
  QStringList forget(const QList<Deletion>& deletions);
  // The line that tells of a held shelf.
  static QString heldLine(const Deletion& held);
  // How a shelf file is removed; tests inject failures (they run as root).
  static std::function<bool(const QString&)> removeFile;

  virtual QStringList getDates() const { return dates; }
  virtual QStringList getDescriptions() const { return descriptions; }
  virtual QStringList getFileNames() const { return fileNames; }
  virtual QStringList getIndexDates() const { return indexDates; }
  virtual QStringList getIndexDictionaryNames() const { return indexDictionaryNames; }
  virtual QStringList getIndexFileNames() const { return indexFileNames; }
  virtual QStringList getIndexNumberOfBooks() const { return indexNumberOfBooks; }
  virtual QStringList getNames() const { return names; }

  // The shelf read for path with its listing kept (see keepListings), or
  // none; it is taken once.
  std::shared_ptr<vmkjshelf> takeKeptListing(const QString& path);
  // Lets the kept listings go (freed on another thread).
  void dropKeptListings();
  // The most bytes of shelf files whose listings a scan keeps.
  static constexpr qint64 kKeptListingBytes = 32 * 1024 * 1024;

  // Message box texts gathered by the scan, in order; shown on the GUI
  // thread by showMessages.
  const QStringList& messages() const { return pendingMessages; }
  void showMessages(QWidget* parent) const;

  static bool regExMatch(const QString& text, const QString& pattern, bool caseSensitive);

 private:
  void scan(bool withBooks, const QString& doc, const QString& title, const QString& name, QStringList* titlesOut,
            QStringList* pathsOut, QStringList* shelfNamesOut, const Wanted& wanted);
  // keptListing, when given: the shelf's listing is kept from the same
  // read where it can be, and whether it was.
  bool readShelf(vmkjshelf& shelf, const QString& path, const QString& shownName, bool withBooks,
                 bool* keptListing = nullptr);
  // readShelf of a shelf to list: keeps its listing while the budget lasts.
  void readAndAdd(const QString& path, const QString& shownName);
  void addFields(const vmkjshelf& shelf, const QString& path);
  static bool isInBookSelectionCriteria(const vmkjshelf& shelf, const QString& doc, const QString& title,
                                        const QString& name, const QString& dirPrefix, QStringList* titlesOut,
                                        QStringList* pathsOut, QStringList* shelfNamesOut);
  int findRow(const QStringList& row) const;

  QStringList fileNames, names, dates, descriptions;
  QStringList pDir;
  QStringList indexFileNames, indexDates, indexNumberOfBooks, indexDictionaryNames;
  QString runDir, userDataDirectory;
  QStringList pendingMessages;
  bool keepListings = false;
  qint64 keptBytes = 0;
  QHash<QString, std::shared_ptr<vmkjshelf>> keptListings;
};
