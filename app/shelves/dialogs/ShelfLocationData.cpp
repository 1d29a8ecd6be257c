/*
 * Describes one directory for a list of places to search: it counts the matching files once, at
 * construction, and keeps whether the user selected it.
 */
#include "ShelfLocationData.h"

#include <QDir>
#include <QFileInfo>

ShelfLocationData::ShelfLocationData(const QString& path, const QStringList& criteria, const QString& label)
    : pathName(path), fileCriterionLabel(label) {
  const QFileInfo info(path);
  readable = info.isDir() && info.isReadable();
  if (!readable) return;
  for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString upper = name.toUpper();
    for (const QString& c : criteria) {
      // Names are upper-cased but criteria are not, so ".XML" matches "a.xml" and ".xml" matches
      // nothing.
      if (upper.endsWith(c)) {
        ++numFilesInPath;
        break;
      }
    }
  }
}

QString ShelfLocationData::toString() const {
  if (!readable) return pathName + QStringLiteral(" (cannot be read)");
  return pathName + QStringLiteral(" (") + QString::number(numFilesInPath) + fileCriterionLabel + QLatin1Char(')');
}

bool ShelfLocationData::toggle() {
  if (selected) {
    selected = false;
    return true;
  }
  // Deselecting always works, but selecting checks the disk anew.
  if (!QFileInfo(pathName).isDir()) return false;
  selected = true;
  return true;
}
