/*
 * Shows shelf locations as lines with a tick box, where row i always stands for entry i of
 * theLocations. A left click near the left edge toggles the stored entry first, and the line is
 * then redrawn from it, so the data and not the widget decides what is ticked.
 */
#include "vmkShelfLocationList.h"

#include <QMouseEvent>

#include "shelfdialogfonts.h"
#include "ui/llui.h"

vmkShelfLocationList::vmkShelfLocationList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFont(shelfui::dialogFont(10));
}

void vmkShelfLocationList::setLocations(QList<ShelfLocationData> locations) {
  theLocations = std::move(locations);
  clear();
  for (int i = 0; i < theLocations.size(); ++i) {
    // Constructing the item with the list as parent appends it, so the row exists when showLine
    // asks for it.
    auto* item = new QListWidgetItem(this);
    // Drawn as a box, ticked only by doCheck.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    showLine(i);
  }
}

void vmkShelfLocationList::showLine(int row) {
  QListWidgetItem* it = item(row);
  it->setText(theLocations[row].toString());
  it->setData(Qt::CheckStateRole, theLocations[row].isSelected() ? Qt::Checked : Qt::Unchecked);
}

QStringList vmkShelfLocationList::tickedDirectories() const {
  QStringList out;
  for (const ShelfLocationData& l : theLocations)
    if (l.isSelected()) out << l.getName();
  return out;
}

void vmkShelfLocationList::doCheck() {
  const int row = currentRow();
  // There may be no current row (-1), and a current row need not be selected.
  if (row < 0 || row >= theLocations.size() || !item(row)->isSelected()) return;
  ShelfLocationData& l = theLocations[row];
  // A refused toggle leaves the line as drawn and emits nothing.
  if (!l.toggle()) {
    llui::ui().message(window(), llui::Icon::Error, QStringLiteral("Error"), QStringLiteral("Can not access ") + l.getName());
    return;
  }
  showLine(row);
  // A location without files changes its tick silently.
  if (l.hasFiles()) emit changed();
}

void vmkShelfLocationList::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  // A release at x 19 toggles; at 20 it only selects.
  if (e->button() == Qt::LeftButton && e->position().x() < 20) doCheck();
}
