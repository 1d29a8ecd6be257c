// Header, lists, editing and lookup of the shelf object. The bookshelf file
// reader and writer are in vmkjshelfbks.cpp, the catalog ones in
// vmkjshelfqdx.cpp, the engine's listing in vmkjshelfengine.cpp.
#include "vmkjshelf.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "ui/llui.h"
#include "shelftimestamps.h"
#include "vmkjbook.h"

// Keeps a shelf as one list of records and sends each read or save to the catalog or bookshelf
// code by the file name's suffix. Edits follow one path: change the records in memory, save to the
// shelf's own file, and put the records back if the save throws, so a caller sees either both
// changes or neither. The list getters and setters work on one field across those records, and the
// lookup searches them. The result lists are separate: they are filled value by value through the
// returned cells and are not touched by edits.
vmkjshelf::vmkjshelf(const QString& runDir_, const QString& userDataDirectory_)
    : runDir(runDir_), userDataDirectory(userDataDirectory_) {}

vmkjshelf::vmkjshelf(const QString& shelfFile, bool withBooks, const QString& runDir_,
                     const QString& userDataDirectory_)
    : runDir(runDir_), userDataDirectory(userDataDirectory_) {
  // Virtual calls made during construction stay in this class, so an override of the readers in a
  // derived class is not used for this first read.
  readBookshelf(shelfFile, withBooks);
}

QStringList vmkjshelf::column(QString Record::*field) const {
  QStringList out;
  out.reserve(records.size());
  for (const Record& r : records) out << r.*field;
  return out;
}

// The newest list sets the number of records. After three file names, setting two titles drops the
// third record with all its fields, so lists set one after another must have equal lengths.
void vmkjshelf::setColumn(QString Record::*field, const QStringList& values) {
  records.resize(values.size());
  for (qsizetype i = 0; i < values.size(); ++i) records[i].*field = values[i];
}

// Clears only the engine's lists; the records and the header stay.
void vmkjshelf::resetVectors() {
  for (QStringList* l : {&resultTitles, &resultBookNames, &resultBookDates, &resultDocNumbers, &resultIndexedFlags,
                         &resultFullNames})
    l->clear();
}

// The test ignores case, and every other name, an empty one included, counts as a bookshelf.
static bool isCatalogName(const QString& fileName) { return fileName.toUpper().endsWith(QLatin1String(".QDX")); }

void vmkjshelf::readBookshelf(const QString& fileName, bool withBooks) {
  if (isCatalogName(fileName))
    readQDXBookshelf(fileName, withBooks);
  else
    readBKSBookshelf(fileName, withBooks);
}

// Only a catalog has something to hold for the next save; a bookshelf gets the ordinary full read.
void vmkjshelf::readForUpdate(const QString& fileName) {
  if (isCatalogName(fileName))
    readQDXCatalog(fileName, true, true);
  else
    readBKSBookshelf(fileName, true);
}

void vmkjshelf::readBookInfo(const QString& fileName) {
  if (isCatalogName(fileName))
    readQDXBookInfo(fileName);
  else
    readBKSBookInfo(fileName);
}

void vmkjshelf::saveShelf(const QString& fileName) {
  // An object that never read or wrote a file has nowhere to save to.
  if (fileName.isEmpty()) throw std::runtime_error("the shelf has no file name");
  // Cleared before the write, so that whatever is found after this save belongs to it and not to
  // an earlier one.
  savedNotes.reset();
  stepFailedAfterSave.clear();
  if (isCatalogName(fileName))
    saveQDShelf(fileName);
  else
    saveBookshelf(fileName);
}

QString vmkjshelf::getShelfFilePath() const { return QFileInfo(shelfFileName).absoluteFilePath(); }

QString vmkjshelf::getIndexDate() const { return llshelf::formatBksTimestamp(theShelfIndexUpdateTimestamp); }

// The text is parsed on the way in and formatted on the way out, so getIndexDate may spell it
// differently from what was set.
void vmkjshelf::setShelfIndexUpdateTimestamp(const QString& v) {
  theShelfIndexUpdateTimestamp = llshelf::parseBksTimestamp(v);
}

