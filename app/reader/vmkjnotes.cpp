#include "vmkjnotes.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "ui/llui.h"
#include "vmkHelperList.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "vmkjnote.h"

const QString vmkjnotes::NEW_PROPERTY = QStringLiteral("NEW_PROPERTY");
const QString vmkjnotes::SAVE_PROPERTY = QStringLiteral("SAVE_PROPERTY");
const QString vmkjnotes::NOTE_PROPERTY = QStringLiteral("NOTE_PROPERTY");
const QString vmkjnotes::REFRESH_PROPERTY = QStringLiteral("REFRESH_PROPERTY");
const QString vmkjnotes::DELETE_PROPERTY = QStringLiteral("DELETE_PROPERTY");

QList<vmkjnotes*> vmkjnotes::open;

namespace {

QLabel* blackLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: black"));
  label->setGeometry(x, y, w, h);
  return label;
}

QPushButton* button(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* b = new QPushButton(text, parent);
  b->setGeometry(x, y, w, h);
  b->setContentsMargins(1, 1, 1, 1);
  return b;
}

QDialog* makeWindow(QWidget* owner, int w, int h) {
  // A window of its own, but a child of the reader window so that it goes
  // away with it.
  auto* d = new QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d->setWindowTitle(QStringLiteral("Notes"));
  d->setModal(false);
  d->setFixedSize(w, h);
  return d;
}

}  // namespace

vmkjnotes::vmkjnotes(QWidget* owner, const QRect& bounds, vmkjbook& book, const QString& bookName, int index_,
                     const QString& runDir_)
    : QObject(owner), bookNotes(book.getNotes()), jB(&book), index(index_), runDir(runDir_), bname(bookName) {
  open.append(this);
  d = makeWindow(owner, 313, 232);
  notesList = new vmkHelperList(d);
  notesList->hide();
  blackLabel(d, book.getTopicTitleText(book.getCurrTopic()), 4, 8, 297, 16);
  noteBody = new QPlainTextEdit(d);
  noteBody->setGeometry(4, 32, 297, 139);
  OKButton = button(d, QStringLiteral("Cancel"), 176, 176, 61, 25);
  saveNotesButton = button(d, QStringLiteral("Save"), 240, 176, 61, 25);
  connect(OKButton, &QPushButton::clicked, this, &vmkjnotes::cancel);
  connect(saveNotesButton, &QPushButton::clicked, this, &vmkjnotes::save);
  place(bounds);
  noteBody->setFocus();
  if (index >= 0 && bookNotes && index < bookNotes->numNotes()) {
    editedTitle = bookNotes->getNoteTitle(index);
    editedBody = bookNotes->getNoteBody(index);
    noteBody->setPlainText(editedBody);
  } else {
    index = -1;
  }
}

vmkjnotes::vmkjnotes(QWidget* owner, const QRect& bounds, vmkjbook& book, const QString& bookName,
                     const QString& runDir_)
    : QObject(owner), bookNotes(book.getNotes()), jB(&book), listForm(true), runDir(runDir_), bname(bookName) {
  open.append(this);
  d = makeWindow(owner, 313, 298);
  struct Icon {
    QPushButton** b;
    int x;
    const char *image, *tip;
    void (vmkjnotes::*slot)();
  };
  const Icon icons[] = {{&newNoteButton, 4, "creatnot.gif", "Create New Note", &vmkjnotes::createNewNote},
                        {&delNoteButton, 30, "delete.gif", "Delete Note", &vmkjnotes::deleteNote},
                        {&saveNotesButton, 56, "savenote.gif", "Save Note", &vmkjnotes::saveNote},
                        {&prevButton, 168, "vwicn111.gif", "Previous Note", &vmkjnotes::previousNote},
                        {&nextButton, 194, "vwicn112.gif", "Next Note", &vmkjnotes::nextNote},
                        {&helpButton, 275, "help.gif", "Help", &vmkjnotes::help}};
  for (const Icon& i : icons) {
    *i.b = button(d, QString(), i.x, 4, 25, 25);
    (*i.b)->setIcon(QIcon(runDir + QString::fromLatin1(i.image)));
    (*i.b)->setToolTip(QString::fromLatin1(i.tip));
    connect(*i.b, &QPushButton::clicked, this, i.slot);
  }
  blackLabel(d, QStringLiteral("Topic ID"), 4, 36, 53, 16);
  blackLabel(d, QStringLiteral("First Note Line"), 104, 36, 95, 16);
  notesList = new vmkHelperList(d);
  notesList->setGeometry(4, 52, 297, 89);
  // Rows of one height are laid out without measuring each.
  notesList->setUniformItemSizes(true);
  blackLabel(d, QStringLiteral("Note Body"), 4, 148, 68, 16);
  noteBody = new QPlainTextEdit(d);
  noteBody->setGeometry(4, 164, 297, 101);
  connect(notesList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { openRow(notesList->row(item)); });
  fill();
  selectNote(0);
  place(bounds);
}

