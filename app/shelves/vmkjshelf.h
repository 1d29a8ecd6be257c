// One shelf in memory: a bookshelf text file (.BKS) or an extended-shelf
// catalog (.QDX). The shelf's publications are held one record per
// publication, so the eleven lists that callers exchange can never fall out
// of step; the six result lists are filled by the engine's shelf read and
// search.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "fs/sharedfile.h"

class QDShelf;
class QDDocument;
namespace qdx_binding {
struct InstanceValues;
class QDOopsException;
}
namespace vmkwam {
struct CatalogContent;
struct BookshelfContent;
}

class vmkjshelf {
 public:
  // Columns of a publication-table row. Copy and paste carry the whole row:
  // cells 6 to 9 and the keywords and URI (12, 13) travel with it.
  static constexpr int DOCUMENT_COLUMN_COUNT = 12;
  static constexpr int DOCUMENT_INSTANCE_ICON_COLUMN = 0;
  static constexpr int DOCUMENT_INSTANCE_NAME_COLUMN = 1;
  static constexpr int DOCUMENT_INSTANCE_UPDATE_TIMESTAMP_COLUMN = 2;
  static constexpr int DOCUMENT_INSTANCE_TITLE_COLUMN = 3;
  static constexpr int DOCUMENT_ID_COLUMN = 4;
  static constexpr int DOCUMENT_INSTANCE_FILENAME_COLUMN = 5;
  static constexpr int DOCUMENT_INSTANCE_UPDATE_COMMENTS_COLUMN = 6;
  static constexpr int DOCUMENT_INSTANCE_AUTHOR_COLUMN = 7;
  static constexpr int DOCUMENT_INSTANCE_KEYWORDS_COLUMN = 12;
  static constexpr int DOCUMENT_INSTANCE_EXPIRATION_TIMESTAMP_COLUMN = 8;
  static constexpr int DOCUMENT_INSTANCE_SUBJECT_COLUMN = 9;
  static constexpr int DOCUMENT_INSTANCE_INDEXED_FLAG_COLUMN = 10;
  static constexpr int DOCUMENT_INSTANCE_MIME_TYPES_COLUMN = 11;
  static constexpr int DOCUMENT_INSTANCE_URI_COLUMN = 13;
  static constexpr int DOCUMENT_ROW_CELLS = 14;

  // The longest line the engine reads, line end included.
  static constexpr int kMaxLineBytes = 299;

  // How a bookshelf record was written, so that a rewrite keeps its form.
  enum class RecordForm { Book, Pdf, Ion };

  struct Record {
    QString id, author, expiration, fileName, mimeType, keywords, updateTimestamp, name, subject, title,
        updateComment;
    QString uri;  // catalogs only
    RecordForm form = RecordForm::Book;
    // The book record's flag: 'I' kept, 'X' withdrawn.
    QChar flag = QLatin1Char('I');
  };

