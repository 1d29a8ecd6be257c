// The modal "Create Extended Shelf" dialog: the shelf header and index
// entry, the locations whose publications are offered, the publication
// table; OK checks everything, asks for the file, writes the catalog and
// offers to show its directory. The constructor builds the dialog and shows
// it through llui::ui().exec; getRC and getPath answer afterwards.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "shelfchecks.h"
#include "vmkcShelf.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class vmkQDInstanceListTable;
class vmkconfig;

class vmkcQDShelf : public vmkcShelf {
public:
  vmkcQDShelf(const QStringList& locations, QWidget* owner, const QString& runDirectory,
              const QString& userDataDirectory, const QStringList& userDirectories,
              const QStringList& activeDirectories);
  ~vmkcQDShelf() override;

  QString getPath() const override { return theShelfPath; }
  short getRC() const override { return theReturnCode; }

  // Lets tests refuse write permission (they run as root).
  static std::function<bool(const QString&)> writableForTesting;

private:
  void buildDialog(QWidget* owner);
  void pressOk();
  bool isValidShelf();
  // Writes the catalog on a worker (its lock may be waited for); saved
  // runs on this thread once it is in place, and a failure is told.
  void saveShelf(const QString& file, std::function<void()> saved);
  // What OK does once the catalog is saved: the offer, the dialog's end.
  void afterSave(const QString& file);
  void updateQDInstanceList();
  void focus(shelfchecks::Field f);

  short theReturnCode = CANCEL;
  // The save dialog found a file at the chosen name and the user chose to
  // replace it.
  bool replaceChosen = false;
  std::unique_ptr<QDialog> theDialog;
  vmkQDInstanceListTable* theQDInstances = nullptr;
  QLineEdit* theShelfTitle = nullptr;
  QLineEdit* theShelfName = nullptr;
  QPlainTextEdit* theShelfAuthor = nullptr;
  QComboBox* theShelfIndexDictionaryName = nullptr;
  QLineEdit* theShelfIndexName = nullptr;
  QLineEdit* theShelfIndexUpdateTimestamp = nullptr;
  QLabel* theSelectQDInstancesLabel = nullptr;
  QStringList theDirectories;
  QString theRunDirectory, theUserDataDirectory;
  std::unique_ptr<vmkconfig> theConfigurations;
  QStringList theUserDefinedDirectories, theSelectedDirectories, theUserDirectories;
  QString theShelfPath;
};
