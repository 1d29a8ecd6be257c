/*
 * Reads the parts of a book file that picture code needs, refusing any range the file does not
 * fully hold. Both the header and its callers' tables go through one bounded read, whose bytes the
 * layout module then decodes. A failure travels back as an empty optional or an empty name.
 */
#include "vmkPictureDirectory.h"

namespace vmkpicdir {

std::optional<QByteArray> readAt(QFile& book, qint64 offset, qint64 n) {
  // Comparing n with what is left avoids the sum offset + n, which could overflow: in a 100-byte
  // book, offset 90 and n 20 fail because 20 > 10.
  if (offset < 0 || n < 0 || offset > book.size() || n > book.size() - offset) return std::nullopt;
  if (!book.seek(offset)) return std::nullopt;
  QByteArray data = book.read(n);
  if (data.size() != n) return std::nullopt;
  return data;
}

std::optional<Header> readHeader(QFile& book) {
  const auto start = readAt(book, 0, boo::container::kSize);
  if (!start) return std::nullopt;
  const auto container = boo::Container::decode(view(*start));
  if (!container) return std::nullopt;
  // The container at offset 0 must decode first, since it says where the header page lies.
  const auto page = readAt(book, qint64(container->headerOffset()), boo::header::kLayoutPair + 2);
  if (!page) return std::nullopt;
  const auto layout = boo::LayoutPair::decode(view(*page));
  if (!layout) return std::nullopt;
  return Header{container->headerPage, layout->l1, layout->l2, container->pictureCount};
}

QString entryName(boo::ByteView entry) {
  const auto bytes = entry.sub(boo::pictures::kName, boo::pictures::kNameSize);
  // An entry cut short gives an empty name.
  if (!bytes) return QString();
  std::array<uint8_t, boo::pictures::kNameSize> name{};
  for (size_t i = 0; i < name.size(); ++i) name[i] = bytes->data()[i];
  const std::u16string chars = boo::pictureName(name);
  return QString::fromUtf16(chars.data(), qsizetype(chars.size()));
}

bool safeComponent(const QString& text) {
  // "." and ".." would name folders, and separators would leave the intended one.
  if (text.isEmpty() || text.size() > 64 || text == QLatin1String(".") || text == QLatin1String("..")) return false;
  for (QChar c : text)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

}  // namespace vmkpicdir
