// The modal dialog in which the user picks the kind of shelf to create.
// The constructor builds it and shows it through llui::ui().exec; the
// choice is read afterwards.
#pragma once

#include <QString>
#include <memory>

class QDialog;
class QWidget;

class vmkShelfTypeChooserDialog {
public:
  static inline const QString NONE = QStringLiteral("NONE");
  static inline const QString QDX_SHELF_SELECTED = QStringLiteral("QDX_SHELF_SELECTED");
  static inline const QString BKS_SHELF_SELECTED = QStringLiteral("BKS_SHELF_SELECTED");

  explicit vmkShelfTypeChooserDialog(QWidget* owner);
  ~vmkShelfTypeChooserDialog();

  QString getShelfTypeChosen() const { return theShelfTypeChosen; }

private:
  void actionPerformed(const QString& command);
  void closeDialog();

  std::unique_ptr<QDialog> theDialog;
  QString theShelfTypeChosen = NONE;
};
