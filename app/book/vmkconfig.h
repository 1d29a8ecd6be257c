// The shared settings file pgwr.ini in the user data directory. Nothing is
// cached: every query reads the file and every change rewrites it at once
// (safely: the old file survives any failure).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

class vmkconfig {
public:
  // Opens the user-defined-directories dialog right after a new settings
  // file was written (system directory, user data directory, owner). The
  // library window installs its dialog; until then nothing opens.
  using DirectoryDialog = std::function<void(const QString&, const QString&, QWidget*)>;
  static void setDirectoryDialog(DirectoryDialog dialog);

  // runDir and userDataDirectory end with the path separator. Makes sure
  // the user's file exists, copying the installation's default when there
  // is one.
  vmkconfig(const QString& runDir, const QString& userDataDirectory, const QString& sDir,
            QWidget* owner = nullptr);
  virtual ~vmkconfig();

  // The folders are written as one line, ";" between them (writeVar).
  virtual bool changeBookPath(const QStringList& folders);
  virtual bool changeNotesPath(const QStringList& folders);
  // Copies source over target, replacing it safely. False (with the reason
  // in error) when either side fails; a target in place whose folder's
  // sync failed is copied, and the console told that step.
  virtual bool copyFile(const QString& source, const QString& target, QString* error = nullptr);
  // The configured directories as canonical paths, each once, in file
  // order; existingOnly drops those that do not exist now.
  virtual QStringList getBookPath(bool existingOnly);
  virtual QStringList getNotesPath(bool existingOnly);
  virtual QString getNotesPathString();
  // The value of the first line that starts with the key, or "" (also
  // when the file cannot be read: lastReadError then says why).
  virtual QString seekVar(const QString& key);
  // Sets every line of the key to key=value; a key with no line is added. A
  // key or value holding a line break or a NUL is refused (false) and
  // nothing is written.
  virtual bool writeVar(const QString& key, const QString& value);
  // Sets the key to a list of folders, ";" between them. A folder holding
  // ";", a line break or a NUL would read back as other folders: the list
  // is refused (false), nothing is written and the file keeps what it had.
  // Every change of a folder list comes through here.
  virtual bool writeVar(const QString& key, const QStringList& folders);

  // Where updateFolders puts the folders it adds: after the list's, or
  // before them (in the order given).
  enum class Place { Last, First };
  // Applies one dialog's or command's own changes to a folder list as the
  // file holds it now, under the file's lock: each removed folder goes,
  // each added folder that the list lacks joins it. Folders are compared as
  // canonical paths; the others keep their text, and an empty value stands
  // for the user data directory as it reads. A list that the line cannot
  // hold (a folder with ";", a line break or a NUL) is refused whole as
  // writeVar refuses it: false, and nothing is written.
  virtual bool updateFolders(const QString& key, const QStringList& added, const QStringList& removed,
                             Place place = Place::Last);
  bool updateBookPath(const QStringList& added, const QStringList& removed, Place place = Place::Last) {
    return updateFolders(BOOK_SEARCH_PATH, added, removed, place);
  }

  const QString BOOK_SEARCH_PATH = QStringLiteral("Book Search Path");
  const QString NOTES_SEARCH_PATH = QStringLiteral("Notes Search Path");

  QString getConfigFile() const { return configFile; }
  // Why the last change failed to be written, naming the file; "" after a
  // change that was written or refused before writing.
  QString lastWriteError() const { return writeError; }
  // Why the last query could not read the file, naming it; "" after a
  // query that read it or found no file (which reads as no settings). An
  // empty answer then says nothing of the setting.
  QString lastReadError() const { return readError; }

private:
  // Sets every line of the key in the file as it is now, under its lock, to
  // the value that valueOf makes of the key's current value (none when no
  // line has the key); valueOf answers none to write nothing (false, no
  // box: the caller has said why). Other lines are kept byte for byte.
  using ValueOf = std::function<std::optional<QString>(const std::optional<QString>& current)>;
  bool updateVar(const QString& key, const ValueOf& valueOf);
  bool createConfigFile(const QString& file, const QString& userDataDir, QWidget* owner);
  QStringList parsePath(const QString& list, bool existingOnly);
  void copyDefault();

  QString configFile;
  QString userDataDirectory;
  QString runDir;
  QString sDir;
  bool createNew = false;
  QString writeError;
  QString readError;
  static const QString fsep;
};
