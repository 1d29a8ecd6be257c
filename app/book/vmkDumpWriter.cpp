#include "vmkDumpWriter.h"

#include "vmkSaveFile.h"
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace vmkbook {

namespace {

void writeDump(const QString& path, const QString& text) {
  // A debugging aid: a file that cannot be written is skipped, the old one
  // whole.
  saveFileBytes(path, text.toUtf8());
}

}  // namespace

DumpWriter::~DumpWriter() { worker.waitForFinished(); }

void DumpWriter::write(const QString& path, QString text) {
  QMutexLocker hold(&lock);
  waiting.insert(path, std::move(text));
  if (running) return;
  running = true;
  hold.unlock();
  // The last worker has let go of the queue and is only returning.
  worker.waitForFinished();
  worker = QtConcurrent::run([this] { drain(); });
}

void DumpWriter::drain() {
  for (;;) {
    QString path, text;
    {
      QMutexLocker hold(&lock);
      if (waiting.isEmpty()) {
        running = false;
        return;
      }
      auto next = waiting.begin();
      path = next.key();
      text = std::move(next.value());
      waiting.erase(next);
    }
    writeDump(path, text);
  }
}

}  // namespace vmkbook
