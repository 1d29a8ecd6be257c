// The User Defined Directories dialog: the directories of "Book Search
// Path" in pgwr.ini beside a tree of drives and folders. The constructor
// builds the dialog, runs it modally and returns once it is closed; the
// owner then reads what changed.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "vmkjlocRules.h"

class QDialog;
class QListWidget;
class QWidget;
class vmkDTree;
class vmkconfig;

class vmkjloc {
public:
  // runDir and userDataDirectory end with '/'.
  vmkjloc(const QString& runDir, const QString& userDataDirectory, QWidget* owner);
  ~vmkjloc();

  bool isUpdated() const { return rules.isUpdated(); }
  const QStringList& getAddDirs() const { return rules.getAddDirs(); }
  const QStringList& getRemoveDirs() const { return rules.getRemoveDirs(); }

  // Makes this dialog the one that the reader's "User Defined
  // Directories..." command and a newly created settings file open.
  static void installHooks();

  static inline const QString kTitle =
      QStringLiteral("User Defined Directories for Publications, Shelves, and Shelf Indexes");

private:
  void build(QDialog& dialog, const QString& runDir);
  void addPressed(QDialog& dialog);
  void removePressed();
  void savePressed(QDialog& dialog);
  void showList();

  vmkDTree* systemTree = nullptr;       // lives with the dialog
  QListWidget* bookPathsList = nullptr;  // lives with the dialog
  std::unique_ptr<vmkconfig> c;
  vmkjlocRules rules;
};