// The file name and the count are ignored: the shelf keeps its own file name, and its records give
// the count.
void vmkjshelf::setShelfProperties(const QString&, const QString& name, const QString& title, const QString& date,
                                   int, const QString& indexName, const QString& indexTime,
                                   const QString& indexedBooks, const QString& dictionaryName) {
  shelfName = name;
  shelfDescription = title;
  shelfDate = date;
  setShelfIndexUpdateTimestamp(indexTime);
  theShelfIndexName = indexName;
  indexNumberOfBooks = indexedBooks;
  theShelfIndexDictionaryName = dictionaryName;
}

QString vmkjshelf::getQVLFormattedTimestamp(const QString& t) const {
  // The layout below reads as far as index 18, so a shorter text must stop here.
  if (t.size() < 19) return QString();
  // "yyyy-MM-ddTHH:mm:ss" becomes "MM/dd/yy HH:mm:ss"; every catalog stamp
  // passes here, so the text is laid out in place.
  static constexpr int kFrom[] = {5, 6, -'/', 8, 9, -'/', 2, 3, -' ', 11, 12, -':', 14, 15, -':', 17, 18};
  // An entry of zero or more is a position in t; a negative one is a separator, stored as its
  // negated character code. "2020-01-13T09:05:07" thus gives "01/13/20 09:05:07". The string
  // starts uninitialized, so the loop must write each of its 17 characters. Anything past position
  // 18 is ignored, and the digits are not checked.
  QString out(int(std::size(kFrom)), Qt::Uninitialized);
  QChar* d = out.data();
  for (int from : kFrom) *d++ = from < 0 ? QChar(-from) : t[from];
  return out;
}

QString vmkjshelf::getQDXFormattedTimestamp(const QString& t) const {
  // Parsed and formatted again, so that an impossible date never reaches a
  // catalog: 13/01/20 becomes the January of the next year.
  return llshelf::bksToQdxTimestamp(t);
}

// ---- editing ----

void vmkjshelf::addBookFromFile(const QString& bookFile) {
  Record r;
  {
    vmkjbook book(bookFile, runDir, userDataDirectory);
    // A book that does not open is reported to the user here and adds nothing; the caller gets no
    // exception.
    if (book.jbOpen() != 0) {
      llui::notify(llui::Icon::Error, llui::kBoxTitle,
                   QStringLiteral("Book ") + bookFile + QStringLiteral(" could not be found."));
      return;
    }
    r.id = book.jbGetjDocnum();
    r.title = book.jbGetjTitle();
    r.updateTimestamp = book.jbGetjBuildDate();
    book.jbClose();
  }
  const qsizetype slash = bookFile.lastIndexOf(u'/');
  r.fileName = slash < 0 ? bookFile : bookFile.mid(slash + 1);
  // Without a dot, lastIndexOf gives -1 and the whole name is taken as the extension.
  const QString ext = r.fileName.mid(r.fileName.lastIndexOf(u'.') + 1).toUpper();
  r.mimeType = ext == QLatin1String("BOO")   ? QStringLiteral("APPLICATION/X-BOO")
               : ext == QLatin1String("PDF") ? QStringLiteral("APPLICATION/PDF")
                                             : QString();
  r.form = r.mimeType == QLatin1String("APPLICATION/PDF") ? RecordForm::Pdf : RecordForm::Book;
  // Drops the last four characters, a dot and three letters: "abc1.boo" becomes "ABC1". The lower
  // bound matters because left() returns the whole string for a negative length.
  r.name = r.fileName.left(qMax<qsizetype>(0, r.fileName.size() - 4)).toUpper();
  records.append(r);
  // A refused or failed save leaves the shelf in memory as on disk.
  try {
    // Calls saveBookshelf directly, not saveShelf, which would clear the failed step noted while
    // an earlier book of the same import was saved.
    saveBookshelf(shelfFileName);
  } catch (...) {
    records.removeLast();
    throw;
  }
}

