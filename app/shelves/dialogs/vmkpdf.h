// Entries of a PDF file's document information dictionary, for the PDF
// records of a bookshelf: the title (Title, else Subject) and the date
// (ModDate) in the bookshelf form.
#pragma once

#include <QString>

class vmkpdf {
public:
  explicit vmkpdf(const QString& fileName) : pdfName(fileName) {}

  // Above 0 when the document has the entry, whose text is then left in
  // pdfMetaValue; 0 when it lacks it, below 0 when the file cannot be read
  // (-1 damaged or missing, -2 it needs a password).
  static int printMetaData(const QString& fileName, const QString& key);
  // The entry's text, "" when the document lacks it or cannot be read.
  QString getKeyValue(const QString& key) const;
  // A PDF date ("D:YYYYMMDDHHmmSS" and an optional zone) as
  // "MM/dd/yy HH:mm:ss"; "" for anything else.
  QString getDate(const QString& key) const;
  // The conversion alone.
  static QString toBookshelfDate(const QString& pdfDate);

  const QString& name() const { return pdfName; }

  // The text of the entry read last, by any object.
  static QString pdfMetaValue;

private:
  QString pdfName;
};