vmkjnotes::~vmkjnotes() {
  open.removeAll(this);
  delete d.data();
}

void vmkjnotes::place(const QRect& bounds) {
  d->move(bounds.x() + 10, bounds.y() + bounds.height() - d->height() - 10);
  showNotesWindow();
}

void vmkjnotes::showNotesWindow() {
  if (d) d->show();
}

void vmkjnotes::hideNotesWindow() {
  if (d) d->hide();
}

void vmkjnotes::dispose() {
  open.removeAll(this);
  if (d) {
    d->hide();
    d->deleteLater();
  }
  deleteLater();
}

void vmkjnotes::closeDialogsOf(const vmkjbook* book) {
  const QList<vmkjnotes*> all = open;
  for (vmkjnotes* n : all)
    if (n->jB == book) delete n;
}

QList<vmkjnotes*> vmkjnotes::listsOf(const vmkjbook* book) {
  QList<vmkjnotes*> lists;
  for (vmkjnotes* n : open)
    if (n->jB == book && n->listForm && n->d) lists.append(n);
  return lists;
}

// The lists change by the one row a change touches: a book may hold a great
// many notes, and a list filled anew costs time in proportion to them all.
// A list that does not hold one row per note (notes changed behind the
// dialogs' backs) is filled anew.
void vmkjnotes::noteChanged(const vmkjbook* book, int note) {
  for (vmkjnotes* n : listsOf(book)) {
    if (n->notesList->count() != n->bookNotes->numNotes()) {
      n->refill();
      continue;
    }
    n->notesList->item(note)->setText(n->bookNotes->getNoteEntry(note));
    if (n->index == note) n->showNote(note);
  }
}

void vmkjnotes::noteAdded(const vmkjbook* book) {
  for (vmkjnotes* n : listsOf(book)) {
    const int last = n->bookNotes->numNotes() - 1;
    if (n->notesList->count() == last) n->notesList->addItem(n->bookNotes->getNoteEntry(last));
    else n->refill();
  }
}

void vmkjnotes::noteRemoved(const vmkjbook* book, int note) {
  for (vmkjnotes* n : listsOf(book)) {
    const int count = n->bookNotes->numNotes();
    if (n->notesList->count() != count + 1) {
      n->refill();
      continue;
    }
    const int current = n->notesList->currentRow();
    delete n->notesList->takeItem(note);
    // The note shown below moves up with its row.
    if (n->index > note) --n->index;
    if (count == 0) continue;
    if (current == note) n->selectRow(qBound(0, note, count - 1));
    else if (current > note) n->notesList->setCurrentRow(current - 1);
  }
}

void vmkjnotes::refill() {
  const int row = notesList->currentRow();
  fill();
  if (bookNotes->numNotes() > 0) selectRow(qBound(0, row, bookNotes->numNotes() - 1));
}

void vmkjnotes::fill() {
  notesList->clear();
  if (bookNotes) notesList->addItems(bookNotes->getNoteEntries());
}

void vmkjnotes::fire(const QString& name, const QString& value) {
  notesList->firePropertyChangeEvent(name, QString(), value);
}

void vmkjnotes::selectNote(int n) {
  if (!bookNotes || n < 0 || n >= bookNotes->numNotes()) return;
  notesList->setCurrentRow(n);
  showNote(n);
}

void vmkjnotes::showNote(int n) {
  index = n;
  editedTitle = bookNotes->getNoteTitle(n);
  editedBody = bookNotes->getNoteBody(n);
  noteBody->setPlainText(editedBody);
}

void vmkjnotes::selectRow(int n) {
  notesList->scrollToItem(notesList->item(n));
  selectNote(n);
}

int vmkjnotes::editedNoteNow() const {
  auto same = [&](int i) {
    return bookNotes->getNoteTitle(i) == editedTitle && bookNotes->getNoteBody(i) == editedBody;
  };
  if (index < bookNotes->numNotes() && same(index)) return index;
  // Another dialog deleted notes before it: the note has moved up. A save
  // that brought other windows' notes may have moved it down.
  for (int i = qMin(index, bookNotes->numNotes()) - 1; i >= 0; --i)
    if (same(i)) return i;
  for (int i = index + 1; i < bookNotes->numNotes(); ++i)
    if (same(i)) return i;
  return -1;
}

