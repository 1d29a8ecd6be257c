// The book filter bar: a non-modal row of three criteria (document number,
// title, name) and a Search button below the library window. Search, or
// Enter in any field, fires "bookFilterSearchButtonPressed"; the window
// then lists only the shelves holding such books.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariant>

class QLineEdit;
class QPushButton;

class vmkBookFilter : public QDialog {
  Q_OBJECT
 public:
  static inline const QString BF_SEARCH_PRESSED = QStringLiteral("bookFilterSearchButtonPressed");

  explicit vmkBookFilter(QWidget* owner);

  // The fields' texts without blanks and control characters at either end.
  QString getDocNo() const;
  QString getDocTitle() const;
  QString getDocName() const;
  // Sizes and places the bar along the owner's bottom edge.
  void placeBelow(const QRect& ownerFrame);

  QLineEdit* docNoField() const { return docNo; }
  QLineEdit* titleField() const { return docTitle; }
  QLineEdit* nameField() const { return docName; }
  QPushButton* searchButton() const { return search; }

  static QString trimmed(const QString& text);

 signals:
  void propertyChange(const QString& name, const QVariant& oldValue, const QVariant& newValue);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fire();
  QLineEdit* docNo;
  QLineEdit* docTitle;
  QLineEdit* docName;
  QPushButton* search;
};
