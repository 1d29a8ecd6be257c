// The user-interface services that windows and dialogs call instead of Qt's
// static dialogs and the process functions, so that tests can record what
// was shown and script the answers. Everything here runs on the GUI thread,
// except notify, which hands a message over to it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QDialog;
class QObject;
class QPrinter;
class QWidget;

namespace llui {

enum class Icon { Information, Warning, Error, Question, Plain };
enum class Buttons { YesNo, YesNoCancel, OkCancel };
// Closed: the box was closed without pressing a button.
enum class Answer { Yes, No, Cancel, Ok, Closed };

class Ui {
public:
  virtual ~Ui();

  // A modal message box with one OK button.
  virtual void message(QWidget* parent, Icon icon, const QString& title, const QString& text) = 0;
  // A modal question; defaultAnswer is the button that Enter presses. A
  // question that warns of what it will do carries the warning icon.
  virtual Answer question(QWidget* parent, const QString& title, const QString& text,
                          Buttons buttons = Buttons::YesNo, Answer defaultAnswer = Answer::No,
                          Icon icon = Icon::Question) = 0;

  // Choosers answer the chosen path, or an empty string when cancelled.
  virtual QString openFile(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) = 0;
  // Several files at once; by default one file from openFile (a scripted
  // path may name several, one a line). lookedAt, when given, receives the
  // directory the chooser showed last, also when it was cancelled.
  virtual QStringList openFiles(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter, QString* lookedAt = nullptr);
  virtual QString saveFile(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) = 0;
  virtual QString directory(QWidget* parent, const QString& title, const QString& dir) = 0;
  // The print dialog for the printer; true when the user chose to print.
  virtual bool print(QWidget* parent, QPrinter& printer) = 0;

  // Runs a built modal dialog and answers its result code (QDialog::Accepted
  // or Rejected). The dialog is built first and shown here, so that a test
  // can drive it instead of running its loop.
  virtual int exec(QDialog& dialog) = 0;

  // The local time now.
  virtual QDateTime now() = 0;

  // Starts a program with its argument vector, never through a shell; the
  // program runs on by itself. False when it could not be started.
  virtual bool startProcess(const QString& program, const QStringList& args,
                            const QString& workDir = QString()) = 0;
  // Hands an address to the desktop's default handler.
  virtual bool openUrl(const QUrl& url) = 0;

  // Ends the process with the status. The scripted form throws ExitRequested
  // instead, so callers must not rely on anything after it running.
  [[noreturn]] virtual void exit(int status) = 0;
};

// Thrown by the scripted interface in place of ending the process.
struct ExitRequested {
  int status;
};

// The interface in use: the Qt one unless a test installed another.
Ui& ui();
// Installs an interface (not owned); nullptr goes back to the Qt one.
void setUi(Ui* replacement);

// A message from code that may run on a worker thread (the book and shelf
// models): shown at once on the GUI thread, queued to it from any other
// thread, so that only the GUI thread ever shows a box.
void notify(Icon icon, const QString& title, const QString& text);

// Runs show on the GUI thread once the event loop turns and no modal window
// (a box, a dialog) is open, so that a box never opens over another one.
// Nothing runs once context is gone. A message handed over by notify from
// another thread waits the same way.
void whenNoBoxIsOpen(QObject* context, std::function<void()> show);
// Test seam: called on the GUI thread each time a box that waits finds a
// modal window still open and puts itself off, so that a test waits for
// such looks, not for a span of time. An empty function clears it.
void setModalLookForTesting(std::function<void()> look);

// The title of every box the user sees.
inline const QString kBoxTitle = QStringLiteral("KWD Lumeleaf Reader");

}  // namespace llui
