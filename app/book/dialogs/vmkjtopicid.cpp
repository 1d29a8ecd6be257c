/*
 * Runs the whole prompt inside the constructor: it builds the dialog, executes it through llui and
 * deletes it before returning. The caller then only reads the result, which stays empty unless
 * confirm stored the field's text.
 */
#include "vmkjtopicid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/llui.h"

vmkjtopicid::vmkjtopicid(QWidget* owner) {
  d = new QDialog(owner);
  d->setModal(true);
  d->setWindowTitle(QStringLiteral("Go To Topic ID "));
  d->setFixedSize(205, 129);
  auto* label = new QLabel(QStringLiteral("Enter a Topic ID"), d);
  label->setGeometry(16, 16, 100, 13);
  tid = new QLineEdit(d);
  tid->setGeometry(16, 32, 161, 21);
  OKButton = new QPushButton(QStringLiteral("OK"), d);
  OKButton->setGeometry(16, 64, 75, 25);
  CancelButton = new QPushButton(QStringLiteral("Done"), d);
  CancelButton->setGeometry(104, 64, 75, 25);
  // Enter presses the focused button; Enter in the field confirms.
  OKButton->setAutoDefault(true);
  CancelButton->setAutoDefault(true);
  QObject::connect(OKButton, &QPushButton::clicked, d, [this] { confirm(); });
  QObject::connect(tid, &QLineEdit::returnPressed, d, [this] { confirm(); });
  QObject::connect(CancelButton, &QPushButton::clicked, d, [this] { leave(); });
  if (owner) {
    const QRect o = owner->geometry();
    // Centres on the owner: with x = 100 and width 800, x becomes 100 + (800 - 205) / 2 = 397.
    d->move(o.x() + (o.width() - d->width()) / 2, o.y() + (o.height() - d->height()) / 2);
  }
  tid->setFocus();
  llui::ui().exec(*d);
  delete d;
}

vmkjtopicid::~vmkjtopicid() = default;

void vmkjtopicid::confirm() {
  // Enter in the field can also trigger a default button; after the first accept the dialog is
  // hidden and a second call stops here.
  if (!d || !d->isVisible()) return;
  topicEntered = tid->text();
  d->accept();
}

void vmkjtopicid::leave() {
  if (d) d->reject();
}
