// The PDF and bookshelf description windows, offscreen: captions, values
// and dates from PDFs written object by object, damaged files, nothing cut
// in the fonts at hand, and what closes the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "pdf_fixtures.h"
#include "ui/scriptedui.h"
#include "vmkbksDescription.h"
#include "vmkpdfDescription.h"

namespace {

// Holds copies, not pointers to widgets, so that a test can check them after the window is gone.
// The defaults, not modal and resizable, are the opposite of what the tests expect, so a window
// that never opened fails.
struct Shown {
  QString title;
  bool modal = false;
  bool resizable = true;
  QPoint pos;
  QSize size;
  QStringList texts;  // caption, value, caption, value ...
  QStringList cut;    // labels whose text does not fit in them or in the window
};

// What the window showed, read while it was open.
Shown inspect(QDialog& d) {
  // A fixed size means that the minimum and maximum are equal, which is how a window that cannot
  // be resized is recognised.
  Shown s{d.windowTitle(), d.isModal(), d.minimumSize() != d.maximumSize(), d.pos(), d.size(), {}, {}};
  QList<QLabel*> labels = d.findChildren<QLabel*>();
  // Sorting by row and then by column gives caption, value, caption, value, whatever order the
  // labels were created in. It relies on both labels of a row having exactly the same y.
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  for (QLabel* l : labels) {
    s.texts << l->text();
    const QFontMetrics fm(l->font());
    // A text fits when its measured width and height stay within the label, and the label itself
    // lies inside the window.
    const bool fits = fm.horizontalAdvance(l->text()) <= l->width() && fm.height() <= l->height() &&
                      QRect(QPoint(), d.size()).contains(l->geometry());
    if (!fits) s.cut << l->text();
  }
  // Captions and values of a row must not run into each other.
  for (qsizetype i = 0; i + 1 < labels.size(); i += 2)
    if (labels[i]->geometry().intersects(labels[i + 1]->geometry())) s.cut << labels[i]->text();
  return s;
}

Shown showPdf(const QString& file, const QRect& bounds = QRect(10, 20, 600, 400)) {
  llui::ScriptedUi ui;
  Shown s;
  // Queued before the window is made, because the script has to have run by the time the call
  // below returns: s is read right after it.
  ui.dialogScripts.push_back([&s](QDialog& d) { s = inspect(d); });
  vmkpdfDescription(nullptr, bounds, file);
  return s;
}

Shown showShelf(const QString& path, const QString& name, const QString& title, const QString& date, int count) {
  llui::ScriptedUi ui;
  Shown s;
  ui.dialogScripts.push_back([&s](QDialog& d) { s = inspect(d); });
  // The last three texts appear in no expected label list, so a label showing one of them would
  // fail the test.
  vmkbksDescription(nullptr, QRect(100, 50, 500, 300), path, name, title, date, count, "idx", "date", "dict");
  return s;
}

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  QFile f(dir.filePath(QString::fromLatin1(name)));
  // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return f.fileName();
}

}  // namespace

TEST(PdfDescription, ShowsTheDocumentInformation) {
  QTemporaryDir dir;
  // The title is a hex string opening with FEFF, the UTF-16 byte order mark, and has to come out
  // as readable text. The modification date carries an offset of one hour, yet its time is
  // expected as written, 10:11:12.
  const QString pdf = writeFile(dir, "a.pdf",
                                pdffixture::plainPdf({{"Author", "(Ann Gardener)"},
                                                      {"CreationDate", "(20040315)"},
                                                      {"ModDate", "(D:20040316101112+01'00')"},
                                                      {"Creator", "(Writer)"},
                                                      {"Producer", "(Press 1.0)"},
                                                      {"Title", "<FEFF0053006F0069006C00E9>"},
                                                      {"Subject", "(Soil)"}}));
  const Shown s = showPdf(pdf);
  EXPECT_EQ(s.title, QStringLiteral("PDF Description"));
  EXPECT_TRUE(s.modal);
  EXPECT_FALSE(s.resizable);
  // The bounds start at (10, 20), and the window goes 250 to the right and 70 down from there.
  EXPECT_EQ(s.pos, QPoint(260, 90));
  // Only a lower bound, because wider fonts may widen the window. The height can be exact as long
  // as the last row ends above the bottom margin.
  EXPECT_GE(s.size.width(), 400);
  EXPECT_EQ(s.size.height(), 313);
  // A creation date without "D:" and a missing Keywords entry show nothing.
  EXPECT_EQ(s.texts, (QStringList{"Author", "Ann Gardener", "Creation Date", "", "Modification Date",
                                  "03/16/04 10:11:12", "Creator", "Writer", "Producer", "Press 1.0", "Title",
                                  "Soilé", "Subject", "Soil", "Keywords", ""}));
  EXPECT_TRUE(s.cut.isEmpty()) << s.cut.join('|').toStdString();
}

