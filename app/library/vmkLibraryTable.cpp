/*
 * Keeps a table view in step with rows that can be sorted and filtered. Sorting and filtering
 * follow one path: remember the selection keys, change the rows under the lock, tell the model,
 * then give the selection a chance to come back, because a model reset clears it. Header clicks
 * reach sort() through an event filter on the header. Fitting to text only ever widens columns;
 * the widths are measured either here or beforehand by a worker, using textMeasure() and
 * measureTextWidths(), and then applied by fitColumnsToWidths().
 */
#include "vmkLibraryTable.h"

#include <QHeaderView>
#include <QStyle>
#include <QFontMetricsF>

#include <cmath>

#include <algorithm>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include "ui/llui.h"

// The listener is a child of the header and is destroyed with it. A header is a scroll area, whose
// mouse events arrive at its viewport, so the filter has to sit there.
vmkHeaderListener::vmkHeaderListener(vmkButtonHeader* header_, ButtonHeaderRenderer* renderer_,
                                     vmkLibraryTable* table_)
    : QObject(header_), header(header_), renderer(renderer_), table(table_) {
  header->viewport()->installEventFilter(this);
}

void vmkHeaderListener::mousePressed(int viewColumn) {
  renderer->setPressedColumn(viewColumn);
  header->viewport()->update();
}

void vmkHeaderListener::mouseReleased() {
  renderer->setPressedColumn(-1);
  header->viewport()->update();
}

void vmkHeaderListener::mouseClicked(int viewColumn) {
  if (viewColumn < 0) return;
  // Columns can be moved, so the view position is translated to the model column before any rule
  // is applied. A click on model column 2 sorts ascending unless getSortCol() is 3, in which case
  // it sorts descending.
  const int m = header->logicalIndex(viewColumn);
  if (!clickSorts(m)) return;
  table->sort(m, clickAscending(table->getSortCol(), m));
}

bool vmkHeaderListener::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const int logical = header->logicalIndexAt(mouse->position().toPoint());
      // Beside the last section there is no logical index; -1 is kept for that, so a press there
      // can never become a click.
      const int view = logical < 0 ? -1 : header->visualIndex(logical);
      if (event->type() == QEvent::MouseButtonPress) {
        pressedAt = view;
        mousePressed(view);
      } else {
        mouseReleased();
        // A click is a press and a release on the same column.
        const bool click = pressedAt >= 0 && pressedAt == view;
        pressedAt = -1;
        if (click) mouseClicked(view);
      }
    }
  }
  // The event is only watched, not consumed: the header still needs it for dragging and resizing
  // sections.
  return QObject::eventFilter(watched, event);
}

int vmkLibraryTable::Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(table->rows.shelves.size());
}

int vmkLibraryTable::Model::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const QList<Row>& shown = table->rows.shelves;
  if (shown.isEmpty()) return maxColumns;
  // The first shown row decides how many columns there are, up to maxColumns. With no rows the
  // full maxColumns is given, so the headers stay visible in an empty table.
  return std::min<int>(maxColumns, int(shown.front().size()));
}

QVariant vmkLibraryTable::Model::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const QList<Row>& shown = table->rows.shelves;
  if (index.row() >= shown.size()) return {};
  return vmkTableRows::cell(shown[index.row()], index.column());
}

QVariant vmkLibraryTable::Model::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return table->headers.value(section);
}

vmkLibraryTable::vmkLibraryTable(const QStringList& headers_, int maxColumns, const QString& runDir_,
                                 ButtonHeaderRenderer* renderer, QWidget* parent)
    : QTableView(parent), headers(headers_), runDir(runDir_), hRenderer(renderer) {
  fontFamily = QStringLiteral("Dialog");
  tableModel = new Model(this, maxColumns);
  auto* header = new vmkButtonHeader(hRenderer, this);
  setHorizontalHeader(header);
  setModel(tableModel);
  new vmkHeaderListener(header, hRenderer, this);
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  setWordWrap(false);
  QFont f;
  f.setFamilies({fontFamily, QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")});
  f.setPointSize(fontSize.toInt());
  setFont(f);
  // Columns keep their minimum widths when dragged narrower.
  connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    // resizeSection() fires this handler again, but then size is no longer below min, so the
    // recursion ends after one round.
    const int min = minimumWidthOf(logical);
    if (size < min) horizontalHeader()->resizeSection(logical, min);
  });
}

