/*
 * Two item delegates pick an icon file from a cell's value and its position on screen, then change
 * the style option that Qt paints from. Each holds its own icon cache, so repeated painting does
 * not read the files again. Positions are view columns, so the icon stays in the leftmost column
 * when the user moves columns.
 */
#include "IconRenderer.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

QIcon vmkIconFiles::icon(const QString& fileName) const {
  if (fileName.isEmpty()) return QIcon();
  auto it = loaded.constFind(fileName);
  if (it != loaded.constEnd()) return *it;
  const QString path = runDir + fileName;
  QIcon icon;
  if (QFileInfo(path).isFile()) {
    QPixmap pixmap(path);
    if (!pixmap.isNull()) icon = QIcon(pixmap);
  }
  // A failed load is stored too, as a null icon, so a file that appears later is not picked up by
  // this object.
  loaded.insert(fileName, icon);
  return icon;
}

int vmkViewColumn(const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (auto* table = qobject_cast<const QTableView*>(option.widget)) {
    // visualIndex gives -1 for a column the header does not have; the model column is used then.
    const int visual = table->horizontalHeader()->visualIndex(index.column());
    if (visual >= 0) return visual;
  }
  return index.column();
}

int vmkFirstSelectedRow(const QStyleOptionViewItem& option) {
  auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  if (!view || !view->selectionModel()) return -1;
  int first = -1;
  // The selection has no promised order, so all of it is scanned: rows 5, 2 and 7 give 2.
  for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

namespace {

bool endsWithNoCase(const QString& value, const char* ending) {
  // Only the value is upper-cased, so the ending must be passed in capitals.
  return value.toUpper().endsWith(QLatin1String(ending));
}

}  // namespace

IconRenderer::IconRenderer(const QString& runDir, QObject* parent) : QStyledItemDelegate(parent), icons(runDir) {}

QString IconRenderer::iconFileFor(const QString& value, int viewColumn, bool firstSelectedRow) {
  if (viewColumn != 0) return {};
  if (endsWithNoCase(value, ".QDX")) return firstSelectedRow ? QDX_OPEN_ICON_FILE : QDX_CLOSED_ICON_FILE;
  if (endsWithNoCase(value, ".BKS")) return firstSelectedRow ? BKS_OPEN_ICON_FILE : BKS_CLOSED_ICON_FILE;
  return {};
}

void IconRenderer::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const int column = vmkViewColumn(*option, index);
  const bool selected = option->state & QStyle::State_Selected;
  // The selection is scanned only for selected cells. With rows 2 and 5 selected, row 2 gets the
  // open icon and row 5 the closed one.
  const bool open = selected && index.row() == vmkFirstSelectedRow(*option);
  const QIcon icon = icons.icon(iconFileFor(index.data().toString(), column, open));
  option->icon = icon;
  if (icon.isNull()) {
    option->features &= ~QStyleOptionViewItem::HasDecoration;
  } else {
    option->features |= QStyleOptionViewItem::HasDecoration;
    // Draws the icon at its file's own size; the earlier size stays if the icon lists none.
    option->decorationSize = icon.availableSizes().value(0, option->decorationSize);
  }
}

cIconRenderer::cIconRenderer(const QString& runDir, QObject* parent) : QStyledItemDelegate(parent), icons(runDir) {}

QString cIconRenderer::iconFileFor(const QString& value, int viewColumn) {
  if (viewColumn != 0) return {};
  if (endsWithNoCase(value, ".PDF")) return QStringLiteral("plugpdf.gif");
  if (endsWithNoCase(value, ".BOO")) return QStringLiteral("abook.gif");
  return {};
}

void cIconRenderer::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const int column = vmkViewColumn(*option, index);
  // Clears the text only in the option. The icon is still chosen from the model's value below, and
  // a value with another ending leaves the first column blank.
  if (!showsText(column)) {
    option->text.clear();
    option->features &= ~QStyleOptionViewItem::HasDisplay;
  }
  const QIcon icon = icons.icon(iconFileFor(index.data().toString(), column));
  option->icon = icon;
  if (icon.isNull()) {
    option->features &= ~QStyleOptionViewItem::HasDecoration;
  } else {
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = icon.availableSizes().value(0, option->decorationSize);
  }
}
