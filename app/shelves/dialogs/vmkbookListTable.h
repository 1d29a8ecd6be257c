// The table in which the bookshelf dialog and the search dialogs list books:
// a row per book with its file, name, title and shelf name. The first column
// shows the publication type's picture; the dialogs read the selected rows.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QTableView>

class cIconRenderer;

class vmkbookListTable : public QTableView {
  Q_OBJECT
public:
  // The four lists are parallel; the book names give the number of rows.
  vmkbookListTable(const QStringList& bookFiles, const QStringList& bookNames, const QStringList& titles,
                   const QStringList& shelfNames, const QString& runDir, QWidget* parent = nullptr);

  // Replaces the rows; a short shelf-name list is filled with "fyi".
  void setData(const QStringList& bookFiles, const QStringList& bookNames, const QStringList& titles,
               const QStringList& shelfNames);
  // The value in model column (0 to 3) of the first selected row; "" for none.
  QString getSelection(int column) const;
  // The book files (model column 0) of the selected rows, in row order.
  QStringList getSelectedFileNames() const;
  void setSelectionIndex(int row);
  int getSelectedRowCount() const;

  class Model : public QAbstractTableModel {
  public:
    explicit Model(vmkbookListTable& table) : table(table) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : table.shelves.size(); }
    // The first row's width; 3 while there are no rows. Fixed once the
    // columns are made.
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reset(QList<QStringList> rows);

  private:
    vmkbookListTable& table;
  };

private:
  QList<int> selectedRows() const;

  QList<QStringList> shelves;
  QStringList headers;
  QString runDir;
  int columns = 3;  // made once, when the table is built
  Model* tableModel;
  cIconRenderer* renderer;
};
