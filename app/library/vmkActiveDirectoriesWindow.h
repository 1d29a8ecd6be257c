// The modal "Active Directories" dialog: which User Defined Directories and
// which command-line directories the List of Shelves is built from, and
// which command-line directories become User Defined Directories. The
// constructor builds the dialog and shows it through llui::ui().exec; the
// caller's two lists change in place on OK and performRefresh tells
// whether the List of Shelves must be rebuilt.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QPushButton;
class vmkconfig;

// What the check boxes and buttons do to the lists, without widgets.
class vmkActiveDirectoriesRules {
 public:
  vmkActiveDirectoriesRules(const QStringList& selectedDirs, const QStringList& uddDirs)
      : newSelectedDirs(selectedDirs), uddDirs(uddDirs) {}
  void directoryToggled(const QString& dir, bool checked);
  void addToUDDToggled(const QString& dir, bool checked);
  // OK: applies the changes to the caller's lists. Answers the new User
  // Defined Directories to store, or nothing when they did not change. A
  // ticked directory that their line in pgwr.ini cannot hold (";", a line
  // break) is not moved: it stays a command-line directory (refused).
  std::optional<QStringList> ok(QStringList& selectedDirs, QStringList& userInputDirs);
  const QStringList& refused() const { return refusedDirs; }
  // The command-line directories that get a row (those not user defined).
  QStringList otherDirectories(const QStringList& userInputDirs) const;
  const QStringList& userDefined() const { return uddDirs; }

  bool performRefresh = false;

 private:
  QStringList newSelectedDirs, addToUDD, uddDirs, refusedDirs;
  bool selectedDirsStateChanged = false, addToUDDStateChanged = false;
};

class vmkActiveDirectoriesWindow {
 public:
  vmkActiveDirectoriesWindow(QWidget* owner, const QString& runDir, const QString& userDataDirectory,
                             QStringList& userInputDirs, QStringList& selectedDirs);
  ~vmkActiveDirectoriesWindow();

  bool performRefresh() const { return rules->performRefresh; }
  // The directories that OK moved to the User Defined Directories.
  const QStringList& movedToUserDefined() const { return moved; }

  static inline const QString kTitle = QStringLiteral("Active Directories");

 private:
  void add(QWidget* panel, QWidget* component, int gridx, int gridy, int gridwidth, Qt::Alignment anchor,
           int top, int bottom, int left, int right);
  void pressOk(QDialog& dialog);

  std::unique_ptr<vmkconfig> configurations;
  std::unique_ptr<vmkActiveDirectoriesRules> rules;
  QStringList& selectedDirs;
  QStringList& userInputDirs;
  QStringList moved;
};
