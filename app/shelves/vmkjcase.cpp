#include "vmkjcase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <iostream>
#include <utility>

#include "QDShelf.h"
#include "regexmatch.h"
#include "vmkKeptThread.h"
#include "ui/llui.h"

namespace {

bool isShelfName(const QString& name) {
  const QString u = name.toUpper();
  return u.endsWith(QLatin1String(".BKS")) || u.endsWith(QLatin1String(".QDX"));
}

QString invalidMessage(const QString& name) {
  return QStringLiteral("The shelf ") + name + QStringLiteral(" is invalid and cannot be opened.");
}

QString busyMessage(const QString& name) {
  return QStringLiteral("Another program is using the shelf ") + name +
         QStringLiteral(", so it is not listed: refresh the list in a moment.");
}

bool anyMatches(const QStringList& values, const QString& criterion) {
  if (criterion.isEmpty() || criterion == QLatin1String("*")) return true;
  for (const QString& v : values)
    if (llshelf::regExMatch(v.trimmed(), criterion, false)) return true;
  return false;
}

// The book presumed beside its shelf: the upper-cased file name first, then
// the lower-cased one, then the name as the shelf gives it; the first that
// exists, else the upper-cased one.
QString presumedPath(const QString& dirPrefix, const QString& fileName) {
  const QString upper = dirPrefix + fileName.toUpper();
  for (const QString& p : {upper, dirPrefix + fileName.toLower(), dirPrefix + fileName})
    if (QFileInfo(p).isFile()) return p;
  return upper;
}

}  // namespace

bool vmkjcase::regExMatch(const QString& text, const QString& pattern, bool caseSensitive) {
  return llshelf::regExMatch(text, pattern, caseSensitive);
}

vmkjcase::vmkjcase(const QStringList& dirs, const QString& runDir_, const QString& userDataDirectory_,
                   const QString& shelfFileName, bool onlyThisShelf, const Wanted& wanted, bool keep)
    : pDir(dirs), runDir(runDir_), userDataDirectory(userDataDirectory_), keepListings(keep) {
  if (!shelfFileName.isEmpty()) {
    const qsizetype slash = shelfFileName.lastIndexOf(u'/');
    const QString dir = slash < 0 ? shelfFileName : shelfFileName.left(slash);
    // File names are case-sensitive here: only the same directory is the
    // same directory.
    bool inList = false;
    for (const QString& d : pDir)
      if (QDir::cleanPath(d) == QDir::cleanPath(dir)) inList = true;
    // With only this shelf asked for, it is listed even from an active
    // directory (the scan below does not run).
    if (!inList || onlyThisShelf) readAndAdd(shelfFileName, shelfFileName);
  }
  if (!onlyThisShelf) scan(false, {}, {}, {}, nullptr, nullptr, nullptr, wanted);
}

vmkjcase::vmkjcase(const QStringList& dirs, const QString& runDir_, const QString& userDataDirectory_,
                   const QString& doc, const QString& title, const QString& name, QStringList* titlesOut,
                   QStringList* pathsOut, QStringList* shelfNamesOut, const Wanted& wanted)
    : pDir(dirs), runDir(runDir_), userDataDirectory(userDataDirectory_) {
  scan(true, doc, title, name, titlesOut, pathsOut, shelfNamesOut, wanted);
}

// False for a shelf not to list; an invalid one leaves its message.
bool vmkjcase::readShelf(vmkjshelf& shelf, const QString& path, const QString& shownName, bool withBooks,
                         bool* keptListing) {
  // The readers take a missing file for an empty shelf; a shelf named by
  // the caller that is not there cannot be opened.
  if (!QFileInfo(path).isFile()) {
    pendingMessages << invalidMessage(shownName);
    return false;
  }
  try {
    if (withBooks) shelf.resetBookInfo();
    if (keptListing)
      *keptListing = shelf.readHeaderKeepingListing(path);
    else
      shelf.readBookshelf(path, withBooks);
  } catch (const vmkjshelf::Busy& e) {
    // Not damaged: another program holds it past the lock bound.
    std::cerr << "vmkjcase: " << e.what() << std::endl;
    pendingMessages << busyMessage(shownName);
    return false;
  } catch (const QDOopsException& e) {
    // Nor is a catalog that another program held past the lock bound (code 48).
    std::cerr << "vmkjcase: " << path.toStdString() << ": " << e.what() << std::endl;
    pendingMessages << (QDOopsRetryText(e).empty() ? invalidMessage(shownName) : busyMessage(shownName));
    return false;
  } catch (const std::exception& e) {
    std::cerr << "vmkjcase: " << path.toStdString() << ": " << e.what() << std::endl;
    pendingMessages << invalidMessage(shownName);
    return false;
  }
  if (shelf.isInvalidShelf()) {
    pendingMessages << invalidMessage(shownName);
    return false;
  }
  return true;
}