// The table takes ownership of the renderer given to its constructor, so a caller must neither
// delete it nor give it to a second table.
vmkLibraryTable::~vmkLibraryTable() { delete hRenderer; }

void vmkLibraryTable::setUpColumns(const QList<int>& preferred, const QList<int>& minimum) {
  // Stored before the sections are resized, since each resize below runs the sectionResized
  // handler, which looks up these minimums.
  minimumWidths = minimum;
  QHeaderView* h = horizontalHeader();
  h->setMinimumSectionSize(10);
  h->setStretchLastSection(false);
  for (int c = 0; c < preferred.size() && c < tableModel->columnCount(); ++c) h->resizeSection(c, preferred[c]);
  h->setSectionResizeMode(0, QHeaderView::Fixed);
  // The header hints are measured now, not while a listing is shown.
  for (int c = 1; c < tableModel->columnCount(); ++c) headerHint(c);
}

void vmkLibraryTable::orderColumns(const QStringList& columnOrder) {
  QHeaderView* h = horizontalHeader();
  // k is the view position being filled. Position 0 is left to the icon column. With distinct
  // known names, each move fetches a column from further right, so the positions below k stay
  // settled.
  for (int k = 1; k <= columnOrder.size(); ++k) {
    const int logical = int(headers.indexOf(columnOrder[k - 1]));
    // A name that is no header leaves the order as it is.
    if (logical <= 0 || logical >= tableModel->columnCount()) continue;
    const int from = h->visualIndex(logical);
    if (from != k) h->moveSection(from, k);
  }
}

QString vmkLibraryTable::columnNameAt(int viewColumn) const {
  const int logical = horizontalHeader()->logicalIndex(viewColumn);
  return logical < 0 ? QString() : headers.value(logical);
}

int vmkLibraryTable::columnWidthByName(const QString& name) const {
  const int logical = int(headers.indexOf(name));
  return logical < 0 ? -1 : horizontalHeader()->sectionSize(logical);
}

QList<int> vmkLibraryTable::selectedRowIndexes() const {
  QList<int> out;
  if (!selectionModel()) return out;
  for (const QModelIndex& i : selectionModel()->selectedRows()) out << i.row();
  // The selection model gives rows in no promised order; callers count on the lowest coming first.
  std::sort(out.begin(), out.end());
  return out;
}

