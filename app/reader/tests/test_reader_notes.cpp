// The notes dialog over a book of the scripted engine, with its notes file
// written to a temporary notes directory.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "render_test_support.h"
#include "fs/safereplace.h"
#include "ui/scriptedui.h"
#include "services_test_support.h"
#include "vmkHelperList.h"
#include "vmkNoteStrip.h"
#include "vmkSaveFile.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkpEditorPane.h"

namespace {

struct NotesDialog : ::testing::Test {
  llui::ScriptedUi ui;
  FakeEngine engine;
  QTemporaryDir dir;
  QString sys, user;
  std::unique_ptr<vmkjbook> book;
  const QRect bounds{100, 100, 800, 600};
  void SetUp() override {
    ensureApp();
    sys = dir.path() + "/sys/";
    user = dir.path() + "/user/";
    QDir().mkpath(sys);
    QDir().mkpath(user + "notes");
    QFile ini(sys + "pgwr.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("KWD Lumeleaf Reader\nNotes Search Path=" + user.toUtf8() + "notes\n");
    ini.close();
    engine.books["/books/n.boo"].topics = {lines({}), lines({"SH1.1", "STFirst", " one"}),
                                           lines({"SH1.2", "STSecond", " two"})};
    book = std::make_unique<vmkjbook>("/books/n.boo", sys, user);
    book->setNotesFile("/books/n.boo");
    book->getTopicBody(2, false, false);
  }
  void addNotes(std::initializer_list<std::pair<const char*, const char*>> notes) {
    for (auto& [topic, body] : notes) book->getNotes()->addNote(topic, body);
    ASSERT_TRUE(book->saveNotes());
  }
  QStringList bodies() const {
    QStringList b;
    for (int i = 0; i < book->getNotes()->numNotes(); ++i) b << book->getNotes()->getNoteBody(i);
    return b;
  }
  static QPlainTextEdit* body(vmkjnotes& n) { return n.window()->findChild<QPlainTextEdit*>(); }
};

TEST_F(NotesDialog, EditorFilesANewNoteUnderTheCurrentTopicAndCloses) {
  QPointer<vmkjnotes> editor = new vmkjnotes(nullptr, bounds, *book, "n.boo", -1, sys);
  QPointer<QDialog> window = editor->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Notes");
  EXPECT_EQ(window->pos(), QPoint(110, 100 + 600 - 232 - 10));
  QSignalSpy events(editor->eventSource(), &vmkHelperList::propertyChange);
  body(*editor)->setPlainText("my note\nsecond line");
  editor->save();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0][0].toString(), "SAVE_PROPERTY");
  EXPECT_EQ(events[0][2].toString(), "SAVE");
  ASSERT_EQ(book->getNotes()->numNotes(), 1);
  EXPECT_EQ(book->getNotes()->getNoteTitle(0), "1.2");
  EXPECT_EQ(book->getNotes()->getNoteEntries(), QStringList({"1.2    my note"}));
  EXPECT_TRUE(book->hasNotes());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
  EXPECT_TRUE(window.isNull());
}

TEST_F(NotesDialog, EditorCannotOverwriteAnotherNoteAfterADeletionElsewhere) {
  addNotes({{"1.1", "A"}, {"1.2", "B"}, {"1.2", "C"}});
  auto* editor = new vmkjnotes(nullptr, bounds, *book, "n.boo", 1, sys);
  EXPECT_EQ(body(*editor)->toPlainText(), "B");
  auto* list = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  list->deleteNote();  // row 0: note A
  EXPECT_EQ(bodies(), QStringList({"B", "C"}));
  body(*editor)->setPlainText("B edited");
  editor->save();
  EXPECT_EQ(bodies(), QStringList({"B edited", "C"}));

  // When the edited note itself was deleted, the text comes back as a note
  // of the same topic instead of replacing its neighbour.
  auto* again = new vmkjnotes(nullptr, bounds, *book, "n.boo", 0, sys);
  list->selectNote(0);
  list->deleteNote();
  body(*again)->setPlainText("kept");
  again->save();
  EXPECT_EQ(bodies(), QStringList({"C", "kept"}));
  EXPECT_EQ(book->getNotes()->getNoteTitle(1), "1.2");
  delete list;
}

