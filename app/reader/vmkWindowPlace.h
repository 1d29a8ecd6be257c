// Where a reader window opens: its saved place when its title bar would be
// on a screen there, else the nearest place on the first screen that shows
// the title bar.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vmkreader {

// Pixels of the title bar that must stay reachable.
constexpr int kTitleBarReach = 48;

// framePos is the top left corner of the window's frame; screens are the
// screens' available areas, the first being the primary one.
QPoint placeOnScreen(QPoint framePos, QSize frameSize, const QList<QRect>& screens);

}  // namespace vmkreader
