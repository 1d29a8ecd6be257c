// The catalog instance table filled from books and PDFs, its selection and
// edits, and the two small modal dialogs it and the library window open.
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "dialog_test_support.h"
#include "ui/scriptedui.h"
#include "vmkDocumentInstanceProperties.h"
#include "vmkDocumentTypePreferences.h"
#include "vmkQDInstanceListTable.h"
#include "vmkEnginePort.h"
#include "vmkjbook.h"
#include <QMenu>

namespace {

using T = vmkQDInstanceListTable;

// Five of the seven files written here become table rows: three readable books and two PDFs,
// sorted ALONE, GARDEN, PAPER, PAPER, SHORT. The tests address rows by that order, so a file added
// here shifts the row numbers they use. GoogleTest builds a new fixture for each test, so edits
// made in one are not seen by the next.
class TableTest : public ::testing::Test {
protected:
  void SetUp() override {
    dlgtest::startCatalogs();
    // cleanPath drops a trailing slash, so exactly one is put back; books stays without one
    // because the file names below bring their own.
    user = QDir::cleanPath(userDir.path()) + QLatin1Char('/');
    books = QDir::cleanPath(booksDir.path());
    dlgtest::writeBook(books + QStringLiteral("/GARDEN.BOO"),
                       {"The Garden", "Garden", "GRD-0001", "Ada Greenfield", "11/02/26", "14:05:00"});
    // With the first text empty, the title column falls back to the second, "Short Only".
    dlgtest::writeBook(books + QStringLiteral("/short.boo"), {"", "Short Only", "SHORT-1", "", "01/02/03", "04:05:06"});
    // A PDF with a companion book whose number is no document ID.
    dlgtest::writeBook(books + QStringLiteral("/PAPER.BOO"), {"Paper Book", "Paper", "9-BAD", "Pat", "05/06/07", "08:09:10"});
    // The PDF shares its base name with PAPER.BOO and borrows from it: title "Paper", author "Pat"
    // and the build date. The number 9-BAD is not borrowed, so the PDF's ID stays empty while the
    // book's own row shows it.
    dlgtest::writeFile(books + QStringLiteral("/PAPER.PDF"), "%PDF-1.4\n");
    // With no companion book the title, author and ID stay empty, and the update timestamp comes
    // from the file's modification time.
    dlgtest::writeFile(books + QStringLiteral("/alone.pdf"), "%PDF-1.4\n");
    // The suffix gets this file tried as a book, but opening it fails, which the counting test
    // below sees as its one failed open.
    dlgtest::writeFile(books + QStringLiteral("/BROKEN.BOO"), "not a book at all");
    dlgtest::writeFile(books + QStringLiteral("/notes.txt"), "x");
  }
  QTemporaryDir userDir, booksDir;
  QString user, books;
  // Scripts are queued here before a dialog is made, because the dialog constructors do not return
  // until their dialog has closed.
  llui::ScriptedUi ui;
};

// Reads the display text through the model, so the list is indexed by table row and shows edits as
// well as filled values.
QStringList column(const T& t, int c) {
  QStringList out;
  for (int r = 0; r < t.model()->rowCount(); ++r) out << t.model()->index(r, c).data().toString();
  return out;
}

}  // namespace