TEST_F(NotesDialog, ListStepsDeletesAndReports) {
  addNotes({{"1.1", "A"}, {"1.2", "B"}, {"1.2", "C"}});
  QPointer<vmkjnotes> list = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  auto* rows = list->eventSource();
  QSignalSpy events(rows, &vmkHelperList::propertyChange);
  EXPECT_EQ(rows->count(), 3);
  EXPECT_EQ(rows->currentRow(), 0);
  EXPECT_EQ(body(*list)->toPlainText(), "A");
  list->previousNote();
  EXPECT_EQ(rows->currentRow(), 2);
  list->nextNote();
  EXPECT_EQ(rows->currentRow(), 0);
  EXPECT_EQ(body(*list)->toPlainText(), "A");

  // A single click only selects; a double click shows and reports.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(1)).center());
  EXPECT_EQ(rows->currentRow(), 1);
  EXPECT_EQ(body(*list)->toPlainText(), "A");
  EXPECT_EQ(events.size(), 0);
  list->openRow(1);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0][0].toString(), "NOTE_PROPERTY");
  EXPECT_EQ(events[0][2].toString(), "1.2");

  // The last row deleted: the selection moves to the new last row.
  list->selectNote(2);
  list->deleteNote();
  EXPECT_EQ(rows->currentRow(), 1);
  EXPECT_EQ(events.last()[0].toString(), "REFRESH_PROPERTY");
  // A middle row deleted keeps its number, now on the next note.
  addNotes({{"1.1", "D"}});
  list->selectNote(1);  // fill happened on the earlier delete; list has A, B
  list->deleteNote();
  EXPECT_EQ(bodies(), QStringList({"A", "D"}));
  EXPECT_EQ(rows->currentRow(), 1);
  EXPECT_EQ(body(*list)->toPlainText(), "D");
  list->selectNote(0);
  list->deleteNote();
  list->deleteNote();
  EXPECT_EQ(events.last()[0].toString(), "DELETE_PROPERTY");
  EXPECT_EQ(events.last()[2].toString(), "1.1");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(list.isNull());
}

// Save Note saves the text below the list into the note that text is of:
// a single click on another row only selects that row, and its note keeps
// its own text. A note moved or deleted by another list is found again or
// comes back as a note of its topic.
TEST_F(NotesDialog, SaveNoteSavesIntoTheNoteWhoseTextIsShown) {
  const struct {
    const char* name;
    std::function<void(vmkjnotes& one, vmkjnotes& two)> before;
    QStringList after;  // every note's body after Save Note with "typed"
  } cases[] = {
      {"a single click on another row",
       [](vmkjnotes& one, vmkjnotes&) {
         auto* rows = one.eventSource();
         QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(1)).center());
         ASSERT_EQ(rows->currentRow(), 1);
       },
       {"typed", "B", "C"}},
      {"a single click, and another window's note saved meanwhile",
       [&](vmkjnotes& one, vmkjnotes&) {
         one.eventSource()->setCurrentRow(1);
         vmkjnote other(sys, "/books/n.boo", user);
         other.addNote("1.2", "theirs");
         ASSERT_TRUE(other.saveNoteFile(*book));
       },
       {"typed", "B", "C", "theirs"}},
      {"a double click on another row", [](vmkjnotes& one, vmkjnotes&) { one.openRow(2); }, {"A", "B", "typed"}},
      {"stepped to the next row", [](vmkjnotes& one, vmkjnotes&) { one.nextNote(); }, {"A", "typed", "C"}},
      {"moved up by a delete in another list",
       [](vmkjnotes& one, vmkjnotes& two) {
         one.selectNote(2);
         two.deleteNote();  // its row 0: note A
       },
       {"B", "typed"}},
      {"moved up, then edited in an editor",
       [&](vmkjnotes& one, vmkjnotes& two) {
         one.selectNote(2);
         two.deleteNote();
         auto* editor = new vmkjnotes(nullptr, bounds, *book, "n.boo", 1, sys);
         body(*editor)->setPlainText("C edited");
         editor->save();
         EXPECT_EQ(body(one)->toPlainText(), "C edited");
       },
       {"B", "typed"}},
      {"deleted in another list after a click elsewhere",
       [](vmkjnotes& one, vmkjnotes& two) {
         one.selectNote(1);
         one.eventSource()->setCurrentRow(2);  // a single click
         two.selectNote(1);
         two.deleteNote();
       },
       {"A", "C", "typed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    book->setNotesFile("/books/n.boo");
    while (book->getNotes()->numNotes() > 0) ASSERT_TRUE(book->getNotes()->deleteNote(*book, 0));
    addNotes({{"1.1", "A"}, {"1.2", "B"}, {"1.2", "C"}});
    auto* one = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
    auto* two = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
    c.before(*one, *two);
    const QString shown = body(*one)->toPlainText();
    body(*one)->setPlainText("typed");
    one->saveNote();
    EXPECT_EQ(bodies(), c.after) << bodies().join(" | ").toStdString();
    // The saved note is the one shown and selected.
    EXPECT_EQ(book->getNotes()->getNoteBody(one->eventSource()->currentRow()), "typed") << shown.toStdString();
    EXPECT_EQ(body(*one)->toPlainText(), "typed");
    delete one;
    delete two;
  }
}

