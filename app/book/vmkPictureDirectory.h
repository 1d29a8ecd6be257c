#pragma once
// The picture directory of a book file as the picture code reads it: file
// reads at checked offsets, decoded by the book layout module.
#include <vmkwam/bookformat.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace vmkpicdir {

namespace boo = vmkwam::boo;

struct Header {
  quint16 headerPage = 0;  // N
  quint8 l1 = 0, l2 = 0;   // the layout pair
  quint32 count = 0;       // P
  boo::LayoutPair layout() const { return {l1, l2}; }
};

// Reads N, the layout pair and P; nullopt when the file ends early.
std::optional<Header> readHeader(QFile& book);
// Reads exactly n bytes at offset; nullopt when the file ends early.
std::optional<QByteArray> readAt(QFile& book, qint64 offset, qint64 n);
// The bytes as a view for the layout module's decoders.
inline boo::ByteView view(const QByteArray& bytes) {
  return boo::ByteView(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}
// Entry i of a table read whole.
inline boo::ByteView entryAt(const QByteArray& table, qint64 i) {
  return view(table).sub(size_t(i) * boo::pictures::kEntrySize, boo::pictures::kEntrySize).value_or(boo::ByteView());
}
// The name of a table entry as the characters it stands for, trimmed.
QString entryName(boo::ByteView entry);
// A picture name or MIME subtype usable as part of one file name.
bool safeComponent(const QString& text);

}  // namespace vmkpicdir
