/*
 * Sizes a tooltip-style top-level window to its one label and shows it straight from the
 * constructor.
 */
#include "vmktipWindow.h"

#include <QLabel>
#include <QVBoxLayout>

vmktipWindow::vmktipWindow(const QString& text, int x, int y)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  label = new QLabel(text, this);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(QFont(QStringLiteral("Sans-serif"), 9));
  setStyleSheet(QStringLiteral("vmktipWindow { background: rgb(200,200,255); border: 1px solid black; }"));
  // Without this attribute a QWidget subclass with no paintEvent of its own leaves the style
  // sheet's background and border undrawn.
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  const QSize preferred = label->sizeHint();
  setGeometry(x, y, preferred.width() + 10, preferred.height() + 5);
  show();
}
