// A record of the user's directory choices (the active directories and two
// switches) that saves itself to a file of its own format and loads back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A record that cannot be saved or a file that does not hold one.
class vmkActiveDirHistoryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class vmkActiveDirHistory {
public:
  // Limits that keep a damaged or hostile file from deciding an allocation.
  static constexpr quint32 MAX_DIRECTORIES = 1024;
  static constexpr quint32 MAX_PATH_BYTES = 4096;
  static constexpr qint64 MAX_FILE_BYTES = 12 + qint64(MAX_DIRECTORIES) * (4 + MAX_PATH_BYTES);

  QStringList selectedDirectories;
  bool allDirsSelected = true;
  bool performAutoRefresh = true;

  // Creates or safely replaces the file; throws vmkActiveDirHistoryError.
  // A file that went in place though a step after the rename failed (the
  // folder's sync) is saved: that step goes to stepFailed when given, else
  // to standard error.
  void save(const QString& path, QString* stepFailed = nullptr) const;
  // Throws vmkActiveDirHistoryError for a file that cannot be read or does
  // not hold exactly one record of this version.
  static vmkActiveDirHistory load(const QString& path);

  // The file's bytes (see docs/formats.md).
  QByteArray encode() const;
  static vmkActiveDirHistory decode(const QByteArray& bytes);
};
