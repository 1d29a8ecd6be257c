#pragma once
// The picture directory of a book file, read with every offset, count and
// length checked against the file.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace vmkpicdir {

constexpr qint64 kTablesOffset = 280;  // table A; B and C follow, 16 bytes an entry
constexpr qint64 kEntrySize = 16;
// Bounds on what a book may ask of us.
constexpr quint32 kMaxPictures = 65535;
constexpr quint32 kMaxPictureBytes = 64u * 1024 * 1024;
constexpr quint32 kMaxInfoBytes = 4096;

struct Header {
  quint16 headerPage = 0;
  quint8 l1 = 0, l2 = 0;
  quint32 count = 0;
};

// Reads N, the layout pair and P; nullopt when the file ends early.
std::optional<Header> readHeader(QFile& book);
// Reads exactly n bytes at offset; nullopt when the file ends early.
std::optional<QByteArray> readAt(QFile& book, qint64 offset, qint64 n);
quint32 be32(const char* p);
quint32 be24(const char* p);
// The 8 name bytes of an entry as the characters they stand for, trimmed.
QString entryName(const char* eightBytes);
// A picture name or MIME subtype usable as part of one file name.
bool safeComponent(const QString& text);

}  // namespace vmkpicdir