TEST_F(TableTest, FillsFromBooksAndPdfs) {
  T t(dlgtest::sysDir(), user);
  EXPECT_EQ(t.model()->columnCount(), 14);
  EXPECT_EQ(t.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID*"));
  EXPECT_EQ(t.model()->headerData(13, Qt::Horizontal).toString(), QStringLiteral("Mime Type"));
  // The second directory does not exist; it must neither stop the fill nor add a row.
  t.updateInstanceDetails({books, books + QStringLiteral("/missing")});
  // The broken book gives no row; names are sorted as listed.
  EXPECT_EQ(column(t, T::DOCUMENT_NAME_COLUMN),
            (QStringList{"ALONE", "GARDEN", "PAPER", "PAPER", "SHORT"}));
  // Rows 2 and 3 are both named PAPER: the book comes first, with its number, then the PDF without
  // one.
  EXPECT_EQ(column(t, T::DOCUMENT_ID_COLUMN), (QStringList{"", "GRD-0001", "9-BAD", "", "SHORT-1"}));
  EXPECT_EQ(column(t, T::DOCUMENT_TITLE_COLUMN), (QStringList{"", "The Garden", "Paper Book", "Paper", "Short Only"}));
  EXPECT_EQ(column(t, T::DOCUMENT_FILE_TYPE_COLUMN),
            (QStringList{"PDF File", "Lumeleaf Reader Book", "Lumeleaf Reader Book", "PDF File", "Lumeleaf Reader Book"}));
  EXPECT_EQ(column(t, T::DOCUMENT_INSTANCE_MIME_TYPES_COLUMN),
            (QStringList{"APPLICATION/PDF", "APPLICATION/X-BOO", "APPLICATION/X-BOO", "APPLICATION/PDF",
                         "APPLICATION/X-BOO"}));
  EXPECT_EQ(column(t, T::DOCUMENT_AUTHOR_COLUMN), (QStringList{"", "Ada Greenfield", "Pat", "Pat", ""}));
  // Rows 1 and 3 take date and time from a book, joined by a blank; row 0 has only the file's own
  // time, written in the same pattern.
  const QStringList stamps = column(t, T::DOCUMENT_UPDATE_TIMESTAMP_COLUMN);
  EXPECT_EQ(stamps[1], QStringLiteral("11/02/26 14:05:00"));
  EXPECT_EQ(stamps[3], QStringLiteral("05/06/07 08:09:10"));  // the companion's build date
  EXPECT_EQ(stamps[0], QFileInfo(books + QStringLiteral("/alone.pdf")).lastModified().toString(QStringLiteral("MM/dd/yy HH:mm:ss")));
  // The file name column holds the full path in its original case, unlike the name column, where
  // short.boo appears as SHORT.
  EXPECT_EQ(column(t, T::DOCUMENT_FILE_NAME_COLUMN)[1], books + QStringLiteral("/GARDEN.BOO"));
  // The path and type columns show their texts whole.
  for (int c : {int(T::DOCUMENT_FILE_NAME_COLUMN), int(T::DOCUMENT_FILE_TYPE_COLUMN)})
    for (const QString& text : column(t, c))
      EXPECT_GT(t.horizontalHeader()->sectionSize(c), t.fontMetrics().horizontalAdvance(text)) << text.toStdString();
  EXPECT_EQ(t.horizontalHeader()->sectionSize(T::DOCUMENT_TITLE_COLUMN), 328);
  // Icons by type; the icon column shows no text.
  EXPECT_FALSE(t.model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
  EXPECT_TRUE(t.model()->index(0, 0).data().toString().isEmpty());
  // Editable except icon, file name and type.
  for (int c = 0; c < 14; ++c)
    EXPECT_EQ(bool(t.model()->flags(t.model()->index(0, c)) & Qt::ItemIsEditable), c != 0 && c != 2 && c != 3) << c;
  // No directories: an empty table.
  t.updateInstanceDetails({});
  EXPECT_EQ(t.model()->rowCount(), 0);
  EXPECT_EQ(t.getSelectedRowCount(), 0);
  EXPECT_TRUE(t.getDocumentIDs().isEmpty());
  // With nothing selected the getter gives an empty text. Qt compares null and empty strings as
  // equal, so either would pass.
  EXPECT_EQ(t.getSelection(1), QString());
}

// Counts what the engine opened and closed, passing every call on.
class CountingPort : public vmkengine::EnginePort {
public:
  // The real port is borrowed, not owned, and has to outlive this object.
  explicit CountingPort(vmkengine::EnginePort* real) : real(real) {}
  // The first two are balances that go up on open and down on close, so zero at the end means
  // every open was matched. failedBooks is a running total that is never lowered.
  int sessions = 0, books = 0, failedBooks = 0;
  short Sopen(vmkengine::BookFields& f, short a, short b, const std::string& c, short d) override {
    // Counted whatever the call returns, so the balance reaches zero only with one Sclose for each
    // Sopen.
    ++sessions;
    return real->Sopen(f, a, b, c, d);
  }
  short Bopen(vmkengine::BookFields& f, int s, const std::string& file) override {
    // The real call has to come first, since its return code picks the counter: 0 means an open
    // book that must be closed later, anything else a failure that owes no Close.
    const short rc = real->Bopen(f, s, file);
    (rc == 0 ? books : failedBooks)++;
    return rc;
  }
  int64_t Binfo(vmkengine::BookFields& f, int b) override { return real->Binfo(f, b); }
  short Close(vmkengine::BookFields& f, int b) override {
    // Lowered without looking at the result; one Close too many would leave the balance at -1 and
    // fail the test just as a missing one would.
    --books;
    return real->Close(f, b);
  }
  int Sclose(vmkengine::BookFields& f, int s) override {
    --sessions;
    return real->Sclose(f, s);
  }
  short Qrytopic(vmkengine::BookFields& f, int b) override { return real->Qrytopic(f, b); }
  short Reflink(vmkengine::BookFields& f, int s, int b, const std::string& r) override { return real->Reflink(f, s, b, r); }
  short Loctopic(vmkengine::TopicFields& f, int b, short t) override { return real->Loctopic(f, b, t); }
  short Getln(vmkengine::TopicFields& f, int b, int s, short w) override { return real->Getln(f, b, s, w); }
  int Settpcid(vmkengine::TopicFields& f, int b, const std::string& id) override { return real->Settpcid(f, b, id); }
  short Htmsk(vmkengine::TopicFields& f, int b, int s) override { return real->Htmsk(f, b, s); }
  int Search(vmkengine::BookFields& f, int s, int b, const std::string& r, char16_t q, char16_t fo, short rt,
             int se) override {
    return real->Search(f, s, b, r, q, fo, rt, se);
  }
  int Nxtht(vmkengine::BookFields& f, int b, int s, short first) override { return real->Nxtht(f, b, s, first); }
  void Srchclose(int s) override { real->Srchclose(s); }

private:
  vmkengine::EnginePort* real;
};

TEST_F(TableTest, FillClosesEveryBookItOpened) {
  // The engine port is global to the process, so the real one is kept here to be put back after
  // the fill.
  vmkengine::EnginePort* real = vmkengine::enginePort();
  CountingPort counting(real);
  vmkengine::setEnginePort(&counting);
  T t(dlgtest::sysDir(), user);
  t.updateInstanceDetails({books});
  // Restored before the checks, so that the global pointer does not outlive the local counting
  // port, even if a check is later made to end the test early.
  vmkengine::setEnginePort(real);
  EXPECT_EQ(t.model()->rowCount(), 5);
  EXPECT_EQ(counting.failedBooks, 1);  // the broken book
  EXPECT_EQ(counting.books, 0);
  EXPECT_EQ(counting.sessions, 0);
  // Qt returns a null pointer when no override cursor is left on its stack.
  EXPECT_FALSE(QApplication::overrideCursor());  // the wait cursor ended
}

TEST_F(TableTest, SelectionAndEdits) {
  T t(dlgtest::sysDir(), user);
  t.updateInstanceDetails({books});
  // Edits go straight through the model, without a dialog. Both are made before anything is
  // selected, so the getters below must read the current cells.
  t.model()->setData(t.model()->index(4, T::DOCUMENT_URI_COLUMN), QStringLiteral("http://example.invalid/short"));
  t.model()->setData(t.model()->index(1, T::DOCUMENT_TITLE_COLUMN), QStringLiteral("Edited"));
  // Row 4 is selected before row 1 on purpose: the getters must still answer in row order,
  // GRD-0001 and then SHORT-1. Select without Clear keeps the earlier row, and Rows widens the
  // single index to its whole row.
  t.selectionModel()->select(t.model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  t.selectionModel()->select(t.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(t.getSelectedRowCount(), 2);
  EXPECT_EQ(t.getDocumentIDs(), (QStringList{"GRD-0001", "SHORT-1"}));  // row order
  EXPECT_EQ(t.getDocumentInstanceTitles(), (QStringList{"Edited", "Short Only"}));
  // Row 1 has no URI but still gives an empty entry, so the lists of IDs, titles and URIs stay
  // parallel.
  EXPECT_EQ(t.getDocumentInstanceURIs(), (QStringList{"", "http://example.invalid/short"}));
  // With several rows selected, the single-value getter answers for the topmost one, here row 1.
  EXPECT_EQ(t.getSelection(T::DOCUMENT_TITLE_COLUMN), QStringLiteral("Edited"));
  // foundRows keeps what the fill found, so the edited title is not in it. It has no icon entry,
  // which is why its index is the column number minus one.
  EXPECT_EQ(t.foundRows()[1][T::DOCUMENT_TITLE_COLUMN - 1], QStringLiteral("The Garden"));
  // This replaces the selection instead of adding to it: rows 1 and 4 go and only row 3 remains.
  t.setSelectionIndex(3);
  EXPECT_EQ(t.selectedRowNumbers(), QList<int>{3});
  // A refill drops edits and selection.
  t.updateInstanceDetails({books});
  EXPECT_EQ(t.getSelectedRowCount(), 0);
  EXPECT_EQ(column(t, T::DOCUMENT_TITLE_COLUMN)[1], QStringLiteral("The Garden"));
}

TEST_F(TableTest, PropertiesDialogWritesBackOnOk) {
  T t(dlgtest::sysDir(), user);
  // The size leaves free space under the five rows, which the click below the last row needs
  // further down.
  t.resize(800, 300);
  t.updateInstanceDetails({books});
  t.show();
  // The dialog is launched by a point in the viewport, not by a row number, so the centre of a
  // cell in row 1 stands for that row.
  const QPoint row1 = t.visualRect(t.model()->index(1, 1)).center();
  // OK with an edited URI and nothing else: all eleven values come back.
  ui.dialogScripts.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Document Properties"));
    QList<QLineEdit*> edits = d.findChildren<QLineEdit*>();
    // Qt lists the children in the order they were created, so index 0 is the ID, 1 the name, 2
    // the title, and the last is the URI. A new field in the dialog moves these indexes.
    ASSERT_EQ(edits.size(), 10);  // the type row cannot be edited
    EXPECT_EQ(edits[0]->text(), QStringLiteral("GRD-0001"));
    // Keyboard focus is only reported in an active window, and a test platform may not activate
    // one, hence the second condition.
    EXPECT_TRUE(edits[0]->hasFocus() || !d.isActiveWindow());
    edits.last()->setText(QStringLiteral("file:///books/garden.boo"));
    dlgtest::click(d, "theOKButton");
  });
  t.launchPropertiesDialog(row1);
  // The launch returns only after the script has pressed a button, so the row can be checked at
  // once.
  EXPECT_EQ(t.model()->index(1, T::DOCUMENT_URI_COLUMN).data().toString(), QStringLiteral("file:///books/garden.boo"));
  EXPECT_EQ(t.model()->index(1, T::DOCUMENT_TITLE_COLUMN).data().toString(), QStringLiteral("The Garden"));
  // Cancel after editing leaves the row.
  ui.dialogScripts.push_back([](QDialog& d) {
    d.findChildren<QLineEdit*>()[0]->setText(QStringLiteral("CHANGED"));
    dlgtest::click(d, "theCancelButton");
  });
  t.launchPropertiesDialog(row1);
  EXPECT_EQ(t.model()->index(1, T::DOCUMENT_ID_COLUMN).data().toString(), QStringLiteral("GRD-0001"));
  // Below the last row nothing opens.
  t.launchPropertiesDialog(QPoint(5, t.viewport()->height() - 2));
  // Two dialogs ran, for OK and for Cancel; a third entry would mean that the click under the rows
  // opened one.
  EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Exec).size(), 2);
  // The pop-up carries the one item.
  QMenu* menu = t.popupMenu(row1);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Properties..."));
  // The caller owns the menu it gets and has to delete it.
  delete menu;
}

