#include "vmkTopicCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

TopicCache::TopicCache(const QString& dir, std::shared_ptr<vmkbook::MemoryFiles> memory)
    : folder(dir.endsWith(QLatin1Char('/')) ? dir.chopped(1) : dir),
      kept(memory ? std::move(memory) : std::make_shared<vmkbook::MemoryFiles>()) {}

namespace {

// Everything of a page name after the topic number.
QString nameTail(const QString& bookName) {
  const QString absolute = QFileInfo(bookName).absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QLatin1Char('_') + safeBase(bookName) + QLatin1Char('_') + QString::fromLatin1(hash) + QStringLiteral(".html");
}

}  // namespace

QString TopicCache::pageName(int topic, const QString& bookName) {
  return QString::number(topic) + nameTail(bookName);
}

QString TopicCache::pagePath(int topic, const QString& bookName) const {
  // A relative name follows the working folder, so only absolute ones are kept.
  if (bookName != tailBook || !QDir::isAbsolutePath(bookName)) {
    tail = nameTail(bookName);
    tailBook = bookName;
  }
  return folder + QLatin1Char('/') + QString::number(topic) + tail;
}

QList<int> TopicCache::cachedTopics(const QString& bookName) const {
  // Every page name of the book is the topic number followed by the same tail.
  const QString zero = pageName(0, bookName);
  const QString tail = zero.mid(zero.indexOf(QLatin1Char('_')));
  QList<int> topics;
  QStringList names = QDir(folder).entryList({QLatin1Char('*') + tail}, QDir::Files);
  for (const QString& path : kept->paths())
    if (path.endsWith(tail) && QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath())
      names << QFileInfo(path).fileName();
  for (const QString& name : names) {
    bool ok = false;
    const int topic = name.left(name.size() - tail.size()).toInt(&ok);
    if (ok && pageName(topic, bookName) == name) topics.append(topic);
  }
  return topics;
}

bool TopicCache::writePage(const QString& path, const QString& html, QString* error) const {
  // A page goes to a new file of its own in the cache folder (created
  // exclusively, never through a link) and is renamed over the old one, so
  // that the pane never reads half a page. Pages are rebuilt from the book
  // after any failure, so they are not synced to the disk. The cache's
  // pages are this program's own: a link in a page's place is replaced.
  llfs::Replacement save;
  if (save.begin(QFile::encodeName(path).toStdString(), llfs::ReplaceMode::Replace, llfs::LinkMode::Replace,
                 llfs::Durability::Cache)) {
    // In pieces, never splitting a surrogate pair: a page of many note
    // marks takes many megabytes, and needs no second copy of it whole.
    constexpr qsizetype kPiece = 1 << 18;
    bool written = true;
    for (qsizetype at = 0; written && at < html.size();) {
      qsizetype n = std::min(kPiece, html.size() - at);
      if (at + n < html.size() && html[at + n - 1].isHighSurrogate()) --n;
      const QByteArray bytes = QStringView(html).sliced(at, n).toUtf8();
      written = save.write(std::string_view(bytes.constData(), size_t(bytes.size())));
      at += n;
    }
    if (written && save.commit()) return true;
  }
  if (error) *error = QString::fromLocal8Bit(save.error().c_str());
  return false;
}

std::optional<llfs::FileIdentity> TopicCache::bookState(const QString& bookName) {
  return vmkbook::MadeFiles::stateOf(bookName);
}

void TopicCache::keepPage(const QString& path, const QString& html, const std::optional<llfs::FileIdentity>& book) {
  made.forget(path);
  QString error;
  const bool inMemory = kept->inUse() || !writePage(path, html, &error);
  if (inMemory) kept->keep(path, html.toUtf8(), error);
  // A book or a page file that cannot be looked at is not taken again.
  made.record(path, book, inMemory);
}

bool TopicCache::hasPage(const QString& path, const QString& bookName) const {
  return made.current(path, bookName, *kept);
}

std::optional<QByteArray> TopicCache::readPage(const QString& path, const QString& bookName) const {
  if (!hasPage(path, bookName)) return std::nullopt;
  if (std::optional<QByteArray> bytes = kept->read(path)) return bytes;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

void TopicCache::removePage(const QString& path) {
  made.forget(path);
  kept->remove(path);
  QFile::remove(path);
}

bool TopicCache::clean(Clean what) {
  const QString inFolder = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
  const auto cleaned = [&](const QString& path) {
    return path.startsWith(inFolder) && (what == Clean::All || path.endsWith(QStringLiteral("html")));
  };
  kept->removeIf(cleaned);
  // A file the cleaning cannot delete stays, but is never shown again.
  made.forgetIf([&](const QString& page) { return cleaned(QFileInfo(page).absoluteFilePath()); });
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
