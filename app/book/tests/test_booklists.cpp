/*
 * Drives the book list dialogs and the topic id prompt with real widgets and simulated mouse and
 * key input. A fake book supplies the lists and records page requests, while listeners capture the
 * events that the dialogs fire. The prompt blocks inside its constructor, so each case queues a
 * script in ScriptedUi first, and that script operates the prompt while it runs. The application
 * object is created in main, before the tests build their widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "ui/scriptedui.h"
#include "vmkHelperList.h"
#include "vmkjindex.h"
#include "vmkjlistdialog.h"
#include "vmkjtopicid.h"

using llui::ScriptedUi;

namespace {

// Holds two figures, one table and three revision entries, one of which is not a number. The index
// is reached in two steps, key "INDEX" to "IDX" and "IDX" to topic 9, so changing indexId alone
// makes the book one without an index topic.
struct FakeBook : vmkListsBook {
  QStringList figures{"FIG1", "FIG2"}, figureNames{"Figure 1. Layout", "Figure 2. Parts"};
  QStringList tables{"TAB1"}, tableNames{"Table 1. Codes"};
  QStringList revs{"12", "x7", "3"};
  QString indexId = "IDX";
  QString indexPage =
      "<HTML><BODY><A HREF=\"REF:ABC\">Alpha</A> <A HREF=\"MENUITEM:7\">Seven</A></BODY></HTML>";
  QStringList getFigures() override { return figures; }
  QStringList getFigureNames() override { return figureNames; }
  QStringList getTables() override { return tables; }
  QStringList getTableNames() override { return tableNames; }
  QStringList getRevs() override { return revs; }
  // A single arg call replaces both place markers, so topic 12 becomes "12 Topic 12".
  QString getTopicTitleText(int topic) override { return QString("%1 Topic %1").arg(topic); }
  QString getControlKey(const QString& key) override { return key == "INDEX" ? indexId : QString(); }
  int getTopicMatchID(const QString& id) override { return id == "IDX" ? 9 : -1; }
  QString getTopicBody(int topic, bool pictureIn, bool pictureScale) override {
    // Recording the arguments lets a test check how often a page was requested and with which
    // picture flags.
    bodyCalls.append({topic, pictureIn, pictureScale});
    return indexPage;
  }
  struct Call {
    int topic;
    bool in, scale;
  };
  QList<Call> bodyCalls;
};

// The cursor shape has to be captured during the event, because the dialog resets it as soon as
// the listeners return.
struct Recorder {
  QList<std::tuple<QString, QVariant, QVariant>> events;
  QList<Qt::CursorShape> cursors;
};

void doubleClickRow(vmkHelperList* list, int row) {
  // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
  // list itself.
  QRect r = list->visualRect(list->model()->index(row, 0));
  // The first click selects the row. The dialog reads the selection, not the clicked index, so the
  // double click depends on it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// The dialog positions expected in the tests are worked out from this rectangle. The caller owns
// the widget.
QWidget* makeOwner() {
  auto* owner = new QWidget;
  owner->setGeometry(100, 200, 800, 600);
  owner->show();
  return owner;
}

TEST(ListRules, PlacementAndChoice) {
  EXPECT_EQ(vmkjlistrules::placement(QRect(100, 200, 800, 600), QSize(400, 350)), QPoint(110, 440));
  QList<QVariant> entries{"a", "b"};
  EXPECT_EQ(vmkjlistrules::choice(entries, 1), QVariant("b"));
  EXPECT_FALSE(vmkjlistrules::choice(entries, -1));
  // Row 2 is the first one past two entries, and in an empty list even row 0 is out of range.
  EXPECT_FALSE(vmkjlistrules::choice(entries, 2));
  EXPECT_FALSE(vmkjlistrules::choice({}, 0));
}

TEST(BookLists, FiguresFireTheEntryOnADoubleClickOnly) {
  std::unique_ptr<QWidget> owner(makeOwner());
  FakeBook book;
  vmkjfigures figs(owner.get(), book);
  QDialog* d = figs.dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle(), "Figures");
  EXPECT_EQ(d->size(), QSize(400, 350));
  EXPECT_FALSE(d->isModal());
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->pos(), QPoint(110, 440));
  ASSERT_EQ(figs.list()->count(), 2);
  EXPECT_EQ(figs.list()->item(1)->text(), "Figure 2. Parts");

  Recorder rec;
  QObject receiver;
  // The lambda captures d and rec by reference, so both must stay alive until the listener is
  // removed or the test ends.
  auto conn = figs.addPropertyChangeListener(&receiver, [&](const QString& n, const QVariant& o, const QVariant& v) {
    rec.events.append({n, o, v});
    rec.cursors.append(d->cursor().shape());
  });
  // Single clicks only select.
  QRect r = figs.list()->visualRect(figs.list()->model()->index(1, 0));
  // Selecting the row must not announce anything; only the double click further down does.
  QTest::mouseClick(figs.list()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(figs.list()->currentRow(), 1);
  EXPECT_TRUE(rec.events.isEmpty());
  doubleClickRow(figs.list(), 1);
  ASSERT_EQ(rec.events.size(), 1);
  EXPECT_EQ(std::get<0>(rec.events[0]), "FIGURE_PROPERTY");
  // The dialog has no earlier choice to report, so the old value is an empty string.
  EXPECT_EQ(std::get<1>(rec.events[0]), QVariant(QString()));
  // The event carries the entry behind the row, "FIG2", and not the text shown for it.
  EXPECT_EQ(std::get<2>(rec.events[0]), QVariant("FIG2"));
  EXPECT_EQ(rec.cursors[0], Qt::WaitCursor);
  EXPECT_NE(d->cursor().shape(), Qt::WaitCursor);

  figs.removePropertyChangeListener(conn);
  doubleClickRow(figs.list(), 0);
  // The count stays at the one event from before; a listener still connected would have made it
  // two.
  EXPECT_EQ(rec.events.size(), 1);
}

TEST(BookLists, EscapeClosesAndAnEmptyListFiresNothing) {
  std::unique_ptr<QWidget> owner(makeOwner());
  FakeBook book;
  // Texts and entries are cleared together, because a row is looked up in the entries by its
  // index.
  book.tables.clear();
  book.tableNames.clear();
  vmkjtables tabs(owner.get(), book);
  EXPECT_EQ(tabs.dialog()->windowTitle(), "Tables");
  int fired = 0;
  QObject receiver;
  tabs.addPropertyChangeListener(&receiver, [&](auto&&...) { ++fired; });
  QTest::mouseDClick(tabs.list()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  // Emitting the signal directly reaches the handler even though there is no row to click. With
  // nothing selected the row is -1, and no event follows.
  emit tabs.list()->doubleClicked(QModelIndex());
  EXPECT_EQ(fired, 0);
  QTest::keyClick(tabs.list(), Qt::Key_Escape);
  // Escape only schedules the deletion of the dialog. Handling the deferred delete here destroys
  // it, and that is what turns the pointer returned by dialog() into null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tabs.dialog(), nullptr);
  // Listening after the dialog is gone does nothing and does not fail.
  EXPECT_FALSE(tabs.addPropertyChangeListener(&receiver, [&](auto&&...) { ++fired; }));
}

TEST(BookLists, TablesFireTheTableEntry) {
  std::unique_ptr<QWidget> owner(makeOwner());
  FakeBook book;
  vmkjtables tabs(owner.get(), book);
  QVariant got;
  QObject receiver;
  tabs.addPropertyChangeListener(&receiver, [&](const QString& n, const QVariant&, const QVariant& v) {
    EXPECT_EQ(n, "TABLE_PROPERTY");
    got = v;
  });
  // The one row shows "Table 1. Codes", while the listener has to receive "TAB1".
  doubleClickRow(tabs.list(), 0);
  EXPECT_EQ(got, QVariant("TAB1"));
}

TEST(BookLists, RevisionsFireTheTopicNumberAsAnInteger) {
  std::unique_ptr<QWidget> owner(makeOwner());
  FakeBook book;
  vmkjrevisions revs(owner.get(), book);
  QDialog* d = revs.dialog();
  EXPECT_EQ(d->windowTitle(), "Revisions");
  EXPECT_EQ(d->size(), QSize(400, 450));
  // The taller dialog moves the top edge up: 200 + 600 - 450 - 10 = 340.
  EXPECT_EQ(d->pos(), QPoint(110, 340));
  // "x7" names no topic and is left out.
  ASSERT_EQ(revs.list()->count(), 2);
  EXPECT_EQ(revs.list()->item(0)->text(), "12 Topic 12");
  QVariant got;
  QObject receiver;
  revs.addPropertyChangeListener(&receiver, [&](const QString& n, const QVariant&, const QVariant& v) {
    EXPECT_EQ(n, "REVISION_PROPERTY");
    got = v;
  });
  doubleClickRow(revs.list(), 0);
  // toInt would also convert the text "12", so the type is checked separately to show that a real
  // integer was sent.
  EXPECT_EQ(got.typeId(), QMetaType::Int);
  EXPECT_EQ(got.toInt(), 12);
}

TEST(BookLists, IndexShowsTheIndexTopicAndFiresTheLinkAsWritten) {
  std::unique_ptr<QWidget> owner(makeOwner());
  FakeBook book;
  vmkjindex index(owner.get(), book, "/sys/");
  EXPECT_EQ(index.dialog()->windowTitle(), "Index");
  EXPECT_EQ(index.dialog()->size(), QSize(400, 550));
  // One request shows that the page is fetched once, while the dialog is being built.
  ASSERT_EQ(book.bodyCalls.size(), 1);
  EXPECT_EQ(book.bodyCalls[0].topic, 9);
  EXPECT_FALSE(book.bodyCalls[0].in);
  EXPECT_FALSE(book.bodyCalls[0].scale);
  EXPECT_TRUE(index.pane()->toPlainText().contains("Alpha"));
  EXPECT_TRUE(index.pane()->isReadOnly());

  QStringList got;
  QObject receiver;
  index.addPropertyChangeListener(&receiver, [&](const QString& n, const QVariant& o, const QVariant& v) {
    EXPECT_EQ(n, "INDEX_PROPERTY");
    EXPECT_EQ(o, QVariant(QString()));
    got.append(v.toString());
  });
  // Click on the first link as a reader would.
  QTextCursor c = index.pane()->document()->find("Alpha");
  ASSERT_FALSE(c.isNull());
  QRect where = index.pane()->cursorRect(c);
  // find leaves the cursor at the end of the word, so its rectangle lies just after the last
  // letter; three pixels to the left is on the link.
  QTest::mouseClick(index.pane()->viewport(), Qt::LeftButton, {}, where.center() - QPoint(3, 0));
  // The second link is announced without a click, which checks that a different kind of target is
  // also passed on unchanged.
  emit index.pane()->anchorClicked(QUrl("MENUITEM:7"));
  EXPECT_EQ(got, QStringList({"REF:ABC", "MENUITEM:7"}));
}

TEST(BookLists, ABookWithoutAnIndexTopicShowsAnEmptyPane) {
  FakeBook book;
  // getTopicMatchID answers -1 for this id, and no page may then be requested.
  book.indexId = "NONE";
  vmkjindex index(nullptr, book, "/sys/");
  EXPECT_TRUE(book.bodyCalls.isEmpty());
  EXPECT_TRUE(index.pane()->toPlainText().isEmpty());
  delete index.dialog();
}

// The script acts on the running prompt and has to close it; expected is the text that getTopicID
// must return afterwards.
struct TopicIdCase {
  const char* name;
  std::function<void(QDialog&)> script;
  QString expected;
};

TEST(TopicId, ConfirmingAndLeaving) {
  auto field = [](QDialog& d) { return d.findChild<QLineEdit*>(); };
  auto button = [](QDialog& d, const char* text) {
    for (auto* b : d.findChildren<QPushButton*>())
      if (b->text() == text) return b;
    // The cast gives both return statements the same pointer type, which the lambda needs to
    // deduce its result.
    return static_cast<QPushButton*>(nullptr);
  };
  const TopicIdCase cases[] = {
      {"OK button", [&](QDialog& d) { field(d)->setText("T42"); button(d, "OK")->click(); }, "T42"},
      {"Enter in field", [&](QDialog& d) { field(d)->setText("AB"); QTest::keyClick(field(d), Qt::Key_Return); }, "AB"},
      {"Enter on OK",
       [&](QDialog& d) { field(d)->setText("X1"); button(d, "OK")->setFocus(); QTest::keyClick(button(d, "OK"), Qt::Key_Return); },
       "X1"},
      {"Done after typing", [&](QDialog& d) { field(d)->setText("T42"); button(d, "Done")->click(); }, ""},
      {"Enter on Done",
       [&](QDialog& d) { field(d)->setText("T42"); button(d, "Done")->setFocus(); QTest::keyClick(button(d, "Done"), Qt::Key_Return); },
       ""},
      {"Escape", [&](QDialog& d) { field(d)->setText("T42"); QTest::keyClick(&d, Qt::Key_Escape); }, ""},
  };
  for (const TopicIdCase& c : cases) {
    // A fresh object for each case keeps scripts from one case out of the next.
    ScriptedUi ui;
    QDialog* seen = nullptr;
    // The script is queued before the prompt is constructed, since the constructor returns only
    // after the dialog has closed.
    ui.dialogScripts.push_back([&](QDialog& d) {
      seen = &d;
      EXPECT_EQ(d.windowTitle(), "Go To Topic ID ");
      EXPECT_TRUE(d.isModal());
      EXPECT_EQ(d.size(), QSize(205, 129));
      EXPECT_EQ(d.findChild<QLabel*>()->text(), "Enter a Topic ID");
      EXPECT_EQ(field(d)->geometry(), QRect(16, 32, 161, 21));
      EXPECT_EQ(button(d, "Done")->geometry(), QRect(104, 64, 75, 25));
      c.script(d);
      // The simulated input alone must have closed the dialog, before control returns from the
      // script.
      EXPECT_FALSE(d.isVisible()) << c.name;
    });
    vmkjtopicid dialog(nullptr);
    // The dialog has been deleted by now, so the pointer is only compared with null, as proof that
    // the script ran.
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(dialog.getTopicID(), c.expected) << c.name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication takes the arguments it knows out of argc and argv, and Google Test then parses
  // what is left.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
