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
constexpr quint32 kMaxEntries = 32767;

template <typename T>
void put(QByteArray& out, T value) {
  char bytes[sizeof(T)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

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
    if (!get(n) || qsizetype(n) > left) return false;
    text = QString::fromUtf8(at, qsizetype(n));
    at += n;
    left -= n;
    return true;
  }
};

}  // namespace

std::optional<BookIdentity> BookIdentity::of(const QString& bookFile) {
  struct stat st {};
  if (::stat(QFile::encodeName(bookFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  BookIdentity id;
  id.path = QFileInfo(bookFile).absoluteFilePath();
  id.device = quint64(st.st_dev);
  id.inode = quint64(st.st_ino);
  id.size = qint64(st.st_size);
  id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return id;
}

QString ContentsCache::fileFor(const QString& absoluteBookPath) const {
  const QByteArray hash = QCryptographicHash::hash(absoluteBookPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return dir + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".toc");
}

QByteArray ContentsCache::encode(const BookIdentity& book, const QList<vmkjitem>& list) {
  QByteArray out(kMagic, sizeof kMagic);
  putText(out, book.path);
  put<quint64>(out, book.device);
  put<quint64>(out, book.inode);
  put<qint64>(out, book.size);
  put<qint64>(out, book.mtimeNs);
  put<qint64>(out, book.ctimeNs);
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
  if (bytes.size() < qsizetype(sizeof kMagic) + kHashBytes || !bytes.startsWith(QByteArray(kMagic, sizeof kMagic)))
    return std::nullopt;
  const qsizetype body = bytes.size() - kHashBytes;
  if (QCryptographicHash::hash(QByteArrayView(bytes).first(body), QCryptographicHash::Sha1) != bytes.mid(body))
    return std::nullopt;
  Cursor c{bytes.constData() + sizeof kMagic, body - qsizetype(sizeof kMagic)};
  BookIdentity kept;
  quint32 count = 0;
  if (!c.getText(kept.path) || !c.get(kept.device) || !c.get(kept.inode) || !c.get(kept.size) ||
      !c.get(kept.mtimeNs) || !c.get(kept.ctimeNs) || !c.get(count))
    return std::nullopt;
  if (!(kept == book) || count > kMaxEntries) return std::nullopt;
  QList<vmkjitem> list;
  list.reserve(count);
  for (quint32 n = 0; n < count; ++n) {
    qint32 level = 0;
    QString title, text;
    if (!c.get(level) || !c.getText(title) || !c.getText(text)) return std::nullopt;
    list.append(vmkjitem(title, text, level));
  }
  if (c.left != 0) return std::nullopt;
  return list;
}

std::optional<QList<vmkjitem>> ContentsCache::read(const BookIdentity& book) const {
  const QString file = fileFor(book.path);
  // Only a plain file is read: a pipe or device left under the name would block or never end.
  struct stat st {};
  if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
    return std::nullopt;
  std::string bytes;
  if (!llfs::readFile(file.toStdString(), bytes)) return std::nullopt;
  return decode(QByteArray::fromStdString(bytes), book);
}

bool ContentsCache::settled(const BookIdentity& book, qint64 nowNs) {
  const qint64 changeSettle = book.ctimeNs % 1'000'000'000 == 0 ? kSettleNs : kChangeSettleNs;
  return book.mtimeNs <= nowNs - kSettleNs && book.ctimeNs <= nowNs - changeSettle;
}

bool ContentsCache::write(const BookIdentity& book, const QList<vmkjitem>& list, qint64 nowNs) const {
  if (!settled(book, nowNs)) return false;
  if (!QDir().mkpath(dir)) return false;
  const QByteArray bytes = encode(book, list);
  return llfs::replaceFile(fileFor(book.path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
}

}  // namespace vmkbook
