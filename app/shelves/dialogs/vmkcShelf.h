// The base of the shelf dialogs: the location list, the return code and the
// directory of the saved shelf that the library window reads afterwards,
// and the offer to show that directory.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class vmkShelfLocationList;

class vmkcShelf {
public:
  static constexpr short SAVE_COMPLETE = 0, CANCEL = 1, ADD_ACTIVE_DIR = 2, ADD_UDD = 3;

  virtual ~vmkcShelf() = default;
  virtual QString getPath() const { return path; }
  virtual short getRC() const { return rc; }

  // Where the save dialog of the shelf dialogs opens; the library window
  // keeps it in bo.ini ("saveDialogDir=").
  static QString saveDialogDir;

  // Which question follows a save into dir, given the library window's
  // active directories, the configured book search path and the
  // directories given at start-up.
  enum class Offer { None, MakeActiveFromPath, MakeActiveFromUser, AddUserDefined };
  static Offer offerFor(const QString& dir, const QStringList& active, const QStringList& bookPath,
                        const QStringList& userDirs);
  static bool samePlace(const QString& a, const QString& b);

protected:
  vmkShelfLocationList* dirList = nullptr;
  QString path;
  short rc = CANCEL;
};