TEST_F(NotesDialog, DialogsGoWithTheirWindowOrBook) {
  addNotes({{"1.1", "A"}});
  auto* owner = new QWidget;
  QPointer<vmkjnotes> one = new vmkjnotes(owner, bounds, *book, "n.boo", sys);
  QPointer<QDialog> window = one->window();
  delete owner;
  EXPECT_TRUE(one.isNull());
  EXPECT_TRUE(window.isNull());
  QPointer<vmkjnotes> two = new vmkjnotes(nullptr, bounds, *book, "n.boo", 0, sys);
  vmkjnotes::closeDialogsOf(book.get());
  EXPECT_TRUE(two.isNull());
}

// Every open list of the book's notes shows the notes as they are after a
// change made in it or in another dialog; a list whose selected note stays
// keeps it selected.
TEST_F(NotesDialog, OpenListsFollowEveryChange) {
  addNotes({{"1.1", "A"}, {"1.2", "B"}, {"1.2", "C"}, {"1.1", "D"}});
  auto* one = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  auto* two = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  auto editor = [&](int index, const char* text) {
    auto* e = new vmkjnotes(nullptr, bounds, *book, "n.boo", index, sys);
    body(*e)->setPlainText(text);
    e->save();
  };
  const struct {
    const char* name;
    std::function<void()> change;
    QString selectedInTwo;  // the entry list two shows selected afterwards
  } steps[] = {
      {"saved in one", [&] { two->selectNote(3); one->selectNote(1); body(*one)->setPlainText("B2\nmore"); one->saveNote(); },
       "1.1    D"},
      {"a row before two's deleted in one", [&] { one->selectNote(0); one->deleteNote(); }, "1.1    D"},
      {"two's own row deleted in one", [&] { one->selectNote(2); one->deleteNote(); }, "1.2    C"},
      {"a new note from an editor", [&] { editor(-1, "E\nsecond line"); }, "1.2    C"},
      {"edited in an editor", [&] { editor(1, "C2"); }, "1.2    C2"},
      {"deleted in two", [&] { two->deleteNote(); }, "1.2    E"},
  };
  for (const auto& step : steps) {
    step.change();
    for (vmkjnotes* list : {one, two}) {
      QStringList rows;
      for (int i = 0; i < list->eventSource()->count(); ++i) rows << list->eventSource()->item(i)->text();
      EXPECT_EQ(rows, book->getNotes()->getNoteEntries()) << step.name;
    }
    ASSERT_NE(two->eventSource()->currentItem(), nullptr) << step.name;
    EXPECT_EQ(two->eventSource()->currentItem()->text(), step.selectedInTwo) << step.name;
    const int row = two->eventSource()->currentRow();
    EXPECT_EQ(body(*two)->toPlainText(), book->getNotes()->getNoteBody(row)) << step.name;
  }
  delete one;
  delete two;
}

