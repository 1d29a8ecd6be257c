/*
 * Shows the drives as a tree of folders and remembers the path of the selected one in pathToAdd.
 * Top-level nodes are made at construction, and a folder's children are read when it is expanded,
 * so startup does not walk the disks. Each node carries its full path as item data, on which
 * reading, selection and the drive test rely. Drawing is done here too: drawBranches paints lines
 * and handles, while the delegate paints icon and text and asks the tree for the icon that fits
 * the node's state.
 */
#include "vmkDTree.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOption>

#include "drive/vmkdrive.h"

const QString vmkDTree::fsep = QStringLiteral("/");

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kIconGap = 4;
constexpr int kPad = 2;

// A missing file gives a null icon, which the delegate tests to leave out both picture and gap.
QIcon iconFile(const QString& dir, const char* name) {
  const QString file = dir + QString::fromLatin1(name);
  return QFileInfo(file).isFile() ? QIcon(file) : QIcon();
}

}  // namespace

vmkDTree::vmkDTree(QWidget* dialog_, const QString& iconDir) : dialog(dialog_) {
  driveIcon = iconFile(iconDir, "HardDrive.gif");
  openIcon = iconFile(iconDir, "TreeOpen.gif");
  closedIcon = iconFile(iconDir, "TreeClosed.gif");
  setHeaderHidden(true);
  setColumnCount(1);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  invisibleRootItem()->setText(0, QStringLiteral("Computer"));
  getDrives();
  setSelectionMode(QAbstractItemView::SingleSelection);
  QFont f = dialogFamily();
  f.setPixelSize(11);
  setFont(f);
  // The nodes paint their own selection; the view's highlight stays out of the way.
  QPalette p = palette();
  p.setColor(QPalette::Highlight, p.color(QPalette::Base));
  setPalette(p);
  // The connections must stand before the setExpanded below: the first drive gets its folders
  // through onExpanded.
  connect(this, &QTreeWidget::itemExpanded, this, &vmkDTree::onExpanded);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &vmkDTree::onSelectionChanged);
  setItemDelegate(new directoryTreeCellRenderer(this));
  setRootIsDecorated(true);
  if (topLevelItemCount() > 0) topLevelItem(0)->setExpanded(true);
}

QFont vmkDTree::dialogFamily() {
  QFont f;
  // The fixed layouts were measured with a Helvetica-wide face; a wider
  // default face would cut their labels.
  f.setFamilies({QStringLiteral("Dialog"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")});
  return f;
}

QString vmkDTree::pathOf(const QTreeWidgetItem* node) { return node ? node->data(0, kPathRole).toString() : QString(); }

bool vmkDTree::isDrive(const QTreeWidgetItem* node) const {
  // A Linux root ends with the separator alone; "X:" plus the separator
  // marks a drive where drives have letters.
  return node && (!node->parent() || pathOf(node).endsWith(QStringLiteral(":") + fsep));
}

QTreeWidgetItem* vmkDTree::newNode(const QString& path, const QString& text) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  node->setData(0, kPathRole, path);
  // Every drive and folder may hold folders: each gets a handle before it is read.
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return node;
}

void vmkDTree::getDrives() {
  for (const std::string& r : lldrive::fileSystemRoots()) {
    const QString root = QString::fromStdString(r);
    // Floppy drives are never probed: touching an empty one stalls.
    const QString upper = root.toUpper();
    if (upper.startsWith(QLatin1Char('A')) || upper.startsWith(QLatin1Char('B'))) continue;
    // A drive without a medium is left out.
    if (!QFileInfo::exists(root)) continue;
    addTopLevelItem(newNode(root, root));
  }
}

void vmkDTree::expandNode(QTreeWidgetItem* node) {
  // A folder without subfolders still has no children after reading, so it is read again at each
  // expansion.
  if (!node || node->childCount() > 0) return;  // read once; later changes are not shown
  const QString path = pathOf(node);
  QDir dir(path);
  if (!dir.exists()) return;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    if (!entry.isDir()) continue;
    // The node shows the bare name but stores the joined path, which expandNode needs for the next
    // level down.
    node->addChild(newNode(dir.filePath(entry.fileName()), entry.fileName()));
  }
}

void vmkDTree::onExpanded(QTreeWidgetItem* node) {
  if (dialog) dialog->setCursor(Qt::WaitCursor);
  expandNode(node);
  if (dialog) dialog->unsetCursor();
}

void vmkDTree::onSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // Clearing the selection leaves the last chosen path in pathToAdd.
  if (!selected.isEmpty()) pathToAdd = pathOf(selected.first());
}

