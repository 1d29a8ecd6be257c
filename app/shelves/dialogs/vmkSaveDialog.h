// The system's own modal dialog for choosing the file a shelf is saved
// under. The caller builds it, adds filters, presets the name, shows it
// through llui::ui().exec and then reads getReturnValue and getSaveFile.
// The dialog itself creates or writes no file, only folders on request.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>

#include "vmkSaveDialogRules.h"

class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

class vmkSaveDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int SAVE_OPTION = 0;
  static constexpr int CANCEL_OPTION = 1;

  // Title "Save" when none is given; the start directory defaults to the
  // user's home folder; systemDirectory holds the icons.
  vmkSaveDialog(QWidget* owner, const QString& title, const QString& startDirectory, const QString& systemDirectory);

  void addFileFilter(const QString& description, const QString& extension);
  void setFileName(const QString& name);
  void setExtensionRestriction(bool on) { rules.setExtensionRestriction(on); }
  void prohibitFileOfType(const QString& extension) { rules.prohibitFileOfType(extension); }
  QString getSelectedFileFilterExtension() const { return rules.selectedExtension(); }
  int getReturnValue() const { return returnValue; }
  QString getSaveFile() const { return saveFile; }
  // True when getSaveFile() named an existing file that the user chose to
  // replace; false when no file of that name existed at the check.
  bool replacesExistingFile() const { return replacing; }

  // The folder whose contents are listed, and the listed paths.
  QString currentDirectory() const;
  QStringList listedPaths() const;
  QStringList directoryComboPaths() const;
  bool mainButtonOpens() const { return openMode; }

  // What the user does, for tests and the widgets alike.
  void processOpenOrChangeEvent();
  void pressMainButton();
  void pressCancel();
  void pressUpOneLevel();
  void pressCreateNewFolder();
  void chooseDirectory(int comboIndex);
  void chooseFilter(int comboIndex);
  void selectListRow(int row);
  void doubleClickRow(int row);

  // Lets tests refuse a listing (they run as root, where permissions don't).
  static std::function<bool(const QString&)> unreadableForTesting;
  // The folder dialog of "Create New Folder", for tests that drive it.
  static inline const QString kFolderDialogTitle = QStringLiteral("Create Folder");

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void createSaveDialog(const QString& title);
  void listDirectory(const QString& dir);
  void setDirectoryPath(const QString& dir);
  void setMainButtonOpen(bool open);
  void onSelectionChanged();
  void clearListSelection();
  void error(const QString& title, const QString& text);

  vmkSaveDialogRules rules;
  QString systemDirectory;
  QString startDirectory;
  QString saveFile;
  QString openDirectory;
  // Cancel until a save is confirmed, so that a dialog closed any other way
  // never reads as a confirmed save.
  int returnValue = CANCEL_OPTION;
  bool replacing = false;
  bool openMode = false;
  bool updatingCombo = false;
  QStringList drives;
  QIcon folderIcon, fileIcon, driveIcon;

  QComboBox* directoryCombo = nullptr;
  QComboBox* filterCombo = nullptr;
  QListView* fileList = nullptr;
  class fileListModel* listModel = nullptr;
  QLineEdit* nameField = nullptr;
  QPushButton* mainButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QToolButton* upButton = nullptr;
  QToolButton* newFolderButton = nullptr;
};