void vmkLibraryTable::selectRow(int row, bool add) {
  const QModelIndex index = tableModel->index(row, 0);
  if (!index.isValid()) return;
  const auto flags = (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                     QItemSelectionModel::Rows;
  selectionModel()->select(index, flags);
  // While a selection is rebuilt row by row, the current index stays on the first row instead of
  // following each added one. NoUpdate keeps this step from altering the selection just made.
  if (!add || !selectionModel()->currentIndex().isValid())
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void vmkLibraryTable::resetModel() { tableModel->reset(); }

QList<int> vmkLibraryTable::longestRows(const QList<Row>& rows, int column) {
  // Measuring every cell of a large shelf would take long: the few longest
  // texts of a column stand for it.
  constexpr int kCandidates = 4;
  QList<QPair<qsizetype, int>> longest;  // length, row
  for (int r = 0; r < rows.size(); ++r) {
    const qsizetype n = vmkTableRows::cell(rows[r], column).size();
    // The list is sorted longest first, so back() is the shortest text kept. Lengths 3, 9, 5, 7
    // fill it, and a following 8 pushes out the 3. A text only as long as the shortest kept is not
    // taken. Length counts characters, not pixels, which is why several candidates are measured.
    if (longest.size() < kCandidates || n > longest.back().first) {
      longest.append({n, r});
      std::sort(longest.begin(), longest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      if (longest.size() > kCandidates) longest.removeLast();
    }
  }
  QList<int> out;
  for (const auto& [n, r] : longest) out << r;
  return out;
}

// Asks the header once per column and then answers from the cache, which holds only for the
// present font; whoever changes the font must clear it.
int vmkLibraryTable::headerHint(int modelColumn) const {
  auto it = headerHints.constFind(modelColumn);
  if (it != headerHints.constEnd()) return *it;
  const int hint = horizontalHeader()->sectionSizeHint(modelColumn);
  headerHints.insert(modelColumn, hint);
  return hint;
}

void vmkLibraryTable::fitColumnsToText() {
  QHeaderView* h = horizontalHeader();
  const int columns = tableModel->columnCount();
  for (int c = 1; c < columns; ++c) {
    if (h->isSectionHidden(c)) continue;
    int need = headerHint(c);
    for (int r : longestRows(rows.shelves, c)) need = std::max(need, sizeHintForIndex(tableModel->index(r, c)).width());
    need = std::min(need, kFitMaxWidth);
    // A need of 750 was cut to 600 above, so a column the user dragged to 700 is left alone here.
    if (need > h->sectionSize(c)) h->resizeSection(c, need);
  }
}

vmkLibraryTable::TextMeasure vmkLibraryTable::textMeasure() const {
  TextMeasure m;
  m.font = font();
  // An item's text stands between two focus-frame margins and a pixel each.
  m.margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  m.columns = tableModel->columnCount();
  return m;
}

QList<int> vmkLibraryTable::measureTextWidths(const TextMeasure& measure, const QList<Row>& rows) {
  QList<int> out;
  if (measure.columns <= 0) return out;
  // Workers measure at once: each needs a font of its own, since Qt caches
  // a font's engines in the font's shared data.
  QFont own(measure.font);
  // A plain copy goes on sharing the original's data. Changing the spacing and putting it back
  // detaches the copy while it still measures like the table's font.
  own.setWordSpacing(measure.font.wordSpacing() + 1);
  own.setWordSpacing(measure.font.wordSpacing());
  const QFontMetricsF metrics(own);
  out.fill(0, measure.columns);
  // Entry 0 stays 0 for the icon column, so the list can be indexed by model column. Widths are
  // rounded up: a text of 71.3 pixels with a margin of 6 needs 78.
  for (int c = 1; c < measure.columns; ++c)
    for (int r : longestRows(rows, c))
      out[c] = std::max(out[c], int(std::ceil(metrics.horizontalAdvance(vmkTableRows::cell(rows[r], c)))) + measure.margin);
  return out;
}

bool vmkLibraryTable::fitColumnsToWidths(const QList<int>& textWidths, const QFont& measuredWith) {
  QHeaderView* h = horizontalHeader();
  const int columns = tableModel->columnCount();
  // Both refusals come before the first resize, so false means that no column was changed and the
  // caller can still measure in another way. An empty list from measureTextWidths() is refused
  // here as well.
  if (textWidths.size() < columns || measuredWith != font()) return false;
  // A text column moved to the front would carry the icon: measured here.
  for (int c = 1; c < columns; ++c)
    if (h->visualIndex(c) == 0) return false;
  for (int c = 1; c < columns; ++c) {
    if (h->isSectionHidden(c)) continue;
    const int need = std::min(std::max(headerHint(c), textWidths[c]), kFitMaxWidth);
    if (need > h->sectionSize(c)) h->resizeSection(c, need);
  }
  return true;
}

// The selection is not carried over, as the new rows need not relate to the old ones. Fitting
// comes after the reset because it reads the cells through the model.
void vmkLibraryTable::loadRows(const QList<Row>& newRows) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    rows.load(newRows);
    tableModel->reset();
  }
  fitColumnsToText();
}

QStringList vmkLibraryTable::selectionKeys() const {
  QStringList out;
  for (int r : selectedRowIndexes()) out << QString::number(r);
  return out;
}

// The first key replaces whatever is selected and the others add to it; without keys nothing is
// touched. A row number past the end is ignored by selectRow().
void vmkLibraryTable::restoreSelection(const QStringList& keys) {
  bool add = false;
  for (const QString& k : keys) {
    selectRow(k.toInt(), add);
    add = true;
  }
}

QItemSelection vmkLibraryTable::wholeRows(const QList<int>& rowIndexes) const {
  QItemSelection out;
  const int lastColumn = tableModel->columnCount() - 1;
  for (int r : rowIndexes) {
    // Relies on ascending input: rows 3, 4, 5 and 9 become two ranges, 3 to 5 and 9 alone.
    // Unsorted rows would give more ranges than needed.
    if (!out.isEmpty() && out.back().bottom() == r - 1)
      out.back() = QItemSelectionRange(out.back().topLeft(), tableModel->index(r, lastColumn));
    else
      out.select(tableModel->index(r, 0), tableModel->index(r, lastColumn));
  }
  return out;
}

void vmkLibraryTable::afterSort(bool dateFailed, const QStringList& selectionBefore, bool asManyRows,
                                const QList<Row>* chosen) {
  // Refreshing cells is right only if the row count did not change, because it announces new
  // contents but no added or removed rows.
  if (asManyRows)
    tableModel->refreshCells();
  else
    tableModel->reset();
  if (chosen)
    restoreSelectionAfterAskedSort(selectionBefore, *chosen);
  else
    restoreSelection(selectionBefore);
  // One box per sort, however many dates could not be read.
  if (dateFailed) llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle, kDateNotRecognized);
  // The two values are constants: the signal tells that a sort took place, not which one.
  emit propertyChange(SORT_PROPERTY, QStringLiteral("A"), QStringLiteral("B"));
}

