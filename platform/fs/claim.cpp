#include "fs/claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include "fs/leftovers.h"
#include "fs/placenew.h"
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
// the state seen: a file that another writer removed and made anew may
// reuse the inode number, but not its change time as well.
int removeIfStill(int dirFd, const std::string& name, const struct stat& seen) {
  struct stat now {};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!(FileIdentity::of(now) == FileIdentity::of(seen)) || !S_ISREG(now.st_mode)) return EAGAIN;
  return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

std::function<int(ClaimStep, const std::string&)> stepHook;

int step(ClaimStep at, const std::string& claim) { return stepHook ? stepHook(at, claim) : 0; }

std::string describe(const std::string& path, const ClaimRecord& r, int64_t now) {
  if (!r.parsed) return path;
  return path + " (left by process " + std::to_string(r.pid) + " on host " + (r.host.empty() ? "?" : r.host) + ", " +
         std::to_string(std::max<int64_t>(0, now - r.since)) + " seconds ago)";
}

// What a claim in the way says of its writer.
struct Judgement {
  enum { Gone, Stale, Busy } what = Busy;
  std::string words;   // the claim in words, for a refusal
  int64_t age = 0;     // seconds since it was made, by its record or else its file
};

// Judges the claim at path where locks are refused. Anything but a regular
// file, or one that cannot be read, is busy: never ours to remove, and
// never to be passed over.
Judgement judge(const std::string& path, const ClaimRecord& here, int64_t bootedAt) {
  Judgement j;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) j.what = Judgement::Gone;
    j.words = path + " (cannot be read: " + std::strerror(errno) + ")";
    return j;
  }
  j.age = int64_t(std::time(nullptr)) - int64_t(st.st_mtim.tv_sec);
  if (!S_ISREG(st.st_mode)) {
    j.words = path + " (not a regular file)";
    return j;
  }
  int fd = -1;
  if (const int err = step(ClaimStep::Read, path))
    errno = err;
  else
    fd = openRegular(path.c_str(), O_RDONLY | O_NOFOLLOW);
  std::string text;
  if (fd < 0 || !readSmall(fd, text)) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (err == ENOENT) j.what = Judgement::Gone;
    j.words = path + (err == ELOOP || err == EINVAL ? " (not a regular file)"
                                                    : " (cannot be read: " + std::string(std::strerror(err)) + ")");
    return j;
  }
  ::close(fd);
  const ClaimRecord record = ClaimRecord::parse(text);
  const int64_t now = int64_t(std::time(nullptr));
  if (claimIsStale(record, here, bootedAt)) j.what = Judgement::Stale;
  j.words = describe(path, record, now);
  if (record.parsed) j.age = now - record.since;
  return j;
}

// Takes over a claim judged stale: it is moved aside to a temporary name
// of this writer's own (the rename moves whatever the name holds now, in
// one step) and judged again there. Stale still, it goes; otherwise it is
// another writer's, taken since it was judged, and is put back where no
// claim has appeared meanwhile (else its writer finds it lost, and saves
// nothing). 0 when the claim's name was freed.
int takeOver(const std::string& file, const std::string& path, const ClaimRecord& here, int64_t bootedAt) {
  OwnedTemp aside;
  if (const int err = aside.create(temporaryTemplate(file))) return err;
  step(ClaimStep::Judged, path);
  const std::string name = aside.path();
  aside.keep();  // its name now takes the claim
  if (::rename(path.c_str(), name.c_str()) != 0) {
    const int err = errno;
    ::unlink(name.c_str());
    return err;
  }
  if (judge(name, here, bootedAt).what == Judgement::Stale) return ::unlink(name.c_str()) == 0 ? 0 : errno;
  if (renameNoReplace(name, path) != 0) ::unlink(name.c_str());
  return EAGAIN;
}

std::string machineId() { return firstLine("/etc/machine-id"); }

// The temporary files of file's saves, for a holder of its claim.
void removeLeftTemporaries(const std::string& file) {
  const std::string folder = claimFolder(file);
  const std::string prefix = temporaryNamePrefix(claimBase(file));
  const int dirFd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!madeNameProcess(entry->d_name, prefix, '-')) continue;
    removeUnlockableLeftover((folder.empty() ? "" : folder) + "/" + entry->d_name);
  }
  ::closedir(dir);
}

}  // namespace

std::string claimPath(const std::string& file) {
  return claimFolder(file) + "/." + markedStem(claimBase(file), 1 + sizeof kClaimMark - 1) + kClaimMark;
}

ClaimRecord ClaimRecord::mine() {
  ClaimRecord r;
  r.pid = long(::getpid());
  r.host = oneLine(hostName());
  r.machine = oneLine(machineId());
  r.boot = oneLine(firstLine("/proc/sys/kernel/random/boot_id"));
  r.pidNamespace = oneLine(pidNamespaceLink());
  r.since = int64_t(std::time(nullptr));
  r.parsed = true;
  return r;
}