void vmkjshelf::addPublications(const QStringList& ids, const QStringList& authors, const QStringList& expirations,
                                const QStringList& fileNames, const QStringList& mimeTypes,
                                const QStringList& keywords, const QStringList& updateTimestamps,
                                const QStringList& names, const QStringList& subjects, const QStringList& titles,
                                const QStringList& updateComments, const QStringList& uris) {
  // The lists come from one table; a short one gives empty fields rather
  // than records out of step.
  const qsizetype n = fileNames.size();
  // The file names decide how many records are added: with three file names and two titles the
  // third title is empty, and a fourth title would be ignored.
  auto at = [](const QStringList& l, qsizetype i) { return i < l.size() ? l[i] : QString(); };
  for (qsizetype i = 0; i < n; ++i) {
    Record r;
    r.id = at(ids, i);
    r.author = at(authors, i);
    r.expiration = at(expirations, i);
    r.fileName = at(fileNames, i);
    r.mimeType = at(mimeTypes, i);
    r.keywords = at(keywords, i);
    r.updateTimestamp = at(updateTimestamps, i);
    r.name = at(names, i);
    r.subject = at(subjects, i);
    r.title = at(titles, i);
    r.updateComment = at(updateComments, i);
    r.uri = at(uris, i);
    r.form = r.mimeType == QLatin1String("APPLICATION/PDF") ? RecordForm::Pdf : RecordForm::Book;
    records.append(r);
  }
  // A refused or failed save leaves the shelf in memory as on disk.
  try {
    saveShelf(shelfFileName);
  } catch (...) {
    // The loop appended exactly one record per file name, so the last n are the new ones.
    records.resize(records.size() - n);
    throw;
  }
}

template <class Edit>
void vmkjshelf::editAndSave(Edit edit) {
  // QList shares its data until one side changes, so the real copy is made only when the edit
  // first alters the records.
  const QList<Record> before = records;
  edit();
  try {
    saveShelf(shelfFileName);
  } catch (...) {
    records = before;
    throw;
  }
}

bool vmkjshelf::isCatalog() const { return isCatalogName(shelfFileName); }

void vmkjshelf::cutBooks(const QList<QStringList>& rows) {
  const bool catalog = isCatalog();
  editAndSave([&] {
    for (const QStringList& row : rows) {
      // Twelve cells cover the highest column read here, 11; a shorter row is skipped without an
      // error.
      if (row.size() < DOCUMENT_COLUMN_COUNT) continue;
      // Each row removes at most one record, so two records with the same file name need two rows
      // to go.
      for (qsizetype i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.fileName != row[DOCUMENT_INSTANCE_FILENAME_COLUMN]) continue;
        // A catalog can list one file name under several IDs or types, so the name alone could
        // remove the wrong entry. The type is compared without regard to case, the ID exactly.
        if (catalog && instanceKey(r.id, r.mimeType) !=
                           instanceKey(row[DOCUMENT_ID_COLUMN], row[DOCUMENT_INSTANCE_MIME_TYPES_COLUMN]))
          continue;
        // This leaves r dangling and shifts the later records down, so the loop must end right
        // after it.
        records.removeAt(i);
        break;
      }
    }
  });
}

