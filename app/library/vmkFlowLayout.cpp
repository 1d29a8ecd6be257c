/*
 * Wraps layout items into rows that fit the given width. One routine, place(), does all the row
 * breaking: heightForWidth() runs it without moving anything and setGeometry() runs it for real,
 * so the height promised to the parent matches the rows then laid out. The layout owns its items
 * from addItem() until takeAt() hands them back.
 */
#include "vmkFlowLayout.h"

#include <QWidget>

vmkFlowLayout::vmkFlowLayout(Qt::Alignment rows, int g) : rowAlignment(rows), gap(g) {
  setContentsMargins(0, 0, 0, 0);
}

vmkFlowLayout::~vmkFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void vmkFlowLayout::addItem(QLayoutItem* item) { items.append(item); }

QLayoutItem* vmkFlowLayout::takeAt(int index) {
  if (index < 0 || index >= items.size()) return nullptr;
  return items.takeAt(index);
}

int vmkFlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize vmkFlowLayout::sizeHint() const {
  // One row holding everything.
  int width = 0, height = 0, shown = 0;
  for (const QLayoutItem* item : items) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    width += s.width();
    height = qMax(height, s.height());
    ++shown;
  }
  if (shown > 1) width += (shown - 1) * gap;
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize vmkFlowLayout::minimumSize() const {
  // The widest item alone on its row.
  QSize size;
  for (const QLayoutItem* item : items)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void vmkFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int vmkFlowLayout::place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  struct Row {
    QList<QLayoutItem*> items;
    int width = 0, height = 0;
  };
  QList<Row> rows(1);
  for (QLayoutItem* item : items) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    Row* row = &rows.last();
    // A row breaks only when it already holds an item, so an item wider than the area still gets a
    // row of its own. With gap 3 and width 100, items of 40, 40 and 30 reach 40, 83 and 116, so
    // the third opens a new row.
    if (!row->items.isEmpty() && row->width + gap + s.width() > area.width()) row = &rows.emplace_back();
    row->width += (row->items.isEmpty() ? 0 : gap) + s.width();
    row->height = qMax(row->height, s.height());
    row->items.append(item);
  }
  int y = area.y();
  for (const Row& row : rows) {
    if (row.items.isEmpty()) continue;
    if (apply) {
      int x = area.x();
      if (rowAlignment & Qt::AlignHCenter) x += qMax(0, (area.width() - row.width) / 2);
      for (QLayoutItem* item : row.items) {
        const QSize s = item->sizeHint();
        // Items shorter than their row sit in its middle.
        item->setGeometry(QRect(QPoint(x, y + (row.height - s.height()) / 2), s));
        x += s.width() + gap;
      }
    }
    y += row.height + gap;
  }
  const QMargins m = contentsMargins();
  // Every row added a gap below itself, and the last one is taken off here. Two rows of 20 with
  // gap 3 move y by 46, giving 43 plus the margins; with no visible items only the margins remain.
  return y - area.y() - (y > area.y() ? gap : 0) + m.top() + m.bottom();
}
