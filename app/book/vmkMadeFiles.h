// What each file of the cache (a topic page, a picture) was made from: the
// book file's state and the made file's own, so that a file is used again
// only while it is the one made here from the book file as it is now. A
// file this record did not see made (left by another window, program or
// session, or by an older version of the book) never is.
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

#include "fs/fileidentity.h"

namespace vmkbook {

class MemoryFiles;

class MadeFiles {
public:
  // The state of a file as it is now; none when it cannot be looked at.
  static std::optional<llfs::FileIdentity> stateOf(const QString& path);

  // Records that path was made from the book file in state `book` (taken
  // before the file was made): in its file, or in memory (inMemory). A book
  // or a file that cannot be looked at records nothing.
  void record(const QString& path, const std::optional<llfs::FileIdentity>& book, bool inMemory);
  // Whether path is the file recorded, unchanged since, made from the book
  // file as it is now (one kept in memory: still held there).
  bool current(const QString& path, const QString& bookName, const MemoryFiles& memory) const;
  void forget(const QString& path);
  // Forgets the files whose recorded path the test accepts.
  void forgetIf(const std::function<bool(const QString&)>& test);

private:
  struct Made {
    llfs::FileIdentity book;
    std::optional<llfs::FileIdentity> file;  // none: kept in memory
  };
  QHash<QString, Made> made;
};

}  // namespace vmkbook
