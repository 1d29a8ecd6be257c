#include "vmkBTree.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>

namespace {

// The tree's selection. A run of visible rows, as Shift with End, Home, the
// arrows or a click selects it, is one range per open node it crosses; the
// toolkit compares every range of a new selection with every range of the
// one it replaces, and widens each range to its whole row by merging it
// into the others one at a time. On a large open tree either cost grew with
// the square of the open nodes.
class TreeSelection : public QItemSelectionModel {
public:
  using QItemSelectionModel::QItemSelectionModel;
  using QItemSelectionModel::select;

  void select(const QItemSelection& selection, SelectionFlags command) override {
    // The model has one column: an item is its row already.
    command &= ~(Rows | Columns);
    // A new run replaces the one before it: that one goes first, compared
    // with nothing, and the new run is then compared with the selection
    // that stays (the rows picked one by one before it).
    if ((command & Current) && (command & Select) && !(command & Clear))
      QItemSelectionModel::select(QItemSelection(), Select | Current);
    QItemSelectionModel::select(selection, command);
  }
};

}  // namespace

vmkBTreeBuilder::vmkBTreeBuilder() { setRoot(QString()); }

vmkBTreeBuilder::~vmkBTreeBuilder() {
  if (rootOwned) delete rootNode;
}

void vmkBTreeBuilder::setRoot(const QString& text) {
  if (rootOwned) delete rootNode;
  rootNode = new QStandardItem(text);
  rootNode->setEditable(false);
  rootOwned = true;
  currLevel = 0;
  nodeVector = {rootNode};
  currNode = rootNode;
}

void vmkBTreeBuilder::addNewItem(const QString& text, int level) {
  if (level > currLevel && currLevel < kMaxDepth) {
    nodeVector.append(currNode);
    ++currLevel;
  } else {
    while (level < currLevel && nodeVector.size() > 1) {
      nodeVector.removeLast();
      --currLevel;
    }
  }
  auto* node = new QStandardItem(text);
  node->setEditable(false);
  // A heading cut at the divider is read whole from its tip.
  node->setToolTip(text);
  nodeVector.last()->appendRow(node);
  currNode = node;
  nodeHash.insert(text, node);
}

void vmkBTreeBuilder::clear() {
  nodeHash.clear();
  currLevel = 0;
}

QStandardItemModel* vmkBTreeBuilder::takeModel() {
  auto* model = new QStandardItemModel;
  if (rootOwned) {
    model->appendRow(rootNode);
    rootOwned = false;
  } else {
    // The root already belongs to an earlier model: show a copy of it.
    model->appendRow(rootNode->clone());
  }
  return model;
}

vmkBTree::vmkBTree(QWidget* parent) : QTreeView(parent) {
  header()->hide();
  // Long headings scroll sideways instead of being cut.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  setTextElideMode(Qt::ElideNone);
  setRootIsDecorated(true);
  // Levels step in by little more than their branch sign, so that headings
  // keep the room of a narrow contents pane.
  setIndentation(14);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Every row is one line of the tree's font beside an icon of one size.
  // Told so, the view finds a far row (the end of a Shift run) by its
  // number instead of measuring every row on the way.
  setUniformRowHeights(true);
  setBTreeModel();
}

void vmkBTree::setBTreeModel() {
  QStandardItemModel* old = model_;
  model_ = builder.takeModel();
  model_->setParent(this);
  // Decorated before the view sees the model: each icon set in a shown
  // model is a change the view would handle, one per node.
  decorate(model_->invisibleRootItem());
  setModel(model_);
  QItemSelectionModel* made = selectionModel();
  setSelectionModel(new TreeSelection(model_, model_));
  delete made;
  expand(model_->index(0, 0));
  if (old) {
    // Nodes of the old model go with it.
    for (auto it = builder.nodeHash.begin(); it != builder.nodeHash.end();)
      it = it.value()->model() == old ? builder.nodeHash.erase(it) : std::next(it);
    delete old;
  }
}

QModelIndex vmkBTree::below(const QModelIndex& i) const {
  ++walked;
  return indexBelow(i);
}

QModelIndex vmkBTree::rowIndex(int row) const {
  if (!model_ || row < 0) return {};
  QModelIndex i = model_->index(0, 0);
  for (int r = 0; r < row && i.isValid(); ++r) i = below(i);
  return i;
}

int vmkBTree::getRows() const {
  int rows = 0;
  for (QModelIndex i = model_ ? model_->index(0, 0) : QModelIndex(); i.isValid(); i = below(i)) ++rows;
  return rows;
}

int vmkBTree::getSelRow() const {
  const QModelIndex cur = currentIndex();
  if (!cur.isValid()) return -1;
  int row = 0;
  for (QModelIndex i = model_->index(0, 0); i.isValid(); i = below(i), ++row)
    if (i == cur) return row;
  return -1;
}

