#include "descriptiondialog.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace shelfui {

void DescriptionDialog::mousePressEvent(QMouseEvent* e) {
  e->accept();
  close();
}

void DescriptionDialog::keyPressEvent(QKeyEvent* e) {
  // Accepted either way: Enter must not reach a default button, and an
  // ignored key would travel on to the owner.
  e->accept();
  if (e->key() == Qt::Key_Escape) close();
}

QList<DescriptionRow> shelfHeaderRows(const QString& title, const QString& name, const QString& path,
                                      const QString& date) {
  return {{QStringLiteral("Shelf Title"), title},
          {QStringLiteral("Shelf Name"), name},
          {QStringLiteral("Shelf Path"), path},
          {QStringLiteral("Shelf Date"), date}};
}

}  // namespace shelfui
