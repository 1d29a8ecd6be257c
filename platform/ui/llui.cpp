#include "ui/llui.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include "ui/qtui.h"

namespace llui {

Ui::~Ui() = default;

QStringList Ui::openFiles(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                          QString* lookedAt) {
  const QString chosen = openFile(parent, title, dir, filter);
  const QStringList files = chosen.isEmpty() ? QStringList() : chosen.split(QLatin1Char('\n'));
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

void notify(Icon icon, const QString& title, const QString& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    ui().message(nullptr, icon, title, text);
    return;
  }
  QMetaObject::invokeMethod(app, [icon, title, text] { ui().message(nullptr, icon, title, text); },
                            Qt::QueuedConnection);
}

}  // namespace llui
