// The List of Shelves and the publication table: row ordering, filtering,
// selection across reloads, header clicks and the publication rows.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ui/scriptedui.h"
#include "vmkbookTable.h"
#include "vmkshelfTable.h"

namespace {

using Row = vmkTableRows::Row;

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

// value() gives an empty string for a cell a row lacks, so rows of fewer cells can be read too.
QStringList column(const QList<Row>& rows, int c) {
  QStringList out;
  for (const Row& r : rows) out << r.value(c);
  return out;
}

// Fills the cells by position: 1 is the name, 2 the date and 3 the title. Where dates is shorter
// than names, the date stays empty.
vmkTableRows rowsNamed(const QStringList& names, const QStringList& dates = {}) {
  vmkTableRows t;
  QList<Row> rows;
  for (qsizetype i = 0; i < names.size(); ++i) rows << Row{"", names[i], dates.value(i), ""};
  t.load(rows);
  return t;
}

const QStringList kOrder = {"Name", "Date", "Title"};

// Creates the table empty and then loads it through update(), the way a reload does. Without files
// update() is not called, which leaves the table in its starting state. The titles and dictionary
// names contain the file name, so a test can tell which row a cell came from.
std::unique_ptr<vmkshelfTable> shelfTable(const QStringList& files, const QStringList& order = kOrder,
                                          const QString& widths = "113%106%275%") {
  QStringList names, dates, titles, e;
  for (const QString& f : files) {
    names << QFileInfo(f).baseName();
    dates << "01/02/03 04:05:06";
    titles << "Title of " + f;
  }
  auto t = std::make_unique<vmkshelfTable>(QStringList{}, QStringList{}, QStringList{}, QStringList{}, e, e, e, e,
                                           sysDir(), order, widths);
  if (!files.isEmpty()) {
    QStringList idx;
    for (const QString& f : files) idx << "dict-" + f;
    t->update(files, names, dates, titles, files, dates, names, idx);
  }
  return t;
}

}  // namespace

// ---- ordering ----

TEST(TableRows, SortsByNameIgnoringCaseAndRepeatsReverse) {
  vmkTableRows t = rowsNamed({"beta", "Alpha", "gamma"});
  t.sort(1, true);
  EXPECT_EQ(column(t.shelves, 1), (QStringList{"Alpha", "beta", "gamma"}));
  // The same call again reverses, whatever direction it asks for.
  t.sort(1, true);
  EXPECT_EQ(column(t.shelves, 1), (QStringList{"gamma", "beta", "Alpha"}));
  // The column is stored plus one, so column 1 gives 2 and zero stays free for "not sorted". Both
  // fields keep the direction asked for, although the rows now run the other way; savedAscending()
  // takes the reversal into account.
  EXPECT_EQ(t.sortcol, 2);
  EXPECT_TRUE(t.headerOrder);
  // What is saved is the direction the rows are in.
  EXPECT_FALSE(t.savedAscending());
  t.sort(1, true);
  EXPECT_TRUE(t.savedAscending());

  // On rows not yet sorted the direction asked for is obeyed, in contrast to the repeated call
  // above.
  vmkTableRows d = rowsNamed({"beta", "Alpha", "gamma"});
  d.sort(1, false);
  EXPECT_EQ(column(d.shelves, 1), (QStringList{"gamma", "beta", "Alpha"}));
}

TEST(TableRows, ToggleSortsAscendingDescendingAscendingAndNeverTheIconColumn) {
  vmkTableRows t = rowsNamed({"b", "c", "a"});
  QStringList seen;
  for (int i = 0; i < 3; ++i) {
    // Unlike sort(1, true), the toggle picks the direction itself: ascending the first time, then
    // the opposite of the last.
    ASSERT_TRUE(t.sortToggle(1));
    seen << column(t.shelves, 1).join("");
  }
  EXPECT_EQ(seen, (QStringList{"abc", "cba", "abc"}));
  const int before = t.sortcol;
  // A refused toggle must leave both the remembered column and the order of the rows alone.
  EXPECT_FALSE(t.sortToggle(0));
  EXPECT_EQ(t.sortcol, before);
  EXPECT_EQ(column(t.shelves, 1).join(""), "abc");
}

