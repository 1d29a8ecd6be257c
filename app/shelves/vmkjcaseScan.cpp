#include "vmkjcaseScan.h"

#include "vmkKeptThread.h"

namespace {
// Scans running at once at most; a newer one waits behind the last thread
// (an overtaken scan that has not started never runs).
constexpr size_t kMostScanThreads = 4;
}  // namespace

vmkjcaseScan::vmkjcaseScan(QObject* parent) : QObject(parent) {
  workers.push_back(std::make_unique<vmkKeptThread>());
}

vmkjcaseScan::~vmkjcaseScan() {
  // Nothing the workers post can reach this object once they have ended.
  newest->store(0);
  workers.clear();
}

void vmkjcaseScan::waitForDone() {
  for (auto& w : workers) w->waitForDone();
}

void vmkjcaseScan::stop() {
  newest->store(0);
  waitForDone();
}

bool vmkjcaseScan::stopUntil(std::chrono::steady_clock::time_point deadline) {
  newest->store(0);
  bool done = true;
  for (auto& w : workers) done = w->waitUntil(deadline) && done;
  return done;
}

void vmkjcaseScan::start(std::function<std::unique_ptr<vmkjcase>(const vmkjcase::Wanted&)> build) {
  const quint64 mine = ++generation;
  newest->store(mine);
  vmkKeptThread* worker = nullptr;
  for (auto& w : workers)
    if (w->idle()) {
      worker = w.get();
      break;
    }
  if (!worker) {
    if (workers.size() < kMostScanThreads) workers.push_back(std::make_unique<vmkKeptThread>());
    worker = workers.back().get();
  }
  worker->post([this, build = std::move(build), mine, newest = newest] {
    if (newest->load() != mine) return;
    // The GUI thread lets the bookcase go with a listing's worth of strings
    // in it: they are freed elsewhere.
    const vmkjcase::Wanted wanted = [newest, mine] { return newest->load() == mine; };
    const std::shared_ptr<vmkjcase> result(build(wanted).release(),
                                           [](vmkjcase* c) { vmkFreeElsewhere(std::unique_ptr<vmkjcase>(c)); });
    QMetaObject::invokeMethod(
        this, [this, result, mine, newest] {
          // Neither overtaken nor stopped meanwhile.
          if (newest->load() == mine) emit finished(result);
        },
        Qt::QueuedConnection);
  });
}
