// Column headers drawn as push buttons; the column under a pressed mouse
// button is drawn pushed in. The publication table uses ButtonHeaderRenderer,
// the shelf table sButtonHeaderRenderer; both draw alike.
#pragma once

#include <QFont>
#include <QHeaderView>
#include <QString>
#include <QVariant>

class ButtonHeaderRenderer {
 public:
  // How one header cell is drawn.
  struct Cell {
    QString text;
    QFont font;
    bool pressed = false;
    bool armed = false;
  };

  virtual ~ButtonHeaderRenderer() = default;

  // `column` is the view column; a null value shows an empty text.
  Cell getTableCellRendererComponent(const QVariant& value, int column) const;
  void setPressedColumn(int column) { pushedColumn = column; }
  int getPressedColumn() const { return pushedColumn; }

  // The header font: "Dialog", plain, 11 points.
  static QFont headerFont();

 private:
  int pushedColumn = -1;
};

class sButtonHeaderRenderer : public ButtonHeaderRenderer {};

// A table header whose sections the renderer draws.
class vmkButtonHeader : public QHeaderView {
 public:
  vmkButtonHeader(ButtonHeaderRenderer* renderer, QWidget* parent);
  ButtonHeaderRenderer* renderer() const { return headerRenderer; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  ButtonHeaderRenderer* headerRenderer;
};
