// The publication table: the publications of the selected shelf, with an
// icon column that tells books, indexed books and PDF files apart, and the
// columns Name, Date, Title and Document. A row holds fourteen cells, the
// record that copy and paste carry: 1 name, 2 date, 3 title, 4 document ID,
// 5 file name, 6 update comment, 7 author, 8 expiration, 9 subject, 10 index
// value, 11 type, 12 keywords, 13 URI.
#pragma once

#include "IconRenderer.h"
#include "vmkLibraryTable.h"

class vmkbookTable : public vmkLibraryTable {
  Q_OBJECT
 public:
  // The icons of the first column, chosen from the row.
  class bIconRenderer : public QStyledItemDelegate {
   public:
    bIconRenderer(vmkbookTable* table, const QString& runDir);
    // The icon file of a row's first column.
    static QString iconFileFor(const QString& fileName, const QString& indexValue);

   protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

   private:
    vmkbookTable* table;
    vmkIconFiles icons;
  };

  vmkbookTable(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
               const QStringList& titles, const QStringList& documentNumbers, const QStringList& indexedNames,
               const QStringList& indexValues, int unused, const QString& runDir, const QStringList& columnOrder,
               const QString& columnWidths, QWidget* parent = nullptr);

  // details: per publication the shelf's further values (vmkjshelf's
  // getRecordDetails), parallel to names; may be empty.
  void update(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
              const QStringList& titles, const QStringList& documentNumbers, const QStringList& indexedNames,
              const QStringList& indexValues, const QList<QStringList>& details = {});
  void setFirstSort() { rows.setNewSort(); }

  int getSelection() const;
  QList<int> getSelections() const { return selectedRowIndexes(); }
  int getNumRows() const { return int(rows.shelves.size()); }
  // The file name (cell 5) of the lowest selected row; "" with none.
  QString getSelectedFile() const;
  QList<Row> copySelectedBooks() const;
  // The full name of the row's publication file in the directories, or "".
  QString getFileNameForIndex(const QStringList& directories, int row) const;
  static QString findFileIn(const QStringList& directories, const QString& fileName);

  static QList<Row> buildRows(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                              const QStringList& titles, const QStringList& documentNumbers,
                              const QStringList& indexedNames, const QStringList& indexValues,
                              const QList<QStringList>& details = {});
  static QString typeOf(const QString& fileName);

  int nameWidth = 77, dateWidth = 110, desWidth = 200, docWidth = 80;
  bIconRenderer* renderer;

 protected:
  // A sort the user asks for keeps the chosen publications selected, so
  // that Open, Cut or Copy act on them; the sort after a reload keeps row
  // numbers (update()).
  void restoreSelectionAfterAskedSort(const QStringList& keys, const QList<Row>& chosen) override;
};
