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

}  // namespace vmkbook
