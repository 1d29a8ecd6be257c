/*
 * Lists the books and PDFs of some directories and lets the user edit what was read. Two row lists
 * carry the data: found holds the 13 values each file gave, and shelves holds the same rows with
 * an icon cell in front, which the model shows and edits change. updateInstanceDetails empties the
 * table, reads the files, sizes two columns and then gives the model all rows in one reset. The
 * dialogs take the selected rows one column at a time through selectedValues, whose fixed row
 * order keeps those lists parallel.
 */
#include "vmkQDInstanceListTable.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>

#include <algorithm>

#include "QDShelf.h"
#include "shelfdialogfonts.h"
#include "vmkDocumentInstanceProperties.h"
#include "vmkjbook.h"

namespace {

// The position in this array is the column number, so it must keep the order of the column
// constants and of kWidths. A star marks a required column.
const char* const kTitles[] = {"",        "ID*",           "File Name*",     "File Type", "Name*",
                               "Title*",  "Update Timestamp*", "Update Comment", "Subject", "Author",
                               "Keywords", "Expiration Timestamp", "URI",      "Mime Type"};
// Preferred widths in pixels; for the file name and file type columns they are also the lower
// limit when updateInstanceDetails widens them.
const int kWidths[] = {20, 90, 100, 90, 90, 328, 20, 20, 20, 20, 20, 20, 20, 20};

// The book's header as the table shows it; false when the book won't open.
struct Header {
  QString docnum, title, stitle, buildDate, author;
};
bool readHeader(const QString& path, const QString& runDir, const QString& userDir, Header& h) {
  vmkjbook book(path, runDir, userDir);
  // A failed open closes what it opened.
  if (book.jbOpen() != 0) return false;
  // The values follow the order of Header's fields, and they are read while the book is still
  // open.
  h = {book.jbGetjDocnum(), book.jbGetjTitle(), book.jbGetjStitle(), book.jbGetjBuildDate(), book.jbGetjAuthor()};
  book.jbClose();
  return true;
}

// Cuts a four-character ending without looking at it: "/data/abc.boo" gives "abc". Callers must
// pass only paths that end in .BOO or .PDF, in any case, as getInstanceDetails does.
QString baseName(const QString& path) {
  const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  return file.left(file.size() - 4);
}

}  // namespace

vmkQDInstanceListTable::vmkQDInstanceListTable(const QString& runDirectory, const QString& userDataDirectory,
                                               QWidget* parent)
    : QTableView(parent), theRunDirectory(runDirectory), theUserDataDirectory(userDataDirectory) {
  for (const char* t : kTitles) theHeaders << QString::fromLatin1(t);
  pdfIcon = QPixmap(theRunDirectory + QStringLiteral("plugpdf.gif"));
  bookIcon = QPixmap(theRunDirectory + QStringLiteral("abook.gif"));
  tableModel = new Model(*this);
  // The header has no sections until it has a model, so this must come before the column widths
  // are set.
  setModel(tableModel);
  setFont(shelfui::dialogFont(11));
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->hide();
  // Lets the narrow columns shrink to the 20 pixels asked for in kWidths.
  horizontalHeader()->setMinimumSectionSize(20);
  for (int c = 0; c < COLUMN_COUNT; ++c) horizontalHeader()->resizeSection(c, kWidths[c]);
  horizontalHeader()->setSectionResizeMode(DOCUMENT_ICON_COLUMN, QHeaderView::Fixed);
}

// ---- the model ----

QVariant vmkQDInstanceListTable::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= table.shelves.size()) return {};
  const QStringList& row = table.shelves[index.row()];
  // The icon is worked out from the type text on each call and the cell itself stays empty, so a
  // changed type brings its icon with it. A type that is neither of the two shows none.
  if (index.column() == DOCUMENT_ICON_COLUMN) {
    if (role != Qt::DecorationRole) return {};
    const QString type = row.value(DOCUMENT_FILE_TYPE_COLUMN);
    if (type == kPdfType) return table.pdfIcon;
    if (type == kBookType) return table.bookIcon;
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::EditRole) return row.value(index.column());
  return {};
}

bool vmkQDInstanceListTable::Model::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.row() >= table.shelves.size()) return false;
  // Only shelves changes; found keeps what the file gave.
  table.shelves[index.row()][index.column()] = value.toString();
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags vmkQDInstanceListTable::Model::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const int c = index.column();
  // The path and type come from the file itself and cannot be typed over, and the icon has no text
  // to edit.
  if (c != DOCUMENT_ICON_COLUMN && c != DOCUMENT_FILE_NAME_COLUMN && c != DOCUMENT_FILE_TYPE_COLUMN)
    f |= Qt::ItemIsEditable;
  return f;
}

