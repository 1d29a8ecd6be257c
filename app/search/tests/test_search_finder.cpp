// The book finder over real shelves (offscreen, through the scripted UI) and
// the two reports of publications left out of a search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "ui/scriptedui.h"
#include "vmkBookFinder.h"
#include "vmkjNotFound.h"

namespace {

// One application for the process, never destroyed: it must outlive every
// widget the tests leave to Qt.
void app() {
  // QApplication keeps referring to argc and argv for its whole life, so these must be static and
  // not plain locals.
  static int argc = 1;
  static char name[] = "test_search_finder";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// Writes a small shelf file. Each triple gives the SH, ST and BKNAME lines, so {"DOC-A", "Book A",
// "BOOKA"} is document DOC-A in book BOOKA. A failed assertion in here leaves only this helper,
// and the calling code goes on.
void writeShelf(const QString& path, const char* shelfName, const QList<std::array<const char*, 3>>& books) {
  QByteArray out = QByteArray("BKSHELF=") + shelfName + "\nBKSTITLE=t\nBKSDATETIME=\nBKSINDEX=\nBKIDATETIME=\n"
                   "BKSLEXIS=\nBKIBOOKS=0\n";
  for (const auto& b : books)
    out += QByteArray("SH") + b[0] + "\nST  " + b[1] + "\nBKNAME=" + b[2] + "\nBKDATETIME=\nDOSNAME=x\nBKFLAG=I\n";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(out);
}

// DOC-B stands in both shelves and DOC-A in one, which is what gives two candidates for "DOC-B*"
// and one for "doc-a*". SetUp makes shelf files but no books.
class Finder : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/d1");
    QDir().mkpath(dir.path() + "/d2");
    writeShelf(dir.path() + "/d1/one.BKS", "ONE", {{{"DOC-A", "Book A", "BOOKA"}}, {{"DOC-B", "Book B", "BOOKB"}}});
    writeShelf(dir.path() + "/d2/two.BKS", "TWO", {{{"DOC-B", "Book B again", "BOOKB"}}});
  }
  QStringList dirs() const { return {dir.path() + "/d1", dir.path() + "/d2"}; }
  QTemporaryDir dir;
  llui::ScriptedUi ui;
};

TEST_F(Finder, NoneOrOneCandidateAnswersWithoutAWindow) {
  vmkBookFinder none(vmkBookFinder::scan(dirs(), "NOPE*", "*", "*"), "NOPE*", nullptr);
  EXPECT_EQ(none.getSelectedFile(), "");
  EXPECT_EQ(none.getSelectionNo(), 0);
  vmkBookFinder one(vmkBookFinder::scan(dirs(), "doc-a*", "*", "*"), "doc-a*", nullptr);
  // The path is put together from the shelf's folder, the BKNAME value and ".BOO"; the book itself
  // does not exist here. The lower-case pattern shows that the match ignores case.
  EXPECT_EQ(one.getSelectedFile(), dir.path() + "/d1/BOOKA.BOO");
  EXPECT_EQ(one.getSelectionNo(), 1);
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Exec).isEmpty());
}

TEST_F(Finder, SeveralCandidatesAreOfferedAndAClickChooses) {
  QStringList shown;
  // The script runs while the constructor has the dialog open, so what it captures by reference
  // must be declared before the finder, and the checks on it wait until the constructor returns.
  ui.dialogScripts.push_back([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Click the one you would like to see:");
    auto* table = d.findChild<QTableView*>();
    ASSERT_TRUE(table);
    d.show();
    auto* model = table->model();
    ASSERT_EQ(model->rowCount(), 2);
    for (int c = 0; c < 4; ++c) shown << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < 2; ++r) shown << model->index(r, 0).data().toString() << model->index(r, 1).data().toString();
    // A click with no row selected does nothing.
    table->clearSelection();
    emit table->clicked(model->index(1, 1));
    EXPECT_TRUE(d.isVisible());
    // visualRect gives viewport coordinates, so the click goes to the viewport. Unlike the bare
    // signal above, a real click selects the row before clicked is sent.
    const QRect cell = table->visualRect(model->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  });
  vmkBookFinder finder(vmkBookFinder::scan(dirs(), "DOC-B*", "*", "*"), "DOC-B*", nullptr);
  EXPECT_EQ(shown, QStringList({"Document No", "Shelf Name", "Title", "Book Address", "DOC-B*", "ONE", "DOC-B*",
                                "TWO"}));
  EXPECT_EQ(finder.getSelectedFile(), dir.path() + "/d2/BOOKB.BOO");
  EXPECT_EQ(finder.getSelectionNo(), 2);
}

