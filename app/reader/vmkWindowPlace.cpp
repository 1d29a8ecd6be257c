#include "vmkWindowPlace.h"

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
  const int x = std::clamp(pos.x(), std::min(s.left(), s.left() + kTitleBarReach - size.width()),
                           std::max(s.left(), s.right() - kTitleBarReach));
  return {x, y};
}

}  // namespace vmkreader
