/*
 * Stands in for the user in tests: a call to show, choose, start or exit is first appended to
 * calls, then answered from the front of its queue or by a fixed fallback. Boxes can run a short
 * event loop, so that work queued behind them gets its turn. Queues are read at call time, so a
 * test may refill them between calls.
 */
#include "ui/scriptedui.h"

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

namespace llui {

ScriptedUi::ScriptedUi() { setUi(this); }

ScriptedUi::~ScriptedUi() {
  // Only the one still installed takes itself out. If a second was installed after this one,
  // destroying this one leaves the second in use.
  if (&ui() == this) setUi(nullptr);
}

QList<ScriptedUi::Call> ScriptedUi::callsOf(Kind kind) const {
  QList<Call> out;
  for (const Call& c : calls)
    if (c.kind == kind) out.append(c);
  return out;
}

void ScriptedUi::boxOpen() {
  // With boxesRunEvents set, a first box makes openBoxes 1 and runs its loop; a second one asked
  // for there raises stackedBoxes to 1 and openBoxes to 2, and both then count back down to 0.
  if (openBoxes > 0) ++stackedBoxes;
  if (!boxesRunEvents) return;
  ++openBoxes;
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  --openBoxes;
}

void ScriptedUi::message(QWidget* parent, Icon icon, const QString& title, const QString& text) {
  calls.append({Kind::Message, parent, icon, title, text, {}, 0});
  boxOpen();
}

Answer ScriptedUi::question(QWidget* parent, const QString& title, const QString& text, Buttons,
                            Answer defaultAnswer, Icon icon) {
  // Recorded before the events run, so calls stay in the order asked. The answer is taken
  // afterwards: a question nested in boxOpen uses up the front answer first.
  calls.append({Kind::Question, parent, icon, title, text, {}, 0});
  boxOpen();
  if (answers.empty()) return defaultAnswer;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

QString ScriptedUi::nextPath(Kind kind, QWidget* parent, const QString& title, const QString& dir) {
  calls.append({kind, parent, Icon::Plain, title, dir, {}, 0});
  if (paths.empty()) return QString();
  QString p = paths.front();
  paths.pop_front();
  return p;
}

QString ScriptedUi::openFile(QWidget* parent, const QString& title, const QString& dir, const QString&) {
  return nextPath(Kind::OpenFile, parent, title, dir);
}

QStringList ScriptedUi::openFiles(QWidget* parent, const QString& title, const QString& dir,
                                  const QString& filter, QString* lookedAt) {
  // The base version calls openFile, so this is recorded as OpenFile and takes one entry of paths,
  // which may hold several lines.
  const QStringList files = Ui::openFiles(parent, title, dir, filter, lookedAt);
  if (!chooserEnds.empty()) {
    if (lookedAt) *lookedAt = chooserEnds.front();
    chooserEnds.pop_front();
  }
  return files;
}

QString ScriptedUi::saveFile(QWidget* parent, const QString& title, const QString& dir, const QString&) {
  return nextPath(Kind::SaveFile, parent, title, dir);
}

QString ScriptedUi::directory(QWidget* parent, const QString& title, const QString& dir) {
  return nextPath(Kind::Directory, parent, title, dir);
}

bool ScriptedUi::print(QWidget* parent, QPrinter&) {
  calls.append({Kind::Print, parent, Icon::Plain, {}, {}, {}, 0});
  if (printAnswers.empty()) return false;
  bool b = printAnswers.front();
  printAnswers.pop_front();
  return b;
}

int ScriptedUi::exec(QDialog& dialog) {
  calls.append({Kind::Exec, dialog.parentWidget(), Icon::Plain, dialog.windowTitle(), {}, {}, 0});
  if (dialogScripts.empty()) {
    dialog.reject();
    return dialog.result();
  }
  // Taken off the queue before it runs, so a script that leads to another exec gets the next
  // script, not itself again.
  auto script = std::move(dialogScripts.front());
  dialogScripts.pop_front();
  // A script that neither accepts nor rejects leaves this result, not one from an earlier use of
  // the dialog.
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  script(dialog);
  return dialog.result();
}

QDateTime ScriptedUi::now() { return clock; }

bool ScriptedUi::startProcess(const QString& program, const QStringList& args, const QString&) {
  calls.append({Kind::Start, nullptr, Icon::Plain, {}, program, args, 0});
  return startSucceeds;
}

bool ScriptedUi::openUrl(const QUrl& url) {
  calls.append({Kind::OpenUrl, nullptr, Icon::Plain, {}, url.toString(), {}, 0});
  return startSucceeds;
}

void ScriptedUi::exit(int status) {
  calls.append({Kind::Exit, nullptr, Icon::Plain, {}, {}, {}, status});
  throw ExitRequested{status};
}

}  // namespace llui