TEST_F(Finder, ClosingWithoutAClickAnswersNothing) {
  vmkBookFinder finder(vmkBookFinder::scan(dirs(), "DOC-B*", "*", "*"), "DOC-B*", nullptr);  // no script: the dialog is closed
  EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Exec).size(), 1);
  EXPECT_EQ(finder.getSelectedFile(), "");
  // getSelectionNo counts the candidates and says nothing of the choice: it is 2 here though the
  // file is empty. The empty file name is the sign that nothing was chosen.
  EXPECT_EQ(finder.getSelectionNo(), 2);
}

TEST_F(Finder, ColumnsKeepTheirWidthLimits) {
  struct Case {
    int column;
    int asked, got;
  };
  const Case cases[] = {
      {0, 90, 90},    // "Document No": 90 to start with
      {3, 90, 90},    // "Book Address" likewise
      {0, 500, 120},  // never wider than 120
      {0, 20, 30},    // nor narrower than 30
      {3, 1000, 700}, // never wider than 700
      {3, 650, 650},
      {2, 900, 900},  // "Title" has no limit of its own
  };
  QList<int> got;
  ui.dialogScripts.push_back([&](QDialog& d) {
    auto* table = d.findChild<QTableView*>();
    ASSERT_TRUE(table);
    QHeaderView* header = table->horizontalHeader();
    for (const Case& c : cases) {
      // An asked width of 90 stands for "leave it alone", so those rows read the starting width.
      // They come first because the cases share one header and later ones change it.
      if (c.asked != 90) header->resizeSection(c.column, c.asked);
      got << header->sectionSize(c.column);
    }
  });
  vmkBookFinder finder(vmkBookFinder::scan(dirs(), "DOC-B*", "*", "*"), "DOC-B*", nullptr);
  // An assertion that fails inside the script ends only the script, so got may be short; stopping
  // here keeps the loop below from indexing past its end.
  ASSERT_EQ(got.size(), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[int(i)], cases[i].got) << i;
}

struct ReportSeen {
  QString title, explanation;
  QStringList entries;
};

// Queues a script that reads the next report and then presses its button, which must close it.
// seen is held by reference and has to live until the report has run; queue one script before each
// report.
void scriptReport(llui::ScriptedUi& ui, ReportSeen& seen) {
  ui.dialogScripts.push_back([&seen](QDialog& d) {
    seen.title = d.windowTitle();
    seen.explanation = d.findChild<QLabel*>()->text();
    auto* list = d.findChild<QListWidget*>();
    for (int i = 0; i < list->count(); ++i) seen.entries << list->item(i)->text();
    d.show();
    QTest::mouseClick(d.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
  });
}

TEST_F(Finder, ReportsOfPublicationsLeftOut) {
  ReportSeen notFound, notFoundClear, notSearched;
  scriptReport(ui, notFound);
  vmkjNotFound(nullptr, {"BOOKA", "BOOKA"}, 40, true);
  // The count is the length of the list, so a name given twice counts twice. The last argument
  // picks how the explanation ends: true still promises a search through the shelf index, false
  // rules it out.
  EXPECT_EQ(notFound.title, "2 of 40 publications not found.");
  EXPECT_EQ(notFound.entries, QStringList({"BOOKA", "BOOKA"}));
  EXPECT_EQ(notFound.explanation, "The following publications could not be located on the default paths, but will "
                                  "be searched if in shelf index:");
  scriptReport(ui, notFoundClear);
  vmkjNotFound(nullptr, {"X"}, 3, false);
  EXPECT_EQ(notFoundClear.explanation,
            "The following publications could not be located on the default paths, and will not be searched:");
  scriptReport(ui, notSearched);
  vmkjNotSearched(nullptr, {"DOC (Title) on shelf: S"}, 7);
  EXPECT_EQ(notSearched.title, "1 of 7 publications not searched.");
  EXPECT_EQ(notSearched.entries, QStringList({"DOC (Title) on shelf: S"}));
}

}  // namespace
