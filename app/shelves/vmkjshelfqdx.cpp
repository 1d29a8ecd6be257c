// The extended-shelf catalog: reading its header and instances through the
// binding classes, writing the whole catalog.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <vector>
#include <stdexcept>
#include <utility>

#include "QDShelf.h"
#include <vmkwam/shelf.h>
#include "shelftimestamps.h"
#include "ui/llui.h"
#include "vmkjshelf.h"

namespace {

// Opens the catalog for reading or for update. An information-only chain
// (the local DTD missing, say) leaves the shelf open and usable, so it is
// not a failure. With pastLimit, a read for a listing stops past the
// instances the engine takes, and tells whether it did.
std::unique_ptr<QDShelf> openCatalog(const QString& fileName, bool forUpdate = false, bool* pastLimit = nullptr) {
  auto shelf = std::make_unique<QDShelf>(QFileInfo(fileName).canonicalFilePath().toStdString());
  try {
    if (forUpdate)
      shelf->openUpdate();
    else if (pastLimit)
      shelf->openReadAtMost(vmkjshelf::kListedInstances);
    else
      shelf->openRead();
  } catch (const QDOopsException& e) {
    if (e.severity >= QDOopsException::QDX_SEV_WARNING) throw;
  }
  if (pastLimit) *pastLimit = shelf->pastInstanceLimit();
  return shelf;
}

// Most of a catalog's values are empty: those share one empty text.
QString q(const std::string& s) {
  static const QString empty = QString::fromUtf8("", 0);
  return s.empty() ? empty : QString::fromStdString(s);
}
std::string s(const QString& v) { return v.toStdString(); }

// A document type in upper case; types are ASCII nearly always, and those
// need no case tables.
QString upperType(const std::string& type) {
  std::string upper = type;
  for (char& c : upper) {
    if (static_cast<unsigned char>(c) >= 0x80) return q(type).toUpper();
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return QString::fromLatin1(upper.data(), qsizetype(upper.size()));
}

// A catalog being created whose name another program took meanwhile.
vmkjshelf::Refused catalogMadeMeanwhile(const QString& fileName) {
  return vmkjshelf::Refused("Another program made the catalog " + fileName.toStdString() +
                            " while it was created here, so nothing was written: save it again to replace that "
                            "file, or choose another name.");
}

bool somethingNamed(const QString& fileName) {
  const QFileInfo f(fileName);
  return f.exists() || f.isSymLink();
}

}  // namespace

// Expirations are held as the catalog stored them; one entered in the
// bookshelf form is converted.
QString vmkjshelf::expirationForCatalog(const QString& value) const {
  if (value.isEmpty()) return QString();
  const QDateTime asStored = QDateTime::fromString(value.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  return asStored.isValid() ? llshelf::formatQdxTimestamp(asStored) : getQDXFormattedTimestamp(value);
}

void vmkjshelf::readQDXBookshelf(const QString& fileName, bool withBooks) {
  readQDXCatalog(fileName, withBooks, false);
}

void vmkjshelf::readQDXCatalog(const QString& fileName, bool withBooks, bool holdForUpdate,
                               vmkwam::CatalogContent* listing, bool* listed) {
  if (listed) *listed = false;
  shelfFileName = fileName;
  heldCatalog.reset();
  heldKeys.reset();
  catalogPastRecordLimit = false;
  if (!QFileInfo::exists(fileName)) return;
  try {
    // A header is read as far as a listing would read.
    const bool header = !withBooks && !holdForUpdate;
    std::shared_ptr<QDShelf> shelf = openCatalog(fileName, holdForUpdate, header ? &catalogPastRecordLimit : nullptr);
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
    if (listing && !withBooks && !catalogPastRecordLimit) {
      listing->name = shelf->getName();
      listing->title = shelf->getTitle();
      listing->indexName = shelf->getIndexName();
      listing->indexStamp = shelf->getIndexUpdateTimestamp();
      listing->indexDictionary = shelf->getIndexDictionaryName();
      try {
        readQDXDocumentsInto(*shelf, listing);
        if (listed) *listed = true;
      } catch (...) {
        // The header stands; the listing reads the catalog again and tells
        // what it cannot read.
        records.clear();
      }
    }
    isBKSInfo = true;
    if (holdForUpdate) {
      heldCatalog = std::move(shelf);
      heldCatalogFile = fileName;
      if (withBooks) {
        heldKeys.emplace();
        heldKeys->reserve(records.size());
        for (const Record& r : records) heldKeys->append({r.id, r.mimeType});
      }
    }
  } catch (const QDOopsException& e) {
    // Held by another program past the lock bound: not damaged, and the
    // caller says so in its own words.
    if (!QDOopsRetryText(e).empty()) throw;
    invalidShelf = true;
  } catch (...) {
    // The caller decides what an unreadable catalog means.
    invalidShelf = true;
  }
}

void vmkjshelf::readQDXBookInfo(const QString& fileName) { readQDXBookInfoInto(fileName, nullptr); }

bool vmkjshelf::readHeaderKeepingListing(const QString& fileName) {
  keptListing.reset();
  keptBookshelf.reset();
  if (!fileName.toUpper().endsWith(QLatin1String(".QDX"))) {
    auto bytes = std::make_shared<vmkwam::BookshelfContent>();
    if (!readBKSKeepingBytes(fileName, *bytes)) return false;
    keptBookshelf = std::move(bytes);
    return true;
  }
  auto listing = std::make_shared<vmkwam::CatalogContent>();
  bool listed = false;
  readQDXCatalog(fileName, false, false, listing.get(), &listed);
  // Past the engine's records the listing is the engine's refusal, which
  // reads no further either: the listing kept is empty.
  if (invalidShelf || (!listed && !catalogPastRecordLimit)) return false;
  keptListing = std::move(listing);
  return true;
}

bool vmkjshelf::readQDXBookInfoInto(const QString& fileName, vmkwam::CatalogContent* content) {
  shelfFileName = fileName;
  catalogPastRecordLimit = false;
  if (!QFileInfo::exists(fileName)) return false;
  isBKSInfo = true;
  records.clear();
  // What the engine lists is read as far as the engine reads.
  auto shelf = openCatalog(fileName, false, content ? &catalogPastRecordLimit : nullptr);
  if (content) {
    content->name = shelf->getName();
    content->title = shelf->getTitle();
    content->indexName = shelf->getIndexName();
    content->indexStamp = shelf->getIndexUpdateTimestamp();
    content->indexDictionary = shelf->getIndexDictionaryName();
  }
  if (!catalogPastRecordLimit) readQDXDocumentsInto(*shelf, content);
  return true;
}

void vmkjshelf::readQDXDocuments(QDShelf& shelf) { readQDXDocumentsInto(shelf, nullptr); }

void vmkjshelf::readQDXDocumentsInto(QDShelf& shelf, vmkwam::CatalogContent* content) {
  // One call of the catalog library for all of the catalog's instances; what
  // was read before a value that cannot be read is kept, as one by one.
  qdx_binding::ShelfInstanceValues all = shelf.getInstanceValues();
  records.reserve(records.size() + qsizetype(all.instances.size()));
  QString id;
  size_t idOf = SIZE_MAX;
  for (qdx_binding::ShelfInstance& one : all.instances) {
    if (one.document != idOf) {
      id = q(one.documentId);
      idOf = one.document;
    }
    appendQDXRecord(id, one.documentId, one.values, content, one.document);
  }
  if (all.failure) throw *all.failure;
}

void vmkjshelf::readQDXInstances(QDDocument& document) { readQDXInstancesInto(document, nullptr, 0); }

void vmkjshelf::readQDXInstancesInto(QDDocument& document, vmkwam::CatalogContent* content, size_t ordinal) {
  const std::string rawId = document.getID();
  const QString id = q(rawId);
  for (auto inst = document.getFirstInstance(); inst; inst = document.getNextInstance()) {
    // One call of the catalog library for all of the instance's values.
    qdx_binding::InstanceValues v = inst->getValues();
    appendQDXRecord(id, rawId, v, content, ordinal);
  }
}

void vmkjshelf::appendQDXRecord(const QString& id, const std::string& rawId, qdx_binding::InstanceValues& v,
                                vmkwam::CatalogContent* content, size_t ordinal) {
  Record r;
  r.id = id;
  r.mimeType = upperType(v.type);
  r.name = q(v.name);
  if (r.mimeType == QLatin1String("APPLICATION/PDF")) {
    r.fileName = r.name + QStringLiteral(".pdf");
    r.form = RecordForm::Pdf;
  } else if (r.mimeType == QLatin1String("APPLICATION/X-BOO") || r.mimeType == QLatin1String("APPLICATION/BOO")) {
    r.fileName = r.name + QStringLiteral(".boo");
  }
  r.author = q(v.author);
  r.expiration = q(v.expirationTimestamp);
  r.keywords = q(v.keywords);
  r.subject = q(v.subject);
  r.title = q(v.title);
  r.updateComment = q(v.updateComment);
  r.uri = q(v.uri);
  r.updateTimestamp = getQVLFormattedTimestamp(q(v.updateTimestamp));
  records.append(std::move(r));
  if (content)
    content->instances.push_back(
        {ordinal, rawId, std::move(v.title), std::move(v.name), std::move(v.updateTimestamp)});
}

// A new catalog is built from the records. An existing one is opened for
// update and changed only where the records differ from it, so that what no
// command edits (the shelf's author, comment and expiration, the index URI
// and comment, instance URIs and versions, the document-processing entries)
// stays as it was; the catalog library's commit replaces the file safely.
void vmkjshelf::saveQDShelf(const QString& fileName, SaveOver over) {
  savedNotes.reset();
  // The held catalog serves one save at most; after a failure its tree may
  // be half changed, and the next save opens the file again.
  std::shared_ptr<QDShelf> held = std::exchange(heldCatalog, nullptr);
  const std::optional<QList<std::pair<QString, QString>>> keys = std::exchange(heldKeys, std::nullopt);
  if (held && heldCatalogFile != fileName) held.reset();
  if (over == SaveOver::Nothing) {
    // A catalog being created: one that another program made since the
    // name was checked is never replaced. The commit's rename refuses a
    // file that appears after this look, and a failed commit leaves
    // nothing at the name, so a file there then is the other program's.
    if (somethingNamed(fileName)) throw catalogMadeMeanwhile(fileName);
    try {
      createQDShelf(fileName);
    } catch (const QDOopsException&) {
      if (somethingNamed(fileName)) throw catalogMadeMeanwhile(fileName);
      throw;
    }
  } else if (QFileInfo::exists(fileName)) {
    updateQDShelf(fileName, std::move(held), keys);
  } else {
    createQDShelf(fileName);
  }
  shelfFileName = fileName;
  isBKSInfo = true;
}

// The library tells a commit whose catalog went in place with notes by a
// chain of information only (severity below 0): the catalog is written, so
// the save is done and does not fail on them; they are kept for the user.
void vmkjshelf::commitCatalog(QDShelf& shelf) {
  try {
    shelf.commitChanges();
  } catch (const QDOopsException& e) {
    if (e.severity >= QDOopsException::QDX_SEV_WARNING) throw;
    savedNotes = std::make_shared<const QDOopsException>(e);
  }
}

// The commit gives the written catalog its name in one step that refuses
// an existing file, so a failure leaves nothing to remove here: a file of
// that name is then another program's new catalog.
void vmkjshelf::createQDShelf(const QString& writeName) {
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
    appendInstance(*doc, r);
    if (fresh) shelf->appendDocument(doc.get());
  }
  commitCatalog(*shelf);
}

void vmkjshelf::appendInstance(QDDocument& doc, const Record& r) const {
  auto inst = doc.createDocumentInstance(s(r.mimeType.toLower()), s(r.name.toUpper()), s(r.title),
                                         s(getQDXFormattedTimestamp(r.updateTimestamp)));
  if (!inst) throw std::runtime_error("catalog instance not created: " + s(r.name));
  // A new instance holds none of these yet, so an empty value needs no call.
  auto set = [&](void (QDInstance::*setter)(const std::string&), const QString& value) {
    if (!value.isEmpty()) (inst.get()->*setter)(s(value));
  };
  set(&QDInstance::setExpirationTimestamp, expirationForCatalog(r.expiration));
  set(&QDInstance::setKeywords, r.keywords);
  set(&QDInstance::setAuthor, r.author);
  set(&QDInstance::setSubject, r.subject);
  set(&QDInstance::setUpdateComment, r.updateComment);
  set(&QDInstance::setURI, r.uri);
  doc.appendInstance(inst.get());
}

// Makes the catalog's instances those of the records: keeps the instances
// still wanted, drops the others, appends the new ones.
void vmkjshelf::reconcileQDXInstances(QDShelf& shelf) {
  // Per key: how many instances the records want, how many of the catalog's
  // are kept, and how many records were met in the last pass.
  struct Count {
    int wanted = 0, kept = 0, seen = 0;
  };
  QHash<QString, Count> counts;
  counts.reserve(records.size());
  QStringList keys;
  keys.reserve(records.size());
  for (const Record& r : records) {
    keys << instanceKey(r.id, r.mimeType);
    ++counts[keys.last()].wanted;
  }
  // Walk the catalog: keep the instances still wanted, drop the others.
  struct Held {
    std::shared_ptr<QDDocument> doc;
    std::vector<std::unique_ptr<QDInstance>> dropped;
  };
  std::unordered_map<QString, Held> byId;
  byId.reserve(size_t(records.size()));
  QStringList order;
  for (auto doc = shelf.getFirstDocument(); doc; doc = shelf.getNextDocument()) {
    QString id = q(doc->getID());
    auto [held, fresh] = byId.try_emplace(id);
    if (!fresh) continue;  // a repeated ID: its first document takes new instances
    Held& h = held->second;
    for (auto inst = doc->getFirstInstance(); inst; inst = doc->getNextInstance()) {
      auto c = counts.find(instanceKey(id, q(inst->getType())));
      if (c != counts.end() && c->kept < c->wanted)
        ++c->kept;
      else
        h.dropped.push_back(std::move(inst));
    }
    h.doc = std::move(doc);
    order << std::move(id);
  }
  for (const QString& id : order) {
    Held& h = byId[id];
    for (const auto& inst : h.dropped) {
      if (h.doc->deleteInstance(inst.get())) {
        byId.erase(id);  // the document went with its last instance
        break;
      }
    }
  }
  // What is still wanted is new: the last records of each key, appended in
  // the records' order.
  for (qsizetype i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    Count& c = counts[keys[i]];
    if (++c.seen <= c.kept) continue;
    auto it = byId.find(r.id);
    if (it == byId.end() || !it->second.doc) {
      std::shared_ptr<QDDocument> doc = shelf.createDocument(s(r.id));
      if (!doc) throw std::runtime_error("catalog document not created: " + s(r.id));
      appendInstance(*doc, r);
      shelf.appendDocument(doc.get());
      byId[r.id].doc = std::move(doc);
    } else {
      appendInstance(*it->second.doc, r);
    }
  }
}

// The records are the opened catalog's instances followed by new ones (a
// paste): only the new ones are written, as the reconciliation would.
void vmkjshelf::appendQDXInstances(QDShelf& shelf, qsizetype first) {
  std::unordered_map<QString, std::shared_ptr<QDDocument>> made;
  for (qsizetype i = first; i < records.size(); ++i) {
    const Record& r = records[i];
    std::shared_ptr<QDDocument> doc;
    if (auto it = made.find(r.id); it != made.end())
      doc = it->second;
    else if (!r.id.isEmpty())
      doc = shelf.getNextDocument(s(r.id));  // the first document of the ID
    if (doc) {
      appendInstance(*doc, r);
      continue;
    }
    doc = shelf.createDocument(s(r.id));
    if (!doc) throw std::runtime_error("catalog document not created: " + s(r.id));
    appendInstance(*doc, r);
    shelf.appendDocument(doc.get());
    made[r.id] = std::move(doc);
  }
}

void vmkjshelf::updateQDShelf(const QString& fileName, std::shared_ptr<QDShelf> shelf,
                              const std::optional<QList<std::pair<QString, QString>>>& openedKeys) {
  bool onlyAppended = false;
  if (!shelf) {
    shelf = openCatalog(fileName, true);
  } else if (openedKeys && openedKeys->size() <= records.size()) {
    onlyAppended = true;
    for (qsizetype i = 0; onlyAppended && i < openedKeys->size(); ++i)
      onlyAppended = records[i].id == (*openedKeys)[i].first && records[i].mimeType == (*openedKeys)[i].second;
  }
  if (onlyAppended)
    appendQDXInstances(*shelf, openedKeys->size());
  else
    reconcileQDXInstances(*shelf);
  // The header as the library window shows it; unchanged values stay as
  // the catalog wrote them.
  if (q(shelf->getTitle()) != shelfDescription) shelf->setTitle(s(shelfDescription));
  if (!theShelfIndexName.isEmpty() && !theShelfIndexDictionaryName.isEmpty() &&
      theShelfIndexUpdateTimestamp.isValid()) {
    const QString stamp = llshelf::formatQdxTimestamp(theShelfIndexUpdateTimestamp);
    const QString oldName = q(shelf->getIndexName());
    if (oldName.isEmpty()) {
      shelf->createIndex(s(theShelfIndexName), s(theShelfIndexDictionaryName), s(stamp));
    } else {
      if (oldName != theShelfIndexName) shelf->setIndexName(s(theShelfIndexName));
      if (q(shelf->getIndexDictionaryName()) != theShelfIndexDictionaryName)
        shelf->setIndexDictionaryName(s(theShelfIndexDictionaryName));
      const QDateTime oldStamp =
          QDateTime::fromString(q(shelf->getIndexUpdateTimestamp()).left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
      if (oldStamp != theShelfIndexUpdateTimestamp) shelf->setIndexUpdateTimestamp(s(stamp));
    }
  }
  shelf->setUpdateTimestamp(s(llshelf::formatQdxTimestamp(llui::ui().now())));
  commitCatalog(*shelf);
}