void vmkjcase::scan(bool withBooks, const QString& doc, const QString& title, const QString& name,
                    QStringList* titlesOut, QStringList* pathsOut, QStringList* shelfNamesOut,
                    const Wanted& wanted) {
  for (const QString& dir : pDir) {
    // Sorted, so that a scan lists the same order every time.
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
      if (!isShelfName(entry)) continue;
      if (wanted && !wanted()) return;
      const QString path = dir + u'/' + entry;
      if (!withBooks) {
        readAndAdd(path, entry);
        continue;
      }
      // A fresh object per shelf: nothing of one shelf leaks into the next.
      vmkjshelf shelf(runDir, userDataDirectory);
      // An unreadable shelf is reported and the rest of its directory is
      // still listed.
      if (!readShelf(shelf, path, entry, withBooks)) continue;
      if (!isInBookSelectionCriteria(shelf, doc, title, name, dir + u'/', titlesOut, pathsOut, shelfNamesOut))
        continue;
      addFields(shelf, path);
    }
  }
}

void vmkjcase::readAndAdd(const QString& path, const QString& shownName) {
  // A fresh object per shelf: nothing of one shelf leaks into the next.
  auto shelf = std::make_shared<vmkjshelf>(runDir, userDataDirectory);
  const qint64 size = QFileInfo(path).size();
  const bool keep = keepListings && keptBytes + size <= kKeptListingBytes && QFileInfo(path).isFile();
  if (!keep) {
    if (readShelf(*shelf, path, shownName, false)) addFields(*shelf, path);
    return;
  }
  // As readShelf, with the listing kept from the same parse.
  bool kept = false;
  const bool listed = readShelf(*shelf, path, shownName, false, &kept);
  if (!listed) return;
  addFields(*shelf, path);
  if (kept) {
    // A catalog past the engine's records keeps nothing of itself.
    if (!shelf->pastRecordLimit()) keptBytes += size;
    keptListings.insert(path, std::move(shelf));
  }
}

std::shared_ptr<vmkjshelf> vmkjcase::takeKeptListing(const QString& path) { return keptListings.take(path); }

void vmkjcase::dropKeptListings() {
  if (!keptListings.isEmpty()) vmkFreeElsewhere(std::exchange(keptListings, {}));
  keptBytes = 0;
}

void vmkjcase::addFields(const vmkjshelf& shelf, const QString& path) {
  fileNames << path;
  names << shelf.getShelfName();
  dates << shelf.getShelfDate();
  descriptions << shelf.getShelfDescription();
  indexFileNames << shelf.getShelfIndexName();
  indexDates << shelf.getIndexDate();
  indexNumberOfBooks << shelf.getIndexNumberOfBooks();
  indexDictionaryNames << shelf.getShelfIndexDictionaryName();
}

