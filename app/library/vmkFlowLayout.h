// A tool bar layout that keeps every item at its own size and wraps to a
// further row when the width runs out, instead of squeezing items over each
// other. Each row is placed left or centred; hidden items take no room.
#pragma once

#include <QLayout>
#include <QList>

class vmkFlowLayout : public QLayout {
public:
  explicit vmkFlowLayout(Qt::Alignment rows = Qt::AlignLeft, int gap = 3);
  ~vmkFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items.size()); }
  QLayoutItem* itemAt(int index) const override { return items.value(index); }
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

private:
  // Lays the items out in rect (moving them only when apply is set) and
  // answers the height used.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items;
  Qt::Alignment rowAlignment;
  int gap;
};
