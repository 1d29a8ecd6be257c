/*
 * Builds a modeless window of caption and value rows for one shelf and shows it straight from the
 * constructor. The common header rows come first, then the file count and index details, each
 * turned into two labels on one grid row. Qt owns the window and its labels, and this object keeps
 * only a guarded pointer.
 */
#include "vmkShelfDescription.h"

#include <QGridLayout>
#include <QLabel>

#include "descriptiondialog.h"

vmkShelfDescription::DescriptionField::DescriptionField(QWidget* dialog, QGridLayout* layout, int row,
                                                        const QString& label, const QString& value) {
  theFieldLabel = new QLabel(label, dialog);
  // Works on a copy of the label's palette, which takes effect only once it is set back.
  QPalette p = theFieldLabel->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  theFieldLabel->setPalette(p);
  theFieldLabel->setContentsMargins(0, 1, 0, 0);
  layout->addWidget(theFieldLabel, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  theFieldValue = new QLabel(value, dialog);
  // Keeps a value containing something like "<b>" from being rendered as rich text.
  theFieldValue->setTextFormat(Qt::PlainText);
  layout->addWidget(theFieldValue, row, 2, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
}

vmkShelfDescription::vmkShelfDescription(QWidget* owner, const QRect& rectangle, const QString& shelfPath,
                                         const QString& shelfName, const QString& shelfTitle, const QString& shelfDate,
                                         int numberOfFiles, const QString& indexName,
                                         const QString& indexUpdateTimestamp, const QString& indexDictionaryName) {
  auto* d = new shelfui::DescriptionDialog(owner);
  // A QPointer, so it turns null by itself once the window is destroyed.
  theDialog = d;
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setModal(false);
  d->setWindowTitle(QStringLiteral("Shelf Description"));
  auto* layout = new QGridLayout(d);
  layout->setContentsMargins(10, 6, 5, 5);
  layout->setHorizontalSpacing(10);
  layout->setColumnMinimumWidth(1, 0);
  QList<shelfui::DescriptionRow> rows = shelfui::shelfHeaderRows(shelfTitle, shelfName, shelfPath, shelfDate);
  rows += {{QStringLiteral("Shelf Files"), QString::number(numberOfFiles)},
           {QStringLiteral("Shelf Index Name"), indexName},
           {QStringLiteral("Shelf Index Dictionary Name"), indexDictionaryName},
           {QStringLiteral("Shelf Index Update Timestamp"), indexUpdateTimestamp}};
  int row = 0;
  // Each field is a temporary; its labels outlive it because the dialog is their parent.
  for (const auto& r : rows) DescriptionField(d, layout, row++, r.caption, r.value);
  // Must follow the rows, since the size comes from the filled layout.
  d->adjustSize();
  // Offset from the given rectangle's corner: one at 100, 50 puts the window at 350, 120.
  d->move(rectangle.x() + 250, rectangle.y() + 70);
  d->show();
}
