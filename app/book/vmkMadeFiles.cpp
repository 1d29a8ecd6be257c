/*
 * Ties each made file to the book state it came from. record stores both states, and current looks
 * at the disk again and compares them, so a changed or vanished file fails the test.
 */
#include "vmkMadeFiles.h"

#include <QFile>

#include <sys/stat.h>

#include "vmkMemoryFiles.h"

namespace vmkbook {

std::optional<llfs::FileIdentity> MadeFiles::stateOf(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return llfs::FileIdentity::of(st);
}

void MadeFiles::record(const QString& path, const std::optional<llfs::FileIdentity>& book, bool inMemory) {
  // Removed first, so that an early return leaves no outdated entry behind.
  made.remove(path);
  if (!book) return;
  std::optional<llfs::FileIdentity> file;
  if (!inMemory) {
    file = stateOf(path);
    if (!file) return;
  }
  made.insert(path, {*book, file});
}

bool MadeFiles::current(const QString& path, const QString& bookName, const MemoryFiles& memory) const {
  const auto it = made.constFind(path);
  // A book that cannot be looked at yields no state, which never equals the recorded one.
  if (it == made.cend() || stateOf(bookName) != it->book) return false;
  if (!it->file) return memory.contains(path);
  return stateOf(path) == it->file;
}

void MadeFiles::forget(const QString& path) { made.remove(path); }

void MadeFiles::forgetIf(const std::function<bool(const QString&)>& test) {
  made.removeIf([&](decltype(made)::iterator entry) { return test(entry.key()); });
}

}  // namespace vmkbook
