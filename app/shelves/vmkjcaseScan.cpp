#include "vmkjcaseScan.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

vmkjcaseScan::vmkjcaseScan(QObject* parent) : QObject(parent) {}

void vmkjcaseScan::start(std::function<std::unique_ptr<vmkjcase>()> build) {
  const quint64 mine = ++generation;
  QPointer<vmkjcaseScan> self(this);
  (void)QtConcurrent::run([self, mine, build = std::move(build)] {
    std::shared_ptr<vmkjcase> result = build();
    // Back to the object's (GUI) thread; dropped when overtaken or gone.
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, mine, result] {
          if (self && self->generation == mine) emit self->finished(result);
        },
        Qt::QueuedConnection);
  });
}
