/*
 * Puts up Qt's dialogs, starts detached programs and ends the process for real. Both kinds of
 * message box go through runBox, which waits for a visible box to close, then lists its own box
 * for as long as that one runs. The list is shared by the whole process, so boxes from different
 * QtUi objects also wait for each other. File, print and built dialogs skip this wait.
 */
#include "ui/qtui.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QTimer>
#include <cstdlib>

namespace llui {

namespace {

QMessageBox::Icon toQt(Icon icon) {
  switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Plain: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton toQt(Answer a) {
  switch (a) {
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Ok: return QMessageBox::Ok;
    // Closed has no button of its own; NoButton tells question to leave the default button unset.
    case Answer::Closed: break;
  }
  return QMessageBox::NoButton;
}

// The boxes being shown, innermost last.
QList<QPointer<QMessageBox>>& openBoxes() {
  static QList<QPointer<QMessageBox>> boxes;
  return boxes;
}

// Asks for visibility, not for an entry in the list. A box asked for inside a shown box's loop
// waits in a loop nested there, so the outer exec cannot return and remove its entry until the
// inner wait ends. Waiting for an empty list would then last for ever; the closed outer box is
// hidden already, and that ends the wait.
bool aBoxIsShown() {
  for (const QPointer<QMessageBox>& b : openBoxes())
    if (b && b->isVisible()) return true;
  return false;
}

// A box runs the event loop while it is open, so a timer or a queued call
// may ask for another box meanwhile: that one opens only once the shown box
// is closed, never over it.
void runBox(QMessageBox& box) {
  while (aBoxIsShown()) {
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
  }
  // Listed before exec, because calls that arrive during exec must find it. The entry goes before
  // the caller's local box does.
  openBoxes().append(&box);
  box.exec();
  openBoxes().removeAll(&box);
}

}  // namespace

void QtUi::message(QWidget* parent, Icon icon, const QString& title, const QString& text) {
  QMessageBox box(toQt(icon), title, text, QMessageBox::Ok, parent);
  runBox(box);
}

Answer QtUi::question(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                      Answer defaultAnswer, Icon icon) {
  QMessageBox::StandardButtons set;
  switch (buttons) {
    case Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
  }
  QMessageBox box(toQt(icon), title, text, set, parent);
  if (toQt(defaultAnswer) != QMessageBox::NoButton) box.setDefaultButton(toQt(defaultAnswer));
  runBox(box);
  // Closing the box can count as a click on the button Qt picks for Escape, such as Cancel where
  // there is one. Closed is the answer only when no standard button was clicked.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::Closed;
  }
}

QString QtUi::openFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList QtUi::openFiles(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                            QString* lookedAt) {
  // A dialog object instead of the static chooser, because it can still be asked for its directory
  // after exec, also when cancelled.
  QFileDialog chooser(parent, title, dir, filter);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::ExistingFiles);
  const bool chosen = chooser.exec() == QDialog::Accepted;
  if (lookedAt) *lookedAt = chooser.directory().absolutePath();
  return chosen ? chooser.selectedFiles() : QStringList();
}

QString QtUi::saveFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

QString QtUi::directory(QWidget* parent, const QString& title, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, title, dir);
}

bool QtUi::print(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

int QtUi::exec(QDialog& dialog) { return dialog.exec(); }

QDateTime QtUi::now() { return QDateTime::currentDateTime(); }

bool QtUi::startProcess(const QString& program, const QStringList& args, const QString& workDir) {
  // True means only that the program started; its exit status is not seen here.
  return QProcess::startDetached(program, args, workDir);
}

bool QtUi::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// Static destructors and exit handlers run, but the stack is not unwound, so callers' local
// objects are not destroyed.
void QtUi::exit(int status) { std::exit(status); }

}  // namespace llui
