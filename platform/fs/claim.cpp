#include "fs/claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "fs/leftovers.h"
#include "fs/regularfile.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"

namespace llfs {

namespace {

constexpr char kClaimMark[] = ".claim";

std::string claimFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "" : path.substr(0, slash);
}

std::string claimBase(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of a small file of the system's, or "".
std::string firstLine(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string s(buf, n > 0 ? size_t(n) : 0);
  return s.substr(0, s.find('\n'));
}

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string pidNamespaceLink() {
  char buf[128];
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Within a record's value: no line break, nothing unprintable.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

bool readSmall(int fd, std::string& out) {
  char buf[1024];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
  }
  if (n < 0) return false;
  out.assign(buf, size_t(n));
  return true;
}

// Removes name in the folder dirFd while it still names the file seen, in
// the state seen: a claim that another writer removed and made anew may
// reuse the inode number, but not its change time and record as well.
int removeIfStill(int dirFd, const std::string& name, const struct stat& seen) {
  struct stat now {};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!(FileIdentity::of(now) == FileIdentity::of(seen)) || !S_ISREG(now.st_mode)) return EAGAIN;
  return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

std::string describe(const std::string& path, const ClaimRecord& r, int64_t now) {
  if (!r.parsed) return path;
  return path + " (left by process " + std::to_string(r.pid) + " on host " + (r.host.empty() ? "?" : r.host) + ", " +
         std::to_string(std::max<int64_t>(0, now - r.since)) + " seconds ago)";
}

}  // namespace

std::string claimPath(const std::string& file) {
  return claimFolder(file) + "/." + markedStem(claimBase(file), 1 + sizeof kClaimMark - 1) + kClaimMark;
}

ClaimRecord ClaimRecord::mine() {
  ClaimRecord r;
  r.pid = long(::getpid());
  r.host = oneLine(hostName());
  r.boot = oneLine(firstLine("/proc/sys/kernel/random/boot_id"));
  r.pidNamespace = oneLine(pidNamespaceLink());
  r.since = int64_t(std::time(nullptr));
  r.parsed = true;
  return r;
}

std::string ClaimRecord::text() const {
  return "pid=" + std::to_string(pid) + "\nhost=" + host + "\nboot=" + boot + "\npidns=" + pidNamespace +
         "\nsince=" + std::to_string(since) + "\n";
}

ClaimRecord ClaimRecord::parse(const std::string& text) {
  ClaimRecord r;
  bool hasPid = false, hasSince = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short says nothing sure
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid" || key == "since") {
      size_t length = 0;
      const std::optional<pid_t> n = key == "pid" ? leadingProcessId(value, length) : std::nullopt;
      if (key == "pid") {
        if (!n || length != value.size()) return {};
        r.pid = long(*n);
        hasPid = true;
      } else {
        char* stop = nullptr;
        const long long v = std::strtoll(value.c_str(), &stop, 10);
        if (value.empty() || *stop) return {};
        r.since = v;
        hasSince = true;
      }
    } else if (key == "host") {
      r.host = value;
    } else if (key == "boot") {
      r.boot = value;
    } else if (key == "pidns") {
      r.pidNamespace = value;
    }
  }
  r.parsed = hasPid && hasSince;
  return r.parsed ? r : ClaimRecord{};
}

bool claimIsStale(const ClaimRecord& r, const ClaimRecord& here) {
  if (!r.parsed || r.host.empty() || r.host != here.host) return false;
  if (!r.boot.empty() && !here.boot.empty() && r.boot != here.boot) return true;  // the machine started since
  if (r.boot != here.boot || r.pidNamespace.empty() || r.pidNamespace != here.pidNamespace) return false;
  return r.pid != long(::getpid()) && ::kill(pid_t(r.pid), 0) != 0 && errno == ESRCH;
}

int Claim::take(const std::string& file, bool lockless, Clock::time_point deadline) {
  blocker_.clear();
  const std::string path = claimPath(file);
  std::chrono::milliseconds pause{1};
  for (;;) {
    int err = file_.make(path, 0644);
    if (err == 0) {
      // The record goes in at once; a claim without one is never taken
      // for stale, only named.
      const std::string record = ClaimRecord::mine().text();
      errno = 0;
      if (::pwrite(file_.fd(), record.data(), record.size(), 0) != ssize_t(record.size())) {
        err = errno ? errno : EIO;
        file_.remove();
        return err;
      }
      blocker_.clear();
      return 0;
    }
    if (err != EEXIST) return err;
    if (!lockless) {
      err = removeUnheld(path);
      if (err == 0 || err == ENOENT || err == EAGAIN) continue;
      if (err != EBUSY) return err;
      blocker_ = path;
    } else {
      const int fd = openRegular(path.c_str(), O_RDONLY | O_NOFOLLOW);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        return errno == ELOOP || errno == EINVAL ? EEXIST : errno;
      }
      struct stat seen {};
      std::string text;
      const bool read = ::fstat(fd, &seen) == 0 && readSmall(fd, text);
      ::close(fd);
      const ClaimRecord record = ClaimRecord::parse(text);
      if (read && claimIsStale(record, ClaimRecord::mine())) {
        err = removeIfStill(AT_FDCWD, path, seen);
        if (err == 0 || err == ENOENT || err == EAGAIN) continue;
        return err;
      }
      blocker_ = describe(path, record, int64_t(std::time(nullptr)));
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

bool claimHeld(const std::string& file) {
  const int fd = openRegular(claimPath(file).c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  const int err = flockFile(fd, LOCK_SH | LOCK_NB);
  ::close(fd);
  return err == EWOULDBLOCK;
}

int removeUnlockableLeftover(const std::string& path) {
  const int fd = openForExclusiveLock(path.c_str(), O_NOFOLLOW);
  if (fd < 0) return errno == ELOOP || errno == EINVAL ? EEXIST : errno;
  struct stat seen {};
  int err = ::fstat(fd, &seen) == 0 ? flockFile(fd, LOCK_EX | LOCK_NB) : errno;
  if (locksUnsupported(err))
    err = removeIfStill(AT_FDCWD, path, seen);
  else if (err == 0 || err == EWOULDBLOCK)
    err = EBUSY;
  ::close(fd);
  return err;
}

}  // namespace llfs
