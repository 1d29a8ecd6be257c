// Where a reader window opens: its saved place when its title bar would be
// on a screen there, else the nearest place on the first screen that shows
// the title bar. And where a window's divider comes back.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QSplitter;
class QWidget;

namespace vmkreader {

// Pixels of the title bar that must stay reachable.
constexpr int kTitleBarReach = 48;

// framePos is the top left corner of the window's frame; screens are the
// screens' available areas, the first being the primary one.
QPoint placeOnScreen(QPoint framePos, QSize frameSize, const QList<QRect>& screens);

// Puts the divider of a two-pane splitter at first pixels from its start,
// so that the first pane's size reads back as first. The window's layout is
// settled first: sizes that do not add up to the splitter's own extent are
// scaled by the splitter, and a saved divider would move at every start.
void setDivider(QWidget& window, QSplitter& splitter, int first);

}  // namespace vmkreader
