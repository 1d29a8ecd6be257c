// The book list table: its columns, rows and selection as the dialogs use
// them.
#include <QHeaderView>

#include "IconRenderer.h"
#include "dialog_test_support.h"
#include "vmkbookListTable.h"

// Checks that the table fixes its columns when it is built: three when it starts without rows,
// four when the first row comes with a shelf name. One table is then taken through new data,
// selection, a moved column and emptying, with the selection read back by column number or as a
// list of book files. New data replaces the rows and leaves the columns as they were made.
TEST(BookListTable, ColumnsAreMadeOnceFromTheFirstRow) {
  vmkbookListTable empty({}, {}, {}, {}, dlgtest::sysDir());
  EXPECT_EQ(empty.model()->columnCount(), 3);
  EXPECT_EQ(empty.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(empty.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Title"));
  EXPECT_EQ(empty.horizontalHeader()->sectionSize(0), 20);
  EXPECT_EQ(empty.horizontalHeader()->sectionSize(1), 89);
  EXPECT_NE(dynamic_cast<cIconRenderer*>(empty.itemDelegate()), nullptr);
  empty.setData({"/b/A.BOO"}, {"A"}, {"Alpha"}, {"SHELF"});
  EXPECT_EQ(empty.model()->columnCount(), 3);
  EXPECT_EQ(empty.model()->rowCount(), 1);

  vmkbookListTable one({"/b/A.BOO"}, {"A"}, {"Alpha"}, {"SHELF"}, dlgtest::sysDir());
  EXPECT_EQ(one.model()->columnCount(), 4);
  EXPECT_EQ(one.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Shelf Name"));
  EXPECT_EQ(one.model()->index(0, 3).data().toString(), QStringLiteral("SHELF"));
}

TEST(BookListTable, RowsAndSelection) {
  vmkbookListTable t({}, {}, {}, {}, dlgtest::sysDir());
  QStringList files, names, titles;
  for (int i = 0; i < 7; ++i) {
    files << QStringLiteral("/b/B%1.BOO").arg(i);
    names << QStringLiteral("B%1").arg(i);
    titles << QStringLiteral("Book %1").arg(i);
  }
  // One shelf name for three rows: row 0 reads "LIB", row 1 has no entry and reads "fyi", and with
  // no row selected the result is empty.
  t.setData(files.mid(0, 3), names.mid(0, 3), titles.mid(0, 3), {QStringLiteral("LIB")});
  EXPECT_EQ(t.getSelection(3), QString());
  t.setSelectionIndex(1);
  EXPECT_EQ(t.getSelection(3), QStringLiteral("fyi"));
  t.setSelectionIndex(0);
  EXPECT_EQ(t.getSelection(3), QStringLiteral("LIB"));

  // Row 0 is still selected here; new data must clear that, or the selection below would hold
  // three rows instead of two.
  t.setData(files, names, titles, {});
  EXPECT_EQ(t.getSelectedRowCount(), 0);
  EXPECT_TRUE(t.getSelectedFileNames().isEmpty());
  // Row 5 is selected before row 2, yet the file list comes back B2, B5: it follows the rows, not
  // the order of selection.
  t.selectionModel()->select(t.model()->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  t.selectionModel()->select(t.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(t.getSelection(1), QStringLiteral("B2"));
  EXPECT_EQ(t.getSelectedFileNames(), (QStringList{"/b/B2.BOO", "/b/B5.BOO"}));
  // The book files are model column 0, wherever the view shows it.
  t.horizontalHeader()->moveSection(0, 2);
  EXPECT_EQ(t.getSelectedFileNames(), (QStringList{"/b/B2.BOO", "/b/B5.BOO"}));
  EXPECT_EQ(t.getSelectedRowCount(), 2);
  // Two rows are selected when the table is emptied, so this also covers a selection whose rows
  // are gone.
  t.setData({}, {}, {}, {});
  EXPECT_EQ(t.model()->rowCount(), 0);
  EXPECT_EQ(t.getSelection(0), QString());
}

DIALOG_TEST_MAIN
