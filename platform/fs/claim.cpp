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
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "fs/bootmark.h"
#include "fs/fileidentity.h"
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

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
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
int removeIfStill(int dirFd, const std::string& name, const FileIdentity& seen) {
  struct stat now {};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!(FileIdentity::of(now) == seen) || !S_ISREG(now.st_mode)) return EAGAIN;
  return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

std::function<int(ClaimStep, const std::string&)> stepHook;

int step(ClaimStep at, const std::string& claim) { return stepHook ? stepHook(at, claim) : 0; }

// The claims this process failed to remove when their writers let go, by
// path, as they were then. Where locks are refused such a claim carries a
// live process's id, so no other writer removes it: its own process must.
// Per process: a forked child has none, and its parent's are not its own.
struct Leftovers {
  std::mutex lock;
  pid_t owner = 0;
  std::map<std::string, FileIdentity> claims;
};

// Never destroyed: a claim may be let go of while the program ends.
Leftovers& leftovers() {
  static Leftovers* const kept = new Leftovers;
  return *kept;
}

template <class Use>
auto withLeftovers(Use use) {
  Leftovers& kept = leftovers();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (kept.owner != ::getpid()) {
    kept.claims.clear();
    kept.owner = ::getpid();
  }
  return use(kept.claims);
}

// The words of a claim that could not be made whole.
int failed(std::string& words, const char* what, const std::string& claim, int err) {
  words = std::string(what) + " " + claim + ": " + std::strerror(err);
  return err;
}

// True when the record's process id names its writer here: the same boot
// (so the same machine) and the same process-number space.
bool seenHere(const ClaimRecord& r, const ClaimRecord& here) {
  return !r.boot.empty() && r.boot == here.boot && !r.pidNamespace.empty() && r.pidNamespace == here.pidNamespace;
}

// A process id is named only where it means that process here; elsewhere
// it would name another process of this machine, and the host name is all
// that helps. The age is told by this machine's clock only for a record
// this machine's clock wrote.
std::string describe(const std::string& path, const ClaimRecord& r, const ClaimRecord& here) {
  if (!r.parsed) return path;
  const std::string host = r.host.empty() ? "?" : r.host;
  if (!seenHere(r, here))
    return path + " (left on host " + host + " by a program of another container, machine or boot)";
  return path + " (left by process " + std::to_string(r.pid) + " on host " + host + ", " +
         std::to_string(std::max<int64_t>(0, int64_t(std::time(nullptr)) - r.since)) + " seconds ago)";
}

// What a claim in the way says of its writer.
struct Judgement {
  enum { Gone, Stale, Busy } what = Busy;
  std::string words;      // the claim in words, for a refusal
  FileIdentity identity;  // of the claim's file, as judged
  // Seconds since it was made, where this machine's clock wrote its
  // record (this boot); none where no clock of this machine tells.
  std::optional<int64_t> ageHere;
};

// Judges the claim at path where locks are refused. Anything but a regular
// file, or one that cannot be read, is busy: never ours to remove, and
// never to be passed over.
Judgement judge(const std::string& path, const ClaimRecord& here) {
  Judgement j;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) j.what = Judgement::Gone;
    j.words = path + " (cannot be read: " + std::strerror(errno) + ")";
    return j;
  }
  j.identity = FileIdentity::of(st);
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
  if (claimIsStale(record, here)) j.what = Judgement::Stale;
  j.words = describe(path, record, here);
  if (record.parsed && !record.boot.empty() && record.boot == here.boot)
    j.ageHere = int64_t(std::time(nullptr)) - record.since;
  return j;
}

// Takes over a claim judged stale: it is moved aside to a temporary name
// of this writer's own (the rename moves whatever the name holds now, in
// one step) and judged again there. Stale still, it goes; otherwise it is
// another writer's, taken since it was judged, and is put back where no
// claim has appeared meanwhile (else its writer finds it lost, and saves
// nothing). 0 when the claim's name was freed.
int takeOver(const std::string& file, const std::string& path, const ClaimRecord& here) {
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
  if (judge(name, here).what == Judgement::Stale) return ::unlink(name.c_str()) == 0 ? 0 : errno;
  if (renameNoReplace(name, path) != 0) ::unlink(name.c_str());
  return EAGAIN;
}

}  // namespace

std::string claimPath(const std::string& file) {
  return claimFolder(file) + "/." + markedStem(claimBase(file), 1 + sizeof kClaimMark - 1) + kClaimMark;
}

ClaimRecord ClaimRecord::mine() {
  ClaimRecord r;
  r.pid = long(::getpid());
  r.host = oneLine(hostName());
  r.boot = oneLine(bootId());
  r.pidNamespace = oneLine(llfs::pidNamespace());
  r.since = int64_t(std::time(nullptr));
  r.parsed = true;
  return r;
}

std::string ClaimRecord::text() const {
  // No machine= line: an earlier build took a record of its machine id and
  // host name from another boot for stale when the writing machine's clock
  // put it before this machine started; without the line it never does.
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
  // Another boot may be a clone's (machine id and host name copied) at
  // work now; no clock of two machines tells it from this machine's past.
  // A boot id is this boot's alone: the same machine, so its process ids
  // mean what they mean here, in the same process-number space.
  if (!seenHere(r, here)) return false;
  return r.pid != long(::getpid()) && ::kill(pid_t(r.pid), 0) != 0 && errno == ESRCH;
}

