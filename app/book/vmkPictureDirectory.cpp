#include "vmkPictureDirectory.h"

namespace vmkpicdir {

namespace {
// EBCDIC (code page 037) to ASCII for the characters picture names use;
// everything else becomes a full stop. 0x5C and 0x5F map to characters
// that no requested name holds.
const QChar* nameTable() {
  static QChar table[256];
  static bool built = false;
  if (built) return table;
  for (auto& c : table) c = QLatin1Char('.');
  auto set = [](int from, const char* chars) {
    for (int i = 0; chars[i]; ++i) table[from + i] = QLatin1Char(chars[i]);
  };
  table[0x40] = QLatin1Char(' ');
  set(0x81, "abcdefghi");
  set(0x91, "jklmnopqr");
  set(0xA2, "stuvwxyz");
  set(0xC1, "ABCDEFGHI");
  set(0xD1, "JKLMNOPQR");
  set(0xE2, "STUVWXYZ");
  set(0xF0, "0123456789");
  set(0x4C, "<(+|");
  table[0x50] = QLatin1Char('&');
  table[0x5A] = QLatin1Char('!');
  table[0x5B] = QLatin1Char('$');
  table[0x5D] = QLatin1Char(')');
  table[0x5E] = QLatin1Char(';');
  table[0x60] = QLatin1Char('-');
  table[0x61] = QLatin1Char('/');
  table[0x6B] = QLatin1Char(',');
  table[0x6C] = QLatin1Char('%');
  table[0x6D] = QLatin1Char('_');
  table[0x6E] = QLatin1Char('>');
  table[0x6F] = QLatin1Char('?');
  table[0x7A] = QLatin1Char(':');
  table[0x7B] = QLatin1Char('#');
  table[0x7C] = QLatin1Char('@');
  table[0x7E] = QLatin1Char('=');
  table[0xA1] = QLatin1Char('~');
  table[0xC0] = QLatin1Char('{');
  table[0xD0] = QLatin1Char('}');
  table[0x4A] = QLatin1Char(':');
  table[0x6A] = QLatin1Char('|');
  table[0xFA] = QLatin1Char('|');
  table[0x5C] = QChar(0x2A);  // '*'
  table[0x5F] = QChar(0xAC);  // not sign
  built = true;
  return table;
}
}  // namespace

quint32 be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

quint32 be24(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return quint32(u[0]) << 16 | quint32(u[1]) << 8 | u[2];
}

std::optional<QByteArray> readAt(QFile& book, qint64 offset, qint64 n) {
  if (offset < 0 || n < 0 || offset > book.size() || n > book.size() - offset) return std::nullopt;
  if (!book.seek(offset)) return std::nullopt;
  QByteArray data = book.read(n);
  if (data.size() != n) return std::nullopt;
  return data;
}

std::optional<Header> readHeader(QFile& book) {
  const auto start = readAt(book, 0, 8);
  if (!start) return std::nullopt;
  Header h;
  h.headerPage = quint16(quint8((*start)[0]) << 8 | quint8((*start)[1]));
  h.count = be32(start->constData() + 4);
  const auto pair = readAt(book, qint64(h.headerPage) * 4096 + 9, 2);
  if (!pair) return std::nullopt;
  h.l1 = quint8((*pair)[0]);
  h.l2 = quint8((*pair)[1]);
  return h;
}

QString entryName(const char* eightBytes) {
  const QChar* table = nameTable();
  QString name(8, QLatin1Char(' '));
  for (int i = 0; i < 8; ++i) name[i] = table[quint8(eightBytes[i])];
  // Trim blanks and control characters at both ends.
  qsizetype a = 0, b = name.size();
  while (a < b && name.at(a).unicode() <= 0x20) ++a;
  while (b > a && name.at(b - 1).unicode() <= 0x20) --b;
  return name.mid(a, b - a);
}

bool safeComponent(const QString& text) {
  if (text.isEmpty() || text.size() > 64 || text == QLatin1String(".") || text == QLatin1String("..")) return false;
  for (QChar c : text)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

}  // namespace vmkpicdir