QVariant vmkQDInstanceListTable::Model::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole) return table.theHeaders.value(section);
  return QAbstractTableModel::headerData(section, o, role);
}

// Swaps all rows between the two reset calls, so views drop their old indexes and selection and
// don't see a half-filled table.
void vmkQDInstanceListTable::Model::reset(QList<QStringList> rows) {
  beginResetModel();
  table.shelves = std::move(rows);
  endResetModel();
}

// For code that writes into shelves directly and so bypasses the signal in setData.
void vmkQDInstanceListTable::Model::rowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
}

// ---- filling ----

void vmkQDInstanceListTable::updateInstanceDetails(const QStringList& directories) {
  clearSelection();
  // The old rows go before the files are read, so no row of an earlier choice of directories is
  // left on show meanwhile.
  tableModel->reset({});
  getInstanceDetails(directories);
  QList<QStringList> rows;
  rows.reserve(found.size());
  // The empty cell in front takes the icon's place, so that the ID, first in found, lands in
  // column 1.
  for (const QStringList& f : found) rows << (QStringList{QString()} + f);
  // Paths and types are read whole: their columns widen to their longest
  // text, never below their preferred width; the table scrolls sideways.
  const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
  for (int c : {int(DOCUMENT_FILE_NAME_COLUMN), int(DOCUMENT_FILE_TYPE_COLUMN)}) {
    // With a margin of 14, a path 300 pixels wide gives a column of 314, while one 60 wide needs
    // only 74 and the file name column stays at 100.
    int need = kWidths[c];
    for (const QStringList& r : rows) need = std::max(need, fontMetrics().horizontalAdvance(r.value(c)) + margin);
    horizontalHeader()->resizeSection(c, need);
  }
  tableModel->reset(std::move(rows));
}

void vmkQDInstanceListTable::getInstanceDetails(const QStringList& directories) {
  found.clear();
  const shelfui::WaitCursor wait;
  for (const QString& dir : directories) {
    const QFileInfo info(dir);
    // A directory that is gone or is a plain file is passed over without a message.
    if (!info.isDir()) continue;
    // Only files directly in the directory are taken, subfolders are not entered. Rows follow the
    // order of the directories, and within each the file names without regard to case.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
      const QString path = (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + name;
      // The upper-case copy serves only to compare the ending; the row keeps the path as it is on
      // disk, where case may matter.
      const QString upper = path.toUpper();
      if (upper.endsWith(QLatin1String(".BOO")))
        addBook(path);
      else if (upper.endsWith(QLatin1String(".PDF")))
        addPdf(path);
    }
  }
}

// Values in the order of the columns after the icon.
void vmkQDInstanceListTable::addBook(const QString& path) {
  Header h;
  // A book that won't open gets no row at all.
  if (!readHeader(path, theRunDirectory, theUserDataDirectory, h)) return;
  // Thirteen values for columns 1 to 13; adding or moving a column means changing this list and
  // the one in addPdf too. The short title stands in when the full one is empty.
  found << QStringList{h.docnum,   path, kBookType, baseName(path).toUpper(), h.title.isEmpty() ? h.stitle : h.title,
                       h.buildDate, {},   {},        h.author,                  {},
                       {},          {},   QStringLiteral("APPLICATION/X-BOO")};
}

void vmkQDInstanceListTable::addPdf(const QString& path) {
  QString id, title, updated, author;
  const QString stem = path.left(path.size() - 4);
  QString companion;
  // A PDF may have a book of the same name beside it, "abc.boo" for "abc.pdf", which supplies its
  // header values. The upper-case ending is tried first and the first hit is kept.
  for (const QString& ending : {QStringLiteral(".BOO"), QStringLiteral(".boo")})
    if (companion.isEmpty() && QFileInfo(stem + ending).isFile()) companion = stem + ending;
  if (!companion.isEmpty()) {
    Header h;
    if (readHeader(companion, theRunDirectory, theUserDataDirectory, h)) {
      // A result that counts as true from the check leaves the ID blank, so the row can still be
      // listed and the user can fill it in.
      id = QDShelf::validateDocumentID(h.docnum.toStdString(), companion.toStdString()) ? QString() : h.docnum;
      title = h.stitle;
      updated = h.buildDate;
      author = h.author;
    }
  } else {
    // Without a companion book the file's own modification time serves as the update timestamp,
    // and the ID, title and author stay empty.
    updated = QFileInfo(path).lastModified().toString(QStringLiteral("MM/dd/yy HH:mm:ss"));
  }
  found << QStringList{id, path, kPdfType, baseName(path).toUpper(), title, updated, {}, {}, author, {}, {}, {},
                       QStringLiteral("APPLICATION/PDF")};
}

