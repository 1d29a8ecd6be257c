// What tells one state of a file from another, and when a file's times can
// be trusted to tell it: what the engine, the linguistic library and the
// application key their kept copies of a file by.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <tuple>

namespace llfs {

// Waits after a file time before the file may be known by it: nanosecond
// times tick within a few milliseconds, whole-second times (FAT keeps even
// seconds, some network file systems whole ones) need the longer wait.
inline constexpr int64_t kSettleNanoseconds = 100'000'000;
inline constexpr int64_t kSettleCoarseNanoseconds = 3'000'000'000;

// True once a rewrite could no longer leave the time as it is.
bool timeSettled(const timespec& time, const timespec& now);

// True once neither of the file's times could stay as it is over a
// rewrite. The change time is set by every write and cannot be set back,
// so it catches a rewrite whose modification time was restored (cp -p,
// touch -d); it is only trusted once its own tick is over.
bool fileSettled(const struct stat& st, const timespec& now);

// A file rewritten in place, even with its size and modification time
// restored, or replaced by another differs in one of these.
struct FileIdentity {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  static FileIdentity of(const struct stat& st);
  auto tied() const { return std::tie(dev, ino, size, mtimeSec, mtimeNsec, ctimeSec, ctimeNsec); }
  bool operator==(const FileIdentity& o) const { return tied() == o.tied(); }
  bool operator<(const FileIdentity& o) const { return tied() < o.tied(); }
};

// True when both statuses are of one file (whatever its state).
inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same rule for an identity taken earlier.
bool fileSettled(const FileIdentity& id, const timespec& now);

// True when the file's times alone tell every later change of it, so that
// a reader need keep no digest of its bytes: they are finer than whole
// seconds (a change within the second keeps whole-second times), the
// change time is not the modification time (where it follows the
// modification time, a rewrite that puts that back leaves both as they
// were), thisClock (the file system's times come from this machine's
// clock: another machine's may lag behind, and a tick that looks over here
// may not be over there), and both are settled.
bool timesTell(const struct stat& st, const timespec& now, bool thisClock);

}  // namespace llfs