TEST(TableRows, ManyRowsComeOutOrderedByTheBisectionInsertion) {
  QStringList names;
  // 7919 shares no factor with 1000, so the 200 names are distinct and well mixed: 0000, 0919,
  // 0838 and so on. Padding to four digits makes text order and number order agree.
  for (int i = 0; i < 200; ++i) names << QString::number((i * 7919) % 1000).rightJustified(4, '0');
  vmkTableRows t = rowsNamed(names);
  t.sort(1, true);
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(column(t.shelves, 1), sorted);
  // Makes the next call order the rows afresh instead of reversing them. As no name occurs twice,
  // both ways lead to the same descending list.
  t.setNewSort();
  t.sort(1, false);
  std::reverse(sorted.begin(), sorted.end());
  EXPECT_EQ(column(t.shelves, 1), sorted);
}

TEST(TableRows, DatesCompareByDayInTheShelfFormThenTheLocaleForm) {
  bool failed = false;
  const Row a{"", "", "12/31/04 10:00:00"}, b{"", "", "12/31/04 09:00:00"}, c{"", "", "01/01/05 00:00:00"};
  // Two times on the same day compare as equal, since the hour is not looked at.
  EXPECT_EQ(vmkTableRows::compare(a, b, 2, true, &failed), 0);
  // As plain text "01/01/05" would come before "12/31/04"; compared as dates, the last day of 2004
  // is the earlier one. The descending call below returns the opposite sign.
  EXPECT_EQ(vmkTableRows::compare(a, c, 2, true, &failed), -1);
  EXPECT_EQ(vmkTableRows::compare(a, c, 2, false, &failed), 1);
  EXPECT_FALSE(failed);
  // Two-digit years above 59 are of the 1900s.
  EXPECT_EQ(vmkTableRows::leadingDate("07/04/76 12:00:00"), QDate(1976, 7, 4));
  // A year of four digits is read as well, and 29 February is valid because 2000 was a leap year.
  EXPECT_EQ(vmkTableRows::leadingDate("02/29/2000"), QDate(2000, 2, 29));
  EXPECT_FALSE(vmkTableRows::leadingDate("none").isValid());
  EXPECT_FALSE(vmkTableRows::leadingDate("13/45/04").isValid());
  const Row bad{"", "", "none"};
  // A date that can't be read compares as equal to the other one, and the flag is the sole sign
  // that the result means nothing.
  EXPECT_EQ(vmkTableRows::compare(a, bad, 2, true, &failed), 0);
  EXPECT_TRUE(failed);
}

TEST(TableRows, SortWithoutArgumentsOrdersAfreshOnlyAfterSetNewSort) {
  vmkTableRows t = rowsNamed({"b", "a", "c"});
  t.sort(1, true);
  // Loading new rows keeps the remembered column and direction, which is what sort() without
  // arguments goes by.
  t.load({Row{"", "z"}, Row{"", "x"}, Row{"", "y"}});
  t.setNewSort();
  t.sort();
  EXPECT_EQ(column(t.shelves, 1).join(""), "xyz");
  t.sort();  // without setNewSort: reversed
  EXPECT_EQ(column(t.shelves, 1).join(""), "zyx");
}

TEST(TableRows, FilterNarrowsInLoadOrderAndTheNextToggleSortsAfresh) {
  vmkTableRows t = rowsNamed({"Manual", "beta", "MANUALS", "man"});
  // A lone star, an empty pattern and mere white space each mean no filter, and blanks around the
  // star are ignored.
  for (const QString& all : {QString(" * "), QString(""), QString("\t ")}) {
    t.filter(1, all);
    EXPECT_EQ(column(t.shelves, 1), (QStringList{"Manual", "beta", "MANUALS", "man"})) << all.toStdString();
  }
  t.sort(1, true);
  t.filter(1, "man*");
  // The rows were sorted just before, yet the filter returns them in the order they were loaded;
  // sorted by name, "man" would come first.
  EXPECT_EQ(column(t.shelves, 1), (QStringList{"Manual", "MANUALS", "man"}));
  ASSERT_TRUE(t.sortToggle(1));  // sortcol says ascending: the toggle goes descending, afresh
  // Merely reversing the filtered rows would give man, MANUALS, Manual. The expected order shows
  // that they were compared again.
  EXPECT_EQ(column(t.shelves, 1), (QStringList{"MANUALS", "Manual", "man"}));
  // The exclamation mark keeps the rows that do not match. "beta" was dropped by the previous
  // filter, so each filter must start from the loaded rows, not from those still shown.
  t.filter(1, "!MAN*");
  EXPECT_EQ(column(t.shelves, 1), (QStringList{"beta"}));
}

