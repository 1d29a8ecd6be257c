/*
 * Reads a PDF's information entries into eight fixed rows and shows them in a dialog local to the
 * constructor. The rows are complete before the dialog is executed, and no state is kept in the
 * object afterwards.
 */
#include "vmkpdfDescription.h"

#include "descriptiondialog.h"
#include "ui/llui.h"
#include "vmkpdf.h"

QList<rxdesc::FixedRow> vmkpdfDescription::rowsFor(const QString& pdfFileName) {
  const vmkpdf pdf(pdfFileName);
  // Both helpers refer to the one pdf object opened above, so they must not outlive this call.
  // Dates take the separate getDate() path.
  auto key = [&pdf](const char* k) { return pdf.getKeyValue(QString::fromLatin1(k)); };
  auto date = [&pdf](const char* k) { return pdf.getDate(QString::fromLatin1(k)); };
  // Rows stand 32 apart, from 24 to 248.
  return {
      {24, QStringLiteral("Author"), 50, key("Author"), 250},
      {56, QStringLiteral("Creation Date"), 100, date("CreationDate"), 250},
      {88, QStringLiteral("Modification Date"), 100, date("ModDate"), 250},
      {120, QStringLiteral("Creator"), 50, key("Creator"), 250},
      {152, QStringLiteral("Producer"), 90, key("Producer"), 280},
      {184, QStringLiteral("Title"), 50, key("Title"), 280},
      {216, QStringLiteral("Subject"), 50, key("Subject"), 250},
      {248, QStringLiteral("Keywords"), 70, key("Keywords"), 250},
  };
}

vmkpdfDescription::vmkpdfDescription(QWidget* owner, const QRect& bounds, const QString& pdfFileName) {
  shelfui::DescriptionDialog dialog(owner);
  rxdesc::build(dialog, QStringLiteral("PDF Description"), bounds, rowsFor(pdfFileName), 16, 120, QSize(400, 313));
  llui::ui().exec(dialog);
}
