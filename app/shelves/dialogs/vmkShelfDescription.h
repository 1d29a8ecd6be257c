// A small window with the header of one shelf. The constructor builds it
// and shows it and returns at once; the window deletes itself when a click
// or Escape closes it, whatever happens to this object.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

class QDialog;
class QGridLayout;
class QLabel;
class QWidget;

class vmkShelfDescription {
public:
  vmkShelfDescription(QWidget* owner, const QRect& rectangle, const QString& shelfPath, const QString& shelfName,
                      const QString& shelfTitle, const QString& shelfDate, int numberOfFiles, const QString& indexName,
                      const QString& indexUpdateTimestamp, const QString& indexDictionaryName);

  // The window while it is open, else null.
  QDialog* dialog() const { return theDialog; }

  class DescriptionField {
  public:
    DescriptionField(QWidget* dialog, QGridLayout* layout, int row, const QString& label, const QString& value);
    QLabel* getFieldLabel() const { return theFieldLabel; }
    QLabel* getFieldValue() const { return theFieldValue; }

  private:
    QLabel* theFieldLabel;
    QLabel* theFieldValue;
  };

private:
  QPointer<QDialog> theDialog;
};
