// The notes of one book: read from the book's notes file when built, kept in
// memory, written back on request with the previous file kept as a backup.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class vmkconfig;

// What the notes need of the book object: the profile values written into
// the file's header and the topic lookup by id (-1 when the book does not
// open).
class vmkNotesBook {
public:
  virtual ~vmkNotesBook() = default;
  virtual QString jbGetjStitle() = 0;
  virtual QString jbGetjDocnum() = 0;
  virtual int getTopicMatchID(const QString& topicId) = 0;
};

class vmkjnote {
public:
  vmkjnote(const QString& runDir, const QString& bookFile, const QString& userDataDirectory);
  ~vmkjnote();

  bool parseNoteFile(const QStringList& directories, const QString& bookFile);

  int numNotes() const { return static_cast<int>(notes.size()); }
  // An index outside the notes throws std::out_of_range.
  QString getNoteTitle(int index) const;
  QString getNoteEntry(int index) const;
  QString getNoteBody(int index) const;
  QStringList getNoteEntries() const;
  // Indexes, ascending, of the notes whose topic id is exactly this one.
  QList<int> hasNotes(const QString& topicId) const;
  bool hasNotesFile() const { return notesFileExists; }
  QString getInputFileName() const { return inputFileName; }

  void addNote(const QString& topicId, const QString& body);
  void setNoteBodyTitle(const QString& body, int index);
  bool deleteNote(vmkNotesBook& book, int index);
  bool saveNoteFile(vmkNotesBook& book);

  static QString fixWidth2(int n);
  static QString fixWidth6(int n);
  static int nLines(const QString& text);
  static QString CRtoCRLF(const QString& text);
  // The date part of the file's third line for the current local time.
  static QString convertedDate();

private:
  struct Note {
    QString title;  // topic id
    QString entry;  // topic id, four blanks, first body line
    QString body;   // lines separated by LF
  };
  static QString entryOf(const QString& topicId, const QString& body);
  const Note& at(int index) const;
  // False when the reading stopped on damage (after its message, if any).
  bool readNotes(const QList<QStringView>& lines);
  static void appendRecord(QString& out, const Note& note, int topic);
  // The file could not be read (damaged: its content, else the file
  // itself): says so, with where the file will be kept, and marks it to be
  // kept under a name of its own.
  void unreadable(bool damaged);
  // Before the first save after such a report, moves the file to its own
  // name, never over another file; false when it cannot.
  bool keepUnreadable();

  QList<Note> notes;
  QString inputFileName;
  std::unique_ptr<vmkconfig> configurations;
  QStringList nDir;
  QString userDataDirectory;
  bool notesFileExists = false;
  // Where a file reported unreadable goes at the next save; empty when the
  // file was read or has been kept.
  QString unreadableKept;
  static const QString fsep;
};
