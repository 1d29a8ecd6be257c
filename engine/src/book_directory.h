// When a book's directory may be kept and found again by its file's
// identity (path, device, inode, size, modification and change times).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <tuple>

namespace vmkwam {

// Waits after a file's modification time before its directory is kept.
inline constexpr int64_t kSettleNanoseconds = 100'000'000;
inline constexpr int64_t kSettleCoarseNanoseconds = 3'000'000'000;

// True once a rewrite could no longer leave the file's time as it is.
bool directorySettled(const timespec& mtime, const timespec& now);

// True once neither of the file's times could stay as it is over a
// rewrite. The change time is set by every write and cannot be set back,
// so it catches a rewrite whose modification time was restored (cp -p,
// touch -d); it is only trusted once its own tick is over.
bool fileSettled(const struct stat& st, const timespec& now);

// What tells one state of a file from another: a file rewritten in place,
// even with its size and modification time restored, or replaced by
// another differs in one of these.
struct FileIdentity {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  static FileIdentity of(const struct stat& st);
  auto tied() const { return std::tie(dev, ino, size, mtimeSec, mtimeNsec, ctimeSec, ctimeNsec); }
  bool operator==(const FileIdentity& o) const { return tied() == o.tied(); }
  bool operator<(const FileIdentity& o) const { return tied() < o.tied(); }
};

// Decoded occurrence lists kept by all books and kept directories together
// (bytes); tests lower it to reach it with small books.
size_t& keptListBudget();
// What all of them keep now (bytes).
size_t keptListBytes();

}  // namespace vmkwam
