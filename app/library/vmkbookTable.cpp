/*
 * Turns the parallel lists of a shelf into rows of fourteen cells and shows them as a table with
 * an icon column. The constructor and the update both build their rows through one function, and
 * the icon renderer, the selection and the file lookup then read cells by fixed number, so a
 * change of layout touches them all. An update restores the selection by position, a requested
 * sort by row content.
 */
#include "vmkbookTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <iostream>

#include "vmkshelfTable.h"

namespace {

const QStringList kBookHeaders = {QString(), QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Title"),
                                  QStringLiteral("Document")};

}  // namespace

vmkbookTable::bIconRenderer::bIconRenderer(vmkbookTable* table_, const QString& runDir)
    : QStyledItemDelegate(table_), table(table_), icons(runDir) {}

QString vmkbookTable::bIconRenderer::iconFileFor(const QString& fileName, const QString& indexValue) {
  // The PDF test ignores the index value; a ".BOO" name needs exactly "1" for the indexed picture,
  // and any other name, even an empty one, gets the plain book.
  const QString upper = fileName.toUpper();
  if (upper.endsWith(QLatin1String(".PDF"))) return QStringLiteral("plugpdf.gif");
  if (upper.endsWith(QLatin1String(".BOO")) && indexValue == QLatin1String("1"))
    return QStringLiteral("indexedBook.gif");
  return QStringLiteral("abook.gif");
}

void vmkbookTable::bIconRenderer::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (vmkViewColumn(*option, index) != 0) {
    option->features &= ~QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon();
    return;
  }
  option->text.clear();
  // A row number out of range gives an empty row, whose empty cells lead to the plain book
  // picture.
  const vmkTableRows::Row row = table->shownRows().value(index.row());
  const QIcon icon = icons.icon(iconFileFor(vmkTableRows::cell(row, 5), vmkTableRows::cell(row, 10)));
  option->icon = icon;
  if (icon.isNull()) {
    option->features &= ~QStyleOptionViewItem::HasDecoration;
  } else {
    option->features |= QStyleOptionViewItem::HasDecoration;
    // Takes the picture's first available size, or leaves the option's size where the icon reports
    // none.
    option->decorationSize = icon.availableSizes().value(0, option->decorationSize);
  }
}

QString vmkbookTable::typeOf(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Without a dot the whole name is taken as the extension, so a file named just "PDF" has the PDF
  // type.
  const QString ext = dot < 0 ? fileName : fileName.mid(dot + 1);
  if (ext.compare(QLatin1String("BOO"), Qt::CaseInsensitive) == 0) return QStringLiteral("APPLICATION/X-BOO");
  if (ext.compare(QLatin1String("PDF"), Qt::CaseInsensitive) == 0) return QStringLiteral("APPLICATION/PDF");
  return {};
}

QList<vmkbookTable::Row> vmkbookTable::buildRows(const QStringList& fileNames, const QStringList& names,
                                                 const QStringList& dates, const QStringList& titles,
                                                 const QStringList& documentNumbers, const QStringList& indexedNames,
                                                 const QStringList& indexValues, const QList<QStringList>& details) {
  // The first entry of each name gives its index value.
  QHash<QString, QString> indexOf;
  for (qsizetype i = 0; i < indexedNames.size(); ++i)
    if (!indexOf.contains(indexedNames[i])) indexOf.insert(indexedNames[i], indexValues.value(i));
  QList<Row> out;
  out.reserve(names.size());
  // The names set the number of rows; other lists that are shorter leave their cells empty.
  for (qsizetype i = 0; i < names.size(); ++i) {
    // Cells 1 to 4 match the headers, 5 is the file name, 10 the index value and 11 the type.
    // Cells 6 to 9, 12 and 13 come from the details alone.
    Row row(14);
    row[5] = fileNames.value(i);
    row[1] = names[i];
    row[2] = dates.value(i);
    row[3] = titles.value(i);
    row[4] = documentNumbers.value(i);
    row[11] = typeOf(row[5]);
    // A publication that the index lists do not name counts as "0".
    row[10] = indexOf.value(row[1], QStringLiteral("0"));
    // Rows beyond the details keep those cells empty and the type derived from the file name.
    if (i < details.size()) {
      const QStringList& d = details[i];
      row[6] = d.value(0);
      row[7] = d.value(1);
      row[8] = d.value(2);
      row[9] = d.value(3);
      row[12] = d.value(4);
      row[13] = d.value(5);
      // The shelf's own type, so that a cut finds the very instance.
      if (!d.value(6).isEmpty()) row[11] = d.value(6).toUpper();
    }
    out.append(row);
  }
  return out;
}

