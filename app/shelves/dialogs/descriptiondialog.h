// What the description windows share: a window without buttons that a click
// anywhere or Escape closes (other keys do nothing), and the rows that name
// a shelf.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QKeyEvent;
class QMouseEvent;

namespace shelfui {

class DescriptionDialog : public QDialog {
public:
  explicit DescriptionDialog(QWidget* owner) : QDialog(owner) {}

protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

struct DescriptionRow {
  QString caption;
  QString value;
};

// The first four rows of every shelf description, in their order.
QList<DescriptionRow> shelfHeaderRows(const QString& title, const QString& name, const QString& path,
                                      const QString& date);

}  // namespace shelfui
