// Files that several programs share (catalogs and bookshelves in shared
// folders): read under a shared lock, replaced under an exclusive one, and
// never replaced once they changed since they were read.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fs/claim.h"
#include "fs/fileidentity.h"
#include "fs/safereplace.h"

namespace llfs {

enum class LockKind { Shared, Exclusive };

// The longest a lock is waited for. Another program holds one for a read
// or a save of one file, which takes well under a second even over a slow
// network; a lock still held after this is taken for a program that stopped
// holding it (paused, or a user's `flock`), and the caller refuses with its
// own message instead of freezing.
inline constexpr std::chrono::milliseconds kLockWaitBound{5000};

// The bound in force (kLockWaitBound unless a test set another).
std::chrono::milliseconds lockWaitBound();

// True once a lock wait that ends at deadline is over: the deadline has
// passed, or a test ended every wait (setLockWaitsEndedForTesting).
bool lockWaitOver(std::chrono::steady_clock::time_point deadline);

// flock(2) of fd with operation (LOCK_SH or LOCK_EX, LOCK_NB added or not),
// retried on EINTR: 0 or the error number (EWOULDBLOCK when LOCK_NB finds
// the lock held).
int flockFile(int fd, int operation);

// Errors with which a file system says it has no flock locks (some network
// and user-space ones; an NFS client refuses an exclusive lock on a
// descriptor not open for writing with EBADF): the file is then used
// unlocked and the change check alone guards it.
bool locksUnsupported(int err);

// openRegular of a file to be locked exclusively: for reading and
// writing, else read-only where writing is refused (permissions, a
// read-only file system). flags are added (O_NOFOLLOW, say).
int openForExclusiveLock(const char* path, int flags = 0, struct stat* opened = nullptr);
// The same for path taken in the folder open as dirFd.
int openForExclusiveLockAt(int dirFd, const char* path, int flags = 0, struct stat* opened = nullptr);

// Locks fd, waiting at most for the bound (polling without blocking, with a
// short growing sleep). 0, EWOULDBLOCK when the lock was not granted
// within the bound, or another error number (locksUnsupported ones among
// them, for the caller to judge).
int lockWithinBound(int fd, LockKind kind);

// A regular file held open and locked with flock(2). The lock belongs to
// this open file description: no other close in the process drops it (as
// one would drop a process-wide fcntl lock) and it goes with the
// descriptor. An exclusive lock also takes the file's claim (fs/claim.h)
// where the file system has no locks (the claim then excludes other
// writers) and where it has to wait for readers (readers that come after
// wait behind it); a shared lock waits while another writer holds the
// claim.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() { release(); }

  // Opens the regular file that path names and locks it, waiting at most
  // kLockWaitBound. An exclusive lock is taken on a descriptor open for
  // reading and writing (an NFS client needs one), or on a read-only one
  // where writing is refused. A writer replaces a shared file by renaming a
  // new one over its name, so once the lock is granted the name may name
  // another file: the file the name names then is locked instead. 0, or an
  // error number: ENOENT for a missing file, EINVAL for one that is not
  // regular, EWOULDBLOCK when another program held the lock for the whole
  // bound (nothing is then held; where a claim stayed, blocker() names
  // it); where locks are refused, the error of a claim that could not be
  // made whole (claimFailure() then words it).
  int lock(const std::string& path, LockKind kind);
  void release();

  int fd() const { return fd_; }
  // The file's status when it was locked.
  const struct stat& status() const { return st_; }
  // True when the file system refused the lock: only the claim (where it
  // could be made) holds other writers off.
  bool lockless() const { return lockless_; }
  // True while this writer holds the file's claim.
  bool claimed() const { return claim_.held(); }
  // False when this writer took the file's claim and it is no longer its
  // own (taken for a killed writer's): nothing may be put in place then.
  bool claimStillOwn() const { return !claim_.held() || claim_.stillOwn(); }
  // After EWOULDBLOCK: the claim that another writer, or a stopped one,
  // left in the way, in words (fs/claim.h); "" when only a lock was held.
  const std::string& blocker() const { return claim_.blocker(); }
  // After lock failed where locks are refused: the claim that could not be
  // made whole, its file and the reason (fs/claim.h); "" otherwise.
  const std::string& claimFailure() const { return claimFailure_; }