TEST_F(TableTest, PropertiesDialogChecksOnOk) {
  // An empty title and a bad ID: one box, the title's; the dialog stays.
  ui.dialogScripts.push_back([this](QDialog& d) {
    QList<QLineEdit*> e = d.findChildren<QLineEdit*>();
    // An ID may not begin with a digit, while "_A.b-1" further down passes with its underscore,
    // dot and hyphen.
    e[0]->setText(QStringLiteral("1ABC"));
    e[2]->setText(QString());  // title
    dlgtest::click(d, "theOKButton");
    EXPECT_TRUE(d.isVisible());
    const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
    // One box for two bad fields shows that checking stops at the first failure, and that the
    // title is looked at before the ID.
    ASSERT_EQ(boxes.size(), 1);
    // The box title ends with the text of the name field, MYBOOK.
    EXPECT_EQ(boxes[0].title, QStringLiteral("KWD Lumeleaf Reader MYBOOK"));
    EXPECT_EQ(boxes[0].icon, llui::Icon::Error);
    EXPECT_EQ(boxes[0].parent, &d);
    e[2]->setText(QStringLiteral("Title"));
    dlgtest::click(d, "theOKButton");
    // With the title filled in, the same press of OK gets as far as the ID and shows that check's
    // own box title.
    EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).last().title, QStringLiteral("Invalid Document ID Format"));
    e[0]->setText(QStringLiteral("_A.b-1"));
    dlgtest::click(d, "theOKButton");
  });
  // The whole script above runs inside this constructor. The six empty arguments are optional
  // fields, and leaving them empty must not hold up OK.
  vmkDocumentInstanceProperties p(dlgtest::sysDir(), QStringLiteral("X"), QStringLiteral("PDF File"),
                                  QStringLiteral("MYBOOK"), QStringLiteral("T"), QStringLiteral("12/31/02 23:59:59"),
                                  {}, {}, {}, {}, {}, {});
  EXPECT_TRUE(p.isChanged());
  EXPECT_EQ(p.getDocumentID(), QStringLiteral("_A.b-1"));
  EXPECT_EQ(p.getType(), QStringLiteral("PDF File"));
  EXPECT_EQ(p.getURI(), QString());
  // Escape closes without a change.
  ui.dialogScripts.push_back([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  // The required fields are empty too, which does not matter here because Escape runs no checks.
  vmkDocumentInstanceProperties esc(dlgtest::sysDir(), QStringLiteral("X"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  EXPECT_FALSE(esc.isChanged());
  // The directory must end with a separator, as the page name is appended directly; the
  // backslashes are turned into slashes afterwards.
  EXPECT_EQ(vmkDocumentInstanceProperties::helpAddress(QStringLiteral("C:\\APPS\\READER\\")),
            QStringLiteral("file://C:/APPS/READER/ExtendedDocumentPropertiesHelp.html"));
}

TEST_F(TableTest, DocumentTypePreferences) {
  ui.dialogScripts.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Document Type Preferences"));
    dlgtest::click(d, "theOKButton");
  });
  vmkDocumentTypePreferences ok(dlgtest::sysDir(), QStringLiteral("/usr/bin/evince"));
  EXPECT_TRUE(ok.isChanged());
  EXPECT_EQ(ok.getPDFProgram(), QStringLiteral("/usr/bin/evince"));
  ui.dialogScripts.push_back([](QDialog& d) {
    dlgtest::child<QLineEdit>(d, "thePDFProgramField")->setText(QStringLiteral("okular"));
    dlgtest::click(d, "theCancelButton");
  });
  vmkDocumentTypePreferences cancel(dlgtest::sysDir(), QStringLiteral("/usr/bin/evince"));
  EXPECT_FALSE(cancel.isChanged());
  // Cancel does not put the old text back: the getter returns what was typed, so callers must ask
  // isChanged before using it.
  EXPECT_EQ(cancel.getPDFProgram(), QStringLiteral("okular"));
  ui.dialogScripts.push_back([](QDialog& d) {
    dlgtest::click(d, "theHelpButton");  // does nothing
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  vmkDocumentTypePreferences esc(dlgtest::sysDir(), QString());
  EXPECT_FALSE(esc.isChanged());
}

// The program is one line of bo.ini: OK refuses a typed line break (or NUL)
// with a message naming the value, and the earlier program stays.
TEST_F(TableTest, DocumentTypePreferencesRefuseALineBreak) {
  // The first value would add a second setting line to the file if it were stored as typed. The
  // NUL is appended as a QChar because a C string literal would end at it.
  const QString typedValues[] = {"xpdf\npdfProgram=sh", "xpdf\r", QString("xpdf") + QChar(0)};
  for (const QString& typed : typedValues) {
    // The recorder is shared by all three rounds, so it is emptied to let each one count exactly
    // one box.
    ui.calls.clear();
    ui.dialogScripts.push_back([&](QDialog& d) {
      auto* field = dlgtest::child<QLineEdit>(d, "thePDFProgramField");
      field->setText(typed);
      dlgtest::click(d, "theOKButton");
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(field->text().toStdString(), "/usr/bin/evince");
      // The second press finds the restored program in the field and is accepted, which is why
      // isChanged is true although the typed value was refused.
      dlgtest::click(d, "theOKButton");
    });
    vmkDocumentTypePreferences dialog(dlgtest::sysDir(), QStringLiteral("/usr/bin/evince"));
    EXPECT_TRUE(dialog.isChanged());
    EXPECT_EQ(dialog.getPDFProgram().toStdString(), "/usr/bin/evince");
    const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    QString shown = typed;
    // The message shows control characters in escaped form, so a carriage return after xpdf is
    // expected as a backslash and the letter r inside the quotes.
    shown.replace('\n', "\\n").replace('\r', "\\r").replace(QChar(0), "\\0");
    EXPECT_TRUE(boxes[0].text.contains("\"" + shown + "\"")) << boxes[0].text.toStdString();
  }
}

DIALOG_TEST_MAIN
