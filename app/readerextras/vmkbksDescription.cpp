/*
 * Lays out a bookshelf's attributes as fixed rows and shows them in a dialog that lives only as
 * long as the constructor runs. The row list is built by a static method that needs no window,
 * then passed to the shared layout builder before the dialog is executed. Afterwards the object
 * keeps just the shelf's path.
 */
#include "vmkbksDescription.h"

#include "descriptiondialog.h"
#include "ui/llui.h"

QList<rxdesc::FixedRow> vmkbksDescription::rowsFor(const QString& shelfFilePath, const QString& shelfName,
                                                   const QString& shelfTitle, const QString& shelfDate,
                                                   int numberOfPublications) {
  const auto header = shelfui::shelfHeaderRows(shelfTitle, shelfName, shelfFilePath, shelfDate);
  // y, caption width and value width of each row, the header's four first.
  const struct {
    // Rows stand 24 apart, from 12 to 108. The header rows index this table directly, so they must
    // not outnumber its first four entries; the fifth belongs to the publication count.
    int y, captionWidth, valueWidth;
  } at[] = {{12, 60, 300}, {36, 65, 200}, {60, 65, 200}, {84, 65, 100}, {108, 35, 46}};
  QList<rxdesc::FixedRow> rows;
  for (qsizetype i = 0; i < header.size(); ++i)
    rows.append({at[i].y, header[i].caption, at[i].captionWidth, header[i].value, at[i].valueWidth});
  rows.append({at[4].y, QStringLiteral("Publications"), at[4].captionWidth, QString::number(numberOfPublications),
               at[4].valueWidth});
  return rows;
}

vmkbksDescription::vmkbksDescription(QWidget* owner, const QRect& bounds, const QString& shelfFilePath,
                                     const QString& shelfName, const QString& shelfTitle, const QString& shelfDate,
                                     int numberOfPublications, const QString&, const QString&, const QString&)
    : bookshelfFileName(shelfFilePath) {
  shelfui::DescriptionDialog dialog(owner);
  rxdesc::build(dialog, QStringLiteral("Shelf Description"), bounds,
                rowsFor(bookshelfFileName, shelfName, shelfTitle, shelfDate, numberOfPublications), 10, 100,
                QSize(400, 240));
  llui::ui().exec(dialog);
}
