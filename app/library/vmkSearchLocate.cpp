/*
 * Finds a publication's file by name in a list of directories and holds the naming rules around
 * that lookup. A directory is read when a lookup first needs it, and later lookups use that
 * listing, so files that come or go meanwhile go unnoticed. The free functions keep no state.
 */
#include "vmkSearchLocate.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace vmksearchlocate {

bool isOneComponent(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
         name != QLatin1String(".") && name != QLatin1String("..");
}

BookLocator::BookLocator(const QStringList& directories) {
  for (const QString& d : directories) {
    if (d.isEmpty()) continue;
    dirs << (d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/'));
  }
  listings.resize(size_t(dirs.size()));
}

const BookLocator::Listing& BookLocator::listing(int i) {
  // An empty optional means not read yet. A missing directory gets an empty listing and is not
  // tried again.
  std::optional<Listing>& l = listings[size_t(i)];
  if (!l) {
    l.emplace();
    ++listedCount;
    // The directory's own order decides which of two names that differ
    // only in case is found.
    QDirIterator it(dirs[i], QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
      it.next();
      const QString entry = it.fileName();
      l->exact.insert(entry);
      const QString up = entry.toUpper();
      if (!l->byUpper.contains(up)) l->byUpper.insert(up, entry);
    }
  }
  return *l;
}

// The exact pass covers all directories before the second begins: with "abc.boo" in the first and
// "ABC.BOO" in the second, looking for "ABC.BOO" finds the latter. A name holding lower-case
// letters can only match exactly.
QString BookLocator::find(const QString& upperName) {
  if (!isOneComponent(upperName)) return {};
  for (int i = 0; i < dirs.size(); ++i)
    if (listing(i).exact.contains(upperName)) return dirs[i] + upperName;
  for (int i = 0; i < dirs.size(); ++i) {
    const auto it = listing(i).byUpper.constFind(upperName);
    if (it != listing(i).byUpper.cend()) return dirs[i] + *it;
  }
  return {};
}

QString findBookPath(const QStringList& directories, const QString& upperName) {
  BookLocator l(directories);
  return l.find(upperName);
}

bool qualifiesForQuickSearch(const QString& shelfFile, const QString& indexFile) {
  return shelfFile.toUpper().endsWith(QLatin1String(".BKS")) || !indexFile.isEmpty();
}

// Only the last dot counts: "a.b.pdf" becomes "a.b.boo", and a name without a dot comes back
// unchanged.
QString standInBook(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return fileName;
  return fileName.left(dot + 1) + QStringLiteral("boo");
}

QString quickSearchFileName(const QString& name, const QString& shelfFile) {
  const bool catalog = shelfFile.toUpper().endsWith(QLatin1String(".QDX"));
  return (name + (catalog ? QStringLiteral(".PDF") : QStringLiteral(".BOO"))).toUpper();
}

QString existingCaseVariant(const QString& path) {
  if (path.isEmpty()) return {};
  const QFileInfo f(path);
  const QString dir = f.path() + QLatin1Char('/');
  // The directory part keeps its case. A bare file name comes back with "./" in front, since
  // path() gives "." for it.
  for (const QString& name : {f.fileName(), f.fileName().toLower(), f.fileName().toUpper()})
    if (QFileInfo(dir + name).isFile()) return dir + name;
  return {};
}

QString longSearchMessage(int count) {
  return QStringLiteral("You are attempting to search through ") + QString::number(count) +
         QStringLiteral(" books.\nSearching may take longer than desired, for faster\nresults try using the Search "
                        "Indexed Bookshelves (Quick Search) feature.");
}

}  // namespace vmksearchlocate
