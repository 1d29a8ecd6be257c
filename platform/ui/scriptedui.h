// A user-interface service for tests: every call is recorded, answers come
// from queues filled by the test, and nothing blocks or ends the process.
#pragma once

#include <QList>
#include <deque>
#include <functional>

#include "ui/llui.h"

namespace llui {

class ScriptedUi : public Ui {
public:
  enum class Kind { Message, Question, OpenFile, SaveFile, Directory, Print, Exec, Start, OpenUrl, Exit };

  struct Call {
    Kind kind;
    QWidget* parent = nullptr;
    Icon icon = Icon::Plain;
    QString title;
    QString text;       // message text, chooser directory, program or address
    QStringList args;   // program arguments
    int status = 0;     // exit status
  };

  // Installs itself on construction and restores the Qt one on destruction.
  ScriptedUi();
  ~ScriptedUi() override;

  // Answers in the order they will be used. An empty queue answers the
  // question's default, an empty path (cancelled), false for print.
  std::deque<Answer> answers;
  std::deque<QString> paths;
  std::deque<bool> printAnswers;
  // Where the user leaves each multi-file chooser (chosen or cancelled);
  // without one, the chosen file's directory or the starting one.
  std::deque<QString> chooserEnds;
  // Drives a modal dialog (fill fields, press buttons); without one, exec
  // rejects the dialog.
  std::deque<std::function<void(QDialog&)>> dialogScripts;
  // What startProcess and openUrl answer.
  bool startSucceeds = true;
  QDateTime clock = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
  // A real box runs the event loop while it is open. With this set, each
  // message and question does so for a moment too, so that what a timer or
  // a queued call would show meanwhile is shown; a box that opens while
  // another is open counts in stackedBoxes.
  bool boxesRunEvents = false;
  int stackedBoxes = 0;

  QList<Call> calls;

  // Recorded calls of one kind, in order.
  QList<Call> callsOf(Kind kind) const;

  void message(QWidget* parent, Icon icon, const QString& title, const QString& text) override;
  Answer question(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                  Answer defaultAnswer, Icon icon) override;
  QString openFile(QWidget* parent, const QString& title, const QString& dir,
                   const QString& filter) override;
  QStringList openFiles(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                        QString* lookedAt) override;
  QString saveFile(QWidget* parent, const QString& title, const QString& dir,
                   const QString& filter) override;
  QString directory(QWidget* parent, const QString& title, const QString& dir) override;
  bool print(QWidget* parent, QPrinter& printer) override;
  int exec(QDialog& dialog) override;
  QDateTime now() override;
  bool startProcess(const QString& program, const QStringList& args, const QString& workDir) override;
  bool openUrl(const QUrl& url) override;
  [[noreturn]] void exit(int status) override;

private:
  QString nextPath(Kind kind, QWidget* parent, const QString& title, const QString& dir);
  void boxOpen();
  int openBoxes = 0;
};

}  // namespace llui
