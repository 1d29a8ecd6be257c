#include "vmkpdf.h"

#include "pdf/pdfinfo.h"

QString vmkpdf::pdfMetaValue;

int vmkpdf::printMetaData(const QString& fileName, const QString& key) {
  const llpdf::InfoEntry e = llpdf::readInfoEntry(fileName.toStdString(), key.toStdString());
  switch (e.status) {
    case llpdf::InfoStatus::Found:
      pdfMetaValue = QString::fromStdString(e.value);
      return 1;
    case llpdf::InfoStatus::Missing:
      return 0;
    case llpdf::InfoStatus::Locked:
      return -2;
    case llpdf::InfoStatus::Unreadable:
      break;
  }
  return -1;
}

QString vmkpdf::getKeyValue(const QString& key) const {
  return printMetaData(pdfName, key) > 0 ? pdfMetaValue : QString();
}

QString vmkpdf::getDate(const QString& key) const {
  if (printMetaData(pdfName, key) <= 0) return QString();
  return toBookshelfDate(pdfMetaValue);
}

QString vmkpdf::toBookshelfDate(const QString& pdfDate) {
  if (!pdfDate.startsWith(QLatin1String("D:"), Qt::CaseInsensitive)) return QString();
  // The bookshelf line needs all six fields: a date that leaves out the
  // trailing ones (the standard allows it) or holds anything but digits
  // there gives no date rather than a malformed one.
  const QString d = pdfDate.mid(2);
  if (d.size() < 14) return QString();
  for (int i = 0; i < 14; ++i)
    if (d[i] < QLatin1Char('0') || d[i] > QLatin1Char('9')) return QString();
  return d.mid(4, 2) + QLatin1Char('/') + d.mid(6, 2) + QLatin1Char('/') + d.mid(2, 2) + QLatin1Char(' ') +
         d.mid(8, 2) + QLatin1Char(':') + d.mid(10, 2) + QLatin1Char(':') + d.mid(12, 2);
}
