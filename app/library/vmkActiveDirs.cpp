/*
 * Builds the list of directories to scan from the settings and the semicolon-separated command
 * line, and spots directories that appeared or vanished between two looks.
 */
#include "vmkActiveDirs.h"

vmkActiveDirs vmkActiveDirs::build(bool use, const QString& userInputShelfPath, const QStringList& userDefinedAll,
                                   const QStringList& userDefinedExisting,
                                   const std::function<QString(const QString&)>& canonical) {
  vmkActiveDirs a;
  const QStringList tokens = userInputShelfPath.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  if (!use) {
    for (const QString& t : tokens) {
      if (a.allDirs.contains(t)) continue;
      a.allDirs << t;
      const QString c = canonical(t);
      if (!c.isEmpty()) a.selectedDirs << c;
    }
    a.selectedDirs.removeDuplicates();
    return a;
  }
  a.allDirs = userDefinedAll;
  a.selectedDirs = userDefinedExisting;
  QStringList seen;
  for (const QString& t : tokens) {
    if (seen.contains(t)) continue;
    seen << t;
    const QString c = canonical(t);
    if (c.isEmpty()) {
      if (!a.allDirs.contains(t)) a.allDirs << t;
      continue;
    }
    // A directory that is already active is skipped whole, so userInputShelfPathVector holds just
    // what the command line added to the existing User Defined Directories.
    if (a.selectedDirs.contains(c)) continue;
    if (!a.allDirs.contains(c)) a.allDirs << c;
    a.selectedDirs << c;
    a.userInputShelfPathVector << c;
  }
  return a;
}

bool vmkPollerState::cycle(const QStringList& dirs, const std::function<bool(const QString&)>& exists) {
  bool started = false;
  for (const QString& d : dirs) {
    const bool now = exists(d);
    const auto it = rootList.constFind(d);
    // The loop goes on after a change so that later states are stored too; left stale, they would
    // start another refresh next cycle.
    if (!started && it != rootList.constEnd() && *it != now) started = true;
    rootList.insert(d, now);
  }
  return started;
}