QIcon vmkDTree::nodeIcon(const QModelIndex& index) const {
  const QTreeWidgetItem* node = itemFromIndex(index);
  if (isDrive(node)) return driveIcon;
  return isExpanded(index) ? openIcon : closedIcon;
}

// Angled lines: each node hangs from a line that runs down from its parent;
// the line goes on past the node while a later sibling follows.
void vmkDTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  const int ind = indentation();
  int level = 0;
  for (QModelIndex a = index.parent(); a.isValid(); a = a.parent()) ++level;
  // Gives the rectangle of column k on this row. With level 2, indentation 20 and rect ending at x
  // 59, the columns 0, 1 and 2 start at x 0, 20 and 40.
  auto cell = [&](int k) { return QRect(rect.right() + 1 - (level + 1 - k) * ind, rect.top(), ind, rect.height()); };
  auto hasNext = [](const QModelIndex& i) { return i.sibling(i.row() + 1, 0).isValid(); };

  painter->save();
  painter->setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
  QModelIndex a = index.parent();
  // Walks from the parent up to the top. An ancestor with a later sibling needs its line carried
  // through this row; one without has already ended its line above.
  for (int k = level - 1; k >= 0; --k, a = a.parent()) {
    if (!hasNext(a)) continue;
    const QRect c = cell(k);
    painter->drawLine(c.center().x(), c.top(), c.center().x(), c.bottom());
  }
  const QRect own = cell(level);
  const int x = own.center().x(), y = own.center().y();
  const bool first = level == 0 && index.row() == 0;
  // The very first drive has nothing above it, so its line starts at the middle; for a last
  // sibling the line stops there.
  painter->drawLine(x, first ? y : own.top(), x, hasNext(index) ? own.bottom() : y);
  painter->drawLine(x, y, own.right(), y);
  painter->restore();

  QStyleOption handle;
  handle.rect = QRect(x - 6, y - 6, 13, 13);
  handle.palette = palette();
  handle.state = QStyle::State_Children | QStyle::State_Enabled;
  if (isExpanded(index)) handle.state |= QStyle::State_Open;
  // Clears the inner 9 by 9 pixels of the 13 by 13 handle, so that the lines just drawn do not
  // show through it.
  painter->fillRect(handle.rect.adjusted(2, 2, -2, -2), palette().color(QPalette::Base));
  style()->drawPrimitive(QStyle::PE_IndicatorBranch, &handle, painter, this);
}

void vmkDTree::directoryTreeCellRenderer::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool focus = option.state & QStyle::State_HasFocus;
  const QIcon icon = tree->nodeIcon(index);
  const QString text = index.data(Qt::DisplayRole).toString();
  const QSize hint = sizeHint(option, index);
  // The label is as wide as its contents, not the row, so the selection colour ends with the text.
  const QRect label(option.rect.left(), option.rect.top(), hint.width(), option.rect.height());

  painter->save();
  painter->fillRect(label, selected ? Qt::blue : Qt::white);
  // The frame is yellow when the selected node has the focus; otherwise it takes the fill's colour
  // and disappears.
  painter->setPen(selected ? (focus ? Qt::yellow : Qt::blue) : Qt::white);
  painter->drawRect(label.adjusted(0, 0, -1, -1));
  int x = label.left() + kPad;
  if (!icon.isNull()) {
    const QSize s = icon.actualSize(QSize(32, 32));
    icon.paint(painter, QRect(QPoint(x, label.top() + (label.height() - s.height()) / 2), s));
    x += s.width() + kIconGap;
  }
  painter->setFont(option.font);
  painter->setPen(selected ? Qt::white : Qt::black);
  painter->drawText(QRect(x, label.top(), label.right() - x, label.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

QSize vmkDTree::directoryTreeCellRenderer::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QIcon icon = tree->nodeIcon(index);
  const QSize s = icon.isNull() ? QSize(0, 0) : icon.actualSize(QSize(32, 32));
  const QFontMetrics fm(option.font);
  // Must add up the same pads and gap as paint. A 16 pixel icon and a 50 pixel text need 2 + 16 +
  // 4 + 50 + 2 + 1 = 75.
  const int w = kPad + (s.width() ? s.width() + kIconGap : 0) + fm.horizontalAdvance(index.data().toString()) + kPad + 1;
  return QSize(w, std::max(s.height(), fm.height()) + 2);
}
