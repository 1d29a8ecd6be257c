#include "vmkDirectoryDialog.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Set once at start-up by the library program and used on the GUI thread.
vmkDirectoryDialog::Opener& installed() {
  static vmkDirectoryDialog::Opener opener;
  return opener;
}
}  // namespace

void vmkDirectoryDialog::install(Opener opener) { installed() = std::move(opener); }

void vmkDirectoryDialog::open(const QString& runDir, const QString& userDataDirectory, QWidget* owner) {
  // Dialogs belong to the GUI thread: a settings file written on a worker
  // has its dialog opened there, without an owner.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, [runDir, userDataDirectory] { open(runDir, userDataDirectory, nullptr); },
                              Qt::QueuedConnection);
    return;
  }
  if (installed()) installed()(runDir, userDataDirectory, owner);
}
