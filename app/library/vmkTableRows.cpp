/*
 * Orders the rows of a table and narrows them to a pattern. Filtering rebuilds the shown rows from
 * the full list, while sorting rearranges the shown rows only, either by inserting them one by one
 * into a new list or by reversing them when the same column is sorted again. The firstSort flag
 * ties the two together: it forbids the reversal while the shown rows may not be in the remembered
 * order.
 */
#include "vmkTableRows.h"

#include <QLocale>
#include <QRegularExpression>

#include "regexmatch.h"

// Leaves the sort state as it was. Where firstSort is false, call setNewSort before sorting by the
// last column, or the fresh rows are merely reversed.
void vmkTableRows::load(const QList<Row>& rows) {
  shelves = rows;
  allshelves = rows;
}

QDate vmkTableRows::leadingDate(const QString& cell) {
  // The lookahead refuses a third year digit, so "1/2/199" is not read as 1919.
  static const QRegularExpression shelfForm(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})(?!\\d)"));
  const QRegularExpressionMatch m = shelfForm.match(cell);
  if (m.hasMatch()) {
    int year = m.captured(3).toInt();
    // The shelves' two-digit years: above 59 is the 1900s.
    if (m.captured(3).size() == 2) year += year > 59 ? 1900 : 2000;
    const QDate d(year, m.captured(1).toInt(), m.captured(2).toInt());
    // A match that is no calendar date, such as "31/12/99" with its month of 31, falls through to
    // the locale's form.
    if (d.isValid()) return d;
  }
  const QString first = cell.trimmed().section(QLatin1Char(' '), 0, 0);
  QDate local = QLocale().toDate(first, QLocale::ShortFormat);
  // Keeps the same turning point as above: 1925 becomes 2025, 1960 stays.
  if (local.isValid() && local.year() < 1960) local = local.addYears(100);
  return local;
}

int vmkTableRows::compare(const Row& a, const Row& b, int column, bool ascending, bool* dateFailed) {
  int result = 0;
  if (column != 2) {
    result = QString::compare(cell(a, column), cell(b, column), Qt::CaseInsensitive);
    result = result < 0 ? -1 : (result > 0 ? 1 : 0);
  } else {
    const QDate da = leadingDate(cell(a, column));
    const QDate db = leadingDate(cell(b, column));
    if (!da.isValid() || !db.isValid()) {
      if (dateFailed) *dateFailed = true;
      result = 0;
    } else {
      result = da < db ? -1 : (da > db ? 1 : 0);
    }
  }
  return ascending ? result : -result;
}

void vmkTableRows::insertShelfInOrder(int column, bool ascending, QList<Row>& list, const Row& row, qsizetype lo,
                                      qsizetype hi, bool* dateFailed) {
  // Needs the row's place to lie between lo and hi, hi being one past the last candidate. Keys 10,
  // 20, 30, 40 and a new 35: sort passes lo 2 and hi 4, the probe at 3 lowers hi to 3, and 35 is
  // inserted there, before 40.
  while (hi - lo > 1) {
    const qsizetype m = (lo + hi) / 2;
    const int c = compare(row, list[m], column, ascending, dateFailed);
    if (c > 0) {
      lo = m;
    } else if (c < 0) {
      hi = m;
    } else {
      list.insert(m + 1, row);
      return;
    }
  }
  if (hi - lo == 1) {
    list.insert(compare(row, list[lo], column, ascending, dateFailed) < 0 ? lo : hi, row);
    return;
  }
  list.insert(lo, row);
}

bool vmkTableRows::sort(int column, bool ascending) {
  bool dateFailed = false;
  QList<Row> result;
  result.reserve(shelves.size());
  // One-based so that the sign can carry the direction for column 0 too: column 2 is 3 ascending
  // and -3 descending.
  sortcol = ascending ? column + 1 : -(column + 1);
  headerColumnPressed = column;
  headerOrder = ascending;
  bool rowsAscending = ascending;
  // No cell is compared on this path, so the answer is false even when the column holds unreadable
  // dates.
  if (column == lastColumnSorted && !firstSort) {
    for (auto it = shelves.crbegin(); it != shelves.crend(); ++it) result.append(*it);
    // Reversed rows run the other way, whatever was asked for.
    rowsAscending = !lastSortAscend;
  } else {
    for (qsizetype i = 0; i < shelves.size(); ++i) {
      const Row& row = shelves[i];
      if (i == 0) {
        result.append(row);
      } else if (i == 1) {
        result.insert(compare(row, result[0], column, ascending, &dateFailed) < 0 ? 0 : 1, row);
      } else {
        // A row equal to the one probed goes right behind it, so ties need not keep their load
        // order: equal rows A, B, C, D end as A, B, D, C. Another sorting method could change what
        // the user sees.
        const qsizetype mid = i / 2;
        const int c = compare(row, result[mid], column, ascending, &dateFailed);
        if (c > 0)
          insertShelfInOrder(column, ascending, result, row, mid, i, &dateFailed);
        else if (c < 0)
          insertShelfInOrder(column, ascending, result, row, 0, mid, &dateFailed);
        else
          result.insert(mid + 1, row);
      }
    }
  }
  lastColumnSorted = column;
  lastSortAscend = rowsAscending;
  shelves = std::move(result);
  firstSort = false;
  return dateFailed;
}

bool vmkTableRows::sortToggle(int column, bool* dateFailed) {
  // Repeated calls for column 2 take sortcol to 3, then -3, then 3 again.
  const bool ascending = sortcol != column + 1;
  if (column <= 0) return false;
  const bool failed = sort(column, ascending);
  if (dateFailed) *dateFailed = failed;
  return true;
}

namespace {

// Drops leading and trailing characters of code 32 or less.
QString trim32(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return s.mid(b, e - b);
}

}  // namespace

void vmkTableRows::filter(int column, const QString& pattern) {
  // The rows come back in load order, so the next sort has to compare them.
  firstSort = true;
  const QString p = trim32(pattern);
  if (p.isEmpty() || p == QLatin1String("*")) {
    shelves = allshelves;
    return;
  }
  shelves.clear();
  for (const Row& row : allshelves) {
    const QString text = trimCellsForFilter ? trim32(cell(row, column)) : cell(row, column);
    if (llshelf::regExMatch(text, p, false)) shelves.append(row);
  }
}
