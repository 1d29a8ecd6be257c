#include "vmkSaveFile.h"
#include "vmkMemoryFiles.h"

#include <QFileInfo>

namespace vmkbook {

void MemoryFiles::keep(const QString& path, const QByteArray& bytes, const QString& reason) {
  std::lock_guard<std::mutex> guard(lock);
  files.insert(QFileInfo(path).absoluteFilePath(), bytes);
  // The toolkit's texts end with the system's words for the cause
  // ("Cannot create X for output: Read-only file system"): those are told.
  if (why.isEmpty()) why = reason.isEmpty() ? QStringLiteral("the folder refused a file") : reason.section(QStringLiteral(": "), -1);
}

std::optional<QByteArray> MemoryFiles::read(const QString& path) const {
  std::lock_guard<std::mutex> guard(lock);
  const auto it = files.constFind(QFileInfo(path).absoluteFilePath());
  if (it == files.constEnd()) return std::nullopt;
  return *it;
}

bool MemoryFiles::contains(const QString& path) const {
  std::lock_guard<std::mutex> guard(lock);
  return files.contains(QFileInfo(path).absoluteFilePath());
}

void MemoryFiles::remove(const QString& path) {
  std::lock_guard<std::mutex> guard(lock);
  files.remove(QFileInfo(path).absoluteFilePath());
}

void MemoryFiles::removeIf(const std::function<bool(const QString&)>& test) {
  std::lock_guard<std::mutex> guard(lock);
  files.removeIf([&](const auto& entry) { return test(entry.key()); });
}

QStringList MemoryFiles::paths() const {
  std::lock_guard<std::mutex> guard(lock);
  return files.keys();
}

bool MemoryFiles::inUse() const {
  std::lock_guard<std::mutex> guard(lock);
  return !why.isEmpty();
}

QString MemoryFiles::reason() const {
  std::lock_guard<std::mutex> guard(lock);
  return why;
}

void MemoryFiles::write(const QString& path, const QByteArray& bytes) {
  // Once the folder has refused a file, the rest stay here too: a cache
  // split between the two would leave each page's pictures to chance.
  if (!inUse()) {
    QString why;
    if (saveFileBytes(path, bytes, &why)) return;
    keep(path, bytes, why);
    return;
  }
  keep(path, bytes, QString());
}

}  // namespace vmkbook