TEST(PdfDescription, UnreadableFilesShowEmptyValues) {
  QTemporaryDir dir;
  // Complete and readable, so that the half taken from it below fails only because of the cut.
  const QByteArray whole = pdffixture::plainPdf({{"Title", "(Whole)"}});
  const struct {
    const char* name;
    QString file;
  } cases[] = {
      {"missing", dir.filePath("absent.pdf")},
      {"empty", writeFile(dir, "empty.pdf", {})},
      {"not a PDF", writeFile(dir, "text.pdf", "just some words\n")},
      {"cut in half", writeFile(dir, "half.pdf", whole.left(whole.size() / 2))},
      {"locked", writeFile(dir, "locked.pdf", pdffixture::encryptedPdf({{"Title", "(Secret)"}}, "pw", "owner"))},
      {"a directory", dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown s = showPdf(c.file);
    // ASSERT, because the loop below indexes up to 15: eight rows of a caption and a value.
    ASSERT_EQ(s.texts.size(), 16);
    // Odd positions hold the values; the caption before each one names the row in a failure
    // message.
    for (int i = 1; i < 16; i += 2) EXPECT_EQ(s.texts[i], QString()) << s.texts[i - 1].toStdString();
  }
}

TEST(BookshelfDescription, ShowsTheShelfInItsOwnLayout) {
  const Shown s = showShelf("/lib/GARDEN.BKS", "GARDEN", "Garden books", "03/15/24 09:30:00", 0);
  EXPECT_EQ(s.title, QStringLiteral("Shelf Description"));
  EXPECT_TRUE(s.modal);
  EXPECT_FALSE(s.resizable);
  // From bounds at (100, 50), again with 250 and 70 added.
  EXPECT_EQ(s.pos, QPoint(350, 120));
  EXPECT_GE(s.size.width(), 400);
  EXPECT_EQ(s.size.height(), 240);
  EXPECT_EQ(s.texts, (QStringList{"Shelf Title", "Garden books", "Shelf Name", "GARDEN", "Shelf Path",
                                  "/lib/GARDEN.BKS", "Shelf Date", "03/15/24 09:30:00", "Publications", "0"}));
  // "Publications" in its 35 pixels would be cut.
  EXPECT_TRUE(s.cut.isEmpty()) << s.cut.join('|').toStdString();
  llui::ScriptedUi ui;
  // The optional last arguments are left out, and the object is kept in order to read its file
  // name after construction.
  vmkbksDescription kept(nullptr, QRect(), "/x/Y.BKS", "Y", "", "", 7);
  EXPECT_EQ(kept.bookshelfFileName, QStringLiteral("/x/Y.BKS"));
}

TEST(BookshelfDescription, LongValuesWidenTheWindow) {
  // Both the path, 61 characters, and the title, 90 characters, are long, so more than one row
  // asks for extra width.
  const QString path = QStringLiteral("/very/long/") + QString(40, QLatin1Char('d')) + QStringLiteral("/SHELF.BKS");
  const Shown s = showShelf(path, "SHELF", QString(90, QLatin1Char('T')), "01/02/03 04:05:06", 123456789);
  EXPECT_GT(s.size.width(), 400);
  EXPECT_TRUE(s.cut.isEmpty()) << s.cut.join('|').toStdString();
  // Position 9 is the value of the fifth row. value() gives an empty string for a list that is too
  // short, so the test fails there instead of reading past the end.
  EXPECT_EQ(s.texts.value(9), QStringLiteral("123456789"));
}

TEST(DescriptionWindows, AClickOrEscapeClosesThemOtherKeysDoNot) {
  const struct {
    const char* name;
    std::function<void(QDialog&)> act;
    bool closes;
  } cases[] = {
      {"left click", [](QDialog& d) { QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(5, 5)); }, true},
      {"right click on a value", [](QDialog& d) { QTest::mouseClick(d.findChildren<QLabel*>().last(), Qt::RightButton); },
       true},
      {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
      {"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, false},
      {"Space", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Space); }, false},
      {"a letter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Q); }, false},
      {"Alt+F4 as keys", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_F4, Qt::AltModifier); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    llui::ScriptedUi ui;
    // One flag for each window. They start as true, so a script that never runs fails the cases
    // that should close the window.
    bool openAfter[2] = {true, true};
    // open is a reference to an array element, so each script writes to its own slot even after
    // the loop has moved on.
    for (bool& open : openAfter)
      ui.dialogScripts.push_back([&c, &open](QDialog& d) {
        // The state is read straight after the action, inside the script, before anything else can
        // close the window.
        c.act(d);
        open = d.isVisible();
      });
    // The windows open in the order the scripts were queued, so the PDF window fills openAfter[0]
    // and the shelf window openAfter[1].
    vmkpdfDescription(nullptr, QRect(), QStringLiteral("/absent.pdf"));
    vmkbksDescription(nullptr, QRect(), "/a/B.BKS", "B", "", "", 1);
    EXPECT_EQ(openAfter[0], !c.closes) << "PDF window";
    EXPECT_EQ(openAfter[1], !c.closes) << "shelf window";
  }
}

TEST(DescriptionLayout, WidthsGrowAndValuesMoveOnlyWhenTextNeedsIt) {
  // Every character 7 pixels wide.
  const rxdesc::Advance seven = [](const QString& s) { return int(s.size()) * 7; };
  // In the second case 12 characters take 84 pixels, and 10 + 84 + 4 = 98 still fits before 100,
  // so the value stays. The long value takes 60 * 7 = 420, and 100 + 420 + 16 gives a width of
  // 536. The low row ends at 230 + 13, and 16 more gives a height of 259.
  const struct {
    const char* name;
    rxdesc::FixedRow row;
    QRect caption, value;
    QSize size;
  } cases[] = {
      {"fits as given", {12, "Name", 65, "GARDEN", 200}, {10, 12, 65, 13}, {100, 12, 200, 13}, {400, 240}},
      {"wide caption grows into the gap", {12, "Publications", 35, "0", 46}, {10, 12, 84, 13}, {100, 12, 46, 13},
       {400, 240}},
      {"caption reaching the values moves them",
       {12, "Shelf Index Name!", 60, "x", 46}, {10, 12, 119, 13}, {133, 12, 46, 13}, {400, 240}},
      {"long value widens the window", {12, "T", 60, QString(60, 'v'), 300}, {10, 12, 60, 13}, {100, 12, 420, 13},
       {536, 240}},
      {"row below the window lengthens it", {230, "T", 60, "v", 10}, {10, 230, 60, 13}, {100, 230, 10, 13},
       {400, 259}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line height of 12 is below the least label height, which is why the expected rectangles
    // are 13 high.
    const rxdesc::Geometry g = rxdesc::layOut({c.row}, 10, 100, QSize(400, 240), 12, seven, seven);
    ASSERT_EQ(g.rows.size(), 1);
    EXPECT_EQ(g.rows[0].caption, c.caption);
    EXPECT_EQ(g.rows[0].value, c.value);
    EXPECT_EQ(g.size, c.size);
  }
  // All values share one column: the widest caption moves every row.
  const rxdesc::Geometry g =
      rxdesc::layOut({{12, "A", 60, "a", 50}, {36, QString(20, 'C'), 60, "b", 50}}, 10, 100, QSize(400, 240), 15,
                     seven, seven);
  // 20 characters take 140 pixels, and 10 + 140 + 4 = 154. The first row moves as well, though its
  // own caption is short.
  EXPECT_EQ(g.rows[0].value.x(), 154);
  EXPECT_EQ(g.rows[1].value.x(), 154);
  // Here the line height of 15 is above the minimum, so it is used as it is.
  EXPECT_EQ(g.rows[0].value.height(), 15);
}

int main(int argc, char** argv) {
  // Qt needs the application object before any widget or font metrics exist, hence a main of its
  // own.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