std::string ClaimRecord::text() const {
  // Keys an earlier build does not know are passed over by its reader.
  return "pid=" + std::to_string(pid) + "\nhost=" + host + "\nboot=" + boot + "\npidns=" + pidNamespace +
         "\nsince=" + std::to_string(since) + "\nmachine=" + machine + "\n";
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
    } else if (key == "machine") {
      r.machine = value;
    } else if (key == "boot") {
      r.boot = value;
    } else if (key == "pidns") {
      r.pidNamespace = value;
    }
  }
  r.parsed = hasPid && hasSince;
  return r.parsed ? r : ClaimRecord{};
}

int64_t bootTime() {
  timespec up {}, now {};
  if (::clock_gettime(CLOCK_BOOTTIME, &up) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return int64_t(now.tv_sec) - int64_t(up.tv_sec);
}

bool claimIsStale(const ClaimRecord& r, const ClaimRecord& here, int64_t bootedAt) {
  if (!r.parsed || r.host.empty() || r.host != here.host) return false;
  if (r.boot.empty() || here.boot.empty()) return false;
  if (r.boot != here.boot) {
    // Another boot of this machine, or a clone sharing its id: only a
    // claim made before this machine started cannot be a clone's at work.
    if (r.machine.empty() || r.machine != here.machine || bootedAt <= 0) return false;
    return r.since < bootedAt;
  }
  // A boot id is this boot's alone: the same machine, so its process ids
  // mean what they mean here, in the same process-number space.
  if (r.pidNamespace.empty() || r.pidNamespace != here.pidNamespace) return false;
  return r.pid != long(::getpid()) && ::kill(pid_t(r.pid), 0) != 0 && errno == ESRCH;
}

int Claim::place(const std::string& file, const std::string& path, const std::string& record) {
  OwnedTemp made;
  if (const int err = made.create(temporaryTemplate(file))) return err;
  errno = 0;
  if (::pwrite(made.fd(), record.data(), record.size(), 0) != ssize_t(record.size())) return errno ? errno : EIO;
  // Readable by every user who may write the file, whatever the umask:
  // each of them must judge it. Best effort where modes are not kept.
  ::fchmod(made.fd(), 0644);
  // Whole on the disk and on a file server before it has the claim's name.
  if (::fsync(made.fd()) != 0) return errno;
  // Gone before that (a holder's cleanup took it): made anew.
  if (const int err = made.placeAs(path)) return err == ENOENT ? EAGAIN : err;
  file_ = std::move(made);
  return 0;
}

int Claim::take(const std::string& file, bool lockless, Clock::time_point deadline) {
  blocker_.clear();
  file_.remove();
  const std::string path = claimPath(file);
  const ClaimRecord here = ClaimRecord::mine();
  const std::string record = here.text();
  const int64_t bootedAt = bootTime();
  std::chrono::milliseconds pause{1};
  for (;;) {
    int err = place(file, path, record);
    if (err == 0) {
      if (lockless) removeLeftTemporaries(file);
      return 0;
    }
    if (err == EAGAIN) continue;
    if (err != EEXIST) return err;
    Judgement seen;
    if (!lockless) {
      // Where locks work the lock tells: a claim no one holds goes. A link
      // or anything else in its place leaves the file's lock to order
      // writers.
      err = removeUnheld(path);
      if (err == 0 || err == ENOENT || err == EAGAIN) continue;
      if (err != EBUSY) return err;
    } else {
      seen = judge(path, here, bootedAt);
      if (seen.what == Judgement::Gone) continue;
      // A takeover that fails otherwise (the name came to hold a folder,
      // say) leaves the claim in the way: waited for, as any.
      if (seen.what == Judgement::Stale) {
        err = takeOver(file, path, here, bootedAt);
        if (err == 0 || err == ENOENT || err == EAGAIN) continue;
      }
    }
    if (lockWaitOver(deadline)) {
      if (!lockless) seen = judge(path, here, bootedAt);
      // A claim younger than the bound may be a live writer's that came
      // in the meantime: it is not offered for removal. Whole seconds, as
      // records keep them: past the bound rounded up.
      if (seen.age > (lockWaitBound().count() + 999) / 1000) blocker_ = seen.words;
      return EWOULDBLOCK;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

bool Claim::stillOwn() const {
  if (file_.fd() < 0) return false;
  step(ClaimStep::Placing, file_.path());
  struct stat named {}, held {};
  return ::lstat(file_.path().c_str(), &named) == 0 && ::fstat(file_.fd(), &held) == 0 && sameFile(named, held);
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

void setClaimStepForTesting(std::function<int(ClaimStep step, const std::string& claim)> hook) {
  stepHook = std::move(hook);
}

}  // namespace llfs