QList<vmkLibraryTable::Row> vmkLibraryTable::chosenRows() const {
  QList<Row> out;
  for (int r : selectedRowIndexes()) out << rows.shelves.value(r);
  return out;
}

void vmkLibraryTable::sort(int column, bool ascending) {
  const QStringList before = selectionKeys();
  // Copies of the rows are taken before sorting, since afterwards the same row numbers name other
  // rows.
  const QList<Row> chosen = chosenRows();
  bool failed;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    failed = rows.sort(column, ascending);
  }
  // Runs after the lock is released, so the message box and the slots of the sort signal do not
  // hold it.
  afterSort(failed, before, false, &chosen);
}

void vmkLibraryTable::sort(int column) {
  const QStringList before = selectionKeys();
  const QList<Row> chosen = chosenRows();
  bool failed = false;
  bool sorted;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    sorted = rows.sortToggle(column, &failed);
  }
  // When sortToggle() reports that nothing was sorted, the model, the selection and the listeners
  // are left undisturbed.
  if (sorted) afterSort(failed, before, false, &chosen);
}

void vmkLibraryTable::sort() {
  const QStringList before = selectionKeys();
  bool failed;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    failed = rows.sort();
  }
  // No chosen rows are passed, so afterSort() restores by selectionKeys() alone, unlike a sort by
  // column.
  afterSort(failed, before);
}

void vmkLibraryTable::filter(int column, const QString& pattern) {
  const QStringList before = selectionKeys();
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    rows.filter(column, pattern);
  }
  // A filter can change the number of rows, so the model is always reset rather than refreshed.
  tableModel->reset();
  restoreSelectionAfterFilter(before);
}

void vmkLibraryTable::resetFontFamily(const QString& family) {
  fontFamily = family;
  QFont f = font();
  f.setFamilies({family});
  f.setBold(false);
  f.setItalic(false);
  setFont(f);
  // The cached hints were measured in the old font, so they must go after setFont() and before the
  // columns are fitted.
  headerHints.clear();
  fitColumnsToText();
}

void vmkLibraryTable::resetFontSize(const QString& size) {
  fontSize = size;
  QFont f = font();
  bool ok = false;
  const int points = size.toInt(&ok);
  // Only a positive whole number changes the size; "0" or "abc" leaves the font's point size as it
  // was.
  if (ok && points > 0) f.setPointSize(points);
  f.setBold(false);
  f.setItalic(false);
  setFont(f);
  headerHints.clear();
  fitColumnsToText();
}
