/*
 * Hands out the one interface that callers show boxes through, and holds boxes back while a modal
 * window is up. ui() answers the installed replacement, else a QtUi built on first use.
 * whenNoBoxIsOpen, and notify from a worker thread, both end in showWhenFree, which shows at once
 * or tries again by timer.
 */
#include "ui/llui.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "ui/qtui.h"

namespace llui {

Ui::~Ui() = default;

QStringList Ui::openFiles(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                          QString* lookedAt) {
  const QString chosen = openFile(parent, title, dir, filter);
  const QStringList files = chosen.isEmpty() ? QStringList() : chosen.split(QLatin1Char('\n'));
  // Cancelled, the chooser reports the starting directory. The text "/a/x.boo", a line break and
  // "/a/y.boo" gives two files and "/a".
  if (lookedAt) *lookedAt = files.isEmpty() ? dir : QFileInfo(files.front()).absolutePath();
  return files;
}

namespace {
Ui* installed = nullptr;
}

Ui& ui() {
  if (installed) return *installed;
  static QtUi real;
  return real;
}

void setUi(Ui* replacement) { installed = replacement; }

namespace {

// How soon an open modal window is looked at again.
constexpr int kRetryMs = 100;

std::function<void()> modalLook;

bool modalWindowOpen() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget();
}

void showWhenFree(const QPointer<QObject>& context, const std::function<void()>& show) {
  if (!context) return;
  if (!modalWindowOpen()) {
    show();
    return;
  }
  if (modalLook) modalLook();
  // The timer belongs to context and dies with it, which drops the wait. Each try is a fresh timer
  // call, so a long wait nests nothing.
  QTimer::singleShot(kRetryMs, context, [context, show] { showWhenFree(context, show); });
}

}  // namespace

void notify(Icon icon, const QString& title, const QString& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    ui().message(nullptr, icon, title, text);
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [app, icon, title, text] {
        showWhenFree(QPointer<QObject>(app), [icon, title, text] { ui().message(nullptr, icon, title, text); });
      },
      Qt::QueuedConnection);
}

void setModalLookForTesting(std::function<void()> look) { modalLook = std::move(look); }

void whenNoBoxIsOpen(QObject* context, std::function<void()> show) {
  QTimer::singleShot(0, context, [context = QPointer<QObject>(context), show = std::move(show)] {
    showWhenFree(context, show);
  });
}

}  // namespace llui
