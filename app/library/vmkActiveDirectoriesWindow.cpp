/*
 * Shows a modal dialog of checkboxes for choosing which shelf directories are active and for
 * moving entered directories into the user-defined book path. The window's constructor builds the
 * dialog, runs it and returns only after it closes, so the caller's two lists are already up to
 * date by then. Checkbox toggles go to the rules object, which collects them as pending changes.
 * Pressing OK applies these to the caller's lists through references and then has the
 * configuration write the book path, while Cancel drops them.
 */
#include "vmkActiveDirectoriesWindow.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ui/llui.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"

// The flag stays set once a box has been touched, even if it ends as it began. Unticking and
// reticking A in A, B leaves B, A, because append puts it last.
void vmkActiveDirectoriesRules::directoryToggled(const QString& dir, bool checked) {
  selectedDirsStateChanged = true;
  if (checked)
    newSelectedDirs.append(dir);
  else
    newSelectedDirs.removeOne(dir);
}

void vmkActiveDirectoriesRules::addToUDDToggled(const QString& dir, bool checked) {
  addToUDDStateChanged = true;
  if (checked)
    addToUDD.append(dir);
  else
    addToUDD.removeOne(dir);
}

// Returns nullopt when no "add" box was touched, which tells pressOk to leave the book path alone.
// With uddDirs A, entered directories B and C, and B ticked, it returns A, B and leaves only C in
// userInputDirs.
std::optional<QStringList> vmkActiveDirectoriesRules::ok(QStringList& selectedDirs, QStringList& userInputDirs) {
  if (selectedDirsStateChanged) {
    selectedDirs = newSelectedDirs;
    performRefresh = true;
  }
  if (!addToUDDStateChanged) return std::nullopt;
  for (const QString& d : addToUDD) {
    // A refused directory stays in userInputDirs and out of uddDirs; the others are still moved.
    if (!vmksetting::storableInPathList(d)) {
      refusedDirs.append(d);
      continue;
    }
    if (!uddDirs.contains(d)) uddDirs.append(d);
    userInputDirs.removeAll(d);
  }
  return uddDirs;
}

// A directory that is also user defined is left out, so it does not appear in both groups of the
// dialog.
QStringList vmkActiveDirectoriesRules::otherDirectories(const QStringList& userInputDirs) const {
  QStringList out;
  for (const QString& d : userInputDirs)
    if (!uddDirs.contains(d)) out << d;
  return out;
}

