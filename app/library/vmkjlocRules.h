// What the User Defined Directories dialog does with its list, kept apart
// from the widgets: the working copy of the configured directories and the
// log of what this showing added and removed.
#pragma once

#include <QString>
#include <QStringList>

class vmkjlocRules {
public:
  enum class AddResult {
    NothingSelected,  // no node chosen in the tree
    Added,
    Duplicate,        // already in the list (exact comparison)
    DriveOnly,        // a bare drive such as "C:"
    Unstorable,       // holds ";" or a line break, which the settings line cannot keep
    Empty,            // an empty path: nothing happens
  };

  explicit vmkjlocRules(QStringList configured) : configured(configured), bookPathsVector(std::move(configured)) {}

  // Adds the path chosen in the tree (null when none is chosen).
  AddResult add(const QString& path);
  // Removes the entry at row, the first selected one (-1: none). The last
  // entry stays; false when nothing was removed.
  bool remove(int row);
  // Cancel and Escape: the showing counts as not updated.
  void cancel() { updated = false; }
  // The message box text for a refused add; empty when there is none.
  static QString refusal(AddResult result, const QString& path);

  const QStringList& paths() const { return bookPathsVector; }
  const QStringList& getAddDirs() const { return addVector; }
  const QStringList& getRemoveDirs() const { return removeVector; }
  bool isUpdated() const { return updated; }
  // What this showing changed, from its logs: the folders it added that
  // the list still holds, and those it removed from the list it was shown
  // with. Save applies these to the list as pgwr.ini holds it then.
  QStringList ownAdditions() const;
  QStringList ownRemovals() const;

private:
  QStringList configured;  // the list the dialog was shown with
  QStringList bookPathsVector;
  // A log, not a difference: added and then removed stands in both.
  QStringList addVector;
  QStringList removeVector;
  bool updated = false;
};
