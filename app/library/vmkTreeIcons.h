// The library manager's tree pictures, for every tree of the process: the
// handles of collapsed and expanded nodes, and the folder and file icons
// that trees take from the style. A picture missing from the system folder
// leaves the style's own.
#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QString>

class vmkTreeIconStyle : public QProxyStyle {
public:
  // Takes the base style (owned).
  vmkTreeIconStyle(const QString& runDir, QStyle* base);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;

  // Puts the style on the application once, over the style in use.
  static void install(const QString& runDir);

  const QIcon collapsed, expanded, folder, leaf;
};
