/*
 * Turns a record of chosen directories and two switches into a compact big-endian byte form and
 * back. Saving encodes the record first and then hands the bytes to the shared file writer;
 * loading reads a bounded number of bytes and passes them to the decoder. The decoder walks them
 * once, front to back, through a reader that holds the position, so fields must be read in the
 * order the encoder wrote them. Failed checks on either side end in the same exception type.
 */
#include "vmkActiveDirHistory.h"

#include <QFile>
#include <QStringDecoder>
#include <string>

#include "vmkSaveFile.h"

namespace {

constexpr char MAGIC[4] = {'L', 'L', 'A', 'D'};
constexpr quint16 VERSION = 1;
constexpr quint8 FLAG_ALL_DIRS = 0x01;
constexpr quint8 FLAG_AUTO_REFRESH = 0x02;
constexpr int HEADER_BYTES = 12;

[[noreturn]] void refuse(const QString& why) { throw vmkActiveDirHistoryError(why.toStdString()); }

void putU32(QByteArray& out, quint32 v) {
  // The highest byte goes first: 258 is appended as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}

// A bounds-checked big-endian reader over the file's bytes.
class ByteView {
public:
  explicit ByteView(const QByteArray& b) : bytes(b) {}
  qsizetype left() const { return bytes.size() - pos; }
  quint8 u8() {
    need(1);
    return quint8(bytes[pos++]);
  }
  quint16 u16() {
    quint16 hi = u8();
    // The high byte is read in its own statement because the operands of | have no fixed order of
    // evaluation; u32() does the same.
    return quint16(hi << 8 | u8());
  }
  quint32 u32() {
    quint32 v = u16();
    return v << 16 | u16();
  }
  QByteArray take(qsizetype n) {
    need(n);
    QByteArray out = bytes.mid(pos, n);
    pos += n;
    return out;
  }

private:
  void need(qsizetype n) const {
    if (n > left()) refuse(QStringLiteral("truncated active directory history"));
  }
  // A reference, not a copy, so the array must outlive the view.
  const QByteArray& bytes;
  qsizetype pos = 0;
};

}  // namespace

QByteArray vmkActiveDirHistory::encode() const {
  if (quint32(selectedDirectories.size()) > MAX_DIRECTORIES) refuse(QStringLiteral("too many directories"));
  QByteArray out(MAGIC, 4);
  out.append(char(VERSION >> 8)).append(char(VERSION & 0xFF));
  // Both switches on give 0x03. With the zero byte and the count that follow, the header comes to
  // 12 bytes, so a record holding only "/a" takes 12 + 4 + 2 = 18.
  out.append(char((allDirsSelected ? FLAG_ALL_DIRS : 0) | (performAutoRefresh ? FLAG_AUTO_REFRESH : 0)));
  out.append('\0');
  putU32(out, quint32(selectedDirectories.size()));
  for (const QString& dir : selectedDirectories) {
    QByteArray utf8 = dir.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 2000 characters of three bytes each make 6000
    // and are refused.
    if (quint32(utf8.size()) > MAX_PATH_BYTES || utf8.contains('\0'))
      refuse(QStringLiteral("directory path cannot be stored: ") + dir);
    putU32(out, quint32(utf8.size()));
    out.append(utf8);
  }
  return out;
}

vmkActiveDirHistory vmkActiveDirHistory::decode(const QByteArray& bytes) {
  if (bytes.size() > MAX_FILE_BYTES) refuse(QStringLiteral("active directory history too large"));
  ByteView view(bytes);
  // Checking the length first means a short file is reported as a foreign one, and the header
  // reads below cannot run out.
  if (view.left() < HEADER_BYTES || view.take(4) != QByteArray(MAGIC, 4))
    refuse(QStringLiteral("not an active directory history"));
  if (view.u16() != VERSION) refuse(QStringLiteral("unknown active directory history version"));
  const quint8 flags = view.u8();
  if ((flags & ~(FLAG_ALL_DIRS | FLAG_AUTO_REFRESH)) != 0 || view.u8() != 0)
    refuse(QStringLiteral("damaged active directory history header"));
  const quint32 count = view.u32();
  if (count > MAX_DIRECTORIES) refuse(QStringLiteral("too many directories in active directory history"));
  // Every entry needs at least its length field, so a count the file cannot
  // hold is refused before anything is built.
  if (qint64(count) * 4 > view.left()) refuse(QStringLiteral("truncated active directory history"));

  vmkActiveDirHistory record;
  record.allDirsSelected = flags & FLAG_ALL_DIRS;
  record.performAutoRefresh = flags & FLAG_AUTO_REFRESH;
  for (quint32 i = 0; i < count; ++i) {
    const quint32 length = view.u32();
    if (length > MAX_PATH_BYTES) refuse(QStringLiteral("directory path too long in active directory history"));
    const QByteArray utf8 = view.take(qsizetype(length));
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError() has to be asked afterwards.
    // Being stateless, the decoder also reports a sequence cut off at the end.
    QString dir = toUtf16(utf8);
    if (toUtf16.hasError() || utf8.contains('\0'))
      refuse(QStringLiteral("damaged directory path in active directory history"));
    record.selectedDirectories.append(dir);
  }
  if (view.left() != 0) refuse(QStringLiteral("trailing bytes after active directory history"));
  return record;
}

void vmkActiveDirHistory::save(const QString& path, QString* stepFailed) const {
  // Encoding comes first, so a record that breaks a limit throws before the file is touched.
  const QByteArray bytes = encode();
  QString error;
  if (!vmkbook::saveFileBytes(path, bytes, &error, stepFailed)) refuse(error);
}

vmkActiveDirHistory vmkActiveDirHistory::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) refuse(QStringLiteral("cannot open ") + path + ": " + file.errorString());
  // Read one byte past the limit so that an oversized file is never read whole.
  QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
  // read() returns an empty array for an empty file and for a failure alike; only error() tells
  // them apart.
  if (file.error() != QFileDevice::NoError) refuse(QStringLiteral("cannot read ") + path + ": " + file.errorString());
  return decode(bytes);
}
