// The modal "Document Type Preferences" dialog: the program that opens PDF
// documents. The constructor builds the dialog and shows it through
// llui::ui().exec; afterwards isChanged says whether OK closed it and
// getPDFProgram gives the field's last text. OK refuses a program holding a
// line break or a NUL, with a message, and shows the earlier one again.
#pragma once

#include <QString>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;

class vmkDocumentTypePreferences {
public:
  vmkDocumentTypePreferences(const QString& runDirectory, const QString& pdfProgram);
  ~vmkDocumentTypePreferences();

  bool isChanged() const { return theChangesMadeFlag; }
  QString getPDFProgram() const;

private:
  QString theRunDirectory;
  std::unique_ptr<QDialog> theDialog;
  QLineEdit* thePDFProgramField = nullptr;
  bool theChangesMadeFlag = false;
};
