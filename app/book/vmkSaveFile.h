// The application's files are written through the one safe replacement of
// platform/fs (temporary file, every step checked, links kept): this only
// carries Qt's names and bytes to it and its words back.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

#include "fs/safereplace.h"
#include "ui/llui.h"

namespace vmkbook {

// Replaces (or creates) path with bytes; false with error (when given)
// naming the file and the reason.
inline bool saveFileBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                          llfs::Durability durability = llfs::Durability::Durable) {
  std::string why;
  if (llfs::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())),
                        &why, nullptr, llfs::ReplaceMode::Replace, llfs::LinkMode::Follow, durability))
    return true;
  if (error) *error = QString::fromLocal8Bit(why.c_str());
  return false;
}

// The one box of a save whose file went in place though a step after the
// rename failed (the folder's sync): the file holds the change, so the
// words say it was saved and name the step and the reason; they never say
// the save failed. `reason` is the save layer's error, which names the
// step ("cannot sync the folder of ...: Input/output error").
inline QString savedButStepFailed(const QString& file, const QString& reason) {
  return QStringLiteral("The change was saved in ") + file + QStringLiteral(", but a step after the save failed: ") +
         reason + QLatin1Char('.');
}

// That box over owner: a warning under the programs' title.
inline void tellSavedButStepFailed(QWidget* owner, const QString& file, const QString& reason) {
  llui::ui().message(owner, llui::Icon::Warning, llui::kBoxTitle, savedButStepFailed(file, reason));
}

// True for a failed save whose file went in place all the same: only the
// folder's sync after the rename failed.
inline bool wentInPlace(llfs::Step failed) { return failed == llfs::Step::FolderSync; }

}  // namespace vmkbook
