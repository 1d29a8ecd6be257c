// Runs a bookcase scan on a worker thread and hands the finished scanner
// back to the GUI thread by queued signal. A scan overtaken by a newer one
// is dropped.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "vmkjcase.h"

class vmkjcaseScan : public QObject {
  Q_OBJECT
 public:
  explicit vmkjcaseScan(QObject* parent = nullptr);
  // Starts the scan that `build` makes; an earlier scan still running is
  // overtaken.
  void start(std::function<std::unique_ptr<vmkjcase>()> build);

 signals:
  // On the GUI thread; the scanner's messages are not yet shown.
  void finished(std::shared_ptr<vmkjcase> bookcase);

 private:
  quint64 generation = 0;
};