  // A bookshelf save (or a catalog's creation) refused so that no other
  // program's work is lost: another program changed the file since this
  // object read it, made it while it was created here, or holds it past the lock bound (Busy); or
  // the user made it read-only. Nothing was written; what() says so in the
  // user's words.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  struct Busy : Refused {
    using Refused::Refused;
  };

  // The points of a bookshelf read and save where another program's change
  // may land: the bytes were just read; the save checked the file and has
  // not yet put its own in place. Tests make the change there.
  enum class BksStep { Read, Checked };
  static std::function<void(BksStep)> bksStepForTesting;

  vmkjshelf(const QString& runDir, const QString& userDataDirectory);
  vmkjshelf(const QString& shelfFile, bool withBooks, const QString& runDir, const QString& userDataDirectory);
  virtual ~vmkjshelf() = default;

  // ---- reading ----
  virtual void readBookshelf(const QString& fileName, bool withBooks);
  virtual void readBookInfo(const QString& fileName);
  virtual void readBKSBookshelf(const QString& fileName, bool withBooks);
  virtual void readBKSBookInfo(const QString& fileName);
  virtual void readQDXBookshelf(const QString& fileName, bool withBooks);
  virtual void readQDXBookInfo(const QString& fileName);
  virtual void readQDXDocuments(QDShelf& shelf);
  virtual void readQDXInstances(QDDocument& document);
  virtual void resetBookInfo() { records.clear(); }
  // Reads the whole shelf, as readBookshelf(fileName, true), for a command
  // that changes it: a catalog is opened for update and held for the next
  // save to the same file, so that it is parsed once.
  void readForUpdate(const QString& fileName);
  virtual void resetVectors();

  // ---- writing; errors are thrown (std::runtime_error, QDOopsException) ----
  virtual void saveShelf(const QString& fileName);
  // What a bookshelf save may find at its name: the file this object read
  // (or, never having read one, whatever is there); no file (a shelf being
  // created, where a file that appeared meanwhile makes the save lose); or
  // a file the user chose to replace. A save whose file went in place ends
  // as done though a step after the rename failed (stepFailedAfterSave).
  enum class SaveOver { AsRead, Nothing, ChosenFile };
  void saveBookshelf(const QString& fileName, SaveOver over = SaveOver::AsRead);
  // The same choice for a catalog: with Nothing, a file found at the name
  // (or put there before the new catalog goes in place) refuses the save.
  void saveQDShelf(const QString& fileName, SaveOver over = SaveOver::AsRead);
  // The notes of the last save, when its catalog went in place with some
  // (information only: a backup the commit could not remove after, the
  // local DTD missing): the save is done, and these are for the user.
  // Null when there were none.
  const qdx_binding::QDOopsException* saveNotes() const { return savedNotes.get(); }
  // The same for a bookshelf: the step after the rename that failed in a
  // save whose file went in place (the folder's sync), in the save layer's
  // words; the first such since the last saveShelf (an import saves once a
  // book). Empty when none.
  const QString& saveStepFailed() const { return stepFailedAfterSave; }

  // ---- editing, lookup, the engine's listing ----
  virtual void addBookFromFile(const QString& bookFile);
  virtual void addPublications(const QStringList& ids, const QStringList& authors, const QStringList& expirations,
                               const QStringList& fileNames, const QStringList& mimeTypes,
                               const QStringList& keywords, const QStringList& updateTimestamps,
                               const QStringList& names, const QStringList& subjects, const QStringList& titles,
                               const QStringList& updateComments, const QStringList& uris = {});
  // Cut removes, per row, the first publication with the row's file name
  // (and, in a catalog, its document ID and type); nothing else.
  virtual void cutBooks(const QList<QStringList>& rows);
  virtual void pasteBooks(const QList<QStringList>& rows);
  // Per publication, the cells a table row carries beside the five listed
  // ones: update comment, author, expiration, subject, keywords, URI, type.
  QList<QStringList> getRecordDetails() const;
  // A publication's key in a catalog: document ID and type.
  static QString instanceKey(const QString& id, const QString& mimeType) { return id + mimeType.toUpper(); }
  bool isCatalog() const;
  virtual QString findFileForBook(const QStringList& directories, const QString& value, const QString& kind) const;
  virtual QSet<QString> getUniqueDocumentInstanceKeys() const;
  virtual int shelfSearch(const QString& shelfFile, int sortKey, const QString& paths, int search,
                          const QString& query);
  virtual int NBI_qixdbsap_shelfSearch(const QString& shelfFile, int sortKey, const QString& paths, int search,
                                       const QString& query);
  virtual void addElementToVector(int code);
  // readBookInfo and the engine's listing (shelfSearch in list mode) in one,
  // the file read once: the engine lists the values a catalog's parse read
  // here, or the bytes of a bookshelf read here.
  int readBookInfoAndList(const QString& fileName, int sortKey, const QString& paths);
  // A shelf's header as readBookshelf(fileName, false) reads it and, from
  // the same read, what its listing needs (a catalog's documents, a
  // bookshelf's bytes): listKept then lists it without reading the file
  // again. False when only the header could be kept (a missing file, or a
  // catalog whose documents cannot all be read, which a listing of its own
  // then tells of).
  bool readHeaderKeepingListing(const QString& fileName);
  bool hasKeptListing() const { return keptListing != nullptr || keptBookshelf != nullptr; }
  // The engine's listing of what readHeaderKeepingListing kept (as
  // readBookInfoAndList gives it); the kept values go with it.
  int listKept(int sortKey, const QString& paths);
  // The most instances a catalog's header read and listing read: the
  // engine's records have 16-bit numbers, and it refuses a catalog of more
  // as a shelf that could not be processed. Such a catalog's header is
  // read as far as that, and its listing is the engine's own read, which
  // stops there too.
  static constexpr uint64_t kListedInstances = 0xFFFF;
  bool pastRecordLimit() const { return catalogPastRecordLimit; }

  // ---- the eleven lists ----
  virtual QStringList getDates() const { return column(&Record::updateTimestamp); }
  virtual QStringList getDescriptions() const { return column(&Record::title); }
  virtual QStringList getDocNumbers() const { return column(&Record::id); }
  virtual QStringList getDocumentIDs() const { return column(&Record::id); }
  virtual QStringList getDocumentInstanceAuthors() const { return column(&Record::author); }
  virtual QStringList getDocumentInstanceExpirationTimestamps() const { return column(&Record::expiration); }
  virtual QStringList getDocumentInstanceFileNames() const { return column(&Record::fileName); }
  virtual QStringList getDocumentInstanceKeywords() const { return column(&Record::keywords); }
  virtual QStringList getDocumentInstanceMimeTypes() const { return column(&Record::mimeType); }
  virtual QStringList getDocumentInstanceNames() const { return column(&Record::name); }
  virtual QStringList getDocumentInstanceSubjects() const { return column(&Record::subject); }
  virtual QStringList getDocumentInstanceTitles() const { return column(&Record::title); }
  virtual QStringList getDocumentInstanceUpdateComments() const { return column(&Record::updateComment); }
  virtual QStringList getDocumentInstanceUpdateTimestamps() const { return column(&Record::updateTimestamp); }
  virtual QStringList getDocumentInstanceURIs() const { return column(&Record::uri); }
  virtual QStringList getFileNames() const { return column(&Record::fileName); }
  virtual QStringList getNames() const { return column(&Record::name); }
  // A list longer than the records adds records (empty elsewhere); a shorter
  // one drops the records past its end.
  virtual void setDocumentIDs(const QStringList& v) { setColumn(&Record::id, v); }
  virtual void setDocumentInstanceAuthors(const QStringList& v) { setColumn(&Record::author, v); }
  virtual void setDocumentInstanceExpirationTimestamps(const QStringList& v) { setColumn(&Record::expiration, v); }
  virtual void setDocumentInstanceFileNames(const QStringList& v) { setColumn(&Record::fileName, v); }
  virtual void setDocumentInstanceKeywords(const QStringList& v) { setColumn(&Record::keywords, v); }
  virtual void setDocumentInstanceMimeTypes(const QStringList& v) { setColumn(&Record::mimeType, v); }
  virtual void setDocumentInstanceNames(const QStringList& v) { setColumn(&Record::name, v); }
  virtual void setDocumentInstanceSubjects(const QStringList& v) { setColumn(&Record::subject, v); }
  virtual void setDocumentInstanceTitles(const QStringList& v) { setColumn(&Record::title, v); }
  virtual void setDocumentInstanceUpdateComments(const QStringList& v) { setColumn(&Record::updateComment, v); }
  virtual void setDocumentInstanceUpdateTimestamps(const QStringList& v) { setColumn(&Record::updateTimestamp, v); }
  virtual void setDocumentInstanceURIs(const QStringList& v) { setColumn(&Record::uri, v); }
  const QList<Record>& getRecords() const { return records; }

  // ---- the shelf header ----
  virtual QString getShelfFileName() const { return shelfFileName; }
  virtual QString getShelfFilePath() const;
  virtual QString getShelfName() const { return shelfName; }
  virtual QString getShelfDescription() const { return shelfDescription; }
  virtual QString getShelfDate() const { return shelfDate; }
  virtual QString getShelfIndexName() const { return theShelfIndexName; }
  virtual QString getIndexFileName() const { return theShelfIndexName; }
  virtual QString getShelfIndexDictionaryName() const { return theShelfIndexDictionaryName; }
  virtual QString getIndexNumberOfBooks() const { return indexNumberOfBooks; }
  virtual QString getIndexDate() const;
  virtual QString getShelfIndexUpdateTimestamp() const { return getIndexDate(); }
  virtual void setName(const QString& v) { shelfName = v; }
  virtual void setTitle(const QString& v) { shelfDescription = v; }
  virtual void setAuthor(const QString& v) { shelfAuthor = v; }
  virtual void setDate(const QString& v) { shelfDate = v; }
  virtual void setRundir(const QString& v) { runDir = v; }
  virtual void setUserDataDirectory(const QString& v) { userDataDirectory = v; }
  virtual void setShelfIndexName(const QString& v) { theShelfIndexName = v; }
  virtual void setShelfIndexDictionaryName(const QString& v) { theShelfIndexDictionaryName = v; }
  virtual void setShelfIndexUpdateTimestamp(const QString& v);
  virtual void setShelfProperties(const QString& fileName, const QString& name, const QString& title,
                                  const QString& date, int count, const QString& indexName,
                                  const QString& indexTime, const QString& indexedBooks,
                                  const QString& dictionaryName);

  // Catalog form to bookshelf form ("" for a text too short to hold one).
  virtual QString getQVLFormattedTimestamp(const QString& qdxTimestamp) const;
  // Bookshelf form (read leniently) to catalog form; "" for "" and for a
  // text that is no timestamp.
  virtual QString getQDXFormattedTimestamp(const QString& bksTimestamp) const;

  bool isInvalidShelf() const { return invalidShelf; }

  // The engine's listing: one entry per book, in the engine's order.
  QStringList resultTitles, resultBookNames, resultBookDates, resultDocNumbers, resultIndexedFlags, resultFullNames;
  int verifyShelfResult = 0;
  int verifyIndexResult = 0;

  // The cells through which the engine hands each value over; each object
  // has its own, so shelves listed on several threads at once keep apart.
  QString returnedNativeString;
  int returnedNativeInt = 100;

 private:
  QStringList column(QString Record::*field) const;
  void setColumn(QString Record::*field, const QStringList& values);
  void readRecordLine(const QString& line);
  // Reads a bookshelf file's lines and keeps what it was; false when missing.
  // bytes, when given, gets the bytes read.
  bool readBKSLines(const QString& fileName, QStringList& lines, std::string* bytes = nullptr);
  void readBKSHeaderAndBooks(const QStringList& lines, bool withBooks);
  void readBKSRecords(const QStringList& lines);
  // readBKSBookInfo, the bytes read going to content as well.
  bool readBKSBookInfoInto(const QString& fileName, vmkwam::BookshelfContent& content);
  // readBKSBookshelf(fileName, false), the bytes read going to content.
  bool readBKSKeepingBytes(const QString& fileName, vmkwam::BookshelfContent& content);
  void readBKSRecordsOf(const vmkwam::BookshelfContent& content);
  // A catalog that cannot be read leaves the shelf invalid; one that another
  // program held past the lock bound is thrown (QDOopsException, code 48).
  // With listing (and without the books), the documents go there for a
  // listing to come; listed tells whether all of them could be read.
  void readQDXCatalog(const QString& fileName, bool withBooks, bool holdForUpdate,
                      vmkwam::CatalogContent* listing = nullptr, bool* listed = nullptr);
  // False when there was no file to read; `content`, when given, gets what
  // the engine lists.
  bool readQDXBookInfoInto(const QString& fileName, vmkwam::CatalogContent* content);
  void readQDXDocumentsInto(QDShelf& shelf, vmkwam::CatalogContent* content);
  void readQDXInstancesInto(QDDocument& document, vmkwam::CatalogContent* content, size_t ordinal);
  void appendQDXRecord(const QString& id, const std::string& rawId, qdx_binding::InstanceValues& values,
                       vmkwam::CatalogContent* content, size_t ordinal);
  void createQDShelf(const QString& writeName);
  void updateQDShelf(const QString& fileName, std::shared_ptr<QDShelf> opened,
                     const std::optional<QList<std::pair<QString, QString>>>& openedKeys);
  // Commits a catalog; notes of a commit whose catalog went in place go to
  // savedNotes, anything serious is thrown.
  void commitCatalog(QDShelf& shelf);
  void reconcileQDXInstances(QDShelf& shelf);
  void appendQDXInstances(QDShelf& shelf, qsizetype first);
  void appendInstance(QDDocument& doc, const Record& r) const;
  // Runs an edit of the records and saves; a failed save puts the records
  // back as they were.
  template <class Edit>
  void editAndSave(Edit edit);
  QString expirationForCatalog(const QString& value) const;

  QString shelfFileName;
  QString shelfName;
  QString shelfAuthor;
  QString shelfDescription;
  QString shelfDate;
  QString indexNumberOfBooks;
  QString theShelfIndexName;
  QString theShelfIndexDictionaryName;
  QDateTime theShelfIndexUpdateTimestamp;
  QList<Record> records;
  // What readHeaderKeepingListing kept for listKept.
  std::shared_ptr<vmkwam::CatalogContent> keptListing;
  std::shared_ptr<vmkwam::BookshelfContent> keptBookshelf;
  std::shared_ptr<const qdx_binding::QDOopsException> savedNotes;
  QString stepFailedAfterSave;
  // The catalog readForUpdate opened, used once by the next save.
  std::shared_ptr<QDShelf> heldCatalog;
  QString heldCatalogFile;
  // The document ID and type of each instance of the held catalog, in its
  // order (none when the instances were not read): while the records begin
  // with exactly these, a save only appends.
  std::optional<QList<std::pair<QString, QString>>> heldKeys;
  // The bookshelf file as this object last read or wrote it: a save
  // replaces that file only while it is unchanged (a file that was missing
  // then must still be missing).
  struct BksRead {
    QString file;  // absolute
    bool existed = false;
    llfs::ReadStamp stamp;
  };
  std::optional<BksRead> bksRead;
  QString runDir;
  QString userDataDirectory;
  bool invalidShelf = false;
  bool bksshelf = true, bkstitle = true, bksdatetime = true, bksindex = false, bkidatetime = true;
  bool isBKSInfo = false;
  // The last read of a catalog's header or listing stopped past
  // kListedInstances.
  bool catalogPastRecordLimit = false;
};
