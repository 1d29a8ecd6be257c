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

#include "vmkjitem.h"

namespace vmkbook {

struct BookIdentity {
  QString path;  // absolute
  quint64 device = 0, inode = 0;
  qint64 size = 0, mtimeNs = 0;
  // Set by every write and never set back: a rewrite that restores the
  // size and modification time (cp -p, touch -d) still changes it.
  qint64 ctimeNs = 0;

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
  // change could leave the same times (file times are coarse). False when
  // nothing was kept.
  bool write(const BookIdentity& book, const QList<vmkjitem>& list, qint64 nowNs) const;

  QString fileFor(const QString& absoluteBookPath) const;

  static QByteArray encode(const BookIdentity& book, const QList<vmkjitem>& list);
  static std::optional<QList<vmkjitem>> decode(const QByteArray& bytes, const BookIdentity& book);

  // A book modified less than this long before the write is not kept.
  static constexpr qint64 kSettleNs = 3'000'000'000;
  // Nor one whose change time is younger than this, when that time has a
  // sub-second part (a whole-second time waits kSettleNs).
  static constexpr qint64 kChangeSettleNs = 100'000'000;
  static bool settled(const BookIdentity& book, qint64 nowNs);

private:
  QString dir;
};

}  // namespace vmkbook