// A save or delete whose file went in place though the folder's sync
// after the rename failed is saved: the note is saved or gone, any note
// another window saved meanwhile came in, and the step is told in a box
// that says so. Where nothing was written, a deleted note stays and the
// delete is told failed. The open list follows the notes either way.
TEST_F(NotesDialog, AListFollowsASaveInPlaceOrToldFailed) {
  addNotes({{"1.1", "A"}, {"1.2", "B"}, {"1.2", "C"}});
  auto* list = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  // The events that the dialogs fire to the reader window.
  int fired = 0;
  auto count = [&fired](vmkjnotes* d) {
    QObject::connect(d->eventSource(), &vmkHelperList::propertyChange, [&fired] { ++fired; });
  };
  count(list);
  const struct {
    const char* name;
    bool otherSaves;  // another window saves a note first
    llfs::Step fails;
    std::function<void()> change;
    bool toldNotDeleted;
  } steps[] = {
      {"saved in the list, in place", true, llfs::Step::FolderSync,
       [&] { list->selectNote(0); body(*list)->setPlainText("A2"); list->saveNote(); }, false},
      {"deleted in the list, in place", true, llfs::Step::FolderSync,
       [&] { list->selectNote(1); list->deleteNote(); }, false},
      {"deleted in the list, in place, alone", false, llfs::Step::FolderSync,
       [&] { list->selectNote(1); list->deleteNote(); }, false},
      {"deleted in the list, nothing written", false, llfs::Step::Write,
       [&] { list->selectNote(1); list->deleteNote(); }, true},
      {"a new note from an editor, in place", true, llfs::Step::FolderSync,
       [&] {
         auto* e = new vmkjnotes(nullptr, bounds, *book, "n.boo", -1, sys);
         count(e);
         body(*e)->setPlainText("new");
         e->save();
       }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.otherSaves) {
      vmkjnote other(sys, "/books/n.boo", user);
      other.addNote("1.2", step.name);
      ASSERT_TRUE(other.saveNoteFile(*book));
    }
    const QStringList before = book->getNotes()->getNoteEntries();
    ui.calls.clear();
    fired = 0;
    // The backup is written first: past its sync, the notes file's.
    llfs::failNextForTesting(step.fails, EIO, step.fails == llfs::Step::FolderSync ? 1 : 0);
    step.change();
    llfs::clearFailureForTesting();
    QStringList rows;
    for (int i = 0; i < list->eventSource()->count(); ++i) rows << list->eventSource()->item(i)->text();
    EXPECT_EQ(rows, book->getNotes()->getNoteEntries());
    if (step.otherSaves)
      EXPECT_TRUE(rows.contains(QStringLiteral("1.2    ") + step.name)) << rows.join(" | ").toStdString();
    if (step.toldNotDeleted) EXPECT_EQ(rows, before);
    QStringList boxes;
    for (const auto& c : ui.callsOf(llui::ScriptedUi::Kind::Message)) boxes << c.text.section('\n', 0, 0);
    const QString ntf = user + "notes/n.ntf";
    EXPECT_EQ(boxes, step.toldNotDeleted
                         ? QStringList({"Could not save notes file.", "Could not delete note."})
                         : QStringList({vmkbook::savedButStepFailed(
                               ntf, "cannot sync the folder of " + ntf + ": " + QString::fromLocal8Bit(strerror(EIO)))}));
    // The list told the reader window of the change.
    EXPECT_EQ(fired == 0, step.toldNotDeleted);
  }
  delete list;
}

