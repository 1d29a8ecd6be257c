// The extended-shelf catalog: reading its header and instances through the
// binding classes, writing the whole catalog.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "QDShelf.h"
#include "shelftimestamps.h"
#include "ui/llui.h"
#include "vmkjshelf.h"

namespace {

// Opens the catalog read-only. An information-only chain (the local DTD
// missing, say) leaves the shelf open and usable, so it is not a failure.
std::unique_ptr<QDShelf> openCatalog(const QString& fileName) {
  auto shelf = std::make_unique<QDShelf>(QFileInfo(fileName).canonicalFilePath().toStdString());
  try {
    shelf->openRead();
  } catch (const QDOopsException& e) {
    if (e.severity >= QDOopsException::QDX_SEV_WARNING) throw;
  }
  return shelf;
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& v) { return v.toStdString(); }

// Syncs the directory so that a rename in it is on disk.
void syncDirectory(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Expirations are held as the catalog stored them; one entered in the
// bookshelf form is converted.
QString vmkjshelf::expirationForCatalog(const QString& value) const {
  const QDateTime asStored = QDateTime::fromString(value.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  return asStored.isValid() ? llshelf::formatQdxTimestamp(asStored) : getQDXFormattedTimestamp(value);
}

void vmkjshelf::readQDXBookshelf(const QString& fileName, bool withBooks) {
  shelfFileName = fileName;
  if (!QFileInfo::exists(fileName)) return;
  try {
    auto shelf = openCatalog(fileName);
    indexNumberOfBooks = QStringLiteral("?");
    shelfDate = getQVLFormattedTimestamp(q(shelf->getUpdateTimestamp()));
    shelfDescription = q(shelf->getTitle());
    shelfName = q(shelf->getName());
    theShelfIndexName = q(shelf->getIndexName());
    theShelfIndexDictionaryName = q(shelf->getIndexDictionaryName());
    theShelfIndexUpdateTimestamp =
        QDateTime::fromString(q(shelf->getIndexUpdateTimestamp()), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    invalidShelf = false;
    if (withBooks) readQDXDocuments(*shelf);
    isBKSInfo = true;
  } catch (...) {
    // The caller decides what an unreadable catalog means.
    invalidShelf = true;
  }
}

void vmkjshelf::readQDXBookInfo(const QString& fileName) {
  shelfFileName = fileName;
  if (!QFileInfo::exists(fileName)) return;
  isBKSInfo = true;
  records.clear();
  auto shelf = openCatalog(fileName);
  readQDXDocuments(*shelf);
}

void vmkjshelf::readQDXDocuments(QDShelf& shelf) {
  for (auto doc = shelf.getFirstDocument(); doc; doc = shelf.getNextDocument()) readQDXInstances(*doc);
}

void vmkjshelf::readQDXInstances(QDDocument& document) {
  const QString id = q(document.getID());
  for (auto inst = document.getFirstInstance(); inst; inst = document.getNextInstance()) {
    Record r;
    r.id = id;
    r.mimeType = q(inst->getType()).toUpper();
    r.name = q(inst->getName());
    if (r.mimeType == QLatin1String("APPLICATION/PDF")) {
      r.fileName = r.name + QStringLiteral(".pdf");
      r.form = RecordForm::Pdf;
    } else if (r.mimeType == QLatin1String("APPLICATION/X-BOO") || r.mimeType == QLatin1String("APPLICATION/BOO")) {
      r.fileName = r.name + QStringLiteral(".boo");
    }
    r.author = q(inst->getAuthor());
    r.expiration = q(inst->getExpirationTimestamp());
    r.keywords = q(inst->getKeywords());
    r.subject = q(inst->getSubject());
    r.title = q(inst->getTitle());
    r.updateComment = q(inst->getUpdateComment());
    r.uri = q(inst->getURI());
    r.updateTimestamp = getQVLFormattedTimestamp(q(inst->getUpdateTimestamp()));
    records.append(r);
  }
}

// An existing catalog is written under a fresh name beside it and then
// renamed over it: the old catalog stays whole until the rename.
void vmkjshelf::saveQDShelf(const QString& fileName) {
  const QFileInfo target(fileName);
  const bool existed = target.exists();
  QString writeName = fileName;
  if (existed) {
    const QString dir = target.absolutePath();
    do {
      writeName = dir + QStringLiteral("/.qdx") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
                  QStringLiteral(".QDX");
    } while (QFileInfo::exists(writeName));
  }
  try {
    auto shelf = std::make_unique<QDShelf>(s(writeName));
    if (shelfName.isEmpty()) shelfName = QStringLiteral("BLANK");
    shelf->create(s(shelfName), s(shelfDescription));
    shelf->setUpdateTimestamp(s(llshelf::formatQdxTimestamp(llui::ui().now())));
    shelf->setAuthor(s(shelfAuthor));
    if (!theShelfIndexName.isEmpty() && !theShelfIndexDictionaryName.isEmpty() &&
        theShelfIndexUpdateTimestamp.isValid())
      shelf->createIndex(s(theShelfIndexName), s(theShelfIndexDictionaryName),
                         s(llshelf::formatQdxTimestamp(theShelfIndexUpdateTimestamp)));
    QMap<QString, std::shared_ptr<QDDocument>> documents;
    for (const Record& r : records) {
      std::shared_ptr<QDDocument> doc = documents.value(r.id);
      const bool fresh = !doc;
      if (fresh) {
        doc = shelf->createDocument(s(r.id));
        if (!doc) throw std::runtime_error("catalog document not created: " + s(r.id));
        documents.insert(r.id, doc);
      }
      auto inst = doc->createDocumentInstance(s(r.mimeType.toLower()), s(r.name.toUpper()), s(r.title),
                                              s(getQDXFormattedTimestamp(r.updateTimestamp)));
      if (!inst) throw std::runtime_error("catalog instance not created: " + s(r.name));
      inst->setExpirationTimestamp(s(expirationForCatalog(r.expiration)));
      inst->setKeywords(s(r.keywords));
      inst->setAuthor(s(r.author));
      inst->setSubject(s(r.subject));
      inst->setUpdateComment(s(r.updateComment));
      inst->setURI(s(r.uri));
      doc->appendInstance(inst.get());
      if (fresh) shelf->appendDocument(doc.get());
    }
    isBKSInfo = true;
    shelf->commitChanges();
  } catch (...) {
    // Nothing half-written stays behind: the fresh name, or a new file.
    QFile::remove(writeName);
    shelfFileName = fileName;
    throw;
  }
  if (existed) {
    if (std::rename(QFile::encodeName(writeName).constData(), QFile::encodeName(fileName).constData()) != 0) {
      const int err = errno;
      QFile::remove(writeName);
      shelfFileName = fileName;
      throw std::runtime_error("cannot replace " + s(fileName) + ": " + std::strerror(err));
    }
    syncDirectory(target.absolutePath());
  }
  shelfFileName = fileName;
}
