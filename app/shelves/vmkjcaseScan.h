// Runs a bookcase scan on a worker thread and hands the finished scanner
// back to the GUI thread by queued signal. A scan overtaken by a newer one
// is dropped; one overtaken before it started does not run.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "vmkjcase.h"

class vmkKeptThread;

class vmkjcaseScan : public QObject {
  Q_OBJECT
 public:
  explicit vmkjcaseScan(QObject* parent = nullptr);
  // Waits for the scan running; one not yet started is dropped.
  ~vmkjcaseScan() override;
  // Starts the scan that `build` makes, handing it whether the scan is
  // still wanted; an earlier scan still running is overtaken and stops
  // before its next shelf.
  void start(std::function<std::unique_ptr<vmkjcase>(const vmkjcase::Wanted&)> build);
  // Returns once no scan runs or waits to run.
  void waitForDone();
  // Drops every scan (one running stops before its next shelf) and waits
  // for them.
  void stop();
  // The same, waiting no longer than the deadline: false when a scan still
  // runs then (its outcome is dropped all the same).
  bool stopUntil(std::chrono::steady_clock::time_point deadline);

 signals:
  // On the GUI thread; the scanner's messages are not yet shown. The
  // bookcase is freed on another thread once the last copy goes.
  void finished(std::shared_ptr<vmkjcase> bookcase);

 private:
  quint64 generation = 0;
  // The newest scan asked for, as the worker sees it.
  std::shared_ptr<std::atomic<quint64>> newest = std::make_shared<std::atomic<quint64>>(0);
  // Scans run on threads kept for this object's life: a scan starts
  // without a thread being made for it. A scan asked for while another
  // runs (a long book-filter search, say) takes another thread rather
  // than waiting for the one it overtakes.
  std::vector<std::unique_ptr<vmkKeptThread>> workers;
};
