/*
 * Keeps the working list of directories and logs each accepted change to it. Both logs only grow,
 * so ownAdditions and ownRemovals compare them with the working list and the configured one and
 * report just the net change.
 */
#include "vmkjlocRules.h"

#include "vmksettingvalue.h"

// The order of the tests matters: a null QString also counts as empty, so it is caught first to
// tell "nothing chosen" from an empty path.
vmkjlocRules::AddResult vmkjlocRules::add(const QString& path) {
  if (path.isNull()) return AddResult::NothingSelected;
  if (bookPathsVector.contains(path, Qt::CaseSensitive)) return AddResult::Duplicate;
  if (path.isEmpty()) return AddResult::Empty;
  // The list is stored as one ";"-separated line of pgwr.ini: such a name
  // would come back as other directories, or break into other settings.
  if (!vmksetting::storableInPathList(path)) return AddResult::Unstorable;
  if (path.endsWith(QLatin1Char(':'))) return AddResult::DriveOnly;
  bookPathsVector.append(path);
  addVector.append(path);
  updated = true;
  return AddResult::Added;
}

bool vmkjlocRules::remove(int row) {
  if (bookPathsVector.size() <= 1 || row < 0 || row >= bookPathsVector.size()) return false;
  removeVector.append(bookPathsVector.takeAt(row));
  updated = true;
  return true;
}

QStringList vmkjlocRules::ownAdditions() const {
  QStringList out;
  // With A configured, adding B and then removing it reports nothing here, because the list no
  // longer holds B; removing A and adding it again likewise leaves ownRemovals empty.
  for (const QString& d : addVector)
    if (bookPathsVector.contains(d) && !configured.contains(d) && !out.contains(d)) out << d;
  return out;
}

QStringList vmkjlocRules::ownRemovals() const {
  QStringList out;
  for (const QString& d : removeVector)
    if (!bookPathsVector.contains(d) && configured.contains(d) && !out.contains(d)) out << d;
  return out;
}

QString vmkjlocRules::refusal(AddResult result, const QString& path) {
  switch (result) {
    case AddResult::Duplicate:
      return QStringLiteral("Path already defined ") + path;
    case AddResult::DriveOnly:
      return QStringLiteral("You need to specify a directory on drive ") + path;
    case AddResult::Unstorable:
      return QStringLiteral("A path that contains \";\" or a line break cannot be a User Defined Directory: ") +
             path + QLatin1Char('\n') + vmksetting::pathListRefusal({path});
    default:
      return QString();
  }
}
