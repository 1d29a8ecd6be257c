/*
 * Draws the branch handles of trees and supplies their folder and file icons from pictures in the
 * run directory, as a proxy over another style. Whatever has no picture, or is not one of these
 * elements, goes on to the base style.
 */
#include "vmkTreeIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QIcon picture(const QString& runDir, const char* name) {
  const QString file = runDir + QString::fromLatin1(name);
  // A QIcon made from a missing file is not null, so without this test the isNull checks below
  // would never fall back to the base style. The name is appended directly, so runDir must end
  // with a separator.
  return QFileInfo(file).isFile() ? QIcon(file) : QIcon();
}

}  // namespace

vmkTreeIconStyle::vmkTreeIconStyle(const QString& runDir, QStyle* base)
    : QProxyStyle(base),
      collapsed(picture(runDir, "bmdnx.gif")),
      expanded(picture(runDir, "mldnx.gif")),
      folder(picture(runDir, "noDot.gif")),
      leaf(picture(runDir, "cdnx.gif")) {}

void vmkTreeIconStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (element == PE_IndicatorBranch && (option->state & State_Children)) {
    const QIcon& handle = (option->state & State_Open) ? expanded : collapsed;
    if (!handle.isNull()) {
      const QSize size = handle.actualSize(option->rect.size());
      const QRect at = QStyle::alignedRect(option->direction, Qt::AlignCenter, size, option->rect);
      handle.paint(painter, at);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon vmkTreeIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const {
  switch (which) {
    case SP_DirIcon:
    case SP_DirOpenIcon:
    case SP_DirClosedIcon:
      if (!folder.isNull()) return folder;
      break;
    case SP_FileIcon:
      if (!leaf.isNull()) return leaf;
      break;
    default:
      break;
  }
  return QProxyStyle::standardIcon(which, option, widget);
}

void vmkTreeIconStyle::install(const QString& runDir) {
  // Keeps a second call from stacking another proxy on the first.
  if (dynamic_cast<vmkTreeIconStyle*>(QApplication::style())) return;
  // A new instance made by name, since setStyle deletes the application's old style.
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  QApplication::setStyle(new vmkTreeIconStyle(runDir, base));
}