int Claim::place(const std::string& file, const std::string& path, const std::string& record) {
  OwnedTemp made;
  int err = step(ClaimStep::Create, path);
  if (!err) err = made.create(temporaryTemplate(file));
  if (err) {
    // A folder that refuses new files takes no claim at all; there the
    // file's lock, or without locks its change check, guards it.
    if (err == EACCES || err == EPERM || err == EROFS) return err;
    return failed(failure_, "cannot create a temporary file for the claim", path, err);
  }
  err = step(ClaimStep::Write, path);
  errno = 0;
  if (!err && ::pwrite(made.fd(), record.data(), record.size(), 0) != ssize_t(record.size())) err = errno ? errno : EIO;
  if (err) return failed(failure_, "cannot write the claim", path, err);
  // Readable by every user who may write the file, whatever the umask:
  // each of them must judge it. Best effort where modes are not kept.
  ::fchmod(made.fd(), 0644);
  // Whole on the disk and on a file server before it has the claim's name.
  err = step(ClaimStep::Sync, path);
  if (!err && ::fsync(made.fd()) != 0) err = errno;
  if (err) return failed(failure_, "cannot sync the claim", path, err);
  // Gone before that (a holder's cleanup took it): made anew.
  err = made.placeAs(path);
  if (err == ENOENT) return EAGAIN;
  if (err && err != EEXIST) return failed(failure_, "cannot create the claim", path, err);
  if (err) return err;
  file_ = std::move(made);
  return 0;
}

void Claim::release() {
  if (!held()) return;
  struct stat st {};
  const bool seen = ::fstat(file_.fd(), &st) == 0;
  const std::string path = file_.path();
  int err = step(ClaimStep::Remove, path);
  if (err)
    file_.keep();
  else
    err = file_.remove();
  if (err && seen) withLeftovers([&](auto& claims) { claims[path] = FileIdentity::of(st); });
}

int Claim::reclaim(const std::string& path, const FileIdentity& identity) {
  const bool mine = withLeftovers([&](auto& claims) {
    const auto it = claims.find(path);
    return it != claims.end() && it->second == identity;
  });
  if (!mine) return ESRCH;
  auto forget = [&] { withLeftovers([&](auto& claims) { return claims.erase(path); }); };
  int err = step(ClaimStep::Remove, path);
  if (!err) err = removeIfStill(AT_FDCWD, path, identity);
  // Gone, or no longer the one left: the name is judged again.
  if (err == 0 || err == ENOENT || err == EAGAIN) {
    forget();
    return 0;
  }
  // It cannot go: this writer holds it again, its record made new, and
  // tries to remove it when it lets go.
  struct stat st {};
  const int fd = openRegular(path.c_str(), O_RDWR | O_NOFOLLOW);
  if (fd < 0) return err;
  if (::fstat(fd, &st) != 0 || !(FileIdentity::of(st) == identity)) {
    ::close(fd);
    return err;
  }
  if (const int held = file_.adopt(fd, path)) return held;
  forget();
  const std::string record = ClaimRecord::mine().text();
  if (::pwrite(file_.fd(), record.data(), record.size(), 0) == ssize_t(record.size()))
    (void)!::ftruncate(file_.fd(), off_t(record.size()));
  return 0;
}

int Claim::take(const std::string& file, bool lockless, Clock::time_point deadline) {
  blocker_.clear();
  failure_.clear();
  release();
  const std::string path = claimPath(file);
  const ClaimRecord here = ClaimRecord::mine();
  const std::string record = here.text();
  // The claim first met in the way. Only one that stood there for the
  // whole wait is named at its end: one that came meanwhile may be a live
  // writer's, and is not offered for removal. Told by what this process
  // saw, not by the claim's file times, which another machine's clock may
  // have written; a record this machine's clock wrote must also be older
  // than the bound (whole seconds, as records keep them: past the bound
  // rounded up), so that a writer here at work for a moment is not named.
  std::optional<FileIdentity> firstMet;
  std::chrono::milliseconds pause{1};
  for (;;) {
    int err = place(file, path, record);
    if (err == 0) return 0;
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
      seen = judge(path, here);
      if (seen.what == Judgement::Gone) continue;
    } else {
      seen = judge(path, here);
      if (seen.what == Judgement::Gone) continue;
      // This process's own, left where its removal failed: removed now or
      // held again, never waited for as another writer's.
      if (seen.what == Judgement::Busy && reclaim(path, seen.identity) == 0) {
        if (held()) return 0;
        continue;
      }
      // A takeover that fails otherwise (the name came to hold a folder,
      // say) leaves the claim in the way: waited for, as any.
      if (seen.what == Judgement::Stale) {
        err = takeOver(file, path, here);
        if (err == 0 || err == ENOENT || err == EAGAIN) continue;
      }
    }
    if (!firstMet) firstMet = seen.identity;
    if (lockWaitOver(deadline)) {
      const int64_t bound = (lockWaitBound().count() + 999) / 1000;
      if (seen.identity == *firstMet && (!seen.ageHere || *seen.ageHere > bound)) blocker_ = seen.words;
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
    err = removeIfStill(AT_FDCWD, path, FileIdentity::of(seen));
  else if (err == 0 || err == EWOULDBLOCK)
    err = EBUSY;
  ::close(fd);
  return err;
}

void setClaimStepForTesting(std::function<int(ClaimStep step, const std::string& claim)> hook) {
  stepHook = std::move(hook);
}

}  // namespace llfs