bool vmkjcase::isInBookSelectionCriteria(const vmkjshelf& shelf, const QString& doc, const QString& title,
                                         const QString& name, const QString& dirPrefix, QStringList* titlesOut,
                                         QStringList* pathsOut, QStringList* shelfNamesOut) {
  const bool passes = anyMatches(shelf.getDocumentIDs(), doc) && anyMatches(shelf.getDescriptions(), title) &&
                      anyMatches(shelf.getNames(), name);
  if (!passes || !pathsOut) return passes;
  const QString docPrefix = doc.endsWith(u'*') ? doc.chopped(1).toUpper() : QString();
  for (const vmkjshelf::Record& r : shelf.getRecords()) {
    const bool docOk = doc == r.id || (doc.endsWith(u'*') && r.id.toUpper().startsWith(docPrefix));
    const bool titleOk = title == QLatin1String("*") || title == r.title;
    const bool nameOk = name == QLatin1String("*") || name == r.name;
    if (!(docOk && titleOk && nameOk)) continue;
    if (titlesOut) *titlesOut << r.title;
    *pathsOut << presumedPath(dirPrefix, r.fileName);
    if (shelfNamesOut) *shelfNamesOut << shelf.getShelfName();
  }
  return passes;
}

int vmkjcase::findRow(const QStringList& row) const {
  if (row.isEmpty()) return -1;
  return static_cast<int>(fileNames.lastIndexOf(row[0]));
}

void vmkjcase::addNewBookShelf(const QStringList& row) {
  if (row.size() < 8) return;
  QStringList* lists[] = {&fileNames, &names, &dates, &descriptions,
                          &indexFileNames, &indexDates, &indexNumberOfBooks, &indexDictionaryNames};
  const int at = findRow(row);
  for (int i = 0; i < 8; ++i) {
    if (at >= 0)
      (*lists[i])[at] = row[i];
    else
      lists[i]->prepend(row[i]);
  }
}

std::function<bool(const QString&)> vmkjcase::removeFile = [](const QString& f) { return QFile::remove(f); };

QStringList vmkjcase::deleteShelves(const QList<QStringList>& rows) { return forget(removeShelfFiles(filesOf(rows))); }

QStringList vmkjcase::filesOf(const QList<QStringList>& rows) const {
  QStringList files;
  for (const QStringList& row : rows)
    if (const int at = findRow(row); at >= 0 && !files.contains(fileNames[at])) files << fileNames[at];
  return files;
}

QList<vmkjcase::Deletion> vmkjcase::removeShelfFiles(const QStringList& files) {
  QList<Deletion> done;
  for (const QString& file : files) {
    Deletion d;
    d.file = file;
    // Locked as a save locks it: another program's read or save of the
    // shelf ends first, and one that keeps it past the bound keeps it.
    llfs::LockedFile lock;
    const int err = QFileInfo::exists(file)
                        ? lock.lock(QFile::encodeName(file).toStdString(), llfs::LockKind::Exclusive)
                        : ENOENT;
    if (err == ENOENT) {
      d.outcome = Deletion::Gone;
    } else if (err == EWOULDBLOCK) {
      d.outcome = Deletion::Held;
      d.blocker = QString::fromStdString(lock.blocker());
    } else {
      d.outcome = removeFile(file) ? Deletion::Deleted : Deletion::Failed;
    }
    done << d;
  }
  return done;
}

QStringList vmkjcase::forget(const QList<Deletion>& deletions) {
  QStringList failed;
  QStringList* lists[] = {&fileNames, &names, &dates, &descriptions,
                          &indexFileNames, &indexDates, &indexNumberOfBooks, &indexDictionaryNames};
  for (const Deletion& d : deletions) {
    if (d.outcome != Deletion::Deleted) failed << QFileInfo(d.file).fileName();
    const int at = findRow({d.file});
    if (at >= 0 && (d.outcome == Deletion::Gone || !QFileInfo::exists(d.file)))
      for (QStringList* l : lists) l->removeAt(at);
  }
  return failed;
}

QString vmkjcase::heldLine(const Deletion& held) {
  if (held.blocker.isEmpty())
    return QStringLiteral("Another program is using the shelf ") + held.file +
           QStringLiteral(", so it was not deleted: try again in a moment.");
  return QStringLiteral("Another program is using the shelf ") + held.file + QStringLiteral(", or one that stopped left ") +
         held.blocker +
         QStringLiteral(" behind, so it was not deleted: try again in a moment, and remove that file if no other "
                        "program is saving.");
}

void vmkjcase::showMessages(QWidget* parent) const {
  for (const QString& text : pendingMessages) llui::ui().message(parent, llui::Icon::Error, llui::kBoxTitle, text);
}
