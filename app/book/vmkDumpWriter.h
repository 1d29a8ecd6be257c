// The debug dumps of raw book lines, written on a worker so that reading
// a book does not wait for the disk.
#pragma once

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QString>

namespace vmkbook {

class DumpWriter {
public:
  DumpWriter() = default;
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  // Every file holds its newest text once this returns.
  ~DumpWriter();

  // A newer text for a file replaces one that still waits: the file ends
  // with the newest text, written after every older one, and a book read
  // topic after topic keeps at most one text per file waiting.
  void write(const QString& path, QString text);

private:
  void drain();

  QMutex lock;
  QHash<QString, QString> waiting;
  bool running = false;
  QFuture<void> worker;
};

}  // namespace vmkbook
