// The notes of one book: read from the book's notes file when built, kept in
// memory, and saved by applying this object's own changes (added, edited,
// deleted notes) to the file as it is now, under its lock, with the previous
// file kept as a backup: other windows and programs keep their notes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fs/sharedfile.h"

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
  // True when no notes folder is set: the book's notes have no file. Not
  // so where the settings could not be read (a save then says why).
  bool noNotesFolder() const { return inputFileName.isEmpty() && settingsError.isEmpty(); }

  void addNote(const QString& topicId, const QString& body);
  void setNoteBodyTitle(const QString& body, int index);
  // Deletes the note and saves: true once the file no longer holds it;
  // false when nothing was written, and the note stays.
  bool deleteNote(vmkNotesBook& book, int index);
  // True once the file holds the notes: also where a step after its
  // rename failed (told in a box of its own).
  bool saveNoteFile(vmkNotesBook& book);
  // True when the last save or delete brought the notes that other windows
  // or programs had saved meanwhile: the notes are the file's now, and a
  // list of them by number is to be filled anew.
  bool othersMerged() const { return merged; }

  static QString fixWidth2(int n);
  static QString fixWidth6(int n);
  static int nLines(const QString& text);
  static QString CRtoCRLF(const QString& text);
  // The date part of the file's third line for the current local time.
  static QString convertedDate();

private:
  struct Note {
    QString title;  // topic id
    QString entry;  // its line in the notes list: entryOf(title, body)
    QString body;   // lines separated by LF
    // The body as the file held it when this object last read or wrote it:
    // with the topic id, how this note is found in the file again. None for
    // a note added here and not saved yet.
    std::optional<QString> saved;
  };
  // A note of the file that this object deleted: topic id and body.
  using Deleted = std::pair<QString, QString>;

  // A note's line in the notes list: topic id, four blanks, first body
  // line.
  static QString entryOf(const QString& topicId, const QString& body);
  const Note& at(int index) const;
  // How a file's text read: whole; whole but ending inside its last record
  // (fewer lines than its count: the record keeps the lines it has); or
  // stopped on damage, the records before it read.
  enum class Read { Whole, Cut, Damaged };
  static Read parseRecords(const QString& content, QList<Note>& out);
  // False when the reading stopped on damage (after its message).
  bool readNotes(const QString& text);
  // This object's changes applied to the notes of the file as it is now.
  // From a damaged file (keepMissing) a note of this object's that the
  // file lacks is kept, not taken for deleted elsewhere.
  QList<Note> mergedWith(QList<Note> file, bool keepMissing) const;
  // Why a topic id cannot be written so that it reads back as itself
  // ("holds a space"); "" when it can.
  static QString idRefusal(const QString& topicId);
  // The refusal of the first of the notes whose id or body cannot be
  // written so that it reads back as written (a body with a lone
  // surrogate); "".
  static QString refusalOf(const QList<Note>& all);
  // True when the note's body is the very text last read or written.
  static bool savedAsItIs(const Note& n);
  // Marks the notes as the file holds them now.
  static void markSaved(QList<Note>& all);
  // The file's bytes for these notes, UTF-8, appended to out.
  void fileBytes(const QList<Note>& merged, vmkNotesBook& book, std::string& out) const;
  // Writes the merged notes under the file's lock, or removes the file
  // when they are none; false with the reason in error. A file (or its
  // backup, or a damaged file's copy) that went in place though a step
  // after its rename failed counts as written, the step in stepFailed.
  bool writeMerged(vmkNotesBook& book, QString& error);
  // A save or delete: its box when it fails, or when a step after the
  // file went in place failed.
  bool save(vmkNotesBook& book);
  // A record: head is its topic id and number field, up to the count.
  static void appendRecord(std::string& out, const std::string& head, const QString& body);
  // The file could not be read (damaged: its content, else the file
  // itself): says so, with where the file will be kept, and marks it to be
  // kept under a name of its own.
  void unreadable(bool damaged);
  // Moves a thing that cannot be read as a file (a folder in the file's
  // place) to the name of its own, never over another file; false when it
  // cannot.
  bool moveUnreadable(QString& error);
  // Copies the bytes of a damaged file under the name of its own, a new
  // file that never replaces another; false with the reason when it cannot
  // (a copy in place whose folder's sync failed is kept, in stepFailed).
  bool copyUnreadable(const std::string& bytes, QString& error);

  // True for a step that failed after its file went in place (the
  // folder's sync): the file holds what was written, and the step is kept
  // to be told. False for any other step.
  bool wentInPlace(llfs::Step step, const std::string& why);

  // Reads the notes file, taking its stamp first; false when it cannot.
  bool readStamped(std::string& data);

  QList<Note> notes;
  QList<Deleted> deleted;
  bool merged = false;
  // The step of the save under way that failed after its file went in
  // place, in the save layer's words; "" when none did.
  QString stepFailed;
  // Why the settings could not be read when this object was built: the
  // notes folder is not known, and nothing is read or saved.
  QString settingsError;
  // The notes file as this object last read or wrote it: while the file is
  // still that one, a save has no other window's change to merge.
  std::optional<llfs::ReadStamp> readStamp;
  // Where each save makes the file's bytes: a book's notes file, written
  // whole at every save, may be many megabytes.
  std::string saveRoom;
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
