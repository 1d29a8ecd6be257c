/*
 * Works out window positions and splitter sizes from plain rectangles and pixel counts; the
 * functions keep no state between calls.
 */
#include "vmkWindowPlace.h"

#include <QLayout>
#include <QSplitter>
#include <QWidget>

#include <algorithm>

namespace vmkreader {

namespace {

bool titleBarOn(const QRect& screen, QPoint pos, QSize size) {
  return pos.y() >= screen.top() && pos.y() <= screen.bottom() - kTitleBarReach &&
         pos.x() + size.width() >= screen.left() + kTitleBarReach && pos.x() <= screen.right() - kTitleBarReach;
}

}  // namespace

QPoint placeOnScreen(QPoint pos, QSize size, const QList<QRect>& screens) {
  if (screens.isEmpty()) return pos;
  for (const QRect& s : screens)
    if (titleBarOn(s, pos, size)) return pos;
  const QRect& s = screens.first();
  const int y = std::clamp(pos.y(), s.top(), std::max(s.top(), s.bottom() - kTitleBarReach));
  // On a screen spanning 0 to 1919, a window 800 wide gets an x from -752 to 1871, so 48 pixels or
  // more stay in view.
  const int x = std::clamp(pos.x(), std::min(s.left(), s.left() + kTitleBarReach - size.width()),
                           std::max(s.left(), s.right() - kTitleBarReach));
  return {x, y};
}

void setDivider(QWidget& window, QSplitter& splitter, int first) {
  if (QLayout* l = window.layout()) l->activate();
  const int extent = splitter.orientation() == Qt::Horizontal ? splitter.width() : splitter.height();
  const int rest = extent - splitter.handleWidth() - first;
  // A first pane wider than the splitter gives the second 0, not a negative size.
  splitter.setSizes({first, std::max(0, rest)});
}

}  // namespace vmkreader
