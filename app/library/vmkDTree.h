// The drive and folder tree of the User Defined Directories dialog. Drives
// are the platform's file-system roots; a folder's subfolders are read from
// disk the first time the folder is opened, and only folders are listed.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class vmkDTree : public QTreeWidget {
  Q_OBJECT
public:
  // dialog: the window that shows the wait cursor while a folder is read.
  // iconDir: the folder of the node pictures, ending with '/'.
  explicit vmkDTree(QWidget* dialog, const QString& iconDir = QString());

  // The path of the drive or folder selected last; null before any.
  QString getPathToAdd() const { return pathToAdd; }

  // The path a node stands for.
  static QString pathOf(const QTreeWidgetItem* node);
  // Drive nodes sit right below the hidden root.
  bool isDrive(const QTreeWidgetItem* node) const;
  QIcon nodeIcon(const QModelIndex& index) const;

  static const QString fsep;
  // The logical "Dialog" face of the library window's fixed-layout dialogs.
  static QFont dialogFamily();

protected:
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
  void getDrives();
  void expandNode(QTreeWidgetItem* node);
  void onExpanded(QTreeWidgetItem* node);
  void onSelectionChanged();
  QTreeWidgetItem* newNode(const QString& path, const QString& text);

  QString pathToAdd;
  QPointer<QWidget> dialog;
  QIcon driveIcon, openIcon, closedIcon;

  // Draws each node as a label: its picture and name, blue with white text
  // when selected (a yellow frame while it has the keyboard focus).
  class directoryTreeCellRenderer : public QStyledItemDelegate {
  public:
    explicit directoryTreeCellRenderer(vmkDTree* tree) : QStyledItemDelegate(tree), tree(tree) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    vmkDTree* tree;
  };
};