// A page with many notes keeps every mark and link; the pane shows them
// as a strip that draws the rows in view, not as one picture each in its
// document, and a click on a mark follows that mark's link.
TEST_F(NotesDialog, ManyNoteMarksAreShownAsAStripThatFollowsTheirLinks) {
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(sys + "note.gif", "PNG"));  // read by its content
  const int many = vmkpEditorPane::kNoteLinksShown;
  for (const int count : {3, many, many + 1, 3000}) {
    book->setNotesFile("/books/n.boo");
    QList<int> numbers;  // the topic's notes, between another topic's
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 1) book->getNotes()->addNote("1.1", "elsewhere");
      numbers << book->getNotes()->numNotes();
      book->getNotes()->addNote("1.2", QString::number(i));
    }
    const QString file = dir.path() + QStringLiteral("/page%1.html").arg(count);
    const QByteArray page = book->getTopicBody(2, true, false).toUtf8();
    writeBytes(file, page);
    EXPECT_EQ(page.count("<A HREF=\"NOTE"), count) << count;
    EXPECT_EQ(page.count(QFile::encodeName(sys) + "note.gif\" BORDER=0></A>"), count) << count;

    vmkpEditorPane pane;
    pane.resize(300, 200);
    pane.show();
    QSignalSpy links(&pane, &vmkpEditorPane::linkActivated);
    ASSERT_TRUE(pane.loadPage(QUrl::fromLocalFile(file)));
    int pictures = 0;
    for (QTextBlock b = pane.document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) pictures += it.fragment().length();
    const bool strip = count > many;
    EXPECT_EQ(pictures, strip ? 0 : count) << count;
    EXPECT_EQ(pane.noteStripMarks(), strip ? count : 0) << count;
    EXPECT_TRUE(pane.toPlainText().contains("two")) << count;  // the topic's text stays
    if (!strip) continue;
    // Marks of the first and second row, one further down, the last one.
    int perRow = 1;
    while (pane.noteMarkRect(perRow).top() == pane.noteMarkRect(0).top()) ++perRow;
    ASSERT_GT(perRow, 1);
    EXPECT_LE(pane.noteMarkRect(perRow - 1).right(), pane.viewport()->width());
    for (const int mark : {0, 1, perRow, count / 2, count - 1}) {
      QRect place = pane.noteMarkRect(mark);
      pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->value() + place.top() - 50);
      place = pane.noteMarkRect(mark);
      ASSERT_TRUE(pane.viewport()->rect().contains(place)) << count << " " << mark;
      const QImage shown = pane.viewport()->grab().toImage();
      EXPECT_EQ(shown.pixelColor(place.center()), QColor(Qt::red)) << count << " " << mark;
      QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, place.center());
      ASSERT_FALSE(links.isEmpty()) << count << " " << mark;
      EXPECT_EQ(links.takeLast()[0].toString(), QStringLiteral("NOTE%1").arg(numbers[mark])) << count << " " << mark;
    }
    // Past the last mark nothing is drawn and nothing followed.
    const QPoint after = pane.noteMarkRect(count - 1).center() + QPoint(16, 0);
    if (pane.viewport()->rect().contains(after)) {
      EXPECT_NE(pane.viewport()->grab().toImage().pixelColor(after), QColor(Qt::red)) << count;
      EXPECT_EQ(pane.noteLinkAt(after), QString()) << count;
    }
  }
}

// A page rewritten under its own name (a note saved or deleted) is shown
// as it is now, read once from its file, whether or not the pane placed a
// strip of marks in the document it showed before.
TEST_F(NotesDialog, ARewrittenPageIsShownAnewReadOnce) {
  struct Pane : vmkpEditorPane {
    int pagesRead = 0;
    QVariant loadResource(int type, const QUrl& name) override {
      if (type == QTextDocument::HtmlResource) ++pagesRead;
      return vmkpEditorPane::loadResource(type, name);
    }
  };
  for (const int count : {3, vmkpEditorPane::kNoteLinksShown + 1}) {
    book->setNotesFile("/books/n.boo");
    for (int i = 0; i < count; ++i) book->getNotes()->addNote("1.2", QString::number(i));
    const QByteArray page = book->getTopicBody(2, true, false).toUtf8();
    const QString file = dir.path() + QStringLiteral("/again%1.html").arg(count);
    writeBytes(file, page);
    Pane pane;
    pane.resize(300, 200);
    pane.show();
    for (const QByteArray& word : {QByteArray("two"), QByteArray("zwei"), QByteArray("2")}) {
      writeBytes(file, QByteArray(page).replace("two", word));
      const int before = pane.pagesRead;
      ASSERT_TRUE(pane.loadPage(QUrl::fromLocalFile(file)));
      EXPECT_EQ(pane.pagesRead - before, 1) << count << " " << word.constData();
      EXPECT_TRUE(pane.toPlainText().contains(QString::fromLatin1(word))) << count << " " << word.constData();
      EXPECT_EQ(pane.noteStripMarks(), count > vmkpEditorPane::kNoteLinksShown ? count : 0) << count;
    }
  }
}

