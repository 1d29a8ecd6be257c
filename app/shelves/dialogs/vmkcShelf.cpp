/*
 * Decides, by comparing cleaned paths, which offer follows a save into a directory.
 */
#include "vmkcShelf.h"

#include <QDir>

QString vmkcShelf::saveDialogDir;

bool vmkcShelf::samePlace(const QString& a, const QString& b) {
  // Lists keep directories with or without a closing separator.
  return QDir::cleanPath(a) == QDir::cleanPath(b);
}

vmkcShelf::Offer vmkcShelf::offerFor(const QString& dir, const QStringList& active, const QStringList& bookPath,
                                     const QStringList& userDirs) {
  auto in = [&dir](const QStringList& l) {
    return std::any_of(l.begin(), l.end(), [&dir](const QString& d) { return samePlace(d, dir); });
  };
  // The order ranks the lists: a directory in both bookPath and userDirs yields
  // MakeActiveFromPath, and one already active needs no question.
  if (in(active)) return Offer::None;
  if (in(bookPath)) return Offer::MakeActiveFromPath;
  if (in(userDirs)) return Offer::MakeActiveFromUser;
  return Offer::AddUserDefined;
}
