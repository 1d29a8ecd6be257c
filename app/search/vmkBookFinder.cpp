/*
 * Gathers the books that match a document number, title or name and settles on one address, asking
 * the user only when there is a choice. The scan fills lists of titles, addresses and shelves in
 * which one index stands for one book. The constructor takes these lists, reports the scan's
 * messages, accepts a lone book directly and otherwise runs a modal table of the candidates. A
 * click on a row stores that row's address in selectedFile and closes the dialog.
 */
#include "vmkBookFinder.h"

#include <algorithm>

#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/llui.h"
#include "vmkjcase.h"

vmkBookFinder::SelectionBooksModel::SelectionBooksModel(const QStringList& names, QList<QStringList> r,
                                                        QObject* parent)
    : QAbstractTableModel(parent), columnNames(names), rows(std::move(r)) {}

// A valid parent means a cell, and cells have no children in a flat table, so the count is 0
// there.
int vmkBookFinder::SelectionBooksModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int vmkBookFinder::SelectionBooksModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columnNames.size());
}

// The tooltip repeats the cell text, so an address cut off by a narrow column can still be read. A
// row or column out of range yields an empty string.
QVariant vmkBookFinder::SelectionBooksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  return rows.value(index.row()).value(index.column());
}

QVariant vmkBookFinder::SelectionBooksModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return columnNames.value(section);
}

Qt::ItemFlags vmkBookFinder::SelectionBooksModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

vmkBookFinder::vmkBookFinder(QWidget* owner) : QDialog(owner) {
  setModal(true);
  setWindowTitle(QStringLiteral("Click the one you would like to see:"));
}

vmkBookFinder::Candidates vmkBookFinder::scan(const QStringList& dirs, const QString& docNo, const QString& title,
                                              const QString& name, const std::function<bool()>& wanted) {
  // The scanner writes through the pointers to these lists, so found must outlive bookcase.
  Candidates found;
  // The scanner gets no system or user directory: it only reads shelves.
  const vmkjcase bookcase(dirs, QString(), QString(), docNo, title, name, &found.titles, &found.addresses,
                          &found.shelves, wanted);
  found.messages = bookcase.messages();
  return found;
}

// The dialog runs inside the constructor: when it returns, the choice has been made or the dialog
// dismissed. With no candidates, or after a dismissal, selectedFile is not set here.
vmkBookFinder::vmkBookFinder(const Candidates& found, const QString& docNo_, QWidget* owner) : vmkBookFinder(owner) {
  docNo = docNo_;
  bookTitles = found.titles;
  bookAddresses = found.addresses;
  shelfTitle = found.shelves;
  for (const QString& text : found.messages) llui::ui().message(owner, llui::Icon::Error, llui::kBoxTitle, text);
  if (bookAddresses.size() == 1) selectedFile = bookAddresses.first();
  if (bookAddresses.size() < 2) return;
  buildTable();
  llui::ui().exec(*this);
}

void vmkBookFinder::buildTable() {
  // The address list decides the number of rows; a missing title or shelf becomes an empty cell.
  // The cell order must match columnNames.
  QList<QStringList> rows;
  // The first column shows the pattern searched for, the same in each row.
  for (qsizetype i = 0; i < bookAddresses.size(); ++i)
    rows << QStringList{docNo, shelfTitle.value(i), bookTitles.value(i), bookAddresses[i]};
  selectionBooks = new QTableView(this);
  // The view does not take ownership of a model, so the model is made its child and is deleted
  // with it.
  selectionBooks->setModel(new SelectionBooksModel(columnNames, rows, selectionBooks));
  selectionBooks->setSelectionBehavior(QAbstractItemView::SelectRows);
  selectionBooks->setSelectionMode(QAbstractItemView::SingleSelection);
  selectionBooks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  selectionBooks->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  selectionBooks->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* header = selectionBooks->horizontalHeader();
  header->setMinimumSectionSize(30);
  const int docCol = static_cast<int>(columnNames.indexOf(docNoC));
  const int addCol = static_cast<int>(columnNames.indexOf(bookAddC));
  // Sections exist only once the model is set, so the widths must come after setModel.
  header->resizeSection(docCol, 90);
  header->resizeSection(addCol, 90);
  // The header knows one maximum for all columns: these two have their own
  // limits, also when a width is set rather than dragged.
  connect(header, &QHeaderView::sectionResized, this, [header, docCol, addCol](int section, int, int size) {
    if (section != docCol && section != addCol) return;
    const int most = section == docCol ? kDocNoMaxWidth : kBookAddressMaxWidth;
    // std::clamp needs both maximum widths to be at least the minimum section size of 30. A width
    // set to 10 becomes 30.
    const int kept = std::clamp(size, header->minimumSectionSize(), most);
    // This resize emits sectionResized again; the nested call finds the size already within limits
    // and stops.
    if (kept != size) header->resizeSection(section, kept);
  });
  selectionBooks->setMinimumSize(500, 70);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(selectionBooks);
  connect(selectionBooks, &QTableView::clicked, this, [this] { tableClicked(); });
  adjustSize();
  // Centring needs the final size, hence after adjustSize: a 500 wide dialog on a 1920 wide screen
  // goes to x = 710.
  if (const QScreen* screen = this->screen()) {
    const QSize s = screen->size();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
  }
}

void vmkBookFinder::tableClicked() {
  const QModelIndexList selected = selectionBooks->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // The address is read from its own column, whichever cell of the row was clicked.
  const int column = static_cast<int>(columnNames.indexOf(bookAddC));
  selectedFile = selectionBooks->model()->index(selected.first().row(), column).data().toString();
  accept();
}
