/*
 * Keeps the filter and extension settings and turns typed text into a plan for the dialog, reading
 * the file system but writing nothing to it. The filter list, the selected index, the prohibited
 * endings and the restriction flag are the shared state, and accept reads them to complete and
 * check a name. Folder listing, combo items and the starting folder depend only on their arguments
 * and the disk. Paths are handled as text split at "/", so the helpers for ancestors and parents
 * must treat the root specially.
 */
#include "vmkSaveDialogRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace {

const QChar kSep = QLatin1Char('/');

// Sorts paths by their whole text ignoring case, folding each path once.
void sortIgnoringCase(QStringList& paths) {
  // Each key keeps its original index, so paths that fold to the same text, such as "/A" and "/a",
  // stay in their input order under the stable sort.
  std::vector<std::pair<QString, qsizetype>> keys;
  keys.reserve(paths.size());
  for (qsizetype i = 0; i < paths.size(); ++i) keys.emplace_back(paths[i].toCaseFolded(), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList sorted;
  sorted.reserve(paths.size());
  for (const auto& k : keys) sorted << paths[k.second];
  paths = std::move(sorted);
}

// Under drive: the drive itself, or a path below it component by component.
bool isUnder(const QString& path, const QString& drive) {
  if (path == drive) return true;
  // The separator keeps "/home/anna" from counting as below "/home/ann"; the root already ends in
  // one.
  const QString prefix = drive.endsWith(kSep) ? drive : drive + kSep;
  return path.startsWith(prefix);
}

// "/a/b" gives "/a" and "/a" gives "/", but "/" gives itself, so a loop climbing with this needs
// its own stop there. A path with no slash gives an empty string.
QString parentOf(const QString& path) {
  const int cut = path.lastIndexOf(kSep);
  if (cut < 0) return QString();
  return cut == 0 ? QString(kSep) : path.left(cut);
}

}  // namespace

// This entry stays last because later ones are prepended, and the list is never empty.
vmkSaveDialogRules::vmkSaveDialogRules() { fileFilters << Filter{QStringLiteral("All Files"), QStringLiteral("*")}; }

void vmkSaveDialogRules::addFileFilter(const QString& description, const QString& extension) {
  fileFilters.prepend(Filter{description, extension.toLower()});
  selected = 0;
}

void vmkSaveDialogRules::selectFilter(int index) {
  if (index >= 0 && index < fileFilters.size()) selected = index;
}

QString vmkSaveDialogRules::selectedExtension() const { return fileFilters.value(selected).extension; }

// Prohibited endings are tested first and so apply even with the restriction off. With it on, an
// empty extension is refused, and the "*" entry does not let other extensions through, since it
// matches only ".*".
bool vmkSaveDialogRules::isValidExtension(const QString& e) const {
  for (const QString& p : prohibitExtensionList)
    if (e.endsWith(p)) return false;
  if (!restrictExtensions) return true;
  for (const Filter& f : fileFilters)
    if (e == QLatin1Char('.') + f.extension) return true;
  return false;
}

QStringList vmkSaveDialogRules::arrange(QStringList folders, const QStringList& files, const QString& extension) {
  const bool all = extension.isEmpty() || extension == QLatin1String("*");
  // The dot is part of the test: for "bks", "a.bks" is kept and "abks" is not. Folders are never
  // filtered.
  const QString ending = QLatin1Char('.') + extension;
  QStringList kept;
  kept.reserve(files.size());
  for (const QString& f : files)
    if (all || f.endsWith(ending)) kept << f;
  // One sort per block instead of an ordered insertion per entry.
  sortIgnoringCase(folders);
  sortIgnoringCase(kept);
  return folders + kept;
}

std::optional<vmkSaveDialogRules::Listing> vmkSaveDialogRules::listFolder(const QString& dir, const QString& extension) {
  // Read once with the entry types the directory gives; only entries of
  // unknown type and links are looked at further.
  const QByteArray encoded = QFile::encodeName(dir);
  DIR* d = ::opendir(encoded.constData());
  if (!d) return std::nullopt;
  QStringList folders, files;
  const QString base = dir.endsWith(kSep) ? dir : dir + kSep;
  // Links are examined through the raw bytes of the name, so the lookup does not depend on
  // decoding and encoding it again.
  const QByteArray encodedBase = encoded.endsWith('/') ? encoded : encoded + '/';
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      // stat follows links, so a link to a folder is listed as a folder, while a broken link fails
      // here and is listed as a file.
      folder = ::stat((encodedBase + n).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    (folder ? folders : files) << base + QFile::decodeName(n);
  }
  ::closedir(d);
  // Still right after arrange, which reorders folders but drops none.
  const int folderCount = folders.size();
  return Listing{arrange(folders, files, extension), folderCount};
}

