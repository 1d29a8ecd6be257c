#include "fs/sharedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "fs/regularfile.h"

namespace llfs {

namespace {

// A file system without flock locks (some network and user-space ones)
// refuses them with one of these; the file is then read and replaced
// unlocked, as before locks existed.
bool locksUnsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

int lockWaiting(int fd, LockKind kind) {
  const int op = kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    return locksUnsupported(errno) ? 0 : errno;
  }
  return 0;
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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int LockedFile::lock(const std::string& path, LockKind kind) {
  release();
  for (;;) {
    struct stat opened {};
    const int fd = openRegular(path.c_str(), O_RDONLY, 0, &opened);
    if (fd < 0) return errno;
    int err = lockWaiting(fd, kind);
    struct stat named {};
    if (!err && ::fstat(fd, &st_) != 0) err = errno;
    if (err) {
      ::close(fd);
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
}

bool ReadStamp::take(int fd, ReadStamp& out) {
  struct stat st {};
  timespec now {};
  if (::fstat(fd, &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  out.identity = FileIdentity::of(st);
  out.settled = fileSettled(st, now);
  out.digest = 0;
  return out.settled || digestOf(fd, out.digest);
}

ReadStamp ReadStamp::written(const struct stat& st, std::string_view data) {
  ReadStamp s;
  s.identity = FileIdentity::of(st);
  s.settled = false;
  s.digest = digestMore(kDigestStart, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return s;
}

bool ReadStamp::matches(int fd) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(FileIdentity::of(st) == identity)) return false;
  uint64_t now = 0;
  return settled || (digestOf(fd, now) && now == digest);
}

bool stillNames(const std::string& path, const struct stat& st) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && FileIdentity::of(named) == FileIdentity::of(st);
}

}  // namespace llfs
