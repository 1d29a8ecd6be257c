// The contents tree of the reader window's left pane. The tree is built from
// the book's contents list entry by entry (vmkBTreeBuilder, no widgets); the
// contents dialog shows the same model.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>

// Builds the node structure: levels start at 1 under the root, and an entry
// that jumps more than one level deeper becomes a child of the node added
// last. Levels come from the book: an entry below kMaxDepth levels joins
// the deepest level, since walks over the tree (the toolkit's too) go one
// call deeper per level.
class vmkBTreeBuilder {
public:
  static constexpr int kMaxDepth = 64;

  vmkBTreeBuilder();
  ~vmkBTreeBuilder();
  void setRoot(const QString& text);
  void addNewItem(const QString& text, int level);
  void clear();
  // Hands the root over to a new model (owned by the caller).
  QStandardItemModel* takeModel();

  QStandardItem* rootNode = nullptr;
  // For every node its text; a later node with the same text wins.
  QHash<QString, QStandardItem*> nodeHash;

private:
  int currLevel = 0;
  QList<QStandardItem*> nodeVector;
  QStandardItem* currNode = nullptr;
  bool rootOwned = true;  // the root is not yet in a model
};

class vmkBTree : public QTreeView {
  Q_OBJECT
public:
  explicit vmkBTree(QWidget* parent = nullptr);

  void setRoot(const QString& text) { builder.setRoot(text); }
  void addNewItem(const QString& text, int level) { builder.addNewItem(text, level); }
  void clear() { builder.clear(); }
  void setBTreeModel();
  // The node pictures of the system folder: handles of collapsed and
  // expanded nodes, nodes with children and leaves. Missing files leave the
  // toolkit's own.
  void setNodeIcons(const QString& runDir);
  QStandardItemModel* treeModel() const { return model_; }

  // Opens, selects and shows the node with this text; no node: no selection.
  void setSelectionMatch(const QString& text);
  void expandAll();
  void collapseAll();
  void selectAll() override;
  void deselectAll();
  void resetFontFamily(const QString& family);
  void resetFontSize(int size);
  int getRows() const;
  int getSelRow() const;
  void initSelection() { InitSelection(1); }
  void InitSelection(int row);
  bool selectNext();
  bool selectPrevious();

  // The visible rows, top to bottom.
  QModelIndex rowIndex(int row) const;
  QString selectedText() const;
  // How many rows the tree's own walks have stepped over so far: a command
  // over the whole tree steps over each row a bounded number of times.
  qint64 rowsWalked() const { return walked; }

  using QTreeView::edit;

protected:
  // Nothing in the tree is edited: a new current node asks for no editor.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // What a change of the selection repaints: the whole viewport.
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
  void decorate(QStandardItem* node);
  // The row below i, counted as one step of a walk.
  QModelIndex below(const QModelIndex& i) const;
  // Makes a change that opens or closes many nodes with the column sized
  // to its headings once, after it.
  void sizeColumnOnce(const std::function<void()>& change);

  vmkBTreeBuilder builder;
  QIcon branchIcon, leafIcon;
  QStandardItemModel* model_ = nullptr;
  mutable qint64 walked = 0;
};
