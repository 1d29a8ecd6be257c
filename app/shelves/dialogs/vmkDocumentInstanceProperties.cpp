/*
 * Builds a modal form from the catalog values of one document and runs it to its end inside the
 * constructor. OK sends the current texts through the shared checks: a failure shows a box, moves
 * the focus and keeps the dialog open, while success sets the changed flag and accepts. Cancel and
 * Escape leave the flag false. The getters read the widgets directly, so the dialog lives as long
 * as this object, and callers should look at the flag before using the texts, since typed but
 * cancelled input is still returned.
 */
#include "vmkDocumentInstanceProperties.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "shelfdialogfonts.h"
#include "ui/llui.h"
#include "vmkgetStart.h"

using shelfchecks::Field;

// Exactly one of theEdit and theShown is set, depending on editable, and the other stays null; the
// accessors below rely on that. The dialog is the parent of the widgets and deletes them, so this
// object holds plain pointers. The label takes grid columns 0 and 1, the value columns 2 to 4.
vmkDocumentInstanceProperties::DescriptionField::DescriptionField(QWidget* dialog, QGridLayout* layout, int row,
                                                                  const QString& label, const QString& value,
                                                                  bool editable, bool required) {
  theFieldLabel = new QLabel((required ? QStringLiteral("*") : QStringLiteral(" ")) + label, dialog);
  QPalette p = theFieldLabel->palette();
  p.setColor(QPalette::WindowText, Qt::black);
  theFieldLabel->setPalette(p);
  theFieldLabel->setContentsMargins(5, 1, 0, 0);
  layout->addWidget(theFieldLabel, row, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
  if (editable) {
    theEdit = new QLineEdit(value, dialog);
    // Sets a floor of ten letters "m" in the current font, so the field stays usable when its
    // value is empty.
    theEdit->setMinimumWidth(theEdit->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 10);
    layout->addWidget(theEdit, row, 2, 1, 3);
  } else {
    theShown = new QLabel(value, dialog);
    layout->addWidget(theShown, row, 2, 1, 3);
  }
}

QWidget* vmkDocumentInstanceProperties::DescriptionField::getFieldValue() const {
  // The cast is needed because a conditional expression finds no common type for a QLineEdit and a
  // QLabel pointer.
  return theEdit ? static_cast<QWidget*>(theEdit) : theShown;
}

QString vmkDocumentInstanceProperties::DescriptionField::getFieldValueText() const {
  return theEdit ? theEdit->text() : theShown->text();
}

void vmkDocumentInstanceProperties::DescriptionField::requestFocus() { getFieldValue()->setFocus(); }

// Does not return until the user has closed the dialog, so it needs a running QApplication, and
// each handler below runs before the caller has the finished object.
vmkDocumentInstanceProperties::vmkDocumentInstanceProperties(
    const QString& runDirectory, const QString& documentID, const QString& type, const QString& name,
    const QString& title, const QString& updateTimestamp, const QString& updateComment, const QString& subject,
    const QString& keywords, const QString& author, const QString& expirationTimestamp, const QString& uri)
    : theRunDirectory(runDirectory), theType(type), theDialog(std::make_unique<QDialog>()) {
  QDialog& d = *theDialog;
  d.setModal(true);
  d.setWindowTitle(QStringLiteral("Document Properties"));
  auto* layout = new QGridLayout(&d);
  layout->setContentsMargins(10, 8, 5, 8);
  const QFont heading = shelfui::dialogFont(12, true);
  // The two headings take grid rows 0 and 1, so the fields start at row 2.
  for (const auto& [row, text] : {std::pair{0, QStringLiteral("Document Information:")},
                                  std::pair{1, QStringLiteral("* Required field:")}}) {
    auto* l = new QLabel(text, &d);
    l->setFont(heading);
    layout->addWidget(l, row, 0, 1, 5);
  }
  auto field = [&](int row, const QString& label, const QString& value, bool editable, bool required) {
    return std::make_unique<DescriptionField>(&d, layout, row, label, value, editable, required);
  };
  // The order of creation matters: Qt derives the default tab order from it, and lookups of child
  // widgets list the fields in the same order.
  theDocumentIDField = field(2, QStringLiteral("ID"), documentID, true, true);
  // Asked for before the dialog is shown; Qt remembers the widget and gives it the focus once the
  // window becomes active.
  theDocumentIDField->requestFocus();
  theTypeField = field(3, QStringLiteral("Type"), type, false, false);
  theNameField = field(4, QStringLiteral("Name"), name, true, true);
  theTitleField = field(5, QStringLiteral("Title"), title, true, true);
  theUpdateTimestampField = field(6, QStringLiteral("Update Timestamp"), updateTimestamp, true, true);
  theUpdateCommentField = field(7, QStringLiteral("Update Comment"), updateComment, true, false);
  theSubjectField = field(8, QStringLiteral("Subject"), subject, true, false);
  theKeywordsField = field(9, QStringLiteral("Keywords"), keywords, true, false);
  theAuthorField = field(10, QStringLiteral("Author"), author, true, false);
  theExpirationField = field(11, QStringLiteral("Expiration Timestamp"), expirationTimestamp, true, false);
  theUriField = field(12, QStringLiteral("URI"), uri, true, false);

  // The buttons go into grid row 15. The fields end at row 12, and the empty rows between take no
  // space.
  auto* buttons = new QWidget(&d);
  auto* row = new QHBoxLayout(buttons);
  row->setSpacing(5);
  row->addStretch();
  const QFont buttonFont = shelfui::dialogFont(12);
  auto button = [&](const QString& text, const char* objectName, std::function<void()> pressed) {
    auto* b = new QPushButton(text, buttons);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setFont(buttonFont);
    // Without this, Qt would make a push button in a dialog the default one, and Enter in a text
    // field would press it.
    b->setAutoDefault(false);
    // The dialog is the context object, so the connection ends with it and the captured this is
    // not used afterwards.
    QObject::connect(b, &QPushButton::clicked, &d, std::move(pressed));
    row->addWidget(b);
  };
  button(QStringLiteral("OK"), "theOKButton", [this] { pressOk(); });
  button(QStringLiteral("Cancel"), "theCancelButton", [this] {
    theChangesMadeFlag = false;
    theDialog->reject();
  });
  button(QStringLiteral("Help"), "theHelpButton", [this] { pressHelp(); });
  row->addStretch();
  layout->addWidget(buttons, 15, 0, 1, 5);
  d.adjustSize();
  // Escape rejects without touching the flag (QDialog's own handling).
  llui::ui().exec(d);
  d.hide();
}

// Defined here because the header only declares QDialog, and unique_ptr needs the complete type to
// delete it.
vmkDocumentInstanceProperties::~vmkDocumentInstanceProperties() = default;

// This getter and those below return the text as it stands in the field, without trimming.
QString vmkDocumentInstanceProperties::getDocumentID() const { return theDocumentIDField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getName() const { return theNameField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getTitle() const { return theTitleField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getUpdateTimestamp() const { return theUpdateTimestampField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getUpdateComment() const { return theUpdateCommentField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getSubject() const { return theSubjectField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getKeywords() const { return theKeywordsField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getAuthor() const { return theAuthorField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getExpirationTimestamp() const { return theExpirationField->getFieldValueText(); }
QString vmkDocumentInstanceProperties::getURI() const { return theUriField->getFieldValueText(); }

// Gives the row that belongs to a failed check so it can take the focus. Null means the check has
// no field in this dialog, and the caller must test for it.
vmkDocumentInstanceProperties::DescriptionField* vmkDocumentInstanceProperties::fieldFor(Field f) {
  switch (f) {
    case Field::Title: return theTitleField.get();
    case Field::DocumentID: return theDocumentIDField.get();
    case Field::Name: return theNameField.get();
    case Field::Expiration: return theExpirationField.get();
    case Field::UpdateTimestamp: return theUpdateTimestampField.get();
    default: return nullptr;
  }
}

bool vmkDocumentInstanceProperties::isValidDocumentInstance() {
  // Built afresh from the widgets on each press of OK, so corrections made after an earlier box
  // are seen. The order is name, title, ID, expiration, update timestamp; the last member stays
  // empty.
  const shelfchecks::Row r{getName(), getTitle(), getDocumentID(), getExpirationTimestamp(), getUpdateTimestamp(), {}};
  const auto failure = shelfchecks::checkProperties(r);
  if (!failure) return true;
  shelfui::showFailure(theDialog.get(), *failure);
  // Done after the box has been shown, so the user returns to the field that has to be corrected.
  if (DescriptionField* f = fieldFor(failure->field)) f->requestFocus();
  return false;
}

void vmkDocumentInstanceProperties::pressOk() {
  if (!isValidDocumentInstance()) return;
  // Set before accept, which ends the exec call in the constructor; a refused OK leaves the flag
  // as it was.
  theChangesMadeFlag = true;
  theDialog->accept();
}

QString vmkDocumentInstanceProperties::helpAddress(const QString& runDirectory) {
  QString address = QStringLiteral("file://") + runDirectory + QStringLiteral("ExtendedDocumentPropertiesHelp.html");
  address.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return address;
}

void vmkDocumentInstanceProperties::pressHelp() {
  new vmkgetStart(QUrl(helpAddress(theRunDirectory)), theDialog.get(),
                  QStringLiteral("Help with Extended Shelf Document Properties"));
}