// ---- selection ----

QList<int> vmkQDInstanceListTable::selectedRowNumbers() const {
  QList<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows << i.row();
  // Qt doesn't promise row order here, and the callers that match rows to column values by
  // position depend on it.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int vmkQDInstanceListTable::getSelectedRowCount() const {
  int n = 0;
  // Adds 1 for each selected row that has an entry in found, with the same limit that
  // selectedValues applies.
  for (int r : selectedRowNumbers()) n += r < found.size();
  return n;
}

void vmkQDInstanceListTable::setSelectionIndex(int row) {
  clearSelection();
  selectRow(row);
}

QString vmkQDInstanceListTable::getSelection(int column) const {
  const QList<int> rows = selectedRowNumbers();
  // Of several selected rows the topmost counts; with none the answer is an empty string.
  if (rows.isEmpty() || rows.first() >= shelves.size()) return QString();
  return shelves[rows.first()].value(column);
}

QStringList vmkQDInstanceListTable::selectedValues(int column) const {
  QStringList out;
  // Each column is read with the same rows and the same limits, so lists taken one after another
  // match entry for entry as long as the selection stays unchanged.
  for (int r : selectedRowNumbers())
    if (r < found.size() && r < shelves.size()) out << shelves[r].value(column);
  return out;
}

// ---- properties ----

QMenu* vmkQDInstanceListTable::popupMenu(const QPoint& point) {
  auto* menu = new QMenu(this);
  // The menu is shown without waiting for it, so it has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* item = menu->addAction(QStringLiteral("Properties..."));
  QFont f = shelfui::dialogFont(10);
  f.setFamilies(QStringList{QStringLiteral("Lucida Sans")} + f.families());
  menu->setFont(f);
  connect(item, &QAction::triggered, this, [this, point] { launchPropertiesDialog(point); });
  return menu;
}

void vmkQDInstanceListTable::contextMenuEvent(QContextMenuEvent* e) {
  const QPoint point = viewport()->mapFrom(this, e->pos());
  popupMenu(point)->popup(e->globalPos());
}

void vmkQDInstanceListTable::launchPropertiesDialog(const QPoint& point) {
  const int row = rowAt(point.y());
  // A point below the last row gives -1, and nothing opens.
  if (row < 0 || row >= shelves.size()) return;
  const QStringList v = shelves[row];
  // The values come from a copy of the row, not a reference into shelves. Keywords go before
  // author here, the reverse of the column order.
  vmkDocumentInstanceProperties p(theRunDirectory, v[DOCUMENT_ID_COLUMN], v[DOCUMENT_FILE_TYPE_COLUMN],
                                  v[DOCUMENT_NAME_COLUMN], v[DOCUMENT_TITLE_COLUMN],
                                  v[DOCUMENT_UPDATE_TIMESTAMP_COLUMN], v[DOCUMENT_UPDATE_COMMENT_COLUMN],
                                  v[DOCUMENT_SUBJECT_COLUMN], v[DOCUMENT_KEYWORDS_COLUMN], v[DOCUMENT_AUTHOR_COLUMN],
                                  v[DOCUMENT_EXPIRATION_TIMESTAMP_COLUMN], v[DOCUMENT_URI_COLUMN]);
  // The row number is checked again after the dialog, before the row is looked up afresh for
  // writing.
  if (!p.isChanged() || row >= shelves.size()) return;
  QStringList& r = shelves[row];
  r[DOCUMENT_ID_COLUMN] = p.getDocumentID();
  r[DOCUMENT_FILE_TYPE_COLUMN] = p.getType();
  r[DOCUMENT_NAME_COLUMN] = p.getName();
  r[DOCUMENT_TITLE_COLUMN] = p.getTitle();
  r[DOCUMENT_UPDATE_TIMESTAMP_COLUMN] = p.getUpdateTimestamp();
  r[DOCUMENT_UPDATE_COMMENT_COLUMN] = p.getUpdateComment();
  r[DOCUMENT_SUBJECT_COLUMN] = p.getSubject();
  r[DOCUMENT_AUTHOR_COLUMN] = p.getAuthor();
  r[DOCUMENT_KEYWORDS_COLUMN] = p.getKeywords();
  r[DOCUMENT_EXPIRATION_TIMESTAMP_COLUMN] = p.getExpirationTimestamp();
  r[DOCUMENT_URI_COLUMN] = p.getURI();
  // The assignments above went past setData, so the view learns of them only here.
  tableModel->rowChanged(row);
}
