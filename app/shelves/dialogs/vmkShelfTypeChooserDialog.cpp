/*
 * Builds a small modal dialog with one button and one description per shelf type and runs it
 * inside the constructor. A click goes through actionPerformed, which stores the row's command
 * string and accepts the dialog, and that ends the run. A caller therefore reads the choice as
 * soon as the object exists, and finds NONE when the dialog was rejected.
 */
#include "vmkShelfTypeChooserDialog.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/llui.h"

namespace {

// Enter and Escape close the chooser without a choice. Alt and a button's
// mnemonic press it, although its letter need not be in its text (so Qt's
// own mnemonics, taken from the text, cannot serve).
class ChooserDialog : public QDialog {
public:
  explicit ChooserDialog(QWidget* owner) : QDialog(owner) {}
  // Filled by the owner of the dialog while it adds the rows; the buttons are children of the
  // dialog and live as long as it does.
  QList<QPair<int, QPushButton*>> mnemonics;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
      reject();
      return;
    }
    // Reached with Alt held only. For example Alt+P clicks "Extended Shelf...", a text without
    // that letter.
    if (e->modifiers() & Qt::AltModifier) {
      for (const auto& [key, button] : mnemonics) {
        if (e->key() == key) {
          button->click();
          return;
        }
      }
    }
    QDialog::keyPressEvent(e);
  }
};

}  // namespace

vmkShelfTypeChooserDialog::vmkShelfTypeChooserDialog(QWidget* owner)
    : theDialog(std::make_unique<ChooserDialog>(owner)) {
  QDialog& d = *theDialog;
  d.setModal(true);
  d.setWindowTitle(QStringLiteral("Select the type of shelf to create:"));
  auto* outer = new QHBoxLayout(&d);
  auto* panel = new QWidget(&d);
  outer->addWidget(panel, 0, Qt::AlignHCenter);
  auto* grid = new QGridLayout(panel);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  struct Row {
    const char* text;
    const char* command;
    const char* description;
    int mnemonic;
  };
  const Row rows[] = {
      {"Extended Shelf...", "QDX_SHELF_SELECTED",
       "Creates an extended shelf format supporting PDF and Pagewright Book files.", Qt::Key_P},
      {"Book Shelf...", "BKS_SHELF_SELECTED", "Creates a traditional shelf format with Pagewright Books.",
       Qt::Key_B},
  };
  int r = 0;
  for (const Row& row : rows) {
    auto* b = new QPushButton(QString::fromLatin1(row.text), panel);
    b->setObjectName(QString::fromLatin1(row.command));
    // An auto-default button with the focus would be pressed by Enter itself, before the dialog's
    // key handler could reject.
    b->setAutoDefault(false);
    b->setMinimumHeight(b->sizeHint().height() + 10);
    const QString command = QString::fromLatin1(row.command);
    QObject::connect(b, &QPushButton::clicked, &d, [this, command] { actionPerformed(command); });
    // The cast holds because the initializer list creates theDialog as a ChooserDialog.
    static_cast<ChooserDialog&>(d).mnemonics.append({row.mnemonic, b});
    grid->addWidget(b, r, 0);
    auto* description = new QLabel(QString::fromLatin1(row.description), panel);
    grid->addWidget(description, r, 1, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    if (r == 0) b->setFocus();
    ++r;
  }
  d.adjustSize();
  llui::ui().exec(d);
  d.hide();
}

// Defined here, where QDialog is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
vmkShelfTypeChooserDialog::~vmkShelfTypeChooserDialog() = default;

void vmkShelfTypeChooserDialog::actionPerformed(const QString& command) {
  theShelfTypeChosen = command;
  closeDialog();
}

void vmkShelfTypeChooserDialog::closeDialog() { theDialog->accept(); }
