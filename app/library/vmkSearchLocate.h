// What the library window decides before it opens a search dialog: where
// each publication lies in the book search directories, which shelves
// Quick Search can search, and when a search will be long.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vmksearchlocate {

// A name taken from a shelf is used as one path component only.
bool isOneComponent(const QString& name);

// Finds publication files by upper-cased name: first a file of exactly that
// name in the directories in order, then the first entry of a directory
// whose upper-cased name equals it (in the entry's own case). Each
// directory is listed once for the life of the locator, so one command
// reads every directory once however many publications it looks up.
class BookLocator {
 public:
  explicit BookLocator(const QStringList& directories);
  // The full path, or "" when none is found.
  QString find(const QString& upperName);
  // How many directories were listed so far.
  int listed() const { return listedCount; }

 private:
  struct Listing {
    QSet<QString> exact;
    QHash<QString, QString> byUpper;  // first entry per upper-cased name
  };
  const Listing& listing(int i);

  QStringList dirs;  // each ending with '/'
  std::vector<std::optional<Listing>> listings;
  int listedCount = 0;
};

// One lookup with a locator of its own.
QString findBookPath(const QStringList& directories, const QString& upperName);

// A shelf Quick Search can search: a bookshelf, or one that names an index.
bool qualifiesForQuickSearch(const QString& shelfFile, const QString& indexFile);
// The book that stands for a catalog's PDF: the name with everything after
// its last "." replaced by "boo".
QString standInBook(const QString& fileName);
// The file Quick Search looks for: the publication's name + ".PDF" on a
// catalog, + ".BOO" otherwise, upper-cased.
QString quickSearchFileName(const QString& name, const QString& shelfFile);
// The file of a selected publication as it is, lower-cased or upper-cased
// (the name part); "" when none of them exists.
QString existingCaseVariant(const QString& path);

constexpr int kLongSearchBooks = 200;
QString longSearchMessage(int count);

}  // namespace vmksearchlocate
