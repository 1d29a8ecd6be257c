#include "fs/sharedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "fs/filesystemkind.h"
#include "fs/regularfile.h"

namespace llfs {

namespace {

std::atomic<int64_t> waitBoundMs{0};  // 0: kLockWaitBound
std::atomic<bool> waitsEnded{false};
std::atomic<bool> nfsLocks{false};
std::atomic<bool> noLocks{false};

// The test seam standing for a mount whose times are not a local disk's.
struct MountTimes {
  std::atomic<bool> set{false};
  std::mutex lock;
  std::function<void(struct stat&)> view;
  bool otherClock = false;
};
MountTimes& mountTimes() {
  static MountTimes seam;
  return seam;
}

// The status st that a stat call answering statResult filled, as read
// stamps see it; false when the call failed.
bool stampStatus(int statResult, struct stat& st) {
  if (statResult != 0) return false;
  MountTimes& seam = mountTimes();
  if (!seam.set.load()) return true;
  std::lock_guard<std::mutex> hold(seam.lock);
  if (seam.view) seam.view(st);
  return true;
}

// True when this machine's kernel stamps the times of the file system
// that holds fd, from its own clock: the disks and memory file systems it
// keeps itself. A network or user-space file system has its times from a
// server whose clock may differ from this one.
bool stampedByThisClock(int fd) {
  if (MountTimes& seam = mountTimes(); seam.set.load()) {
    std::lock_guard<std::mutex> hold(seam.lock);
    if (seam.view) return !seam.otherClock;
  }
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && localKernelFileSystem(uint32_t(fs.f_type));
}

std::chrono::milliseconds waitBound() {
  const int64_t ms = waitBoundMs.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kLockWaitBound;
}

// Writing refused by permissions or the file system: an exclusive lock is
// then taken on a read-only descriptor (enough for local locks).
bool writeRefused(int err) { return err == EACCES || err == EROFS || err == ETXTBSY || err == EPERM; }

using Clock = std::chrono::steady_clock;

int lockUntil(int fd, LockKind kind, Clock::time_point deadline) {
  const int op = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // A lock is mostly held for a moment: look again soon, then less often.
  std::chrono::milliseconds pause{1};
  for (;;) {
    const int err = flockFile(fd, op);
    if (err != EWOULDBLOCK) return err;
    if (lockWaitOver(deadline)) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

// FNV-1a over 8-byte words, rotated so that high bits reach low ones: it
// tells a change that another program made, not a forgery (whoever can
// write the file can change it anyway). Each step maps distinct states to
// distinct states, so files of one size that differ in one word always
// differ in the digest. Blocks are whole multiples of 8 bytes but the last.
constexpr uint64_t kDigestStart = 0xcbf29ce484222325ull;
uint64_t digestMore(uint64_t h, const unsigned char* p, size_t n) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kPrime;
    h = (h << 29) | (h >> 35);
  }
  for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
  return h;
}

bool digestOf(int fd, uint64_t& out) {
  uint64_t h = kDigestStart;
  unsigned char buf[65536];
  for (off_t at = 0;;) {
    // A whole block, short only at the end, as the digest of one piece.
    size_t filled = 0;
    while (filled < sizeof buf) {
      const ssize_t n = ::pread(fd, buf + filled, sizeof buf - filled, at + off_t(filled));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      filled += size_t(n);
    }
    h = digestMore(h, buf, filled);
    at += off_t(filled);
    if (filled < sizeof buf) break;
  }
  out = h;
  return true;
}

}  // namespace

std::chrono::milliseconds lockWaitBound() { return waitBound(); }

bool lockWaitOver(Clock::time_point deadline) { return waitsEnded.load() || Clock::now() >= deadline; }

int flockFile(int fd, int operation) {
  if (noLocks.load() && !(operation & LOCK_UN)) return ENOLCK;
  if (nfsLocks.load()) {
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (((operation & LOCK_EX) && access == O_RDONLY) || ((operation & LOCK_SH) && access == O_WRONLY)) return EBADF;
  }
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int openForExclusiveLock(const char* path, int flags, struct stat* opened) {
  return openForExclusiveLockAt(AT_FDCWD, path, flags, opened);
}

int openForExclusiveLockAt(int dirFd, const char* path, int flags, struct stat* opened) {
  const int fd = openRegularAt(dirFd, path, O_RDWR | flags, 0, opened);
  return fd >= 0 || !writeRefused(errno) ? fd : openRegularAt(dirFd, path, O_RDONLY | flags, 0, opened);
}

bool locksUnsupported(int err) {
  return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

int lockWithinBound(int fd, LockKind kind) { return lockUntil(fd, kind, Clock::now() + waitBound()); }

// A shared lock, not taken while a writer holds the file's claim: a
// reader that comes after a writer began waiting waits behind it.
int lockSharedUntil(int fd, const std::string& path, Clock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (!claimHeld(path)) {
      const int err = flockFile(fd, LOCK_SH | LOCK_NB);
      if (err != EWOULDBLOCK) return err;
    }
    if (lockWaitOver(deadline)) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

int LockedFile::lock(const std::string& path, LockKind kind) {
  release();
  claimFailure_.clear();
  // The claim lies beside the file a link names, where its writers save.
  std::string claimed;
  if (followLinks(path, claimed) != 0) claimed = path;
  // One bound for the whole call, however often the name moves on.
  const Clock::time_point deadline = Clock::now() + waitBound();
  for (;;) {
    const int fd =
        kind == LockKind::Exclusive ? openForExclusiveLock(path.c_str()) : openRegular(path.c_str(), O_RDONLY);
    if (fd < 0) {
      const int err = errno;
      release();
      return err;
    }
    int err = 0;
    if (kind == LockKind::Shared) {
      err = lockSharedUntil(fd, claimed, deadline);
    } else {
      err = flockFile(fd, LOCK_EX | LOCK_NB);
      lockless_ = locksUnsupported(err);
      // Without locks the claim is what excludes other writers; waiting
      // for readers, it holds back those that come after. A folder where
      // no claim can be made (read-only, say) leaves the lock, or without
      // locks the change check, to guard the file.
      const int claimErr =
          (err == EWOULDBLOCK || lockless_) && !claim_.held() ? claim_.take(claimed, lockless_, deadline) : 0;
      if (claimErr == EWOULDBLOCK) {
        err = EWOULDBLOCK;
      } else if (claimErr && lockless_ && !claim_.failure().empty()) {
        // Without locks, a claim that could not be made whole (its record
        // unwritten or unsynced) would leave the writers unordered: the
        // save is refused. Where locks work the lock still orders them.
        claimFailure_ = claim_.failure();
        err = claimErr;
      } else if (err == EWOULDBLOCK) {
        err = lockUntil(fd, kind, deadline);
      }
    }
    if (claimFailure_.empty() && locksUnsupported(err)) err = 0;
    struct stat named {};
    if (!err && ::fstat(fd, &st_) != 0) err = errno;
    if (err) {
      ::close(fd);
      release();
      return err;
    }
    // Replaced while the lock was awaited: the file now named is the one
    // to lock. A name that went away is reported as missing by the next open.
    if (::stat(path.c_str(), &named) == 0 && sameFile(named, st_)) {
      fd_ = fd;
      return 0;
    }
    ::close(fd);
  }
}

void LockedFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The lock goes before the claim: a reader that the claim held back then
  // finds the file free.
  claim_.release();
}

UpdateResult updateFile(const std::string& named, const FileChange& change, LinkMode links, ReadBytes read,
                        std::string* room) {
  UpdateResult result;
  std::string path = named;
  if (links == LinkMode::Follow) {
    if (const int err = followLinks(named, path)) {
      result.err = err;
      result.error = "cannot follow the link " + named + ": " + std::strerror(err);
      return result;
    }
  }
  LockedFile locked;
  const int err = locked.lock(path, LockKind::Exclusive);
  if (err == EWOULDBLOCK) {
    result.outcome = UpdateResult::Busy;
    result.err = err;
    result.error = locked.blocker();
    return result;
  }
  if (err && !locked.claimFailure().empty()) {
    result.err = err;
    result.error = locked.claimFailure();
    return result;
  }
  CurrentFile now;
  if (err && err != ENOENT) {
    result.err = err;
    result.error = "cannot open " + path + ": " + (err == EINVAL ? "not a regular file" : std::strerror(err));
    return result;
  }
  now.exists = err == 0;
  now.fd = locked.fd();
  if (now.exists && read == ReadBytes::Whole) {
    if (const int readErr = readWhole(now.fd, now.bytes)) {
      result.err = readErr;
      result.error = "cannot read " + path + ": " + std::strerror(readErr);
      return result;
    }
  }
  std::string fresh;
  std::string& out = room ? *room : fresh;
  out.clear();
  if (!change(now, out)) {
    result.outcome = UpdateResult::Declined;
    return result;
  }
  // A missing file (nothing to lock) is put in place only where none exists
  // by then: of two programs making one file only one succeeds.
  const ReplaceMode mode = now.exists ? ReplaceMode::Replace : ReplaceMode::CreateNew;
  // A link in the file's place is followed (path is then the end of its
  // chain) or, for the files whose writers replace it on purpose, replaced.
  Replacement save;
  bool lostClaim = false;
  save.checkBeforeRename([&] { return !(lostClaim = !locked.claimStillOwn()); });
  if (!save.begin(path, mode, links) || !save.write(out) || !save.commit()) {
    result.err = save.errorNumber();
    // Another writer holds the file's claim now: busy, and nothing was
    // written.
    if (lostClaim) {
      result.outcome = UpdateResult::Busy;
      return result;
    }
    result.error = save.error();
    // Only the folder's sync follows the rename: the file holds what
    // change made, and its writer must know it.
    result.inPlace = save.failedStep() == Step::FolderSync;
    if (result.inPlace && !stampStatus(::stat(path.c_str(), &result.written), result.written)) result.written = {};
    errno = result.err;
    return result;
  }
  if (!stampStatus(::stat(path.c_str(), &result.written), result.written)) result.written = {};
  result.outcome = UpdateResult::Written;
  return result;
}

bool ReadStamp::take(int fd, ReadStamp& out) {
  struct stat st {};
  timespec now {};
  if (!stampStatus(::fstat(fd, &st), st) || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  out.identity = FileIdentity::of(st);
  out.settled = timesTell(st, now, stampedByThisClock(fd));
  out.digest = 0;
  return out.settled || digestOf(fd, out.digest);
}

ReadStamp ReadStamp::written(const struct stat& st, std::string_view data) { return written(st, digestOfData(data)); }

ReadStamp ReadStamp::written(const struct stat& st, uint64_t dataDigest) {
  ReadStamp s;
  s.identity = FileIdentity::of(st);
  s.settled = false;
  s.digest = dataDigest;
  return s;
}

uint64_t ReadStamp::digestOfData(std::string_view data) {
  return digestMore(kDigestStart, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

bool ReadStamp::matches(int fd) const {
  struct stat st {};
  if (!stampStatus(::fstat(fd, &st), st) || !(FileIdentity::of(st) == identity)) return false;
  uint64_t now = 0;
  return settled || (digestOf(fd, now) && now == digest);
}

bool stillNames(const std::string& path, const struct stat& st) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && FileIdentity::of(named) == FileIdentity::of(st);
}

void setLockWaitBoundForTesting(std::chrono::milliseconds bound) { waitBoundMs = bound.count(); }

void setLockWaitsEndedForTesting(bool ended) { waitsEnded = ended; }

void setNfsLocksForTesting(bool on) { nfsLocks = on; }

void setLocksUnsupportedForTesting(bool on) { noLocks = on; }

void setMountTimesForTesting(std::function<void(struct stat&)> view, bool otherClock) {
  MountTimes& seam = mountTimes();
  std::lock_guard<std::mutex> hold(seam.lock);
  seam.set = bool(view);
  seam.view = std::move(view);
  seam.otherClock = otherClock;
}

}  // namespace llfs
