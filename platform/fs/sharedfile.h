// Files that several programs share (catalogs and bookshelves in shared
// folders): read under a shared lock, replaced under an exclusive one, and
// never replaced once they changed since they were read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fs/fileidentity.h"

namespace llfs {

enum class LockKind { Shared, Exclusive };

// A regular file held open and locked with flock(2). The lock belongs to
// this open file description: no other close in the process drops it (as
// one would drop a process-wide fcntl lock), it goes with the descriptor,
// and no lock file is ever made. Where the file system has no such locks
// the file is held unlocked; the change check still guards a replacement.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() { release(); }

  // Opens the regular file that path names and locks it, waiting for the
  // lock. A writer replaces a shared file by renaming a new one over its
  // name, so once the lock is granted the name may name another file: the
  // file the name names then is locked instead. 0, or an error number
  // (ENOENT for a missing file, EINVAL for one that is not regular).
  int lock(const std::string& path, LockKind kind);
  void release();

  int fd() const { return fd_; }
  // The file's status when it was locked.
  const struct stat& status() const { return st_; }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

// What a reader keeps of the file it read, to tell later whether the file
// is still the same: its identity and, while that is not settled (a rewrite
// within the same timestamp tick could keep every field of it), a digest
// of the bytes.
struct ReadStamp {
  FileIdentity identity;
  bool settled = false;
  uint64_t digest = 0;

  // Of the open file fd (read from its start, the offset left as it is);
  // false with errno set when it cannot be read.
  static bool take(int fd, ReadStamp& out);
  // Of a file that was just written with data, whose status after the
  // write is st: a fresh file is never settled, so the digest decides.
  static ReadStamp written(const struct stat& st, std::string_view data);
  // True when fd is the file this stamp was taken of, unchanged.
  bool matches(int fd) const;
};

// True when path still names the file held open as fd, unchanged since
// the stat st was taken of it.
bool stillNames(const std::string& path, const struct stat& st);

}  // namespace llfs
