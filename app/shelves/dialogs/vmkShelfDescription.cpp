#include "vmkShelfDescription.h"

#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Any click on the window, or Escape, closes it.
class DescriptionDialog : public QDialog {
public:
  explicit DescriptionDialog(QWidget* owner) : QDialog(owner) {}

protected:
  void mousePressEvent(QMouseEvent*) override { close(); }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape)
      close();
    else
      QDialog::keyPressEvent(e);
  }
};

}  // namespace

vmkShelfDescription::DescriptionField::DescriptionField(QWidget* dialog, QGridLayout* layout, int row,
                                                        const QString& label, const QString& value) {
  theFieldLabel = new QLabel(label, dialog);
  QPalette p = theFieldLabel->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  theFieldLabel->setPalette(p);
  theFieldLabel->setContentsMargins(0, 1, 0, 0);
  layout->addWidget(theFieldLabel, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  theFieldValue = new QLabel(value, dialog);
  theFieldValue->setTextFormat(Qt::PlainText);
  layout->addWidget(theFieldValue, row, 2, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
}

vmkShelfDescription::vmkShelfDescription(QWidget* owner, const QRect& rectangle, const QString& shelfPath,
                                         const QString& shelfName, const QString& shelfTitle, const QString& shelfDate,
                                         int numberOfFiles, const QString& indexName,
                                         const QString& indexUpdateTimestamp, const QString& indexDictionaryName) {
  auto* d = new DescriptionDialog(owner);
  theDialog = d;
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setModal(false);
  d->setWindowTitle(QStringLiteral("Shelf Description"));
  auto* layout = new QGridLayout(d);
  layout->setContentsMargins(10, 6, 5, 5);
  layout->setHorizontalSpacing(10);
  layout->setColumnMinimumWidth(1, 0);
  const std::pair<const char*, QString> rows[] = {
      {"Shelf Title", shelfTitle},
      {"Shelf Name", shelfName},
      {"Shelf Path", shelfPath},
      {"Shelf Date", shelfDate},
      {"Shelf Files", QString::number(numberOfFiles)},
      {"Shelf Index Name", indexName},
      {"Shelf Index Dictionary Name", indexDictionaryName},
      {"Shelf Index Update Timestamp", indexUpdateTimestamp},
  };
  int row = 0;
  for (const auto& [label, value] : rows) DescriptionField(d, layout, row++, QString::fromLatin1(label), value);
  d->adjustSize();
  d->move(rectangle.x() + 250, rectangle.y() + 70);
  d->show();
}