TEST(TableRows, ThePublicationFilterTrimsTheCellText) {
  vmkTableRows t;
  // The flag is consulted when filtering: switching it off below changes the result without
  // another load. The pattern has to match from the start of the cell, so the blanks before
  // "Manual" then prevent a match.
  t.trimCellsForFilter = true;
  t.load({Row{"", "a", "", "   Manual of style  "}, Row{"", "b", "", "Other"}});
  t.filter(3, "MAN*");
  EXPECT_EQ(column(t.shelves, 1), QStringList{"a"});
  t.trimCellsForFilter = false;
  t.filter(3, "MAN*");
  EXPECT_TRUE(t.shelves.isEmpty());
}

// ---- the shelf table ----

TEST(ShelfTable, StartsEmptyWithFourColumnsAndEmptyValues) {
  // With no rows to read, the getters must still answer: -1 for the row and empty values for the
  // rest.
  auto t = shelfTable({});
  EXPECT_EQ(t->model()->columnCount(), 4);
  QStringList heads;
  for (int c = 0; c < 4; ++c) heads << t->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(heads, (QStringList{"", "Name", "Date", "Title"}));
  EXPECT_EQ(t->getSelRow(), -1);
  EXPECT_EQ(t->getSelectedIndexDictionaryName(), "");
  EXPECT_EQ(t->getFirstDescription(), "");
  EXPECT_EQ(t->getFirstFileName(), "");
  EXPECT_TRUE(t->getSelections().isEmpty());
}

TEST(ShelfTable, ColumnOrderAndWidthsFollowTheSettings) {
  // The order lists the columns as shown, but the widths stay in the sequence Name, Date, Title.
  // So 150 belongs to Name and 300 to Title, even though Title is shown first.
  auto t = shelfTable({"/s/A.BKS"}, {"Title", "Name", "Date"}, "150%120%300%");
  QStringList shown;
  for (int v = 0; v < 4; ++v) shown << t->columnNameAt(v);
  EXPECT_EQ(shown, (QStringList{"", "Title", "Name", "Date"}));
  EXPECT_EQ(t->columnWidthByName("Name"), 150);
  EXPECT_EQ(t->columnWidthByName("Title"), 300);
  // The date needs more than 120 pixels in the table's font: its column
  // grows to show it whole.
  const int dateText = t->fontMetrics().horizontalAdvance("01/02/03 04:05:06");
  // Checks the premise of the next line: in a font where the date fits into 120 pixels, the column
  // would have no reason to grow.
  ASSERT_GT(dateText, 120);
  EXPECT_GT(t->columnWidthByName("Date"), dateText);
  // The getters address cells by model position.
  EXPECT_EQ(t->getSelectedFile(), "/s/A.BKS");
  EXPECT_EQ(t->getSelectedDescription(), "Title of /s/A.BKS");
  EXPECT_EQ(t->getSelectedIndexDictionaryName(), "dict-/s/A.BKS");
  // A column cannot be made narrower than its minimum.
  t->horizontalHeader()->resizeSection(1, 40);
  EXPECT_EQ(t->columnWidthByName("Name"), 113);
  // Sections are numbered by model column, so 3 is Title wherever it is shown. The minimum of 275
  // applies, not the width of 300 from the settings.
  t->horizontalHeader()->resizeSection(3, 10);
  EXPECT_EQ(t->columnWidthByName("Title"), 275);
}

TEST(ShelfTable, ColumnsWidenToTheirTextButNeverNarrow) {
  auto t = shelfTable({"/s/A.BKS"}, {"Name", "Date", "Title"}, "150%400%300%");
  EXPECT_EQ(t->columnWidthByName("Name"), 150);
  EXPECT_EQ(t->columnWidthByName("Date"), 400);  // wider than its text: kept
  // Two hundred wide letters need far more room than a column may take, so the fitted width stops
  // at the maximum.
  const QString longTitle(200, QLatin1Char('W'));
  t->update({"/s/B.BKS"}, {"B"}, {"01/02/03 04:05:06"}, {longTitle}, QStringList{""}, QStringList{""}, QStringList{""}, QStringList{""});
  EXPECT_EQ(t->columnWidthByName("Title"), vmkLibraryTable::kFitMaxWidth);
  // A column the user widened stays so when shorter texts come.
  t->horizontalHeader()->resizeSection(1, 420);
  t->update({"/s/C.BKS"}, {"C"}, {"01/02/03 04:05:06"}, {"t"}, QStringList{""}, QStringList{""}, QStringList{""}, QStringList{""});
  EXPECT_EQ(t->columnWidthByName("Name"), 420);
  EXPECT_EQ(t->columnWidthByName("Title"), vmkLibraryTable::kFitMaxWidth);
}

