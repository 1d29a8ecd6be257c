// The active directories (those scanned for shelves) from the settings and
// the command line, and one cycle of the drive poller. Plain functions, so
// that both are tested without a window or a thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

struct vmkActiveDirs {
  QStringList allDirs;       // every directory the window knows
  QStringList selectedDirs;  // the active ones
  QStringList userInputShelfPathVector;  // existing -s -u / -A directories
  QStringList trace;         // lines for standard output

  // userDefinedAll/userDefinedExisting: the User Defined Directories, all
  // of them and those that exist (canonical paths). canonical answers a
  // directory's canonical path, "" when it does not exist.
  static vmkActiveDirs build(bool use, const QString& userInputShelfPath, const QStringList& userDefinedAll,
                             const QStringList& userDefinedExisting,
                             const std::function<QString(const QString&)>& canonical);
};

// The poller's memory: each active directory's last existence state.
class vmkPollerState {
 public:
  // One look at the directories (a copy of the active directories, taken
  // by the caller). Answers whether a refresh must start: at most one per
  // cycle, never for a directory seen for the first time.
  bool cycle(const QStringList& dirs, const std::function<bool(const QString&)>& exists);
  const QHash<QString, bool>& states() const { return rootList; }

 private:
  QHash<QString, bool> rootList;
};
