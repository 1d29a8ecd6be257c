// The modal "Document Properties" dialog: the catalog details of one
// publication row. The constructor builds the dialog and shows it through
// llui::ui().exec; afterwards isChanged tells whether OK closed it with
// values that pass every check, and the getters give the texts.
#pragma once

#include <QString>
#include <memory>

#include "shelfchecks.h"

class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

class vmkDocumentInstanceProperties {
public:
  vmkDocumentInstanceProperties(const QString& runDirectory, const QString& documentID, const QString& type,
                                const QString& name, const QString& title, const QString& updateTimestamp,
                                const QString& updateComment, const QString& subject, const QString& keywords,
                                const QString& author, const QString& expirationTimestamp, const QString& uri);
  ~vmkDocumentInstanceProperties();

  bool isChanged() const { return theChangesMadeFlag; }
  QString getDocumentID() const;
  QString getType() const { return theType; }
  QString getName() const;
  QString getTitle() const;
  QString getUpdateTimestamp() const;
  QString getUpdateComment() const;
  QString getSubject() const;
  QString getKeywords() const;
  QString getAuthor() const;
  QString getExpirationTimestamp() const;
  QString getURI() const;

  // The checks of OK: a box for the first that fails, focus on its field.
  bool isValidDocumentInstance();
  static QString helpAddress(const QString& runDirectory);

  // One labelled row: "*" before a required label, a blank otherwise.
  class DescriptionField {
  public:
    DescriptionField(QWidget* dialog, QGridLayout* layout, int row, const QString& label, const QString& value,
                     bool editable, bool required);
    QLabel* getFieldLabel() const { return theFieldLabel; }
    QWidget* getFieldValue() const;
    QString getFieldValueText() const;
    void requestFocus();

  private:
    QLabel* theFieldLabel = nullptr;
    QLineEdit* theEdit = nullptr;   // editable rows
    QLabel* theShown = nullptr;     // the read-only row
  };

private:
  void pressOk();
  void pressHelp();
  DescriptionField* fieldFor(shelfchecks::Field f);

  QString theRunDirectory;
  QString theType;
  std::unique_ptr<QDialog> theDialog;
  std::unique_ptr<DescriptionField> theDocumentIDField, theTypeField, theNameField, theTitleField,
      theUpdateTimestampField, theUpdateCommentField, theSubjectField, theKeywordsField, theAuthorField,
      theExpirationField, theUriField;
  bool theChangesMadeFlag = false;
};