vmkbookTable::vmkbookTable(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                           const QStringList& titles, const QStringList& documentNumbers,
                           const QStringList& indexedNames, const QStringList& indexValues, int,
                           const QString& runDir_, const QStringList& columnOrder, const QString& columnWidths,
                           QWidget* parent)
    : vmkLibraryTable(kBookHeaders, 5, runDir_, new ButtonHeaderRenderer, parent) {
  rows.trimCellsForFilter = true;
  // The reads below need four widths back; the icon column is not among them and gets its 20
  // separately.
  const QList<int> widths = vmkshelfTable::parseWidths(columnWidths, {77, 110, 200, 80});
  nameWidth = widths[0];
  dateWidth = widths[1];
  desWidth = widths[2];
  docWidth = widths[3];
  rows.load(buildRows(fileNames, names, dates, titles, documentNumbers, indexedNames, indexValues));
  resetModel();
  renderer = new bIconRenderer(this, runDir);
  setItemDelegate(renderer);
  setUpColumns({20, nameWidth, dateWidth, desWidth, docWidth}, {20, 77, 110, 200, 80});
  orderColumns(columnOrder);
}

void vmkbookTable::update(const QStringList& fileNames, const QStringList& names, const QStringList& dates,
                          const QStringList& titles, const QStringList& documentNumbers,
                          const QStringList& indexedNames, const QStringList& indexValues,
                          const QList<QStringList>& details) {
  // Taken before loadRows replaces the rows that these numbers refer to.
  const QList<int> before = selectedRowIndexes();
  loadRows(buildRows(fileNames, names, dates, titles, documentNumbers, indexedNames, indexValues, details));
  const int n = getNumRows();
  if (!before.isEmpty()) {
    // The first selected number decides. With row 7 selected and 5 rows left, row 4 is selected
    // instead.
    if (before.front() >= n) {
      if (n > 0) selectRow(n - 1, false);
    } else {
      restoreSelection([&] {
        QStringList keys;
        // The keys are plain row numbers, so the selection stays at its positions whatever
        // publications now stand there.
        for (int r : before) keys << QString::number(r);
        return keys;
      }());
    }
  }
}

int vmkbookTable::getSelection() const {
  const QList<int> sel = selectedRowIndexes();
  return sel.isEmpty() ? -1 : sel.front();
}

QString vmkbookTable::getSelectedFile() const {
  const int r = getSelection();
  return r < 0 ? QString() : vmkTableRows::cell(rows.shelves.value(r), 5);
}

QList<vmkbookTable::Row> vmkbookTable::copySelectedBooks() const { return chosenRows(); }

void vmkbookTable::restoreSelectionAfterAskedSort(const QStringList&, const QList<Row>& chosen) {
  // The same publications stay selected wherever the sort put them; a
  // publication listed twice alike is chosen as often as it was.
  QHash<Row, int> wanted;
  // Whole rows are the keys, so two publications count as alike only when all their cells agree.
  for (const Row& r : chosen) ++wanted[r];
  QList<int> at;
  for (int r = 0; r < rows.shelves.size() && at.size() < chosen.size(); ++r) {
    auto it = wanted.find(rows.shelves[r]);
    // A used-up count skips further copies: if two of three identical rows were chosen, the upper
    // two are selected.
    if (it == wanted.end() || *it == 0) continue;
    --*it;
    at << r;
  }
  selectionModel()->select(wholeRows(at), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current cell to the first of them without disturbing the selection just
  // made.
  if (!at.isEmpty()) selectionModel()->setCurrentIndex(tableModel->index(at.front(), 0), QItemSelectionModel::NoUpdate);
}

QString vmkbookTable::findFileIn(const QStringList& directories, const QString& f) {
  // A name from a shelf is one path component only.
  if (f.isEmpty() || f.contains(QLatin1Char('/')) || f == QLatin1String("..") || f == QLatin1String("."))
    return {};
  QString result;
  // The loop does not stop at a hit, so the last directory holding the exact name wins. The
  // case-blind search further down returns at its first hit instead.
  for (const QString& d : directories) {
    const QString prefix = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
    if (QFileInfo(prefix + f).isFile()) result = QFileInfo(prefix + f).absoluteFilePath();
  }
  if (!result.isEmpty()) return result;
  for (const QString& d : directories) {
    const QString prefix = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
    if (!QFileInfo(prefix).isDir()) continue;
    QStringList entries = QDir(prefix).entryList(QDir::Files | QDir::Hidden);
    // The sort and the binary search must use the same case-blind order, or lower_bound could miss
    // an entry that is there.
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const auto it = std::lower_bound(entries.cbegin(), entries.cend(), f, [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // lower_bound gives the first entry not below f, which may be another name: looking for
    // "b.boo" among "a.boo" and "c.boo" lands on "c.boo", and this comparison rejects it.
    if (it != entries.cend() && it->compare(f, Qt::CaseInsensitive) == 0) {
      result = prefix + *it;
      std::cout << "found number " << (it - entries.cbegin()) << std::endl;
      std::cout << "found full path " << result.toStdString() << std::endl;
      return result;
    }
  }
  return {};
}

QString vmkbookTable::getFileNameForIndex(const QStringList& directories, int row) const {
  if (row < 0 || row >= rows.shelves.size()) return {};
  const Row& r = rows.shelves[row];
  QString f = vmkTableRows::cell(r, 5);
  // A row without a file name is looked up by its publication name: "ABC" becomes "ABC.boo", which
  // the case-blind search also finds as "abc.BOO".
  if (f.isEmpty()) f = vmkTableRows::cell(r, 1) + QStringLiteral(".boo");
  return findFileIn(directories, f);
}
