/*
 * Asks for the program that opens PDF files, in a modal dialog that the constructor builds and
 * runs to its end. OK accepts only a value that can be stored on one settings line, and only then
 * sets the changed flag. The getter reads the live field, even after Cancel, so callers check the
 * flag first.
 */
#include "vmkDocumentTypePreferences.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shelfdialogfonts.h"
#include "ui/llui.h"
#include "vmksettingvalue.h"

vmkDocumentTypePreferences::vmkDocumentTypePreferences(const QString& runDirectory, const QString& pdfProgram)
    : theRunDirectory(runDirectory), theDialog(std::make_unique<QDialog>()) {
  QDialog& d = *theDialog;
  d.setModal(true);
  d.setWindowTitle(QStringLiteral("Document Type Preferences"));
  auto* layout = new QGridLayout(&d);
  layout->setContentsMargins(10, 8, 5, 8);
  auto* instruction = new QLabel(QStringLiteral("Specify the name of the executable program to run."), &d);
  instruction->setFont(shelfui::dialogFont(12, true));
  layout->addWidget(instruction, 0, 0, 1, 5);

  auto* label = new QLabel(QStringLiteral("PDF (*.pdf) "), &d);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  label->setPalette(p);
  layout->addWidget(label, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
  thePDFProgramField = new QLineEdit(pdfProgram, &d);
  thePDFProgramField->setObjectName(QStringLiteral("thePDFProgramField"));
  thePDFProgramField->setMinimumWidth(260);
  thePDFProgramField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #404040; }"));
  layout->addWidget(thePDFProgramField, 1, 2, 1, 3);
  thePDFProgramField->setFocus();

  auto* buttons = new QWidget(&d);
  auto* row = new QGridLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  // Shared by reference with the helper below, which raises it once per button, so the order of
  // the calls sets the order on screen.
  int column = 0;
  auto button = [&](const QString& text, const char* name) {
    auto* b = new QPushButton(text, buttons);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    row->addWidget(b, 0, column++);
    return b;
  };
  // pdfProgram is captured by value because the connection lasts as long as the dialog, which
  // outlives the constructor's reference argument.
  QObject::connect(button(QStringLiteral("OK"), "theOKButton"), &QPushButton::clicked, &d, [this, pdfProgram] {
    // The program is kept on one line of bo.ini: a typed line break or NUL
    // is refused and the field shows the earlier program again.
    if (!vmksetting::storable(getPDFProgram())) {
      // The box must come before the field is reset, since its text is made from the refused value
      // still in the field.
      llui::ui().message(theDialog.get(), llui::Icon::Error, llui::kBoxTitle, vmksetting::refusal(getPDFProgram()));
      thePDFProgramField->setText(pdfProgram);
      // The dialog stays open with the earlier program, so a second OK can accept that.
      return;
    }
    theChangesMadeFlag = true;
    theDialog->accept();
  });
  QObject::connect(button(QStringLiteral("Cancel"), "theCancelButton"), &QPushButton::clicked, &d, [this] {
    theChangesMadeFlag = false;
    theDialog->reject();
  });
  button(QStringLiteral("Help"), "theHelpButton");  // no page of its own
  layout->addWidget(buttons, 14, 0, 1, 5);
  d.adjustSize();
  // Escape rejects without touching the flag.
  llui::ui().exec(d);
  d.hide();
}

// Defined here because deleting the dialog needs the complete QDialog type.
vmkDocumentTypePreferences::~vmkDocumentTypePreferences() = default;

QString vmkDocumentTypePreferences::getPDFProgram() const { return thePDFProgramField->text(); }
