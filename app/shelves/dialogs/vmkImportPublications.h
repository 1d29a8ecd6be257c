// The modal "Import Publications" dialog: the folders of the book search
// path with their publication counts, the table of publications in the
// ticked folders; OK checks the selected rows and hands their values back
// as twelve parallel lists for vmkjshelf::addPublications. It writes
// nothing itself.
#pragma once

#include <QSet>
#include <QStringList>
#include <memory>

#include "vmkcShelf.h"

class QDialog;
class QLabel;
class vmkQDInstanceListTable;
class vmkconfig;

// The dialog lives as long as this object, but it is shown only during construction; the getters
// then serve the values kept from the OK press.
class vmkImportPublications : public vmkcShelf {
public:
  // Blocks until the dialog is closed. The two unnamed lists in the definition, userDirectories
  // and activeDirectories, have no effect on it.
  vmkImportPublications(const QStringList& folders, QWidget* owner, const QString& runDirectory,
                        const QString& userDataDirectory, const QStringList& userDirectories,
                        const QStringList& activeDirectories, const QSet<QString>& existingKeys);
  ~vmkImportPublications() override;

  QString getPath() const override { return QString(); }
  // 0 after an accepted OK, 1 in all other cases.
  short getRC() const override { return theReturnCode; }

  // Entry i of each of these lists describes the same publication; they are empty after Cancel.
  QStringList getQDInstanceFileNames() const { return theQDInstanceFileNames; }
  QStringList getQDInstanceNames() const { return theQDInstanceNames; }
  QStringList getQDInstanceTitles() const { return theQDInstanceTitles; }
  QStringList getQDInstanceDocumentIDs() const { return theQDInstanceDocumentIDs; }
  QStringList getQDInstanceExpirationTimestamps() const { return theQDInstanceExpirationTimestamps; }
  QStringList getQDInstanceUpdateTimestamps() const { return theQDInstanceUpdateTimestamps; }
  QStringList getQDInstanceUpdateComments() const { return theQDInstanceUpdateComments; }
  QStringList getQDInstanceKeywords() const { return theQDInstanceKeywords; }
  QStringList getQDInstanceAuthors() const { return theQDInstanceAuthors; }
  QStringList getQDInstanceSubjects() const { return theQDInstanceSubjects; }
  QStringList getQDInstanceMimeTypes() const { return theQDInstanceMimeTypes; }
  QStringList getQDInstanceURIs() const { return theQDInstanceURIs; }
  // Any of the twelve lists would give the same count, since they are filled from the same
  // selected rows.
  int getPublicationsImportedCount() const { return theQDInstanceFileNames.size(); }

  // Shows the first failure to the user and selects its row, so it is more than a silent test.
  bool isValidShelf();

private:
  void buildDialog(QWidget* owner);
  void pressOk();
  void updateQDInstanceList();

  short theReturnCode = 1;
  std::unique_ptr<QDialog> theDialog;
  // Owned by the dialog's widget tree and valid while theDialog lives.
  vmkQDInstanceListTable* theQDInstances = nullptr;
  QLabel* theSelectQDInstancesLabel = nullptr;
  // Written only by pressOk, all in one go, which keeps them parallel.
  QStringList theQDInstanceFileNames, theQDInstanceNames, theQDInstanceTitles, theQDInstanceDocumentIDs,
      theQDInstanceExpirationTimestamps, theQDInstanceUpdateTimestamps, theQDInstanceUpdateComments,
      theQDInstanceKeywords, theQDInstanceAuthors, theQDInstanceSubjects, theQDInstanceMimeTypes, theQDInstanceURIs;
  // Filled before the dialog opens and copied for each check, so a failed OK leaves it as it was.
  QSet<QString> thePreexistingPublicationKeys;
  QStringList theDirectories;
  QString theRunDirectory, theUserDataDirectory;
  std::unique_ptr<vmkconfig> theConfigurations;
};