void vmkjnotes::notesMerged(const vmkjbook* book, vmkjnote* notes) {
  if (!notes->othersMerged()) return;
  for (vmkjnotes* n : listsOf(book)) n->refill();
}

void vmkjnotes::save() {
  const QString text = noteBody->toPlainText();
  vmkjnote* notes = jB->getNotes();
  const int now = index < 0 ? -1 : editedNoteNow();
  if (index < 0) {
    notes->addNote(jB->getCurrTopicID(), text);
  } else {
    // A note deleted meanwhile comes back as a new note of its topic rather
    // than overwriting whichever note took its number.
    if (now >= 0) notes->setNoteBodyTitle(text, now);
    else notes->addNote(editedTitle, text);
  }
  if (now >= 0) noteChanged(jB, now);
  else noteAdded(jB);
  const bool saved = jB->saveNotes();
  // A save told failed after its file went in place holds the notes the
  // file brought all the same.
  notesMerged(jB, notes);
  if (saved) {
    fire(SAVE_PROPERTY, QStringLiteral("SAVE"));
  } else if (notes->noNotesFolder()) {
    // No notes folder is set. Any other failure was told by the save, with
    // the file and the reason.
    llui::ui().message(d, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Could not save note. Please specify notes directory in pgwr.ini."));
  }
  dispose();
}

void vmkjnotes::cancel() { dispose(); }

void vmkjnotes::createNewNote() {
  fire(NEW_PROPERTY, QStringLiteral("NEW"));
  dispose();
}

void vmkjnotes::deleteNote() {
  int n = notesList->currentRow();
  if (n < 0 || n >= bookNotes->numNotes()) return;
  const QString title = bookNotes->getNoteTitle(n);
  bool deleted;
  {
    // One open serves every topic lookup of the save.
    vmkjbook::Turn turn(jB);
    deleted = bookNotes->deleteNote(*jB, n);
  }
  if (!deleted) {
    llui::ui().message(d, llui::Icon::Error, llui::kBoxTitle, QStringLiteral("Could not delete note."));
    return;
  }
  if (bookNotes->othersMerged()) notesMerged(jB, bookNotes);
  else noteRemoved(jB, n);
  if (bookNotes->numNotes() > 0) {
    if (n >= bookNotes->numNotes()) n = n - 1;
    selectRow(n);
    fire(REFRESH_PROPERTY, title);
  } else {
    fire(DELETE_PROPERTY, title);
    dispose();
  }
}

void vmkjnotes::saveNote() {
  // Into the note whose text is shown, which a single click on another
  // row leaves below it: that row's note keeps its own text.
  if (index < 0) return;
  int n = editedNoteNow();
  const QString text = noteBody->toPlainText();
  if (n >= 0) {
    bookNotes->setNoteBodyTitle(text, n);
    noteChanged(jB, n);
  } else {
    // Deleted meanwhile: back as a note of its topic.
    bookNotes->addNote(editedTitle, text);
    n = bookNotes->numNotes() - 1;
    noteAdded(jB);
  }
  const QString title = editedTitle, body = bookNotes->getNoteBody(n);
  const bool saved = jB->saveNotes();
  // A list filled anew with the notes the save brought shows its selected
  // row: the saved note is found again, to be shown.
  notesMerged(jB, bookNotes);
  index = n;
  editedTitle = title;
  editedBody = body;
  if (saved) {
    const int now = editedNoteNow();
    selectRow(now >= 0 ? now : qBound(0, n, bookNotes->numNotes() - 1));
    fire(SAVE_PROPERTY, QStringLiteral("SAVE"));
  } else if (bookNotes->noNotesFolder()) {
    llui::ui().message(d, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Could not save note. Please specify notes directory in Preferences."));
  }
}

void vmkjnotes::nextNote() {
  const int count = bookNotes->numNotes();
  if (count == 0) return;
  const int n = notesList->currentRow() + 1;
  selectRow(n < count ? n : 0);
}

void vmkjnotes::previousNote() {
  const int count = bookNotes->numNotes();
  if (count == 0) return;
  const int n = notesList->currentRow() - 1;
  selectRow(n >= 0 ? n : count - 1);
}

void vmkjnotes::help() { new vmkgetStart(QStringLiteral("NotesHelp.html"), runDir, d); }

void vmkjnotes::openRow(int n) {
  if (!d || n < 0 || n >= bookNotes->numNotes()) return;
  d->setCursor(Qt::WaitCursor);
  showNote(n);
  fire(NOTE_PROPERTY, bookNotes->getNoteTitle(n));
  d->unsetCursor();
}
