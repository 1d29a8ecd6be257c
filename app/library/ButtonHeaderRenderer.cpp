/*
 * Paints table headers as push buttons in two steps: the renderer turns a header value and a
 * column into text, font and pressed state, and the header view draws that cell with the current
 * style. The pressed column is kept in the renderer, which the header points to but does not
 * delete, so the renderer must outlive it.
 */
#include "ButtonHeaderRenderer.h"

#include <QPainter>
#include <QStyleOptionButton>

QFont ButtonHeaderRenderer::headerFont() {
  QFont f;
  // "Dialog" is a logical face; the fallbacks keep the measured widths.
  f.setFamilies({QStringLiteral("Dialog"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")});
  f.setPointSize(11);
  f.setWeight(QFont::Normal);
  f.setItalic(false);
  return f;
}

ButtonHeaderRenderer::Cell ButtonHeaderRenderer::getTableCellRendererComponent(const QVariant& value,
                                                                               int column) const {
  Cell cell;
  cell.font = headerFont();
  cell.text = value.isNull() ? QString() : value.toString();
  // The pushed column starts at -1, which matches no section on screen.
  cell.pressed = cell.armed = (column == pushedColumn);
  return cell;
}

vmkButtonHeader::vmkButtonHeader(ButtonHeaderRenderer* renderer, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), headerRenderer(renderer) {
  // Clicks sort through the table's own header listener, not the view's.
  setSectionsClickable(false);
  setSortIndicatorShown(false);
  setSectionsMovable(true);
  setHighlightSections(false);
  setFont(ButtonHeaderRenderer::headerFont());
}

void vmkButtonHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  const QVariant value = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole) : QVariant();
  // Sections can be dragged, so the logical index is turned into a position: logical column 3
  // moved to the front is compared with the pushed column as 0.
  const ButtonHeaderRenderer::Cell cell =
      headerRenderer->getTableCellRendererComponent(value, visualIndex(logicalIndex));
  QStyleOptionButton button;
  button.initFrom(this);
  button.rect = rect;
  button.text = cell.text;
  button.state |= QStyle::State_Raised;
  if (cell.pressed) button.state = (button.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
  painter->save();
  painter->setFont(cell.font);
  // initFrom took the widget's metrics; these match the cell's font.
  button.fontMetrics = QFontMetrics(cell.font);
  style()->drawControl(QStyle::CE_PushButtonBevel, &button, painter, this);
  // Zero margins: the label fills the button.
  QStyleOptionButton label = button;
  label.rect = rect.adjusted(1, 0, -1, 0);
  // A pushed label moves one pixel right and down; the clip below keeps it inside its section.
  if (cell.pressed) label.rect.translate(1, 1);
  painter->setClipRect(rect);
  style()->drawItemText(painter, label.rect, Qt::AlignCenter, palette(), isEnabled(),
                        painter->fontMetrics().elidedText(cell.text, Qt::ElideRight, label.rect.width()),
                        QPalette::ButtonText);
  painter->restore();
}

QSize vmkButtonHeader::sectionSizeFromContents(int logicalIndex) const {
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  const QFontMetrics fm(ButtonHeaderRenderer::headerFont());
  // Leaves six pixels beyond the text height: a 14-pixel font gives at least 20.
  size.setHeight(std::max(size.height(), fm.height() + 6));
  return size;
}