TEST(ShelfTable, AReloadKeepsTheSelectedShelfByFileNameNotByRow) {
  auto t = shelfTable({"/s/A.BKS", "/s/B.BKS", "/s/C.QDX"});
  EXPECT_EQ(t->getSelRow(), 0);  // nothing was selected: row 0
  t->setSelectedRows({2});
  // Leaves row 2 as the one selected row, so getSelectedFile() can mean no other shelf.
  t->selectionModel()->select(t->model()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(t->getSelectedFile(), "/s/C.QDX");
  // A background refresh that puts a new shelf first.
  QStringList e3 = {"", "", "", ""};
  t->update({"/s/0.BKS", "/s/A.BKS", "/s/B.BKS", "/s/C.QDX"}, {"0", "A", "B", "C"}, e3, e3, e3, e3, e3, e3);
  EXPECT_EQ(t->getSelectedFile(), "/s/C.QDX");
  EXPECT_EQ(t->getSelRow(), 3);
  // A sort moves the row; the shelf stays selected.
  t->sort(1, false);
  EXPECT_EQ(t->getSelectedFile(), "/s/C.QDX");
  EXPECT_EQ(t->getSelRow(), 0);
  // The selected shelf is gone: row 0.
  t->update({"/s/A.BKS", "/s/B.BKS"}, {"A", "B"}, e3, e3, e3, e3, e3, e3);
  EXPECT_EQ(t->getSelRow(), 0);
  EXPECT_EQ(t->getSelectedFile(), "/s/A.BKS");
}

// Shelves named by their file's base name, every other cell empty.
QStringList baseNames(const QStringList& files) {
  QStringList names;
  for (const QString& f : files) names << QFileInfo(f).baseName();
  return names;
}
// Plays the worker's part: buildRows() makes rows in the order of the files, and prepareListing()
// sorts them by the state it is given. The table itself is not touched until updateSorted() takes
// the result.
vmkshelfTable::Listing listingOf(const vmkTableRows& state, const QStringList& files) {
  const QStringList e(files.size());
  return vmkshelfTable::prepareListing(state, vmkshelfTable::buildRows(files, baseNames(files), e, e, e, e, e, e));
}

// A listing sorted on a worker keeps the selection as update() and a new
// sort on the GUI thread keep it: by file name, every selected shelf still
// listed, else the first one loaded; the listeners hear the final state once.
TEST(ShelfTable, AListingSortedElsewhereKeepsTheSelectionAsAReloadDoes) {
  QStringList files;
  for (char c = 'A'; c <= 'L'; ++c) files << QStringLiteral("/s/%1.BKS").arg(QLatin1Char(c));
  struct Case {
    const char* what;
    QStringList selected;
    QStringList listed;  // in load order
  };
  const QStringList reversed(files.crbegin(), files.crend());
  const QList<Case> cases = {
      {"spread and side by side", {"/s/B.BKS", "/s/D.BKS", "/s/E.BKS", "/s/K.BKS"}, reversed},
      {"more than a few", files.mid(1, 10), reversed},
      {"some gone", {"/s/B.BKS", "/s/C.BKS", "/s/H.BKS"}, QStringList{"/s/L.BKS", "/s/H.BKS", "/s/A.BKS", "/s/B.BKS"}},
      {"all gone: the first loaded", {"/s/C.BKS"}, QStringList{"/s/L.BKS", "/s/K.BKS", "/s/A.BKS"}},
      {"nothing listed", {"/s/C.BKS"}, QStringList{}},
      {"a file listed twice", {"/s/B.BKS", "/s/D.BKS"}, QStringList{"/s/B.BKS", "/s/A.BKS", "/s/D.BKS", "/s/B.BKS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two tables start out alike. One takes the prepared listing, the other goes through a reload
    // and a sort, and its result is the measure for the first.
    auto shown = shelfTable(files);
    auto expected = shelfTable(files);
    for (auto* t : {shown.get(), expected.get()}) {
      t->sort(1, false);
      QItemSelection sel;
      for (const QString& f : c.selected) {
        // Looked up after the sort, because the sort has moved the rows.
        const int r = int(column(t->shownRows(), 0).indexOf(f));
        sel.select(t->model()->index(r, 0), t->model()->index(r, 3));
      }
      t->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Makes sure the whole selection was in place beforehand; a file not found would otherwise
    // weaken the comparison unnoticed.
    ASSERT_EQ(shown->getSelections().size(), c.selected.size());
    const QStringList names = baseNames(c.listed), e(c.listed.size());
    const vmkshelfTable::Listing listing = listingOf(shown->sortState(), c.listed);
    expected->update(c.listed, names, e, e, e, e, e, e);
    // Without this the sort after the reload would reverse the rows instead of ordering them.
    expected->setNewSort();
    expected->sort();

    int heard = 0;
    QObject::connect(shown->selectionModel(), &QItemSelectionModel::selectionChanged, shown.get(),
                     [&] { heard += shown->isRestoringSelection() ? 0 : 1; });
    shown->updateSorted(listing);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(shown->shownRows(), expected->shownRows());
    EXPECT_EQ(column(shown->getSelections(), 0), column(expected->getSelections(), 0));
    EXPECT_EQ(shown->getSelRow(), expected->getSelRow());
    // The current index must follow the selection. For an empty listing both sides are -1, the row
    // of an invalid index.
    EXPECT_EQ(shown->selectionModel()->currentIndex().row(), expected->getSelRow());
    if (!c.listed.isEmpty()) {
      EXPECT_FALSE(shown->getSelections().isEmpty());
    }
  }
}

// The index a listing carries names each file's row in the sorted rows;
// a file listed twice leaves it empty, so that the rows are searched.
TEST(ShelfTable, AListingIndexesItsFilesByTheirSortedRows) {
  auto t = shelfTable({});
  // There is nothing to sort yet; the call just sets the state to descending by name, which the
  // listings below are then prepared with.
  t->sort(1, false);
  QStringList e;
  const QStringList files{"/s/B.BKS", "/s/C.BKS", "/s/A.BKS"};
  const vmkshelfTable::Listing l = vmkshelfTable::prepareListing(
      t->sortState(), vmkshelfTable::buildRows(files, {"B", "C", "A"}, e, e, e, e, e, e));
  ASSERT_EQ(l.fileRows.size(), files.size());
  // Goes from each file in the index to its row and back to the file in that row's first cell.
  for (auto it = l.fileRows.cbegin(); it != l.fileRows.cend(); ++it)
    EXPECT_EQ(l.rows.shelves.value(it.value()).value(0), it.key());
  EXPECT_EQ(l.fileRows.value("/s/C.BKS"), 0);  // descending by name

  // C.BKS now has two rows and could not be given a single number. The index is dropped as a
  // whole, but both rows stay in the listing.
  const vmkshelfTable::Listing twice = vmkshelfTable::prepareListing(
      t->sortState(), vmkshelfTable::buildRows(files + QStringList{"/s/C.BKS"}, {"B", "C", "A", "C"}, e, e, e, e, e, e));
  EXPECT_TRUE(twice.fileRows.isEmpty());
  EXPECT_EQ(twice.rows.shelves.size(), 4);
}

// A refresh that lists as many shelves as before tells the view that the
// cells changed and keeps its layout; one that lists more or fewer resets
// the model. Either way the view shows the new rows.
TEST(ShelfTable, AListingOfAsManyShelvesRefreshesTheCellsInPlace) {
  const QStringList files{"/s/A.BKS", "/s/B.BKS", "/s/C.BKS"};
  struct Case {
    const char* what;
    QStringList listed;
    bool reset;
  };
  const QList<Case> cases = {
      {"as many", {"/s/D.BKS", "/s/B.BKS", "/s/E.BKS"}, false},
      {"more", {"/s/D.BKS", "/s/B.BKS", "/s/E.BKS", "/s/F.BKS"}, true},
      {"fewer", {"/s/B.BKS"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // B stands in row 1 at first. In the first case the new rows sort to B, D, E, so it must still
    // be selected after moving to row 0.
    auto t = shelfTable(files);
    t->sort(1, true);
    t->selectionModel()->select(t->model()->index(1, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(t->getSelectedFile(), "/s/B.BKS");
    const QStringList names = baseNames(c.listed);
    const vmkshelfTable::Listing listing = listingOf(t->sortState(), c.listed);
    // The spies are made after the table is loaded, sorted and selected, so they count what
    // updateSorted() alone causes.
    QSignalSpy resets(t->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(t->model(), &QAbstractItemModel::dataChanged);
    t->updateSorted(listing);
    EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
    if (!c.reset) {
      // One signal must span the whole table from the first cell to the last, not one for each
      // changed row.
      ASSERT_EQ(changed.count(), 1);
      const auto topLeft = changed[0][0].value<QModelIndex>(), bottomRight = changed[0][1].value<QModelIndex>();
      EXPECT_EQ(topLeft.row(), 0);
      EXPECT_EQ(topLeft.column(), 0);
      EXPECT_EQ(bottomRight.row(), t->model()->rowCount() - 1);
      EXPECT_EQ(bottomRight.column(), t->model()->columnCount() - 1);
    }
    QStringList shown;
    for (int r = 0; r < t->model()->rowCount(); ++r) shown << t->model()->index(r, 1).data().toString();
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(shown, sorted);
    EXPECT_EQ(t->getSelectedFile(), "/s/B.BKS");  // kept where still listed
    EXPECT_EQ(t->selectionModel()->currentIndex().row(), t->getSelRow());
  }
}

TEST(ShelfTable, SetSelectedRowsAddsAndClampsPastTheEnd) {
  auto t = shelfTable({"/s/A.BKS", "/s/B.BKS", "/s/C.BKS"});
  t->selectionModel()->clearSelection();
  // Row 5 is past the end and becomes the last row, 2, while -1 is ignored. With the selection
  // cleared before, rows 0 and 2 remain.
  t->setSelectedRows({0, 5, -1});
  EXPECT_EQ(t->getSelRow(), 0);
  QStringList files;
  for (const Row& r : t->getSelections()) files << r[0];
  EXPECT_EQ(files, (QStringList{"/s/C.BKS", "/s/A.BKS"}));  // highest first
}

TEST(ShelfTable, SwitchFirstWithCurrentMovesTheNamedShelfFirst) {
  auto t = shelfTable({"/s/A.BKS", "/s/B.BKS", "/s/Manuals.qdx", "/s/D.BKS"});
  // An empty name counts as success and changes nothing, whereas an unknown name is reported as
  // false.
  EXPECT_TRUE(t->switchFirstWithCurrent(""));
  EXPECT_EQ(t->getFirstFileName(), "/s/A.BKS");
  EXPECT_FALSE(t->switchFirstWithCurrent("/s/none.bks"));
  EXPECT_EQ(t->getFirstFileName(), "/s/A.BKS");
  EXPECT_TRUE(t->switchFirstWithCurrent("/S/MANUALS.QDX"));
  // The shelf is found ignoring case and moved to the front, and the others close up in their old
  // order. A plain exchange of two rows would have put B before A.
  EXPECT_EQ(column(t->shownRows(), 0), (QStringList{"/s/Manuals.qdx", "/s/A.BKS", "/s/B.BKS", "/s/D.BKS"}));
  EXPECT_EQ(t->getSelectedFile(), "/s/Manuals.qdx");
  auto empty = shelfTable({});
  EXPECT_FALSE(empty->switchFirstWithCurrent("x"));
}

TEST(ShelfTable, EverySortFiresTheSortEventAndAnUnreadableDateIsToldOnce) {
  // Created before the table, so that the message about the date goes to the script and not to a
  // real dialog.
  llui::ScriptedUi ui;
  auto t = shelfTable({"/s/A.BKS", "/s/B.BKS", "/s/C.BKS"});
  QStringList e(3);
  // Two of the three dates can't be read, and the sort may come upon them in several comparisons,
  // yet one message is expected.
  t->update({"/s/A.BKS", "/s/B.BKS", "/s/C.BKS"}, {"a", "b", "c"}, {"none", "12/31/04", "never"}, e, e, e, e, e);
  QSignalSpy spy(t.get(), &vmkLibraryTable::propertyChange);
  t->sort(2, true);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toString(), "SORT_PROPERTY");
  EXPECT_EQ(spy[0][1].toString(), "A");
  EXPECT_EQ(spy[0][2].toString(), "B");
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls[0].text, "Date format not recognized.");
  EXPECT_EQ(ui.calls[0].title, "KWD Lumeleaf Reader");
  t->sort(0);  // the icon column: nothing, no event
  EXPECT_EQ(spy.count(), 1);
}

TEST(ShelfTable, HeaderClicksSortOnTheModelColumnAndPressedLooksReturn) {
  auto t = shelfTable({"/s/B.BKS", "/s/A.BKS", "/s/C.BKS"}, {"Title", "Name", "Date"});
  t->resize(600, 300);
  // The header needs a size and a layout on the screen before its sections have positions to click
  // on.
  t->show();
  QHeaderView* h = t->horizontalHeader();
  // Takes columns as they are shown and translates them, because the header looks up positions by
  // logical index. The pressed column is reported in shown numbering and must return to -1 after
  // the release, wherever that happens.
  auto clickAt = [&](int viewColumn, int releaseColumn) {
    const QPoint press(h->sectionViewportPosition(h->logicalIndex(viewColumn)) + 5, 5);
    const QPoint release(h->sectionViewportPosition(h->logicalIndex(releaseColumn)) + 5, 5);
    QMouseEvent p(QEvent::MouseButtonPress, press, h->viewport()->mapToGlobal(press), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &p);
    EXPECT_EQ(t->headerRenderer()->getPressedColumn(), viewColumn);
    QMouseEvent r(QEvent::MouseButtonRelease, release, h->viewport()->mapToGlobal(release), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &r);
    EXPECT_EQ(t->headerRenderer()->getPressedColumn(), -1);
  };
  clickAt(0, 0);  // icon column: no sort
  EXPECT_EQ(t->getSortCol(), 0);
  clickAt(2, 2);  // view column 2 is Name, model column 1
  EXPECT_EQ(t->getSortCol(), 2);
  EXPECT_EQ(column(t->shownRows(), 0).join(","), "/s/A.BKS,/s/B.BKS,/s/C.BKS");
  clickAt(2, 2);
  // The sign carries the direction: -2 is column 1 descending, and the next click makes it
  // positive again.
  EXPECT_EQ(t->getSortCol(), -2);
  clickAt(2, 2);
  EXPECT_EQ(t->getSortCol(), 2);
  clickAt(2, 3);  // released elsewhere: no click
  EXPECT_EQ(t->getSortCol(), 2);
}

// ---- the publication table ----

TEST(BookTable, RowsCarryTypeIndexValueAndIcon) {
  // The last lists but one pair index names with values. A has the value 1; B, C and R are not
  // named there and get 0; X matches no publication and is ignored.
  vmkbookTable t({"A.BOO", "B.boo", "C.pdf", "README"}, {"A", "B", "C", "R"}, {"d1", "d2", "d3", "d4"},
                 {"ta", "tb", "tc", "tr"}, {"1", "2", "3", "4"}, {"A", "X"}, {"1", "0"}, 510, sysDir(),
                 {"Name", "Date", "Title", "Document"}, "77%110%200%80%");
  ASSERT_EQ(t.getNumRows(), 4);
  EXPECT_EQ(t.model()->columnCount(), 5);
  const QList<Row>& rows = t.shownRows();
  // The type follows from the file's extension, whatever its case; README has none, so its type is
  // empty.
  EXPECT_EQ(column(rows, 11), (QStringList{"APPLICATION/X-BOO", "APPLICATION/X-BOO", "APPLICATION/PDF", ""}));
  EXPECT_EQ(column(rows, 10), (QStringList{"1", "0", "0", "0"}));
  EXPECT_EQ(column(rows, 5), (QStringList{"A.BOO", "B.boo", "C.pdf", "README"}));
  EXPECT_EQ(rows[0].size(), 14);  // the record copy and paste carry
  QStringList icons;
  // The icon depends on the file name in cell 5 and the index value in cell 10. A file without a
  // known extension gets the plain book icon, as a book without an index does.
  for (const Row& r : rows) icons << vmkbookTable::bIconRenderer::iconFileFor(r[5], r[10]);
  EXPECT_EQ(icons, (QStringList{"indexedBook.gif", "abook.gif", "plugpdf.gif", "abook.gif"}));
}

TEST(BookTable, TwoRowsOfOneNameTakeTheFirstIndexEntry) {
  // The value is found by name and not by position, so the second row gets "1" too, although the
  // entry beside it says "0". The lists left empty are accepted.
  const QList<Row> rows = vmkbookTable::buildRows({"a.boo", "b.boo"}, {"SAME", "SAME"}, {}, {}, {},
                                                  {"SAME", "SAME"}, {"1", "0"});
  EXPECT_EQ(column(rows, 10), (QStringList{"1", "1"}));
}

TEST(BookTable, UpdateMovesASelectionPastTheEndToTheLastRow) {
  QStringList names;
  for (int i = 0; i < 9; ++i) names << QString("N%1").arg(i);
  vmkbookTable t(names, names, names, names, names, {}, {}, 510, sysDir(), {"Name", "Date", "Title", "Document"},
                 "77%110%200%80%");
  t.selectionModel()->select(t.model()->index(7, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QStringList five = names.mid(0, 5);
  t.update(five, five, five, five, five, {}, {});
  // Nine rows shrink to five, so selected row 7 becomes row 4. Here the row number counts, while
  // the shelf table looks for the file and falls back to row 0.
  EXPECT_EQ(t.getSelection(), 4);
  t.update({}, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(t.getSelection(), -1);
}

// A sort the user asks for keeps the chosen publications selected wherever
// they move, so that Open or Cut act on them; the sort after a reload keeps
// the row numbers as update() left them.
TEST(BookTable, AnAskedSortKeepsTheChosenBooksAReloadSortTheRowNumbers) {
  const QStringList files = {"GARDEN.BOO", "NOSUCH.BOO", "LEDGER.BOO", "NOSUCH.BOO"};
  const QStringList names = {"GARDEN", "NOSUCH", "LEDGER", "NOSUCH"};
  const QStringList dates = {"05/01/25 09:30:00", "01/01/20 00:00:00", "03/03/22 10:00:00", "01/01/20 00:00:00"};
  const QStringList titles = {"A small garden", "A book nobody wrote", "Ledger", "A book nobody wrote"};
  vmkbookTable t(files, names, dates, titles, names, {}, {}, 510, sysDir(), {"Name", "Date", "Title", "Document"},
                 "77%110%200%80%");
  auto chosen = [&] { return column(t.copySelectedBooks(), 1); };
  auto choose = [&](const QList<int>& rows) {
    t.selectionModel()->clearSelection();
    for (int r : rows)
      t.selectionModel()->select(t.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  struct Case {
    const char* what;
    std::function<void()> sort;
  } cases[] = {
      {"by Date", [&] { t.sort(2, true); }},
      {"by Name, toggled", [&] { t.sort(1); }},
      {"by Name again (reversed)", [&] { t.sort(1); }},
      {"by Title descending", [&] { t.sort(3, false); }},
  };
  for (const Case& c : cases) {
    // allRows() keeps the order of loading, so its row 1 is a NOSUCH however the table is sorted.
    // Both NOSUCH rows have the same cells and indexOf() takes the first; after the sort exactly
    // one must be selected, not its twin as well.
    choose({t.shownRows().indexOf(t.allRows()[1])});  // one NOSUCH
    c.sort();
    EXPECT_EQ(chosen(), QStringList{"NOSUCH"}) << c.what;
    choose({t.shownRows().indexOf(t.allRows()[0]), t.shownRows().indexOf(t.allRows()[2])});
    c.sort();
    QStringList two = chosen();
    // The chosen books come in row order, which differs from case to case, so they are sorted
    // before comparing.
    two.sort();
    EXPECT_EQ(two, (QStringList{"GARDEN", "LEDGER"})) << c.what;
  }
  // A reload, then its sort: row 2 stays row 2, whatever it names now.
  choose({2});
  t.update(files, names, dates, titles, names, {}, {});
  t.setFirstSort();
  t.sort();
  EXPECT_EQ(t.getSelections(), QList<int>{2});
}

TEST(BookTable, CopySelectedBooksInAscendingOrder) {
  QStringList n = {"a", "b", "c", "d"};
  vmkbookTable t(n, n, n, n, n, {}, {}, 510, sysDir(), {"Name", "Date", "Title", "Document"}, "77%110%200%80%");
  t.selectionModel()->select(t.model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Row 3 was selected before row 1, but the copy goes by row number, and so does
  // getSelectedFile(), which names the upper of the two.
  t.selectionModel()->select(t.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(column(t.copySelectedBooks(), 1), (QStringList{"b", "d"}));
  EXPECT_EQ(t.getSelectedFile(), "b");
}

TEST(BookTable, FileNameForIndexLooksInEveryDirectoryThenIgnoringCase) {
  QTemporaryDir tmp;
  const QString d1 = tmp.path() + "/one", d2 = tmp.path() + "/two", d3 = tmp.path() + "/three";
  for (const QString& d : {d1, d2, d3}) QDir().mkpath(d);
  auto touch = [](const QString& p) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  touch(d1 + "/BOTH.BOO");
  touch(d3 + "/BOTH.BOO");
  touch(d2 + "/manual.BOO");
  // The second row has no file name, so its book has to be found from the name MANUAL; the third
  // tries to leave the directory.
  vmkbookTable t({"BOTH.BOO", "", "../escape.boo"}, {"Both", "MANUAL", "E"}, {}, {}, {}, {}, {}, 510, sysDir(),
                 {"Name", "Date", "Title", "Document"}, "77%110%200%80%");
  // The list includes a directory that does not exist and one with a closing slash; neither may
  // hinder the lookup in the rest.
  const QStringList dirs = {d1, tmp.path() + "/missing", d2 + "/", d3};
  EXPECT_EQ(t.getFileNameForIndex(dirs, 0), d3 + "/BOTH.BOO");  // the last directory holding it
  EXPECT_EQ(t.getFileNameForIndex(dirs, 1), d2 + "/manual.BOO");  // MANUAL.boo, found ignoring case
  EXPECT_EQ(t.getFileNameForIndex(dirs, 2), "");  // a name from a shelf stays inside its directory
  EXPECT_EQ(t.getFileNameForIndex({}, 0), "");
  // Having no directory to look in and asking for a row past the end both give an empty path.
  EXPECT_EQ(t.getFileNameForIndex(dirs, 9), "");
}

// The tables are widgets and need a QApplication before the first test creates one.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
