// The notes window of the reader: an editor for one note (existing or new)
// or the list of all notes of the book. It reports to the reader window by
// property-change events of its list component.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class vmkHelperList;
class vmkjbook;
class vmkjnote;

class vmkjnotes : public QObject {
  Q_OBJECT
public:
  static const QString NEW_PROPERTY, SAVE_PROPERTY, NOTE_PROPERTY, REFRESH_PROPERTY, DELETE_PROPERTY;

  // Editor of note number `index`, or of a new note when it is -1. `owner`
  // is the reader window: the dialog goes away with it.
  vmkjnotes(QWidget* owner, const QRect& bounds, vmkjbook& book, const QString& bookName, int index,
            const QString& runDir);
  // The list of every note, note 0 selected.
  vmkjnotes(QWidget* owner, const QRect& bounds, vmkjbook& book, const QString& bookName, const QString& runDir);
  ~vmkjnotes() override;

  // Every event of the dialog comes from this component's propertyChange.
  vmkHelperList* eventSource() const { return notesList; }
  void showNotesWindow();
  void hideNotesWindow();
  void selectNote(int n);
  // The visible window; none once it has been disposed.
  QDialog* window() const { return d; }

  // Closes and deletes every notes dialog of this book; the reader window
  // calls it before the book object goes away.
  static void closeDialogsOf(const vmkjbook* book);

  // The buttons and the double click, also for tests.
  void save();
  void cancel();
  void createNewNote();
  void deleteNote();
  void saveNote();
  void nextNote();
  void previousNote();
  void help();
  void openRow(int row);

private:
  void place(const QRect& bounds);
  void dispose();
  void fill();
  void selectRow(int n);
  void fire(const QString& name, const QString& value);
  // The number the edited note (in the list, the note whose text is shown)
  // has now, after other dialogs' deletions; -1 when it is gone.
  int editedNoteNow() const;
  // Shows note n's text below the list, as the note Save Note saves into.
  void showNote(int n);
  // Every open list of the book's notes follows a change of its notes.
  static QList<vmkjnotes*> listsOf(const vmkjbook* book);
  static void noteChanged(const vmkjbook* book, int note);
  static void noteAdded(const vmkjbook* book);
  static void noteRemoved(const vmkjbook* book, int note);
  // After a save that brought other windows' notes: every list anew.
  static void notesMerged(const vmkjbook* book, vmkjnote* notes);
  // The list filled anew, its selected row kept.
  void refill();

  QPointer<QDialog> d;
  vmkHelperList* notesList = nullptr;
  QPlainTextEdit* noteBody = nullptr;
  QPushButton *newNoteButton = nullptr, *delNoteButton = nullptr, *saveNotesButton = nullptr, *prevButton = nullptr,
              *nextButton = nullptr, *helpButton = nullptr, *OKButton = nullptr;
  vmkjnote* bookNotes = nullptr;
  vmkjbook* jB = nullptr;
  // The editor's note; in the list, the note whose text is shown.
  int index = -1;
  bool listForm = false;
  // What that note was when its text was shown, to find it again.
  QString editedTitle, editedBody;
  QString runDir, bname;
  static QList<vmkjnotes*> open;
};
