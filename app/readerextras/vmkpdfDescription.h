// The document information of a PDF file (author, dates, creator, producer,
// title, subject, keywords) in a small modal window. The constructor builds
// it and shows it through llui::ui().exec; a click or Escape closes it.
// Entries the file lacks, and every entry of a file that cannot be read,
// show as empty values.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include "descriptionlayout.h"

class QWidget;

class vmkpdfDescription {
public:
  vmkpdfDescription(QWidget* owner, const QRect& bounds, const QString& pdfFileName);

  // The captions, widths and values shown for the file, in their order.
  static QList<rxdesc::FixedRow> rowsFor(const QString& pdfFileName);
};
