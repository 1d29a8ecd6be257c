// The rows of a library table and the one procedure by which both tables
// order them and narrow them to a name pattern. Plain data: the tables
// wrap it with their models and locks.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class vmkTableRows {
 public:
  using Row = QStringList;

  QList<Row> shelves;     // shown, in display order
  QList<Row> allshelves;  // every row, in load order

  int sortcol = 0;
  int headerColumnPressed = 2;
  bool headerOrder = false;
  int lastColumnSorted = 1;
  bool lastSortAscend = true;  // the direction the rows are in
  bool firstSort = true;
  // The publication table trims cell texts before matching them.
  bool trimCellsForFilter = false;

  // Replaces all rows; they are shown in load order.
  void load(const QList<Row>& rows);

  // The sorts answer whether a date cell could not be read (the caller
  // tells the user once per sort).
  bool sort(int column, bool ascending);
  // Toggles by one column; false (and nothing sorted) for column 0.
  bool sortToggle(int column, bool* dateFailed = nullptr);
  bool sort() { return sort(lastColumnSorted, lastSortAscend); }
  void setSortOptions(int column, bool ascending) {
    headerColumnPressed = column;
    headerOrder = ascending;
  }
  void setNewSort() { firstSort = true; }
  // The direction the settings file keeps: that of the rows when they are
  // ordered by the requested column.
  bool savedAscending() const {
    return headerColumnPressed == lastColumnSorted ? lastSortAscend : headerOrder;
  }
  void filter(int column, const QString& pattern);
  // The same sort state (not rows): a sort of a copy gives the same order.
  bool sameSortState(const vmkTableRows& other) const {
    return sortcol == other.sortcol && headerColumnPressed == other.headerColumnPressed &&
           headerOrder == other.headerOrder && lastColumnSorted == other.lastColumnSorted &&
           lastSortAscend == other.lastSortAscend && firstSort == other.firstSort &&
           trimCellsForFilter == other.trimCellsForFilter;
  }

  // The order of two rows by a column: dates by day in column 2, other
  // cells case-insensitively; *dateFailed is set for an unreadable date.
  static int compare(const Row& a, const Row& b, int column, bool ascending, bool* dateFailed);
  // The leading date of a date cell: the shelves' "MM/dd/yy" first, then
  // the locale's short date. Invalid when neither reads.
  static QDate leadingDate(const QString& cell);

  static QString cell(const Row& row, int column) { return column >= 0 && column < row.size() ? row[column] : QString(); }

 private:
  void insertShelfInOrder(int column, bool ascending, QList<Row>& list, const Row& row, qsizetype lo,
                          qsizetype hi, bool* dateFailed);
};

// The message an unreadable date shows.
inline const QString kDateNotRecognized = QStringLiteral("Date format not recognized.");
