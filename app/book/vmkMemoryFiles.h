// The files of the topic cache that its folder would not take (read-only,
// full, over quota): pages and pictures kept in memory under the path they
// would have had, so that reading never depends on writing. The reader
// window, its topic pane and the book's picture code share one; the book
// may build pages on a worker, so every use takes the lock.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace vmkbook {

class MemoryFiles {
public:
  // Keeps the bytes of path; from the first one on, the cache is in memory
  // and `why` (the folder's refusal) is what the user is told.
  void keep(const QString& path, const QByteArray& bytes, const QString& why);
  std::optional<QByteArray> read(const QString& path) const;
  bool contains(const QString& path) const;
  void remove(const QString& path);
  // Forgets the kept files whose path the test accepts.
  void removeIf(const std::function<bool(const QString&)>& test);
  QStringList paths() const;

  // Whether anything had to be kept here, and why.
  bool inUse() const;
  QString reason() const;

  // Writes the file safely; when the folder refuses it, or refused one
  // before, keeps it here instead.
  void write(const QString& path, const QByteArray& bytes);

private:
  mutable std::mutex lock;
  QHash<QString, QByteArray> files;
  QString why;
};

}  // namespace vmkbook
