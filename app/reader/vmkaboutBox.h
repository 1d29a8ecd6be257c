// The modal "About Lumeleaf Reader" window.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

class vmkaboutBox {
public:
  // Builds the window, runs it and returns when it is closed.
  explicit vmkaboutBox(QWidget* frame);

  // The 21 rows of text in order (row 12 empty).
  static QStringList rows();
  static inline const QString kHomePage = QStringLiteral("https://lumeleaf.example.org/reader");
  // What a click on the home-page row does.
  static void openHomePage(QWidget* over);

  QPointer<QDialog> theDialog;
};
