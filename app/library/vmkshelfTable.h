// The List of Shelves: one row per shelf file of the active directories,
// with an icon column, Name, Date and Title; behind them each row carries
// the shelf's index attributes. The selection is kept by shelf file name
// across a refresh or a sort, so that a command never acts on a shelf the
// user did not choose.
#pragma once

#include <QHash>
#include <QItemSelection>

#include "IconRenderer.h"
#include "vmkLibraryTable.h"

class vmkshelfTable : public vmkLibraryTable {
  Q_OBJECT
 public:
  // Eight parallel lists (or all empty), the system directory, the names
  // of the columns at view positions 1 to 3 and "name%date%title%" widths.
  vmkshelfTable(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                const QStringList& descriptions, const QStringList& indexFileNames, const QStringList& indexDates,
                const QStringList& indexNumberOfBooks, const QStringList& indexDictionaryNames,
                const QString& runDir, const QStringList& columnOrder, const QString& columnWidths,
                QWidget* parent = nullptr);

  // Replaces all rows; the selected shelves stay selected by file name
  // (row 0 when none of them is left).
  void update(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
              const QStringList& descriptions, const QStringList& indexFileNames, const QStringList& indexDates,
              const QStringList& indexNumberOfBooks, const QStringList& indexDictionaryNames);
  void setNewSort() { rows.setNewSort(); }

  // A listing built and sorted on a worker, as update(), setNewSort() and
  // sort() would leave the rows, so that the GUI thread only shows it.
  struct Listing {
    vmkTableRows before;  // the sort state it started from (no rows)
    vmkTableRows rows;    // sorted
    QList<Row> loaded;    // in load order
    bool dateFailed = false;
    QList<int> textWidths;  // measured on the worker, empty when not
    QFont measuredWith;
    // The row of each file in `rows`, so that keeping the selection need
    // not go through every row; empty when a file is listed twice.
    QHash<QString, int> fileRows;
  };
  // On the GUI thread: the sort state a listing starts from.
  vmkTableRows sortState() const;
  // On any thread.
  static Listing prepareListing(const vmkTableRows& state, const QList<Row>& loaded,
                                const TextMeasure& measure = {});
  // Shows the listing with the selection kept as update() keeps it. Should
  // the table have been sorted otherwise meanwhile, the rows are loaded and
  // sorted here instead.
  void updateSorted(const Listing& listing);

  int getSelRow() const;
  // The selected rows, the highest index first.
  QList<Row> getSelections() const;
  void setSelectedRows(const QList<int>& rowIndexes);

  QString getSelectedFile() const { return selectedCell(0); }
  QString getSelectedName() const { return selectedCell(1); }
  QString getSelectedDate() const { return selectedCell(2); }
  QString getSelectedDescription() const { return selectedCell(3); }
  QString getSelectedIndexFileName() const { return selectedCell(4); }
  QString getSelectedIndexDate() const { return selectedCell(5); }
  QString getSelectedIndexNumberOfBooks() const { return selectedCell(6); }
  QString getSelectedIndexDictionaryName() const { return selectedCell(7); }
  QString getFirstFileName() const { return firstCellAtView(0); }
  QString getFirstDescription() const { return firstCellAtView(3); }

  // Moves the shelf named (view column 0, case ignored) to the first row
  // and selects it; true for an empty name.
  bool switchFirstWithCurrent(const QString& name);

  // Whether the selection is being put back after a reload (the window's
  // selection listener waits for the final selection).
  bool isRestoringSelection() const { return restoring; }

  static QList<Row> buildRows(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                              const QStringList& descriptions, const QStringList& indexFileNames,
                              const QStringList& indexDates, const QStringList& indexNumberOfBooks,
                              const QStringList& indexDictionaryNames);
  static QList<int> parseWidths(const QString& columnWidths, const QList<int>& defaults);

  int nameWidth = 113, dateWidth = 106, desWidth = 275;
  IconRenderer* renderer;

 protected:
  QStringList selectionKeys() const override { return selectedFiles(); }
  void restoreSelection(const QStringList& keys) override;
  // A shelf still shown stays selected, else the first row is.
  void restoreSelectionAfterFilter(const QStringList& keys) override { restoreSelection(keys); }

 private:
  void updateRows(const QList<Row>& newRows);
  QString selectedCell(int cell) const;
  QString firstCellAtView(int viewColumn) const;
  void selectFiles(const QStringList& files);
  QStringList selectedFiles() const;
  // The rows listing one of the files, lowest first.
  QList<int> rowIndexesOfFiles(const QStringList& files) const;
  // Those rows as whole-row ranges.
  QItemSelection rowsOfFiles(const QStringList& files) const;
  static const QString& fileOf(const Row& row);
  // Up to this many replaced rows are freed on the GUI thread; more are
  // handed over: freeing strings made on a worker costs it more.
  static constexpr int kRowsFreedHere = 32;
  bool restoring = false;
  // While a listing is being shown: where its files stand in `rows`.
  const QHash<QString, int>* listedFileRows = nullptr;
};
