#include "vmkjcaseScan.h"

#include "vmkKeptThread.h"

vmkjcaseScan::vmkjcaseScan(QObject* parent) : QObject(parent), worker(std::make_unique<vmkKeptThread>()) {}

vmkjcaseScan::~vmkjcaseScan() {
  // Nothing the worker posts can reach this object once it has ended.
  newest->store(0);
  worker.reset();
}

void vmkjcaseScan::waitForDone() { worker->waitForDone(); }

void vmkjcaseScan::start(std::function<std::unique_ptr<vmkjcase>()> build) {
  const quint64 mine = ++generation;
  newest->store(mine);
  worker->post([this, build = std::move(build), mine, newest = newest] {
    if (newest->load() != mine) return;
    // The GUI thread lets the bookcase go with a listing's worth of strings
    // in it: they are freed elsewhere.
    const std::shared_ptr<vmkjcase> result(build().release(),
                                           [](vmkjcase* c) { vmkFreeElsewhere(std::unique_ptr<vmkjcase>(c)); });
    QMetaObject::invokeMethod(
        this, [this, result, mine] {
          if (generation == mine) emit finished(result);
        },
        Qt::QueuedConnection);
  });
}
