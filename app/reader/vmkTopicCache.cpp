#include "vmkTopicCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "fs/safereplace.h"

namespace vmkreader {

namespace {

// Room for the topic number, the separators, the hash and ".html".
constexpr int kMaxBaseBytes = 120;

QString safeBase(const QString& bookName) {
  QString base = QFileInfo(bookName).fileName();
  QString out;
  for (QChar c : base) {
    const bool plain = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
    out += plain ? c : QLatin1Char('_');
  }
  // A name made of dots alone would read as a folder step.
  if (out.isEmpty() || out.count(QLatin1Char('.')) == out.size()) out = QStringLiteral("book");
  while (out.toUtf8().size() > kMaxBaseBytes) out.chop(1);
  return out;
}

}  // namespace

TopicCache::TopicCache(const QString& dir) : folder(dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir) {}

QString TopicCache::pageName(int topic, const QString& bookName) {
  const QString absolute = QFileInfo(bookName).absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QString::number(topic) + QLatin1Char('_') + safeBase(bookName) + QLatin1Char('_') + QString::fromLatin1(hash) +
         QStringLiteral(".html");
}

QString TopicCache::pagePath(int topic, const QString& bookName) const {
  return folder + QLatin1Char('/') + pageName(topic, bookName);
}

bool TopicCache::writePage(const QString& path, const QString& html, QString* error) const {
  const QByteArray bytes = html.toUtf8();
  std::string why;
  const bool ok = llfs::replaceFile(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())), &why);
  if (!ok && error) *error = QString::fromStdString(why);
  return ok;
}

bool TopicCache::clean(Clean what) const {
  QDir d(folder);
  if (!d.exists()) return false;
  const auto entries = d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& e : entries) {
    if (e.isSymLink() || !e.isDir()) {
      if (what == Clean::All || e.fileName().endsWith(QStringLiteral("html"))) QFile::remove(e.absoluteFilePath());
    } else {
      d.rmdir(e.fileName());  // only when empty
    }
  }
  return true;
}

}  // namespace vmkreader