 private:
  int fd_ = -1;
  struct stat st_ {};
  bool lockless_ = false;
  Claim claim_;
  std::string claimFailure_;
};

// Applies a caller's own changes to a shared file as it is now: the file
// is locked exclusively (or claimed where locks are refused), its current
// bytes are read, `change` makes the new content from them, and the result
// replaces the file safely (a file missing when locked is put in place only
// where none has appeared by the rename). The lock is held until the file
// is replaced, so no other writer comes between the read and the rename.
struct CurrentFile {
  bool exists = false;
  int fd = -1;             // the file locked, to check what was read earlier
  std::string bytes;       // its content ("" when missing)
};
struct UpdateResult {
  enum Outcome { Written, Declined, Busy, Failed } outcome = Failed;
  // Busy: the file, and the claim that stayed where there was one;
  // Failed: the file and the reason, as replaceFile words them, or where
  // locks are refused the claim that could not be made whole and why.
  std::string error;
  int err = 0;           // the system's code of a failure (EEXIST: a new file appeared)
  // Failed after the new file went in place (the folder's sync after the
  // rename failed): the file holds what change made, so the caller counts
  // it as written and still tells the failure.
  bool inPlace = false;
  struct stat written {};  // the file as written (Written, or Failed inPlace)
};
// change answers false to write nothing (Declined); it may throw, and then
// nothing is written either. links: Follow saves through a link at path;
// Replace, for files whose writers remove and rename them on purpose, puts
// the new file in the link's place (the lock is taken on the file read).
// read: Whole reads the file's bytes into now.bytes first; None leaves them
// to the caller to read through now.fd where it needs them (readWhole,
// replaceFileFrom), for a large file it mostly need not hold. room, when
// given, is the out that change gets (emptied first, its room kept): a
// caller that often rewrites one large file keeps it between updates, so
// that each does not take fresh memory of the file's size.
enum class ReadBytes { Whole, None };
using FileChange = std::function<bool(const CurrentFile& now, std::string& out)>;
UpdateResult updateFile(const std::string& path, const FileChange& change, LinkMode links = LinkMode::Follow,
                        ReadBytes read = ReadBytes::Whole, std::string* room = nullptr);

// What a reader keeps of the file it read, to tell later whether the file
// is still the same: its identity and, unless the file's times alone tell
// every later change (timesTell: times finer than a second, a change time
// of its own, stamped by this machine's clock and past their tick), a
// digest of the bytes.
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
  // The same from the digest of data (digestOfData), taken while the data
  // was at hand: a writer need not keep a copy of what it wrote.
  static ReadStamp written(const struct stat& st, uint64_t dataDigest);
  static uint64_t digestOfData(std::string_view data);
  // True when fd is the file this stamp was taken of, unchanged.
  bool matches(int fd) const;
};

// True when path still names the file held open as fd, unchanged since
// the stat st was taken of it.
bool stillNames(const std::string& path, const struct stat& st);

// Test seams. The bound of every lock wait (0 ms restores kLockWaitBound).
void setLockWaitBoundForTesting(std::chrono::milliseconds bound);
// While on, every lock wait, the ones under way and every one that starts,
// is over at its next look as if its bound had passed (a lock that is free
// is still taken): a test ends a wait when it has seen what it wanted
// while the wait went on, not when a short bound runs out.
void setLockWaitsEndedForTesting(bool ended);
// While on, flock answers as an NFS client's emulation does: an exclusive
// lock on a descriptor not open for writing (and a shared one on a
// descriptor not open for reading) fails with EBADF.
void setNfsLocksForTesting(bool on);
// While on, flock answers as a file system without locks does (ENOLCK).
void setLocksUnsupportedForTesting(bool on);
// While set, stands for a mount whose times are not a local disk's: every
// status a read stamp sees (when the file is read, before a save, as
// written) goes through view, and otherClock makes the file system count
// as one whose times another machine's clock stamps. nullptr restores the
// file system's own.
void setMountTimesForTesting(std::function<void(struct stat&)> view, bool otherClock = false);

}  // namespace llfs
