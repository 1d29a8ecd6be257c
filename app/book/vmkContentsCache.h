// The contents list of a book without a contents topic, built from every
// topic's heading, kept in the user's cache folder so that opening the same
// unchanged book file again reads one small file instead of every topic.
//
// A kept list belongs to the book file's identity (absolute path, device,
// inode, size, modification and change times); a list whose identity
// differs, or a damaged file (or one of an older layout), is ignored and
// built again. The layout is in docs/formats.md.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "fs/fileidentity.h"
#include "vmkjitem.h"

namespace vmkbook {

struct BookIdentity {
  QString path;  // absolute
  llfs::FileIdentity file;

  // The identity of the file as it is now; none when it cannot be read.
  static std::optional<BookIdentity> of(const QString& bookFile);
  bool operator==(const BookIdentity&) const = default;
};

class ContentsCache {
public:
  // folder: where the lists are kept (created on the first write).
  explicit ContentsCache(const QString& folder) : dir(folder) {}

  // The kept list of the book, when one was kept for exactly this identity
  // and reads back whole.
  std::optional<QList<vmkjitem>> read(const BookIdentity& book) const;

  // Keeps the list unless the book was changed so recently that a later
  // change could leave the same times (llfs::fileSettled). False when
  // nothing was kept.
  bool write(const BookIdentity& book, const QList<vmkjitem>& list, const timespec& now) const;

  QString fileFor(const QString& absoluteBookPath) const;

  static QByteArray encode(const BookIdentity& book, const QList<vmkjitem>& list);
  static std::optional<QList<vmkjitem>> decode(const QByteArray& bytes, const BookIdentity& book);


private:
  QString dir;
};

}  // namespace vmkbook
