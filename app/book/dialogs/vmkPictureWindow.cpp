/*
 * Shows a scaled picture in a scrollable, non-modal dialog and passes hide events on to a
 * callback.
 */
#include "vmkPictureWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

namespace {
class PictureDialog : public QDialog {
public:
  using QDialog::QDialog;
  std::function<void()> onHide;

protected:
  // An empty std::function throws when called, so a dialog shown without a callback depends on
  // this test.
  void hideEvent(QHideEvent* e) override {
    QDialog::hideEvent(e);
    if (onHide) onHide();
  }
};
}  // namespace

QDialog* vmkPictureWindow::show(QWidget* owner, const QPixmap& picture, const QRect& size,
                                std::function<void()> onHide) {
  auto* dialog = new PictureDialog(owner);
  dialog->setWindowTitle(QStringLiteral("KWD Lumeleaf Reader Image"));
  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  // The aspect ratio is ignored, so the pixmap fills size exactly and its proportions are the
  // caller's choice.
  label->setPixmap(picture.scaled(size.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  auto* scroll = new QScrollArea;
  scroll->setWidget(label);
  scroll->setAlignment(Qt::AlignCenter);
  auto* layout = new QHBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  // The margin goes around the picture: a size of 300 by 200 gives a 310 by 230 dialog.
  dialog->resize(size.width() + 10, size.height() + 30);
  // Escape and closing both hide the dialog (QDialog's own behaviour).
  dialog->onHide = std::move(onHide);
  dialog->show();
  return dialog;
}
