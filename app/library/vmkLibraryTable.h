// What the List of Shelves and the publication table share: rows that sort
// and filter (vmkTableRows), a model over them, button headers whose clicks
// sort, per-column minimum widths, the table font and the sort event.
// Everything here runs on the GUI thread; the lock keeps an update and a
// sort from interleaving should a caller ever come from elsewhere.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QTableView>
#include <QVariant>

#include <mutex>

#include "ButtonHeaderRenderer.h"
#include "vmkTableRows.h"

class vmkLibraryTable;

// Sorts the table by a header click; draws the pressed header.
class vmkHeaderListener : public QObject {
 public:
  vmkHeaderListener(vmkButtonHeader* header, ButtonHeaderRenderer* renderer, vmkLibraryTable* table);
  // Pure rule of a click on model column m: whether it sorts, and which way.
  static bool clickSorts(int modelColumn) { return modelColumn > 0; }
  static bool clickAscending(int sortcol, int modelColumn) { return sortcol != modelColumn + 1; }

  void mousePressed(int viewColumn);
  void mouseReleased();
  void mouseClicked(int viewColumn);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  vmkButtonHeader* header;
  ButtonHeaderRenderer* renderer;
  vmkLibraryTable* table;
  int pressedAt = -1;
};

class HeaderListener : public vmkHeaderListener {
  using vmkHeaderListener::vmkHeaderListener;
};
class sHeaderListener : public vmkHeaderListener {
  using vmkHeaderListener::vmkHeaderListener;
};

class vmkLibraryTable : public QTableView {
  Q_OBJECT
 public:
  static inline const QString SORT_PROPERTY = QStringLiteral("SORT_PROPERTY");

  using Row = vmkTableRows::Row;

  // ---- ordering and narrowing ----
  // Sorts by a column, as the user asks for it: see
  // restoreSelectionAfterAskedSort for the selection.
  void sort(int column, bool ascending);
  void sort(int column);
  // Puts changed rows in order again; the selection is kept by
  // selectionKeys.
  void sort();
  void setSortOptions(int column, bool ascending) { rows.setSortOptions(column, ascending); }
  int getSortCol() const { return rows.sortcol; }
  int getHeaderColumnPressed() const { return rows.headerColumnPressed; }
  bool getHeaderOrder() const { return rows.headerOrder; }
  void filter(int column, const QString& pattern);

  // ---- rows ----
  const QList<Row>& shownRows() const { return rows.shelves; }
  const QList<Row>& allRows() const { return rows.allshelves; }
  const vmkTableRows& rowState() const { return rows; }

  // ---- columns ----
  // The header text of the column at a view position.
  QString columnNameAt(int viewColumn) const;
  // The present width of the column with the header text, -1 for none.
  int columnWidthByName(const QString& name) const;
  // Minimum width of a model column.
  int minimumWidthOf(int modelColumn) const { return minimumWidths.value(modelColumn, 0); }
  // Widens each text column whose header or longest cells need more room
  // than it has, as far as kFitMaxWidth; never narrows one, so widths the
  // user chose stay. Called when rows or the font change.
  void fitColumnsToText();
  static constexpr int kFitMaxWidth = 600;

  // How a worker measures cell texts as this table would, without touching
  // the widget: the table font and the item margins.
  struct TextMeasure {
    QFont font;
    int margin = 0;     // left plus right, around the text
    int columns = 0;    // model columns measured; 0 measures nothing
  };
  // On the GUI thread.
  TextMeasure textMeasure() const;
  // On any thread: per model column, the width the longest texts need
  // (the same few texts fitColumnsToText measures); empty for none.
  static QList<int> measureTextWidths(const TextMeasure& measure, const QList<Row>& rows);
  // fitColumnsToText with the text widths measured already; false when
  // they cannot stand for the table's own measure (another font, say).
  bool fitColumnsToWidths(const QList<int>& textWidths, const QFont& measuredWith);

  void resetFontFamily(const QString& family);
  void resetFontSize(const QString& size);
  QString fontFamily, fontSize = QStringLiteral("14");

  const QString& getRunDir() const { return runDir; }
  ButtonHeaderRenderer* headerRenderer() const { return hRenderer; }

 signals:
  void propertyChange(const QString& name, const QVariant& oldValue, const QVariant& newValue);

 protected:
  vmkLibraryTable(const QStringList& headers, int maxColumns, const QString& runDir,
                  ButtonHeaderRenderer* renderer, QWidget* parent);
  ~vmkLibraryTable() override;

  // Builds the columns: widths, minimums, the icon column fixed at 20.
  void setUpColumns(const QList<int>& preferred, const QList<int>& minimum);
  // Moves the named columns to view positions 1, 2, ...
  void orderColumns(const QStringList& columnOrder);
  // Replaces every row (the model is reset).
  void loadRows(const QList<Row>& newRows);
  // The selection by rows; lowest first.
  QList<int> selectedRowIndexes() const;
  // The selected rows themselves, lowest first.
  QList<Row> chosenRows() const;
  void selectRow(int row, bool add = true);
  // A sort resets the model; the selection is remembered before it and put
  // back after it. By default the selected row indexes stay selected.
  virtual QStringList selectionKeys() const;
  virtual void restoreSelection(const QStringList& keys);
  // After a filter: by default nothing stays selected (row numbers name
  // other rows now).
  virtual void restoreSelectionAfterFilter(const QStringList& keys) { (void)keys; }
  // After a sort the user asked for (by a column), given the rows chosen
  // before it: by default as after any sort.
  virtual void restoreSelectionAfterAskedSort(const QStringList& keys, const QList<Row>& chosen) {
    (void)chosen;
    restoreSelection(keys);
  }
  // The given rows (ascending) as whole-row ranges, neighbours joined.
  QItemSelection wholeRows(const QList<int>& rowIndexes) const;
  void resetModel();
  // Shows sorted rows: the model is reset (or its cells refreshed, where
  // the new rows are as many as those they replaced), the selection put
  // back, an unreadable date told once, and the sort event fired. chosen:
  // the rows selected before a sort the user asked for.
  void afterSort(bool dateFailed, const QStringList& selectionBefore, bool asManyRows = false,
                 const QList<Row>* chosen = nullptr);

  class Model;
  Model* tableModel;
  vmkTableRows rows;
  QStringList headers;
  QString runDir;
  ButtonHeaderRenderer* hRenderer;
  mutable std::recursive_mutex lock;

 private:
  QList<int> minimumWidths;
  // Header width hints by model column, for the present font.
  mutable QHash<int, int> headerHints;
  int headerHint(int modelColumn) const;
  // The rows of each text column worth measuring: the few longest texts.
  static QList<int> longestRows(const QList<Row>& rows, int column);
};

class vmkLibraryTable::Model : public QAbstractTableModel {
 public:
  Model(vmkLibraryTable* owner, int maxColumns) : QAbstractTableModel(owner), table(owner), maxColumns(maxColumns) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void reset() {
    beginResetModel();
    endResetModel();
  }
  // Every cell changed, the rows and columns stayed as many: the views
  // keep their layout (a reset would have them lay out every row anew).
  void refreshCells() {
    const int r = rowCount(), c = columnCount();
    if (r > 0 && c > 0) emit dataChanged(index(0, 0), index(r - 1, c - 1));
  }

 private:
  vmkLibraryTable* table;
  int maxColumns;
};
