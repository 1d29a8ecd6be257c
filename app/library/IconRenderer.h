// Cell renderers with icons: IconRenderer draws the shelf table's cells (an
// open or closed shelf icon in the first column), cIconRenderer the cells of
// book lists (a book or PDF icon in place of the first column's text).
// Each renderer loads an icon file once and keeps it.
#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

// Icons of one system folder, each read once from its file.
class vmkIconFiles {
 public:
  explicit vmkIconFiles(const QString& runDir) : runDir(runDir) {}
  // An empty icon when the file name is empty or the file cannot be read.
  QIcon icon(const QString& fileName) const;

  QString runDir;  // ends with '/'; icon file names are appended directly

 private:
  mutable QHash<QString, QIcon> loaded;
};

class IconRenderer : public QStyledItemDelegate {
 public:
  static inline const QString BKS_CLOSED_ICON_FILE = QStringLiteral("closedbks.gif");
  static inline const QString BKS_OPEN_ICON_FILE = QStringLiteral("openbks.gif");
  static inline const QString QDX_CLOSED_ICON_FILE = QStringLiteral("closedqdx.gif");
  static inline const QString QDX_OPEN_ICON_FILE = QStringLiteral("openqdx.gif");

  explicit IconRenderer(const QString& runDir, QObject* parent = nullptr);

  // The icon file of a shelf-table cell, "" for none: only view column 0
  // has one, open while its row is the first selected row.
  static QString iconFileFor(const QString& value, int viewColumn, bool firstSelectedRow);

  const QString& runDir() const { return icons.runDir; }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  vmkIconFiles icons;
};

class cIconRenderer : public QStyledItemDelegate {
 public:
  explicit cIconRenderer(const QString& runDir, QObject* parent = nullptr);

  // The icon file of a book-list cell, "" for none: only view column 0 has
  // one, chosen by the file's ending.
  static QString iconFileFor(const QString& value, int viewColumn);
  // Whether the cell shows its value as text (the icon column does not).
  static bool showsText(int viewColumn) { return viewColumn != 0; }

  const QString& runDir() const { return icons.runDir; }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  vmkIconFiles icons;
};

// The view column of a model index in the view that draws it (the model
// column when the view has no movable header).
int vmkViewColumn(const QStyleOptionViewItem& option, const QModelIndex& index);
// The lowest selected row of the view that draws the cell, -1 for none.
int vmkFirstSelectedRow(const QStyleOptionViewItem& option);