// The note marks as a page holds them: anything else between the markers
// leaves the page as it is.
TEST(NoteMarks, FoundOnlyAsWritten) {
  const QByteArray mark = "<A HREF=\"NOTE7\"><IMG SRC=\"file:///s/a&amp;b.gif\" BORDER=0></A>";
  const QByteArray mark2 = "<A HREF=\"NOTE12\"><IMG SRC=\"file:///s/a&amp;b.gif\" BORDER=0></A>";
  const QByteArray end = "<!-- VQ notes end -->";
  const struct {
    const char* name;
    QByteArray marks;
    QList<int> notes;  // empty: not found
  } cases[] = {
      {"two marks", "<!-- VQ notes 2 -->" + mark + mark2 + end, {7, 12}},
      {"rows in paragraphs", "<!-- VQ notes 2 -->" + mark + "<DIV>" + mark2 + "</DIV>" + end, {7, 12}},
      {"a count that differs", "<!-- VQ notes 3 -->" + mark + mark2 + end, {}},
      {"no end marker", "<!-- VQ notes 2 -->" + mark + mark2, {}},
      {"text between marks", "<!-- VQ notes 2 -->" + mark + "x" + mark2 + end, {}},
      {"another picture", "<!-- VQ notes 2 -->" + mark + QByteArray(mark2).replace("a&amp;b", "c") + end, {}},
      {"a leading zero", "<!-- VQ notes 2 -->" + mark + QByteArray(mark2).replace("NOTE12", "NOTE012") + end, {}},
      {"another link", "<!-- VQ notes 2 -->" + mark + QByteArray(mark2).replace("NOTE12", "REF:12") + end, {}},
      {"no markers", mark + mark2, {}},
  };
  for (const auto& c : cases) {
    const QByteArray page = "<HTML><BODY><I>1.2 </I><B>Second</B>" + c.marks + "text</BODY></HTML>";
    const std::optional<vmknotestrip::Marks> found = vmknotestrip::findMarks(page);
    EXPECT_EQ(found.has_value(), !c.notes.isEmpty()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->notes, c.notes) << c.name;
    EXPECT_EQ(found->icon, "file:///s/a&b.gif") << c.name;
    EXPECT_EQ(page.mid(found->begin, found->end - found->begin), c.marks) << c.name;
  }
}

// The forms' advice to set a notes folder is given only where none is set;
// a save refused for another cause is told by the notes object alone, with
// the file and the reason.
TEST_F(NotesDialog, SaveFailureIsReportedWithTheFormsOwnText) {
  addNotes({{"1.1", "A"}});
  const QString advice = "Could not save note. Please specify notes directory in ";
  struct Case {
    const char* what;
    std::function<vmkjbook&()> book;
    QStringList told;  // how the boxes start, in order
    QString names;     // what every box names, if anything
  };
  std::unique_ptr<vmkjbook> unset;
  const Case cases[] = {
      {"a notes folder that refuses the file",
       [&]() -> vmkjbook& {
         EXPECT_TRUE(QDir(user + "notes").removeRecursively());
         QFile(user + "notes").open(QIODevice::WriteOnly);  // a file where the directory was
         return *book;
       },
       {"Could not save notes file.\n", "Could not save notes file.\n"}, "/notes/n.ntf: Not a directory"},
      {"no notes folder set",
       [&]() -> vmkjbook& {
         QFile ini(user + "pgwr.ini");
         EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
         ini.write("KWD Lumeleaf Reader\nNotes Search Path=" + user.toUtf8() + "none\n");
         ini.close();
         unset = std::make_unique<vmkjbook>("/books/n.boo", sys, user);
         unset->setNotesFile("/books/n.boo");
         unset->getTopicBody(2, false, false);
         unset->getNotes()->addNote("1.1", "A");
         return *unset;
       },
       {advice + "Preferences.", advice + "pgwr.ini."}, QString()},
      // No notes folder is known, and none is taken instead: the save
      // says why, and no advice follows.
      {"settings that cannot be read",
       [&]() -> vmkjbook& {
         EXPECT_TRUE(QFile::remove(user + "pgwr.ini"));
         EXPECT_TRUE(QDir().mkpath(user + "pgwr.ini"));
         unset = std::make_unique<vmkjbook>("/books/n.boo", sys, user);
         unset->setNotesFile("/books/n.boo");
         unset->getTopicBody(2, false, false);
         unset->getNotes()->addNote("1.1", "A");
         return *unset;
       },
       {"Could not save notes file.\n", "Could not save notes file.\n"}, "pgwr.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmkjbook& b = c.book();
    ui.calls.clear();
    auto* list = new vmkjnotes(nullptr, bounds, b, "n.boo", sys);
    list->saveNote();
    auto* editor = new vmkjnotes(nullptr, bounds, b, "n.boo", -1, sys);
    body(*editor)->setPlainText("B");
    editor->save();
    const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
    ASSERT_EQ(boxes.size(), c.told.size());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
      SCOPED_TRACE(boxes[i].text.toStdString());
      EXPECT_TRUE(boxes[i].text.startsWith(c.told[i]));
      EXPECT_TRUE(boxes[i].text.contains(c.names));
      EXPECT_EQ(boxes[i].icon, llui::Icon::Error);
    }
    EXPECT_TRUE(list->window()->isVisible());
    delete list;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
