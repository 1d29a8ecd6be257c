// A small borderless window with one line of text at a screen position.
#pragma once

#include <QWidget>

class QLabel;

class vmktipWindow : public QWidget {
  Q_OBJECT
public:
  vmktipWindow(const QString& text, int x, int y);
  QLabel* label = nullptr;
};