vmkActiveDirectoriesWindow::vmkActiveDirectoriesWindow(QWidget* owner, const QString& runDir,
                                                       const QString& userDataDirectory, QStringList& userInputDirs_,
                                                       QStringList& selectedDirs_)
    : selectedDirs(selectedDirs_), userInputDirs(userInputDirs_) {
  configurations = std::make_unique<vmkconfig>(runDir, userDataDirectory, QString(), owner);
  rules = std::make_unique<vmkActiveDirectoriesRules>(selectedDirs, configurations->getBookPath(false));

  QDialog dialog(owner);
  dialog.setWindowTitle(kTitle);
  dialog.setModal(true);
  QFont bold = dialog.font();
  bold.setPointSize(12);
  bold.setBold(true);
  QFont plain = bold;
  plain.setBold(false);

  auto* content = new QVBoxLayout(&dialog);
  auto* udd = new QGroupBox(&dialog);
  udd->setLayout(new QGridLayout);
  auto* heading = new QLabel(QStringLiteral("User Defined Directories"), udd);
  heading->setFont(bold);
  add(udd, heading, 0, 0, 1, Qt::AlignCenter, 5, 10, 5, 5);
  int row = 1;
  for (const QString& d : rules->userDefined()) {
    auto* box = new QCheckBox(d, udd);
    box->setFont(plain);
    // Set before the signal is connected, so the initial tick does not count as a change by the
    // user.
    box->setChecked(selectedDirs.contains(d));
    QObject::connect(box, &QCheckBox::toggled, &dialog, [this, d](bool on) { rules->directoryToggled(d, on); });
    add(udd, box, 0, row++, 1, Qt::AlignLeft, 0, 5, 5, 5);
  }
  content->addWidget(udd, 1);

  const QStringList others = rules->otherDirectories(userInputDirs);
  if (!others.isEmpty()) {
    auto* other = new QGroupBox(&dialog);
    other->setLayout(new QGridLayout);
    auto* h = new QLabel(QStringLiteral("Other Directories"), other);
    h->setFont(bold);
    add(other, h, 0, 0, 2, Qt::AlignCenter, 5, 10, 5, 5);
    int r = 1;
    for (const QString& d : others) {
      auto* box = new QCheckBox(d, other);
      box->setFont(plain);
      box->setChecked(selectedDirs.contains(d));
      QObject::connect(box, &QCheckBox::toggled, &dialog, [this, d](bool on) { rules->directoryToggled(d, on); });
      add(other, box, 0, r, 1, Qt::AlignLeft, 0, 5, 5, 5);
      auto* toUdd = new QCheckBox(QStringLiteral("Add to User Defined Directories"), other);
      toUdd->setObjectName(QStringLiteral("addToUDD"));
      toUdd->setFont(plain);
      QObject::connect(toUdd, &QCheckBox::toggled, &dialog, [this, d](bool on) { rules->addToUDDToggled(d, on); });
      // The row advances only here, which keeps both boxes of a directory side by side.
      add(other, toUdd, 1, r++, 1, Qt::AlignLeft, 0, 5, 5, 5);
    }
    content->addWidget(other);
  }

  auto* buttons = new QWidget(&dialog);
  buttons->setLayout(new QGridLayout);
  auto* okButton = new QPushButton(QStringLiteral("OK"), buttons);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), buttons);
  okButton->setObjectName(QStringLiteral("okButton"));
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  add(buttons, okButton, 0, 0, 1, Qt::AlignCenter, 5, 5, 5, 5);
  add(buttons, cancelButton, 1, 0, 1, Qt::AlignCenter, 5, 5, 5, 5);
  content->addWidget(buttons);
  QObject::connect(okButton, &QPushButton::clicked, &dialog, [this, &dialog] { pressOk(dialog); });
  // Cancel, Escape and the close control leave everything as it was.
  QObject::connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

  // The second group counts two rows beyond its directories. Three user-defined and two others
  // give 7 rows, so a height of 180 + 140 = 320.
  const int rows = int(rules->userDefined().size()) + (others.isEmpty() ? 0 : int(others.size()) + 2);
  dialog.resize(350, 180 + 20 * rows);
  if (owner) dialog.move(owner->geometry().center() - dialog.rect().center());
  llui::ui().exec(dialog);
  if (owner) owner->update();
}

vmkActiveDirectoriesWindow::~vmkActiveDirectoriesWindow() = default;

// The panel must already have a QGridLayout, as the cast is unchecked. Qt takes the row before the
// column, hence gridy before gridx.
void vmkActiveDirectoriesWindow::add(QWidget* panel, QWidget* component, int gridx, int gridy, int gridwidth,
                                     Qt::Alignment anchor, int top, int bottom, int left, int right) {
  auto* grid = static_cast<QGridLayout*>(panel->layout());
  component->setContentsMargins(left, top, right, bottom);
  grid->addWidget(component, gridy, gridx, 1, gridwidth, anchor);
}

void vmkActiveDirectoriesWindow::pressOk(QDialog& dialog) {
  // Both copies must be taken before ok() changes the lists: the first reveals what was moved, the
  // second what is new to the book path.
  const QStringList before = userInputDirs;
  const QStringList userDefined = rules->userDefined();
  const std::optional<QStringList> bookPath = rules->ok(selectedDirs, userInputDirs);
  for (const QString& d : before)
    if (!userInputDirs.contains(d)) moved << d;
  // A refused directory fails the update as a failed write does, and the
  // box says why.
  bool failed = !rules->refused().isEmpty();
  QString why = vmksetting::pathListRefusal(rules->refused());
  if (bookPath) {
    // The first reason found is kept: refused directories, then a refusal of the whole list, then
    // the write error.
    if (why.isEmpty()) why = vmksetting::pathListRefusal(*bookPath);
    // The directories moved, added to the list as the file holds it now.
    QStringList added;
    for (const QString& d : *bookPath)
      if (!userDefined.contains(d)) added << d;
    // Also runs with an empty list, for instance when an "add" box was ticked and then unticked.
    if (!configurations->updateBookPath(added, {})) {
      failed = true;
      // The write's own words name the file and the reason.
      if (why.isEmpty()) why = configurations->lastWriteError();
    }
  }
  if (failed)
    llui::ui().message(&dialog, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Error updating User Defined Directories.") +
                           (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
  dialog.accept();
}
