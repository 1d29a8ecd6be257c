#include "vmkBookHeader.h"

#include <QFile>

namespace vmkreader {

std::optional<ScaleBytes> readScaleBytes(const QString& bookFile) {
  QFile f(bookFile);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray head = f.read(2);
  if (head.size() != 2) return std::nullopt;
  const qint64 page = (qint64(uchar(head[0])) << 8 | uchar(head[1])) * 4096;
  if (page + 11 > f.size() || !f.seek(page + 9)) return std::nullopt;
  const QByteArray two = f.read(2);
  if (two.size() != 2) return std::nullopt;
  return ScaleBytes{uchar(two[0]), uchar(two[1])};
}

}  // namespace vmkreader
