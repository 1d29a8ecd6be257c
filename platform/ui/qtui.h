// The real user-interface services over Qt's dialogs and QProcess.
#pragma once

#include "ui/llui.h"

namespace llui {

// The interface that ui() falls back on, without any data members of its own. Its dialogs block
// the caller in a nested event loop, so timers and queued calls can run, and ask for more boxes,
// before a call returns. The overrides repeat no default arguments: a call through QtUi itself
// must pass them all, a call through Ui need not.
class QtUi : public Ui {
public:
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
};

}  // namespace llui
