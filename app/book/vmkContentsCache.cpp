/*
 * Keeps a book's contents list in one little-endian binary file and gives it back only for the
 * same, unchanged book file. BookIdentity::of takes the path, inode, size and times; write passes
 * them with the list through encode into a file named after the path. On the way back, read finds
 * that file and hands its bytes to decode, which checks the hash first, then the identity, then
 * the entries. A failed check at any of these steps yields nullopt, so a caller gets a whole list
 * or none.
 */
#include "vmkContentsCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

#include <string>

#include "fs/safereplace.h"

namespace vmkbook {

namespace {

// Version 2 added the change time: a file of version 1 is not read.
constexpr char kMagic[8] = {'L', 'L', 'T', 'O', 'C', 'V', '2', '\n'};
constexpr int kHashBytes = 20;  // SHA-1 of everything before it
// More than any book's list can need: a larger file is not read.
constexpr qint64 kMaxFileBytes = 256 << 20;
// decode compares the stored count with this before it reserves room for the list.
constexpr quint32 kMaxEntries = 32767;

template <typename T>
void put(QByteArray& out, T value) {
  char bytes[sizeof(T)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

// The length counts UTF-8 bytes, not characters: "é" is stored as the number 2 and then two bytes.
void putText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  put<quint32>(out, quint32(utf8.size()));
  out.append(utf8);
}

// Reads fields off the front of a byte view; every read checks the length.
struct Cursor {
  const char* at;
  qsizetype left;
  template <typename T>
  bool get(T& value) {
    if (left < qsizetype(sizeof(T))) return false;
    value = qFromLittleEndian<T>(at);
    at += sizeof(T);
    left -= sizeof(T);
    return true;
  }
  bool getText(QString& text) {
    quint32 n = 0;
    // The length is compared with what is left after its own four bytes: with 10 left and n = 7,
    // only 6 remain and the read fails.
    if (!get(n) || qsizetype(n) > left) return false;
    text = QString::fromUtf8(at, qsizetype(n));
    at += n;
    left -= n;
    return true;
  }
};

// A file time as the file keeps it: nanoseconds since the epoch.
qint64 nanoseconds(int64_t sec, int64_t nsec) { return qint64(sec) * 1'000'000'000 + qint64(nsec); }

}  // namespace

std::optional<BookIdentity> BookIdentity::of(const QString& bookFile) {
  struct stat st {};
  // stat follows symbolic links, so the identity is the target's, while the path stays the
  // absolute form of the name given.
  if (::stat(QFile::encodeName(bookFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return BookIdentity{QFileInfo(bookFile).absoluteFilePath(), llfs::FileIdentity::of(st)};
}

QString ContentsCache::fileFor(const QString& absoluteBookPath) const {
  // Sixteen hex digits are 64 bits of the hash. Two paths that shared a name would share a file,
  // but decode compares the full path.
  const QByteArray hash = QCryptographicHash::hash(absoluteBookPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return dir + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".toc");
}

QByteArray ContentsCache::encode(const BookIdentity& book, const QList<vmkjitem>& list) {
  // The explicit size matters because kMagic has no closing zero. The order of fields from here on
  // must match decode.
  QByteArray out(kMagic, sizeof kMagic);
  putText(out, book.path);
  put<quint64>(out, book.file.dev);
  put<quint64>(out, book.file.ino);
  put<qint64>(out, qint64(book.file.size));
  // Both parts join in one number: 5 s and 30 ns are stored as 5000000030.
  put<qint64>(out, nanoseconds(book.file.mtimeSec, book.file.mtimeNsec));
  put<qint64>(out, nanoseconds(book.file.ctimeSec, book.file.ctimeNsec));
  put<quint32>(out, quint32(list.size()));
  for (const vmkjitem& item : list) {
    put<qint32>(out, item.getLevel());
    putText(out, item.getTitle());
    putText(out, item.getText());
  }
  out.append(QCryptographicHash::hash(out, QCryptographicHash::Sha1));
  return out;
}

std::optional<QList<vmkjitem>> ContentsCache::decode(const QByteArray& bytes, const BookIdentity& book) {
  // At least 8 + 20 = 28 bytes are needed, which keeps the lengths computed below from going
  // negative.
  if (bytes.size() < qsizetype(sizeof kMagic) + kHashBytes || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic)))
    return std::nullopt;
  const qsizetype body = bytes.size() - kHashBytes;
  if (QCryptographicHash::hash(QByteArrayView(bytes).first(body), QCryptographicHash::Sha1) != bytes.mid(body))
    return std::nullopt;
  Cursor c{bytes.constData() + sizeof kMagic, body - qsizetype(sizeof kMagic)};
  QString path;
  quint64 device = 0, inode = 0;
  qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
  quint32 count = 0;
  if (!c.getText(path) || !c.get(device) || !c.get(inode) || !c.get(size) || !c.get(mtimeNs) || !c.get(ctimeNs) ||
      !c.get(count))
    return std::nullopt;
  const llfs::FileIdentity& f = book.file;
  const bool same = path == book.path && device == f.dev && inode == f.ino && size == qint64(f.size) &&
                    mtimeNs == nanoseconds(f.mtimeSec, f.mtimeNsec) && ctimeNs == nanoseconds(f.ctimeSec, f.ctimeNsec);
  if (!same || count > kMaxEntries) return std::nullopt;
  QList<vmkjitem> list;
  list.reserve(count);
  for (quint32 n = 0; n < count; ++n) {
    qint32 level = 0;
    QString title, text;
    if (!c.get(level) || !c.getText(title) || !c.getText(text)) return std::nullopt;
    // The constructor takes title, text, level, while the file holds level first.
    list.append(vmkjitem(title, text, level));
  }
  // Bytes left over mean that the count and the entries disagree, so the list is refused.
  if (c.left != 0) return std::nullopt;
  return list;
}

std::optional<QList<vmkjitem>> ContentsCache::read(const BookIdentity& book) const {
  const QString file = fileFor(book.path);
  // Only a plain file is read: a pipe or device left under the name would block or never end.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name is refused too. The size is
  // checked before anything is loaded.
  if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
    return std::nullopt;
  std::string bytes;
  if (!llfs::readFile(file.toStdString(), bytes)) return std::nullopt;
  return decode(QByteArray::fromStdString(bytes), book);
}

bool ContentsCache::write(const BookIdentity& book, const QList<vmkjitem>& list, const timespec& now) const {
  if (!llfs::fileSettled(book.file, now)) return false;
  if (!QDir().mkpath(dir)) return false;
  const QByteArray bytes = encode(book, list);
  return llfs::replaceFile(fileFor(book.path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
}

}  // namespace vmkbook
