/*
 * Shows books as rows of four strings that the table itself keeps in shelves, while its Model only
 * reads and resets them by reference. The constructor fixes the column count and the header
 * widths; later calls of setData replace rows but leave both alone. The selection getters work on
 * row numbers sorted from top to bottom.
 */
#include "vmkbookListTable.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "IconRenderer.h"
#include "shelfdialogfonts.h"

vmkbookListTable::vmkbookListTable(const QStringList& bookFiles, const QStringList& bookNames,
                                   const QStringList& titles, const QStringList& shelfNames, const QString& runDirectory,
                                   QWidget* parent)
    : QTableView(parent), runDir(runDirectory) {
  headers = {QString(), QStringLiteral("Name"), QStringLiteral("Title"), QStringLiteral("Shelf Name")};
  renderer = new cIconRenderer(runDir, this);
  QList<QStringList> rows;
  // value(i) gives an empty string where a list is shorter than bookNames, so each row still has
  // four entries.
  for (int i = 0; i < bookNames.size(); ++i)
    rows << QStringList{bookFiles.value(i), bookNames[i], titles.value(i), shelfNames.value(i)};
  shelves = rows;
  // Four when the table starts with rows, three when it starts empty. In the second case the Shelf
  // Name column stays hidden even after setData brings rows of four values.
  columns = shelves.isEmpty() ? 3 : shelves.first().size();
  tableModel = new Model(*this);
  // The header has no sections until the model is set, so the widths below must come after this.
  setModel(tableModel);
  setItemDelegate(renderer);
  setFont(shelfui::dialogFont(11));
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  QHeaderView* h = horizontalHeader();
  // Lowered before the resize, since a style's larger minimum would otherwise bound the 20 pixels
  // of the picture column.
  h->setMinimumSectionSize(20);
  h->resizeSection(0, 20);
  h->setSectionResizeMode(0, QHeaderView::Fixed);
  if (columns > 1) h->resizeSection(1, 89);
  if (columns > 2) h->resizeSection(2, 328);
  // Only the last column takes up a change of the table's width.
  h->setStretchLastSection(true);
}

int vmkbookListTable::Model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table.columns; }

QVariant vmkbookListTable::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= table.shelves.size()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  return table.shelves[index.row()].value(index.column());
}

QVariant vmkbookListTable::Model::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole) return table.headers.value(section);
  return QAbstractTableModel::headerData(section, o, role);
}

// The rows change between the begin and end calls so that the view drops its old indexes and
// selection with the old rows.
void vmkbookListTable::Model::reset(QList<QStringList> rows) {
  beginResetModel();
  table.shelves = std::move(rows);
  endResetModel();
}

void vmkbookListTable::setData(const QStringList& bookFiles, const QStringList& bookNames, const QStringList& titles,
                               const QStringList& shelfNames) {
  QList<QStringList> rows;
  rows.reserve(bookNames.size());
  for (int i = 0; i < bookNames.size(); ++i)
    rows << QStringList{bookFiles.value(i), bookNames[i], titles.value(i),
                        i < shelfNames.size() ? shelfNames[i] : QStringLiteral("fyi")};
  tableModel->reset(std::move(rows));
}

QList<int> vmkbookListTable::selectedRows() const {
  // The selection model makes no promise about order, so the rows are sorted; getSelection relies
  // on this to take the topmost one.
  QList<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QString vmkbookListTable::getSelection(int column) const {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty() || rows.first() >= shelves.size()) return QString();
  return shelves[rows.first()].value(column);
}

QStringList vmkbookListTable::getSelectedFileNames() const {
  QStringList out;
  for (int r : selectedRows()) out << tableModel->index(r, 0).data().toString();
  return out;
}

void vmkbookListTable::setSelectionIndex(int row) {
  // Cleared first so that the given row ends up as the only selected one.
  clearSelection();
  selectRow(row);
}

int vmkbookListTable::getSelectedRowCount() const { return selectedRows().size(); }
