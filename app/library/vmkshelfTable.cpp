/*
 * Fills the shelf table with rows, replaces them on a refresh and keeps the selection on the same
 * shelves while row numbers change. A shelf is recognised by its file name, cell 0 of its row. A
 * refresh goes one of two ways: update loads the lists directly, while prepareListing sorts,
 * indexes and measures a new listing ahead and updateSorted puts it in place. The prepared listing
 * is used only if the sort state taken with sortState still holds. The rows are guarded by a
 * recursive lock where they are swapped, moved or copied for sorting.
 */
#include "vmkshelfTable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSet>

#include <algorithm>
#include <utility>

#include "vmkKeptThread.h"

namespace {

const QStringList kShelfHeaders = {QString(),
                                   QStringLiteral("Name"),
                                   QStringLiteral("Date"),
                                   QStringLiteral("Title"),
                                   QStringLiteral("IndexName"),
                                   QStringLiteral("IndexDate"),
                                   QStringLiteral("IndexNumberOfBooks"),
                                   QStringLiteral("IndexDictionaryName")};

}  // namespace

// Widths are separated by '%', and a part that is missing, not a number or not positive keeps its
// default. With the defaults 113, 106 and 275, "120%%300" gives 120, 106 and 300.
QList<int> vmkshelfTable::parseWidths(const QString& columnWidths, const QList<int>& defaults) {
  QList<int> out = defaults;
  const QStringList parts = columnWidths.split(QLatin1Char('%'));
  for (int i = 0; i < defaults.size() && i < parts.size(); ++i) {
    bool ok = false;
    const int w = parts[i].trimmed().toInt(&ok);
    if (ok && w > 0) out[i] = w;
  }
  return out;
}

QList<vmkshelfTable::Row> vmkshelfTable::buildRows(const QStringList& fileNames, const QStringList& names,
                                                   const QStringList& dates, const QStringList& descriptions,
                                                   const QStringList& indexFileNames, const QStringList& indexDates,
                                                   const QStringList& indexNumberOfBooks,
                                                   const QStringList& indexDictionaryNames) {
  // The file names decide the number of rows. value() returns an empty string past the end of a
  // list, so a shorter parallel list leaves empty cells instead of failing.
  QList<Row> out;
  out.reserve(fileNames.size());
  for (qsizetype i = 0; i < fileNames.size(); ++i)
    out.append(Row{fileNames.value(i), names.value(i), dates.value(i), descriptions.value(i),
                   indexFileNames.value(i), indexDates.value(i), indexNumberOfBooks.value(i),
                   indexDictionaryNames.value(i)});
  return out;
}

vmkshelfTable::vmkshelfTable(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                             const QStringList& descriptions, const QStringList& indexFileNames,
                             const QStringList& indexDates, const QStringList& indexNumberOfBooks,
                             const QStringList& indexDictionaryNames, const QString& runDir_,
                             const QStringList& columnOrder, const QString& columnWidths, QWidget* parent)
    : vmkLibraryTable(kShelfHeaders, 4, runDir_, new sButtonHeaderRenderer, parent) {
  const QList<int> widths = parseWidths(columnWidths, {113, 106, 275});
  nameWidth = widths[0];
  dateWidth = widths[1];
  desWidth = widths[2];
  renderer = new IconRenderer(runDir, this);
  setItemDelegate(renderer);
  rows.load(buildRows(fileNames, names, dates, descriptions, indexFileNames, indexDates, indexNumberOfBooks,
                      indexDictionaryNames));
  resetModel();
  setUpColumns({20, nameWidth, dateWidth, desWidth}, {20, 113, 106, 275});
  orderColumns(columnOrder);
}

void vmkshelfTable::update(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                           const QStringList& descriptions, const QStringList& indexFileNames,
                           const QStringList& indexDates, const QStringList& indexNumberOfBooks,
                           const QStringList& indexDictionaryNames) {
  updateRows(buildRows(fileNames, names, dates, descriptions, indexFileNames, indexDates, indexNumberOfBooks,
                       indexDictionaryNames));
}

void vmkshelfTable::updateRows(const QList<Row>& newRows) {
  // Taken as file names before the load, since the row numbers mean other shelves afterwards.
  const QStringList keep = selectedFiles();
  restoring = true;
  loadRows(newRows);
  selectFiles(keep);
  restoring = false;
  // Tell the listeners once, with the final selection.
  emit selectionModel()->selectionChanged({}, {});
}

