#include "vmkjcaseScan.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

vmkjcaseScan::vmkjcaseScan(QObject* parent) : QObject(parent) {}

void vmkjcaseScan::start(std::function<std::unique_ptr<vmkjcase>()> build) {
  const quint64 mine = ++generation;
  // The watcher lives on this object's (GUI) thread, so its finished signal
  // arrives there; it goes with this object when that goes first.
  auto* watcher = new QFutureWatcher<std::shared_ptr<vmkjcase>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mine] {
    const std::shared_ptr<vmkjcase> result = watcher->result();
    watcher->deleteLater();
    if (generation == mine) emit finished(result);
  });
  watcher->setFuture(QtConcurrent::run([build = std::move(build)] { return std::shared_ptr<vmkjcase>(build()); }));
}