// With drives "/home/ann" and "/" and dir "/home/ann/a/b", the first drive wins as the longer
// match. The items become "/home/ann", "/home/ann/a", "/home/ann/a/b", "/" and the answer is 2.
int vmkSaveDialogRules::directoryItems(const QStringList& drives, const QString& dir, QStringList& items) {
  items = drives;
  // The deepest drive that holds dir (the home folder before "/").
  int selectedIndex = -1;
  for (int i = 0; i < drives.size(); ++i)
    if (isUnder(dir, drives[i]) && (selectedIndex < 0 || drives[i].size() > drives[selectedIndex].size()))
      selectedIndex = i;
  // When no drive holds dir, items is just the drives, and -1 means there is nothing to select.
  if (selectedIndex < 0) return drives.isEmpty() ? -1 : 0;
  const QString drive = drives[selectedIndex];
  const int insertAt = selectedIndex + 1;
  // Walks upwards but always inserts at the same place, so each parent pushes its children down
  // and the index follows dir. Missing folders are skipped without moving the index.
  for (QString p = dir; !p.isEmpty() && p != drive; p = parentOf(p)) {
    if (drives.contains(p) || !QFileInfo(p).isDir()) continue;
    items.insert(insertAt, p);
    ++selectedIndex;
  }
  return selectedIndex;
}

QString vmkSaveDialogRules::startingFolder(const QString& start) {
  QString p = start.isEmpty() ? QDir::homePath() : QDir::cleanPath(QDir(start).absolutePath());
  while (!p.isEmpty() && !QFileInfo(p).isDir()) {
    // The root is its own parent, so an unchanged path ends the climb.
    const QString up = parentOf(p);
    if (up == p) break;
    p = up;
  }
  return p.isEmpty() || !QFileInfo(p).isDir() ? QDir::homePath() : p;
}

vmkSaveDialogRules::Accept vmkSaveDialogRules::accept(const QString& typed, const QString& currentFolder) const {
  Accept a;
  if (typed.isEmpty()) {
    a.errors << qMakePair(QStringLiteral("Internal Error"), QStringLiteral("Empty file spec."));
    a.focusName = true;
    return a;
  }
  // Tested before the name is split, so a folder called "a.d" is entered and not read as a name
  // with an extension.
  if (QFileInfo(typed).isDir()) {
    a.enterFolder = QDir::cleanPath(QDir(typed).absolutePath());
    a.clearSelection = true;
    return a;
  }
  const int cut = typed.lastIndexOf(kSep);
  QString folder;
  bool invalid = false;
  if (cut >= 0) {
    const QString d = cut == 0 ? QString(kSep) : typed.left(cut);
    if (QFileInfo(d).isDir()) {
      // A relative folder is taken as typed: from the working directory.
      folder = QDir::cleanPath(QDir(d).absolutePath());
    } else {
      a.errors << qMakePair(QStringLiteral("ERROR"), QStringLiteral("Directory path ") + d +
                                                         QStringLiteral(" either does not exist or is invalid."));
      // No return yet: the name is still examined, so its text and any further error reach the
      // user together with this one.
      invalid = true;
    }
  }
  const QString n = typed.mid(cut + 1);
  QString b, e;
  // The last dot splits: "a.tar.gz" gives "a.tar" and ".gz". With "bks" selected, "a" becomes
  // "a.bks", but "a." keeps its bare dot and gets nothing added.
  const int dot = n.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    e = n.mid(dot);
    b = n.left(dot);
  } else {
    b = n;
    const QString x = selectedExtension();
    if (!x.isEmpty() && x != QLatin1String("*")) e = QLatin1Char('.') + x;
  }
  a.focusName = true;
  if (!folder.isEmpty()) {
    a.enterFolder = folder;
    a.clearSelection = true;
  }
  // Reached for text such as "/none/" while "*" is selected: the folder error is already recorded
  // and there is no name to report on.
  if (b.isEmpty() && e.isEmpty()) return a;
  if (b.isEmpty() && folder.isEmpty()) {
    a.errors << qMakePair(QStringLiteral("ERROR"), QStringLiteral("Cannot save file without a name."));
    a.nameText = QString();
    return a;
  }
  a.nameText = b + e;
  if (!isValidExtension(e)) {
    a.errors << qMakePair(QStringLiteral("ERROR"), QStringLiteral("Cannot save files of this type!"));
    return a;
  }
  if (invalid) return a;
  // A bare name goes into the folder being shown. Nothing here checks whether the file exists.
  const QString dir = folder.isEmpty() ? currentFolder : folder;
  a.saveFile = (dir.endsWith(kSep) ? dir : dir + kSep) + b + e;
  return a;
}