vmkTableRows vmkshelfTable::sortState() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  vmkTableRows state = rows;
  // Empties the copy of its rows, so that what remains is the sort state that prepareListing
  // starts from and updateSorted compares.
  state.load({});
  return state;
}

vmkshelfTable::Listing vmkshelfTable::prepareListing(const vmkTableRows& state, const QList<Row>& loaded,
                                                     const TextMeasure& measure) {
  Listing l;
  l.textWidths = measureTextWidths(measure, loaded);
  l.measuredWith = measure.font;
  // Kept unchanged beside the sorted rows, so that updateSorted can tell whether the table's sort
  // state has changed since the preparation began.
  l.before = state;
  l.rows = state;
  l.rows.load(loaded);
  l.rows.setNewSort();
  l.dateFailed = l.rows.sort();
  l.loaded = loaded;
  l.fileRows.reserve(l.rows.shelves.size());
  for (int r = 0; r < l.rows.shelves.size(); ++r) {
    // The index can hold one row per file name, so a repeated name makes it useless. For the files
    // a, b, a it is cleared at the third row, and lookups then scan the rows and find both 0 and
    // 2.
    if (l.fileRows.contains(fileOf(l.rows.shelves[r]))) {
      l.fileRows.clear();
      break;
    }
    l.fileRows.insert(fileOf(l.rows.shelves[r]), r);
  }
  return l;
}

void vmkshelfTable::updateSorted(const Listing& listing) {
  bool sameState;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    sameState = rows.sameSortState(listing.before);
  }
  // The table was sorted differently in the meantime, so the prepared order no longer fits. The
  // unsorted rows are loaded instead and sorted under the present state.
  if (!sameState) {
    updateRows(listing.loaded);
    setNewSort();
    sort();
    return;
  }
  // Must be read before the exchange below, because the selected row numbers refer to the old
  // rows.
  const QStringList selected = selectedFiles();
  vmkTableRows old;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The old rows are held on to: their count is compared below, and their release is put off to
    // the end.
    old = std::exchange(rows, listing.rows);
  }
  // The listing's own index finds the kept files without a pass over rows
  // the GUI thread has not touched yet.
  if (!listing.fileRows.isEmpty() || listing.rows.shelves.isEmpty()) listedFileRows = &listing.fileRows;
  // update() keeps the selected shelves still listed, or selects the first
  // loaded one; the sort after it keeps that selection.
  QStringList keep = selected;
  if (rowIndexesOfFiles(keep).isEmpty()) {
    keep.clear();
    // This is the first shelf in the order of loading, which after sorting need not be row 0.
    if (!listing.loaded.isEmpty()) keep << fileOf(listing.loaded.front());
  }
  // A refresh that found as many shelves as before leaves the rows' layout.
  afterSort(listing.dateFailed, keep, old.shelves.size() == rows.shelves.size());
  // The pointer leads into the caller's listing, so it must not outlive this call, even when
  // restoreSelection has not cleared it.
  listedFileRows = nullptr;
  // The widths measured ahead count only if they are accepted for the font they were measured
  // with; otherwise the columns are fitted from the text here.
  if (!fitColumnsToWidths(listing.textWidths, listing.measuredWith)) fitColumnsToText();
  // Freeing the rows of a large list is work the GUI thread need not do;
  // a small one costs it less than handing it over.
  if (old.allshelves.size() > kRowsFreedHere) vmkFreeElsewhere(std::move(old));
}

// Returns a reference so that scans copy no strings. The static empty string gives a row without
// cells something lasting to refer to.
const QString& vmkshelfTable::fileOf(const Row& row) {
  static const QString none;
  return row.isEmpty() ? none : row.front();
}

QStringList vmkshelfTable::selectedFiles() const {
  QStringList out;
  for (int r : selectedRowIndexes()) out << vmkTableRows::cell(rows.shelves.value(r), 0);
  return out;
}

