// The window that shows one picture of a book at the size the picture code
// chose, in a scroll area.
#pragma once

#include <QPixmap>
#include <QRect>
#include <functional>

class QDialog;
class QWidget;

namespace vmkPictureWindow {

// Shows the picture scaled to size; onHide runs whenever the window is
// hidden (Escape or closing). The caller owns the window.
QDialog* show(QWidget* owner, const QPixmap& picture, const QRect& size, std::function<void()> onHide);

}  // namespace vmkPictureWindow
