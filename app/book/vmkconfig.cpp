#include "vmkconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "ui/llui.h"
#include "vmkDirectoryDialog.h"
#include "vmkSaveFile.h"
#include "vmksettingvalue.h"
#include "vmktextlines.h"

const QString vmkconfig::fsep = QStringLiteral("/");

namespace {

// Diagnostics go to standard output in every build.
void console(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool readAll(const QString& path, QByteArray& out, QString& error, int* errorNumber = nullptr) {
  std::string data, err;
  if (!llfs::readFile(QFile::encodeName(path).toStdString(), data, &err)) {
    if (errorNumber) *errorNumber = errno;
    error = QString::fromStdString(err);
    return false;
  }
  out = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  return true;
}

// The settings file is removed and renamed by its writer: a link in its
// place is replaced, not followed. A file in place whose folder's sync
// failed is written: the step goes to the console, in the words that say
// it was saved.
bool replaceAll(const QString& path, const QByteArray& data, QString* error) {
  QString stepFailed;
  if (!vmkbook::saveFileBytes(path, data, error, &stepFailed, llfs::LinkMode::Replace)) return false;
  if (!stepFailed.isEmpty()) console(vmkbook::savedButStepFailed(path, stepFailed));
  return true;
}

// Absolute, without "." or ".." parts and without a trailing separator;
// links are resolved where the path exists.
QString canonical(const QString& path) {
  QFileInfo info(path);
  QString resolved = info.exists() ? info.canonicalFilePath() : QString();
  return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

QString trimControls(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 0x20) ++b;
  while (e > b && s[e - 1].unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

}  // namespace

void vmkconfig::setDirectoryDialog(DirectoryDialog dialog) { vmkDirectoryDialog::install(std::move(dialog)); }

vmkconfig::vmkconfig(const QString& runDir_, const QString& userDataDirectory_, const QString& sDir_,
                     QWidget* owner)
    : userDataDirectory(userDataDirectory_), runDir(runDir_), sDir(sDir_) {
  configFile = userDataDirectory + QStringLiteral("pgwr.ini");
  if (!QFileInfo::exists(configFile)) {
    createNew = true;
    createConfigFile(configFile, userDataDirectory, nullptr);
    copyDefault();
  }
  if (!QFileInfo::exists(configFile)) {
    llui::Answer a = llui::ui().question(
        owner, llui::kBoxTitle,
        QStringLiteral("Configuration file not found. \nWould you like to create the file now?"),
        llui::Buttons::YesNo, llui::Answer::Yes);
    if (a == llui::Answer::Yes) {
      createConfigFile(configFile, userDataDirectory, owner);
    } else {
      llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle,
                         QStringLiteral("You first must create a configuration file."));
      // A program without its settings has not started: a failure status.
      llui::ui().exit(1);
    }
  }
}

vmkconfig::~vmkconfig() = default;

void vmkconfig::copyDefault() {
  QString error;
  auto copyOrReport = [&](const QString& source) {
    if (!copyFile(source, configFile, &error)) {
      console(QStringLiteral("** Error copying default pgwr.ini file to user data directory.**"));
      console(error);
    }
  };
  if (QFileInfo::exists(runDir + QStringLiteral("pgwr.ini"))) {
    copyOrReport(runDir + QStringLiteral("pgwr.ini"));
    return;
  }
  console(QStringLiteral("\nconfig: Cannot find default pgwr.ini file in dir :: ") + runDir +
          QStringLiteral(" try again.."));
  // The parent: the directory text cut after its second-to-last separator.
  QString trimmed = runDir.left(std::max<qsizetype>(runDir.lastIndexOf(fsep), 0));
  qsizetype cut = trimmed.lastIndexOf(fsep);
  QString parent = cut >= 0 ? trimmed.left(cut + 1) : QString();
  if (!parent.isEmpty() && QFileInfo::exists(parent + QStringLiteral("pgwr.ini"))) {
    console(QStringLiteral("config: Found default pgwr.ini in dir :: ") + parent + QStringLiteral("pgwr.ini"));
    copyOrReport(parent + QStringLiteral("pgwr.ini"));
    return;
  }
  QString bare = runDir.endsWith(fsep) ? runDir.chopped(1) : runDir;
  console(QStringLiteral("config Cannot find default pgwr.ini file in dir :: ") + bare +
          QStringLiteral(" ..check with administrator"));
}

bool vmkconfig::createConfigFile(const QString& file, const QString& userDataDir, QWidget* owner) {
  QDir().mkpath(userDataDir);
  QString error;
  bool ok = true;
  if (!QFileInfo::exists(file)) {
    QFile f(file);
    ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!ok) error = f.errorString();
  }
  if (ok && createNew) {
    createNew = false;
    return true;
  }
  if (ok) {
    // An empty path reads as the user data directory too.
    const QString dir = vmksetting::storableInPathList(userDataDir) ? userDataDir : QString();
    QByteArray content = QByteArrayLiteral("KWD Lumeleaf Reader\n");
    content += (BOOK_SEARCH_PATH + QStringLiteral("=") + dir + QStringLiteral("\n")).toUtf8();
    content += (NOTES_SEARCH_PATH + QStringLiteral("=") + dir + QStringLiteral("\n")).toUtf8();
    ok = replaceAll(file, content, &error);
  }
  if (!ok) {
    console(error);
    console(QStringLiteral("Error creating config file ") + QFileInfo(file).absoluteFilePath());
    llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Could not create configuration file PGWR.INI."));
    // The box has told the user what to mend: no failure status follows.
    llui::ui().exit(0);
  }
  vmkDirectoryDialog::open(runDir, userDataDir, owner);
  return true;
}

bool vmkconfig::changeBookPath(const QStringList& folders) { return writeVar(BOOK_SEARCH_PATH, folders); }

bool vmkconfig::changeNotesPath(const QStringList& folders) { return writeVar(NOTES_SEARCH_PATH, folders); }

bool vmkconfig::copyFile(const QString& source, const QString& target, QString* error) {
  QByteArray data;
  QString err;
  if (!readAll(source, data, err)) {
    if (error) *error = err;
    return false;
  }
  return replaceAll(target, data, error);
}

QStringList vmkconfig::getBookPath(bool existingOnly) {
  return parsePath(seekVar(BOOK_SEARCH_PATH), existingOnly);
}

QStringList vmkconfig::getNotesPath(bool existingOnly) {
  return parsePath(seekVar(NOTES_SEARCH_PATH), existingOnly);
}

QString vmkconfig::getNotesPathString() { return seekVar(NOTES_SEARCH_PATH); }

QString vmkconfig::seekVar(const QString& key) {
  QByteArray data;
  QString error;
  int err = 0;
  readError.clear();
  if (!readAll(configFile, data, error, &err)) {
    // A missing file reads as no settings; any other failure is no answer.
    if (err != ENOENT) readError = error;
    console(error);
    llui::notify(llui::Icon::Warning, llui::kBoxTitle, QStringLiteral("Error reading from configuration file."));
    return QString();
  }
  const QByteArray k = key.toUtf8();
  for (const QByteArray& line : splitTextLines(data)) {
    if (!line.startsWith(k)) continue;
    // The character after the key is taken to be "=".
    return line.size() > k.size() ? QString::fromUtf8(line.mid(k.size() + 1)) : QString();
  }
  return QString();
}

bool vmkconfig::writeVar(const QString& key, const QString& value) {
  // A line break or NUL would start another setting: nothing is written and
  // the key keeps its value.
  if (!vmksetting::storable(key) || !vmksetting::storable(value)) {
    console(QStringLiteral("config: not written, a value holds a line break or NUL: ") + key);
    return false;
  }
  return updateVar(key, [&value](const std::optional<QString>&) { return std::optional<QString>(value); });
}

bool vmkconfig::updateVar(const QString& key, const ValueOf& valueOf) {
  writeError.clear();
  const QByteArray k = key.toUtf8();
  bool refused = false;
  QString error;
  // Applied to the file as it is now, under its lock, so that a change
  // that another program made meanwhile (another key, another folder) stays.
  // The settings file is removed and renamed by its writer: a link in its
  // place is replaced, not followed.
  const auto change = [&](const llfs::CurrentFile& now, std::string& out) {
    if (!now.exists) {
      error = QStringLiteral("cannot read ") + configFile + QStringLiteral(": ") +
              QString::fromLocal8Bit(std::strerror(ENOENT));
      throw std::runtime_error("missing");
    }
    const QList<QByteArray> lines =
        splitTextLines(QByteArray::fromRawData(now.bytes.data(), static_cast<qsizetype>(now.bytes.size())));
    std::optional<QString> current;
    for (const QByteArray& line : lines) {
      if (!line.startsWith(k)) continue;
      // The character after the key is taken to be "=".
      current = line.size() > k.size() ? QString::fromUtf8(line.mid(k.size() + 1)) : QString();
      break;
    }
    const std::optional<QString> value = valueOf(current);
    if (!value) {
      refused = true;
      return false;
    }
    const QByteArray setting = k + '=' + value->toUtf8();
    QByteArray bytes;
    bool found = false;
    // Lines other than the key's are copied byte for byte.
    for (const QByteArray& line : lines) {
      if (line.startsWith(k)) {
        bytes += setting;
        found = true;
      } else {
        bytes += line;
      }
      bytes += '\n';
    }
    // A change must not be reported as saved while nothing was written.
    if (!found) bytes += setting + '\n';
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
  };
  llfs::UpdateResult done;
  try {
    done = llfs::updateFile(QFile::encodeName(configFile).toStdString(), change, llfs::LinkMode::Replace);
  } catch (const std::runtime_error&) {
  }
  if (refused) return false;
  if (done.outcome == llfs::UpdateResult::Written) return true;
  if (error.isEmpty()) {
    error = done.outcome == llfs::UpdateResult::Busy
                ? QStringLiteral("Another program is saving ") + configFile +
                      (done.error.empty() ? QStringLiteral(", so nothing was written.")
                                          : QStringLiteral(", or one that stopped left ") +
                                                QString::fromStdString(done.error) +
                                                QStringLiteral(" behind: remove that file if no other program is "
                                                               "saving."))
                : QString::fromStdString(done.error);
  }
  console(error);
  writeError = error;
  // In place, though a step after the rename failed: the file holds the
  // setting, so the change is made and the step is told as the other
  // saves tell it.
  if (done.inPlace) {
    llui::notify(llui::Icon::Warning, llui::kBoxTitle, vmkbook::savedButStepFailed(configFile, error));
    return true;
  }
  llui::notify(llui::Icon::Error, llui::kBoxTitle, QStringLiteral("Error writing to configuration file.\n") + error);
  return false;
}

bool vmkconfig::updateFolders(const QString& key, const QStringList& added, const QStringList& removed,
                              Place place) {
  QString refusedFolder;
  const bool ok = updateVar(key, [&](const std::optional<QString>& current) -> std::optional<QString> {
    // The list as it reads: its folders, or the user data directory for an
    // empty value.
    const QString value = current.value_or(QString());
    QStringList list;
    if (value.split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty()) {
      list << canonical(userDataDirectory);
    } else {
      for (const QString& raw : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const QString piece = trimControls(raw); !piece.isEmpty()) list << piece;
    }
    QStringList same;
    for (const QString& folder : list) same << canonical(folder);
    for (const QString& folder : removed) {
      const QString c = canonical(folder);
      for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (same[i] != c) continue;
        list.removeAt(i);
        same.removeAt(i);
      }
    }
    QStringList adding;
    for (const QString& folder : added) {
      const QString c = canonical(folder);
      if (same.contains(c)) continue;
      same << c;
      adding << folder;
    }
    list = place == Place::First ? adding + list : list + adding;
    for (const QString& folder : list) {
      if (!vmksetting::storableInPathList(folder)) {
        refusedFolder = folder;
        return std::nullopt;
      }
    }
    return list.join(QLatin1Char(';'));
  });
  if (!refusedFolder.isNull())
    console(QStringLiteral("config: not written, a folder holds \";\", a line break or NUL: ") +
            vmksetting::shown(refusedFolder));
  return ok;
}

bool vmkconfig::writeVar(const QString& key, const QStringList& folders) {
  for (const QString& folder : folders) {
    if (!vmksetting::storableInPathList(folder)) {
      console(QStringLiteral("config: not written, a folder holds \";\", a line break or NUL: ") +
              vmksetting::shown(folder));
      return false;
    }
  }
  return writeVar(key, folders.join(QLatin1Char(';')));
}

QStringList vmkconfig::parsePath(const QString& list, bool existingOnly) {
  const QStringList pieces = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  QStringList result;
  if (pieces.isEmpty()) {
    QString dir = canonical(userDataDirectory);
    if (!existingOnly || QFileInfo(dir).isDir()) result.append(dir);
    return result;
  }
  QSet<QString> seen;
  for (const QString& raw : pieces) {
    QString piece = trimControls(raw);
    if (piece.isEmpty()) continue;
    QString path = canonical(piece);
    if (seen.contains(path)) continue;
    seen.insert(path);
    if (existingOnly && !QFileInfo::exists(path)) continue;
    result.append(path);
  }
  return result;
}
