// The notes dialog over a book of the scripted engine, with its notes file
// written to a temporary notes directory.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkHelperList.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"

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

TEST_F(NotesDialog, SaveFailureIsReportedWithTheFormsOwnText) {
  addNotes({{"1.1", "A"}});
  ASSERT_TRUE(QDir(user + "notes").removeRecursively());
  QFile(user + "notes").open(QIODevice::WriteOnly);  // a file where the directory was
  auto* list = new vmkjnotes(nullptr, bounds, *book, "n.boo", sys);
  list->saveNote();
  auto* editor = new vmkjnotes(nullptr, bounds, *book, "n.boo", -1, sys);
  editor->save();
  // The notes object says what went wrong with the file; the dialog adds its own box.
  QList<llui::ScriptedUi::Call> boxes;
  for (const auto& c : ui.callsOf(llui::ScriptedUi::Kind::Message))
    if (c.text.startsWith("Could not save note.")) boxes << c;
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0].text, "Could not save note. Please specify notes directory in Preferences.");
  EXPECT_EQ(boxes[1].text, "Could not save note. Please specify notes directory in pgwr.ini.");
  EXPECT_EQ(boxes[1].icon, llui::Icon::Error);
  EXPECT_TRUE(list->window()->isVisible());
  delete list;
}

}  // namespace