// Gives ascending row numbers without repeats on both paths, and files that are not listed drop
// out. The scan yields this order by itself; the index lookup follows the order of the files and
// has to sort.
QList<int> vmkshelfTable::rowIndexesOfFiles(const QStringList& files) const {
  QList<int> out;
  if (files.isEmpty()) return out;
  if (listedFileRows) {
    for (const QString& f : files) {
      const int r = listedFileRows->value(f, -1);
      if (r >= 0) out << r;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // A few files are compared directly; hashing every row's name would cost
  // more than the comparisons.
  constexpr int kCompared = 8;
  QSet<QString> wanted;
  // The set is filled only beyond eight files: with three, each row costs at most three
  // comparisons, with nine, one hash lookup.
  if (files.size() > kCompared) wanted = QSet<QString>(files.cbegin(), files.cend());
  for (int r = 0; r < rows.shelves.size(); ++r) {
    const QString& file = fileOf(rows.shelves[r]);
    if (files.size() > kCompared ? wanted.contains(file) : files.contains(file)) out << r;
  }
  return out;
}

QItemSelection vmkshelfTable::rowsOfFiles(const QStringList& files) const { return wholeRows(rowIndexesOfFiles(files)); }

void vmkshelfTable::selectFiles(const QStringList& files) {
  const QItemSelection chosen = rowsOfFiles(files);
  // None of the files is listed any more, or none was given, so the first row is selected if there
  // is one.
  if (chosen.isEmpty()) {
    selectionModel()->clearSelection();
    if (!rows.shelves.isEmpty()) selectRow(0, false);
    return;
  }
  // One change of the selection, the first chosen row current.
  selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current index without touching the selection just made.
  selectionModel()->setCurrentIndex(chosen.front().topLeft(), QItemSelectionModel::NoUpdate);
}

void vmkshelfTable::restoreSelection(const QStringList& keys) {
  restoring = true;
  selectFiles(keys);
  // The listeners below may sort or reload: the listing's index is done.
  listedFileRows = nullptr;
  restoring = false;
  emit selectionModel()->selectionChanged({}, {});
}

int vmkshelfTable::getSelRow() const {
  const QList<int> sel = selectedRowIndexes();
  return sel.isEmpty() ? -1 : sel.front();
}

QList<vmkshelfTable::Row> vmkshelfTable::getSelections() const {
  QList<Row> out;
  const QList<int> sel = selectedRowIndexes();
  // Runs backwards, so the rows come out in the reverse order of selectedRowIndexes.
  for (auto it = sel.crbegin(); it != sel.crend(); ++it) out << rows.shelves.value(*it);
  return out;
}

void vmkshelfTable::setSelectedRows(const QList<int>& rowIndexes) {
  const int n = int(rows.shelves.size());
  if (rowIndexes.isEmpty()) {
    if (n > 0) selectRow(0);
    return;
  }
  // Negative numbers are skipped and those past the end fall on the last row: with five rows, -1,
  // 2 and 9 select rows 2 and 4. An empty list selects the first row.
  for (int r : rowIndexes) {
    if (r < 0) continue;
    if (r < n)
      selectRow(r);
    else if (n > 0)
      selectRow(n - 1);
  }
}

QString vmkshelfTable::selectedCell(int cell) const {
  const int r = getSelRow();
  if (r < 0 || r >= rows.shelves.size()) return {};
  return vmkTableRows::cell(rows.shelves[r], cell);
}

QString vmkshelfTable::firstCellAtView(int viewColumn) const {
  if (rows.shelves.isEmpty()) return {};
  // Columns can be moved, so the position on screen is translated into the cell number. Where the
  // header knows no such column, the given number is used as it is.
  const int logical = horizontalHeader()->logicalIndex(viewColumn);
  return vmkTableRows::cell(rows.shelves.front(), logical < 0 ? viewColumn : logical);
}

// Moves the first row whose leftmost shown column equals the name, ignoring case, to the top. An
// empty name counts as done and changes nothing; false means that no row matched.
bool vmkshelfTable::switchFirstWithCurrent(const QString& name) {
  if (name.isEmpty()) return true;
  if (rows.shelves.isEmpty()) return false;
  const int logical0 = std::max(0, horizontalHeader()->logicalIndex(0));
  for (qsizetype i = 0; i < rows.shelves.size(); ++i) {
    if (vmkTableRows::cell(rows.shelves[i], logical0).compare(name, Qt::CaseInsensitive) != 0) continue;
    restoring = true;
    {
      std::lock_guard<std::recursive_mutex> guard(lock);
      // The rows in between shift down by one rather than trading places: a, b, c with c chosen
      // becomes c, a, b.
      rows.shelves.move(i, 0);
    }
    resetModel();
    selectRow(0, false);
    restoring = false;
    emit selectionModel()->selectionChanged({}, {});
    return true;
  }
  return false;
}