void vmkBTree::setSelectionMatch(const QString& text) {
  QStandardItem* node = builder.nodeHash.value(text);
  if (!node || node->model() != model_) {
    clearSelection();
    return;
  }
  const QModelIndex index = node->index();
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
  // A shown view scrolls to its new current item by itself, and again just
  // below: once is enough. A hidden one keeps its scroll for when it shows.
  const bool shown = isVisible(), scrolls = hasAutoScroll();
  if (shown) setAutoScroll(false);
  setCurrentIndex(index);
  if (shown) setAutoScroll(scrolls);
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

bool vmkBTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Every page turn makes a new current node; the view would build an item
  // style and place the node only to learn that nothing opens an editor.
  if (trigger == CurrentChanged && editTriggers() == NoEditTriggers) return false;
  return QTreeView::edit(index, trigger, event);
}

QRegion vmkBTree::visualRegionForSelection(const QItemSelection&) const {
  // The view would find the place of each range of the selection by adding
  // up the heights of the rows between it and the top of the view, once per
  // range: with a range per open node, Select All on a large open tree
  // walked the rows once per node. The rows in view are few; they are all
  // drawn again.
  return viewport()->rect();
}

void vmkBTree::expandAll() {
  // The view opens every node in one pass; opened one row at a time, each
  // opening laid the rows out anew and measured the column again.
  sizeColumnOnce([this] { QTreeView::expandAll(); });
}

void vmkBTree::collapseAll() {
  sizeColumnOnce([this] {
    QTreeView::collapseAll();
    // The root stays open: its children stay visible.
    if (model_) expand(model_->index(0, 0));
  });
}

void vmkBTree::sizeColumnOnce(const std::function<void()>& change) {
  QHeaderView* h = header();
  h->setSectionResizeMode(QHeaderView::Interactive);
  change();
  // Sizes the column again, once, when the view next lays out.
  h->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void vmkBTree::selectAll() {
  // The visible rows under the root are the children of every open node
  // that can be seen: one range per such node, gathered in one walk down
  // from the root. Selected row by row, with each row found from the top,
  // the cost grew with the square of the rows.
  QItemSelection rows;
  QList<QModelIndex> open;
  if (model_ && isExpanded(model_->index(0, 0))) open.append(model_->index(0, 0));
  while (!open.isEmpty()) {
    const QModelIndex parent = open.takeLast();
    const int children = model_->rowCount(parent);
    if (children == 0) continue;
    rows.append(QItemSelectionRange(model_->index(0, 0, parent), model_->index(children - 1, 0, parent)));
    for (int r = 0; r < children; ++r) {
      ++walked;
      const QModelIndex child = model_->index(r, 0, parent);
      if (isExpanded(child)) open.append(child);
    }
  }
  // Cleared first, so that the new selection is not compared range by range
  // with the old one.
  clearSelection();
  selectionModel()->select(rows, QItemSelectionModel::Select);
}

void vmkBTree::deselectAll() { clearSelection(); }

void vmkBTree::setNodeIcons(const QString& runDir) {
  auto icon = [&](const char* name) {
    const QString file = runDir + QString::fromLatin1(name);
    return QFileInfo(file).isFile() ? QIcon(file) : QIcon();
  };
  branchIcon = icon("cdnx.gif");
  leafIcon = icon("noDot.gif");
  QString style;
  const QString closed = runDir + QStringLiteral("bmdnx.gif"), open = runDir + QStringLiteral("mldnx.gif");
  if (QFileInfo(closed).isFile() && QFileInfo(open).isFile())
    style = QStringLiteral("QTreeView::branch:has-children:closed { border-image: none; image: url(\"%1\"); }"
                           "QTreeView::branch:has-children:open { border-image: none; image: url(\"%2\"); }")
                .arg(closed, open);
  setStyleSheet(style);
  if (model_) decorate(model_->invisibleRootItem());
}

void vmkBTree::decorate(QStandardItem* node) {
  for (int r = 0; r < node->rowCount(); ++r) {
    QStandardItem* child = node->child(r);
    child->setIcon(child->hasChildren() ? branchIcon : leafIcon);
    decorate(child);
  }
}

void vmkBTree::resetFontFamily(const QString& family) {
  QFont f = font();
  f.setFamily(family);
  setFont(f);
}

void vmkBTree::resetFontSize(int size) {
  QFont f = font();
  if (size > 0) f.setPointSize(size);
  setFont(f);
}

void vmkBTree::InitSelection(int row) {
  const QModelIndex i = rowIndex(row);
  if (!i.isValid()) return;
  setCurrentIndex(i);
  selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
}

bool vmkBTree::selectNext() {
  if (!selectionModel()->hasSelection()) return false;
  const int row = getSelRow();
  expand(rowIndex(row));
  const int next = row + 1 < getRows() ? row + 1 : 1;
  InitSelection(next);
  scrollTo(rowIndex(next));
  return true;
}

bool vmkBTree::selectPrevious() {
  if (!selectionModel()->hasSelection()) return false;
  int above = getSelRow() - 1;
  while (above > 0 && !isExpanded(rowIndex(above)) && model_->hasChildren(rowIndex(above))) {
    expand(rowIndex(above));
    above = getSelRow() - 1;
  }
  if (above > 0) {
    InitSelection(above);
    scrollTo(rowIndex(above));
  }
  return true;
}

QString vmkBTree::selectedText() const {
  const QModelIndex cur = currentIndex();
  if (!cur.isValid() || !selectionModel()->isSelected(cur)) return QString();
  return cur.data().toString();
}