void vmkjshelf::pasteBooks(const QList<QStringList>& rows) {
  // Paste only appends, so a failed save drops what was appended instead of
  // keeping a copy of every record.
  const qsizetype kept = records.size();
  records.reserve(kept + rows.size());
  try {
    for (const QStringList& row : rows) {
      if (row.size() < DOCUMENT_COLUMN_COUNT) continue;
      Record r;
      r.id = row[DOCUMENT_ID_COLUMN];
      r.author = row[DOCUMENT_INSTANCE_AUTHOR_COLUMN];
      r.expiration = row[DOCUMENT_INSTANCE_EXPIRATION_TIMESTAMP_COLUMN];
      r.fileName = row[DOCUMENT_INSTANCE_FILENAME_COLUMN];
      // Columns 12 and 13 lie past the checked length; value() gives an empty string for a row of
      // only 12 cells, where an index would be out of range.
      r.keywords = row.value(DOCUMENT_INSTANCE_KEYWORDS_COLUMN);
      r.name = row[DOCUMENT_INSTANCE_NAME_COLUMN].toUpper();
      r.subject = row[DOCUMENT_INSTANCE_SUBJECT_COLUMN];
      r.title = row[DOCUMENT_INSTANCE_TITLE_COLUMN];
      r.updateComment = row[DOCUMENT_INSTANCE_UPDATE_COMMENTS_COLUMN];
      r.updateTimestamp = row[DOCUMENT_INSTANCE_UPDATE_TIMESTAMP_COLUMN];
      r.mimeType = row[DOCUMENT_INSTANCE_MIME_TYPES_COLUMN];
      r.uri = row.value(DOCUMENT_INSTANCE_URI_COLUMN);
      r.form = r.mimeType == QLatin1String("APPLICATION/PDF") ? RecordForm::Pdf : RecordForm::Book;
      records.append(std::move(r));
    }
    saveShelf(shelfFileName);
  } catch (...) {
    // Short rows were skipped, so the number appended may be less than rows.size(); cutting back
    // to the old size is right in either case.
    records.resize(kept);
    throw;
  }
}

QList<QStringList> vmkjshelf::getRecordDetails() const {
  QList<QStringList> out;
  out.reserve(records.size());
  for (const Record& r : records)
    out << QStringList{r.updateComment, r.author, r.expiration, r.subject, r.keywords, r.uri, r.mimeType};
  return out;
}

// Records with the same ID and type share one key, so the set can be smaller than the record list.
QSet<QString> vmkjshelf::getUniqueDocumentInstanceKeys() const {
  QSet<QString> keys;
  for (const Record& r : records) keys.insert(instanceKey(r.id, r.mimeType));
  return keys;
}

QString vmkjshelf::findFileForBook(const QStringList& directories, const QString& value, const QString& kind) const {
  const QString k = kind.toUpper();
  // The kind selects the field to search; an unknown kind leaves it null and finds nothing.
  QString Record::*field = k == QLatin1String("NAME")         ? &Record::name
                           : k == QLatin1String("TITLE")      ? &Record::title
                           : k == QLatin1String("DOC NUMBER") ? &Record::id
                                                              : nullptr;
  if (!field) return QString();
  const QString prefix = value.toUpper();
  QString name;
  bool found = false;
  for (const Record& r : records) {
    // The first record in shelf order whose field begins with the value wins, ignoring case; an
    // empty value matches the first record. Later matches are not tried, even when this one's file
    // turns out to be missing.
    if ((r.*field).toUpper().startsWith(prefix)) {
      name = r.name;
      found = true;
      break;
    }
  }
  // The name comes from a shelf file: it is one path component only.
  if (!found || name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") || name == QLatin1String("."))
    return QString();
  // Directory order comes first, then spelling: for "ABC1" in /books it tries /books/ABC1.BOO,
  // then /books/abc1.boo, before the next directory. Both are needed where file names are
  // case-sensitive.
  for (const QString& dir : directories) {
    for (const QString& candidate : {dir + u'/' + name + QStringLiteral(".BOO"),
                                     dir + u'/' + name.toLower() + QStringLiteral(".boo")}) {
      if (QFileInfo(candidate).isFile()) return candidate;
    }
  }
  return QString();
}

// The returned cell must hold the value before this call, which appends it to one list. The lists
// stay in step only if each book delivers every code once.
void vmkjshelf::addElementToVector(int code) {
  switch (code) {
    case 1: resultTitles << returnedNativeString; break;
    case 2: resultBookNames << returnedNativeString; break;
    case 3: resultBookDates << returnedNativeString; break;
    case 4: resultDocNumbers << returnedNativeString; break;
    case 5: resultIndexedFlags << QString::number(returnedNativeInt); break;
    case 6: resultFullNames << returnedNativeString; break;
    // The value is dropped and the listing goes on.
    default: std::cout << "vmkjshelf:  unknown vector number " << code << std::endl;
  }
}
