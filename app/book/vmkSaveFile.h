// The application's files are written through the one safe replacement of
// platform/fs (temporary file, every step checked, links kept): this only
// carries Qt's names and bytes to it and its words back.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <string>
#include <string_view>

#include "fs/safereplace.h"
#include "ui/llui.h"

namespace vmkbook {

// The one box of a save whose file went in place though a step after the
// rename failed (the folder's sync): the file holds the change, so the
// words say it was saved and name the step and the reason; they never say
// the save failed. `reason` is the save layer's error, which names the
// step ("cannot sync the folder of ...: Input/output error").
inline QString savedButStepFailed(const QString& file, const QString& reason) {
  return QStringLiteral("The change was saved in ") + file + QStringLiteral(", but a step after the save failed: ") +
         reason + QLatin1Char('.');
}

// Those words on standard error: for a save that no window tells (a cached
// picture, a page made for a browser, a copy made without a window).
inline void printSavedButStepFailed(const QString& file, const QString& reason) {
  std::fprintf(stderr, "%s\n", savedButStepFailed(file, reason).toLocal8Bit().constData());
}

// True for a failed save whose file went in place all the same: only the
// folder's sync after the rename failed.
inline bool wentInPlace(llfs::Step failed) { return failed == llfs::Step::FolderSync; }

// Replaces (or creates) path with bytes. True once the file holds them,
// also where a step after the rename failed: that step and its reason go
// to stepFailed when given (for the caller to tell), else to standard
// error. False with error (when given) naming the file and the reason.
inline bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                          QString* stepFailed = nullptr, llfs::LinkMode links = llfs::LinkMode::Follow) {
  std::string why;
  llfs::Step failed{};
  if (llfs::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())),
                        &why, &failed, llfs::ReplaceMode::Replace, links))
    return true;
  const QString reason = QString::fromLocal8Bit(why.c_str());
  if (wentInPlace(failed)) {
    if (stepFailed) *stepFailed = reason;
    else printSavedButStepFailed(path, reason);
    return true;
  }
  if (error) *error = reason;
  return false;
}

// Copies source over target as saveFileBytes saves it; false with error
// (when given) naming the file that could not be read or written.
inline bool copyFileBytes(const QString& source, const QString& target, QString* error = nullptr,
                          QString* stepFailed = nullptr, llfs::LinkMode links = llfs::LinkMode::Follow) {
  std::string data, why;
  if (!llfs::readFile(QFile::encodeName(source).toStdString(), data, &why)) {
    if (error) *error = QString::fromLocal8Bit(why.c_str());
    return false;
  }
  return saveFileBytes(target, QByteArray::fromRawData(data.data(), qsizetype(data.size())), error, stepFailed, links);
}

// That box over owner: a warning under the programs' title.
inline void tellSavedButStepFailed(QWidget* owner, const QString& file, const QString& reason) {
  llui::ui().message(owner, llui::Icon::Warning, llui::kBoxTitle, savedButStepFailed(file, reason));
}

}  // namespace vmkbook
