#include "fs/safereplace.h"
#include "fs/bootmark.h"
#include "fs/leftovers.h"
#include "fs/ownedtemp.h"
#include "fs/placenew.h"
#include "fs/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <optional>

namespace llfs {

namespace {

struct Fault {
  Step step;
  int err;
  int skip;
  int times;  // failures still to come; below 0, every one until cleared
};
std::optional<Fault> pendingFault;

// True (with errno set) when a test asked this step to fail.
bool injected(Step step) {
  if (pendingFault && pendingFault->step == step) {
    if (pendingFault->skip > 0) {
      --pendingFault->skip;
      return false;
    }
    errno = pendingFault->err;
    if (pendingFault->times > 0 && --pendingFault->times == 0) pendingFault.reset();
    return true;
  }
  return false;
}

// Keeps errno for the caller: building the text may allocate.
bool fail(std::string* error, const std::string& what, const std::string& path) {
  const int cause = errno;
  if (error) *error = what + " " + path + ": " + std::strerror(cause);
  errno = cause;
  return false;
}

// A file system that cannot sync a folder answers these; the file's own
// sync is then the most it offers.
bool folderSyncUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// A file system without modes answers these; the mode is then best effort.
bool modeUnsupported(int err) { return err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The temporary name of a save of base: this prefix, the process id, "-",
// the mark of this boot and process-number space, "-" and six characters
// of mkstemp's. The id says whose a file is and the mark where that id
// means it, so that a later save can tell a killed writer's file from one
// being written.
constexpr char kTemporaryEnd[] = ".tmp-";
// What the mark adds to the name: the dot, ".tmp-", the longest process id,
// a separator, the boot's mark, a separator and mkstemp's six characters.
constexpr size_t kTemporaryMark = 1 + 5 + 10 + 1 + kMarkLength + 1 + 6;
std::string temporaryPrefix(const std::string& base) {
  return "." + markedStem(base, kTemporaryMark - 1) + kTemporaryEnd;
}
// The name of a save of base up to mkstemp's six characters.
std::string temporaryStart(const std::string& base) {
  const std::string mark = temporaryMark();
  return temporaryPrefix(base) + processIdText() + "-" + (mark.empty() ? kUnknownMark : mark) + "-";
}

// The file a save of path writes: path, or where path is a symbolic link
// the name at the end of its chain, each relative target taken against its
// link's own folder. A chain that ends nowhere (a dangling link) gives the
// name it ends at, which the save creates. 0, or ELOOP for a chain of more
// links than the system follows, or the error of reading a link.
int finalName(const std::string& path, std::string& out) {
  constexpr int kMostLinks = 40;  // the kernel's own limit
  out = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (links == kMostLinks) return ELOOP;
    std::string to(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(out.c_str(), to.data(), to.size());
      if (n < 0) return errno;
      if (size_t(n) < to.size()) {
        to.resize(size_t(n));
        break;
      }
      to.resize(to.size() * 2);
    }
    if (to.empty()) return ENOENT;
    out = to.front() == '/' ? to : directoryOf(out) + "/" + to;
  }
}

mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

int followLinks(const std::string& path, std::string& out) { return finalName(path, out); }

std::string markedStem(const std::string& base, size_t reserve) {
  const size_t room = NAME_MAX > reserve ? NAME_MAX - reserve : 0;
  if (base.size() <= room) return base;
  size_t n = room;
  // Not inside a UTF-8 sequence: the name stays readable text.
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  return base.substr(0, n);
}

std::string temporaryTemplate(const std::string& target) {
  return directoryOf(target) + "/" + temporaryStart(baseOf(target)) + "XXXXXX";
}

std::optional<pid_t> temporaryOfThisBoot(std::string_view name) {
  const std::string mark = temporaryMark();
  if (mark.empty()) return std::nullopt;
  // From the end: "-MARK-XXXXXX", then the id, then ".tmp-" after a dot
  // and at least one byte of the name it was made for.
  constexpr size_t kTail = 1 + kMarkLength + 1 + 6;
  constexpr size_t kEnd = sizeof kTemporaryEnd - 1;
  if (name.size() < 2 + kEnd + 1 + kTail || name[0] != '.') return std::nullopt;
  const std::string_view tail = name.substr(name.size() - kTail);
  if (tail[0] != '-' || tail.substr(1, kMarkLength) != mark || tail[1 + kMarkLength] != '-' ||
      !madeLetters(tail.substr(2 + kMarkLength)))
    return std::nullopt;
  std::string_view head = name.substr(0, name.size() - kTail);
  size_t digits = 0;
  while (digits < head.size() && head[head.size() - 1 - digits] >= '0' && head[head.size() - 1 - digits] <= '9')
    ++digits;
  const std::string_view id = head.substr(head.size() - digits);
  head.remove_suffix(digits);
  if (head.size() < 2 + kEnd || head.substr(head.size() - kEnd) != kTemporaryEnd) return std::nullopt;
  size_t length = 0;
  const std::optional<pid_t> pid = leadingProcessId(id, length);
  if (!pid || length != id.size()) return std::nullopt;
  return pid;
}

int removeStaleTemporaries(const std::string& target) {
  return removeStaleFiles(directoryOf(target), temporaryOfThisBoot, WithoutLocks::ByName);
}

void failNextForTesting(Step step, int err, int skip, int times) {
  if (err == 0 || times == 0)
    pendingFault.reset();
  else
    pendingFault = Fault{step, err, skip, times};
}

void clearFailureForTesting() { pendingFault.reset(); }

bool madeReadOnly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The superuser may write anything: a file without any write bit was
  // still made read-only on purpose.
  return (st.st_mode & 0222) == 0 || (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
}

Replacement::~Replacement() { abandon(); }

void Replacement::abandon() {
  temp_.remove();
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
}

bool Replacement::fail(Step step, const char* what, int err) {
  abandon();
  step_ = step;
  errno_ = err;
  failed_ = true;
  errno = err;
  return llfs::fail(&error_, what, target_.empty() ? named_ : target_);
}

bool Replacement::begin(const std::string& named, ReplaceMode mode, LinkMode links, Durability durability) {
  abandon();
  named_ = named;
  target_ = named;
  error_.clear();
  failed_ = false;
  errno_ = 0;
  mode_ = mode;
  durability_ = durability;
  // A save through a link writes the file it names: the link stays a link,
  // and the temporary file lies beside that file, so that the rename never
  // crosses file systems.
  if (links == LinkMode::Follow) {
    if (const int err = finalName(named, target_)) return fail(Step::Create, "cannot follow the link", err);
    // A file the user made read-only is not the system's to replace.
    if (mode == ReplaceMode::Replace && madeReadOnly(target_)) {
      fail(Step::Create, "cannot write", EACCES);
      error_ = "cannot write " + target_ + ": the file is read-only";
      return false;
    }
  }
  base_ = baseOf(target_);
  const std::string dir = directoryOf(target_);
  dir_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return fail(Step::Create, "cannot create a temporary file for", errno);
  // What killed saves left in this folder goes first, whatever file they
  // were saving.
  removeStaleFilesAt(dir_, temporaryOfThisBoot, WithoutLocks::ByName);
  if (injected(Step::Create)) return fail(Step::Create, "cannot create a temporary file for", errno);
  // Held locked until it is renamed into place or removed: no other save's
  // cleanup takes it for a killed writer's.
  if (const int err = temp_.createIn(dir_, dir, temporaryStart(base_) + "XXXXXX"))
    return fail(Step::Create, "cannot create a temporary file for", err);
  struct stat st {};
  mode_t bits = 0666 & ~currentUmask();
  if (::fstatat(dir_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) bits = st.st_mode & 07777;
  if (injected(Step::Mode) || ::fchmod(temp_.fd(), bits) != 0) {
    const int err = errno;
    if (!modeUnsupported(err)) return fail(Step::Mode, "cannot set the mode of the temporary file for", err);
  }
  return true;
}

bool Replacement::write(std::string_view data) {
  if (failed_) return false;
  if (temp_.fd() < 0) return fail(Step::Write, "cannot write", EBADF);
  if (injected(Step::Write) || !writeAll(temp_.fd(), data)) return fail(Step::Write, "cannot write", errno);
  return true;
}

bool Replacement::commit() {
  if (failed_) return false;
  if (temp_.fd() < 0) return fail(Step::Rename, "cannot replace", EBADF);
  if (injected(Step::Sync) || (durability_ == Durability::Durable && ::fsync(temp_.fd()) != 0))
    return fail(Step::Sync, "cannot sync", errno);
  // The file stays open (and locked) until it has its final name: the
  // data is synced, so the close can lose nothing.
  if (beforeRename_ && !beforeRename_()) return fail(Step::Rename, "cannot replace", EBUSY);
  if (injected(Step::Rename)) return fail(Step::Rename, "cannot replace", errno);
  if (mode_ == ReplaceMode::CreateNew) {
    if (const int err = renameNoReplaceAt(dir_, temp_.name(), base_)) return fail(Step::Rename, "cannot create", err);
  } else if (::renameat(dir_, temp_.name().c_str(), dir_, base_.c_str()) != 0) {
    return fail(Step::Rename, "cannot replace", errno);
  }
  temp_.keep();
  // The rename itself becomes durable with the directory: until it is, a
  // crash may bring the old file back, so the save is not told done.
  if (durability_ == Durability::Durable && (injected(Step::FolderSync) || ::fsync(dir_) != 0) &&
      !folderSyncUnsupported(errno))
    return fail(Step::FolderSync, "cannot sync the folder of", errno);
  ::close(dir_);
  dir_ = -1;
  return true;
}

bool replaceFile(const std::string& named, std::string_view data, std::string* error, Step* failedStep,
                 ReplaceMode mode, LinkMode links, Durability durability) {
  Replacement save;
  if (save.begin(named, mode, links, durability) && save.write(data) && save.commit()) return true;
  if (error) *error = save.error();
  if (failedStep) *failedStep = save.failedStep();
  errno = save.errorNumber();
  return false;
}

bool replaceFileFrom(const std::string& named, int fd, std::string* error, Step* failedStep, ReplaceMode mode,
                     LinkMode links, Durability durability) {
  Replacement save;
  bool copied = save.begin(named, mode, links, durability);
  char buf[65536];
  for (off_t at = 0; copied;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Told as the write it stops.
      const int err = errno;
      save.abandon();
      errno = err;
      if (error) *error = "cannot write " + save.target() + ": " + std::strerror(err);
      if (failedStep) *failedStep = Step::Write;
      return false;
    }
    if (n == 0) break;
    copied = save.write(std::string_view(buf, size_t(n)));
    at += n;
  }
  if (copied && save.commit()) return true;
  if (error) *error = save.error();
  if (failedStep) *failedStep = save.failedStep();
  errno = save.errorNumber();
  return false;
}

int readWhole(int fd, std::string& data) {
  std::string out;
  // One block of the size the file has, not one grown again and again (a
  // file that grows meanwhile still reads whole).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(size_t(st.st_size));
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    out.append(buf, size_t(n));
    at += n;
  }
  data = std::move(out);
  return 0;
}

bool trySave(const std::string& target, std::string_view data, std::string* error) {
  Replacement save;
  if (save.begin(target) && save.write(data) && (injected(Step::Sync) ? (errno = EIO, false) : ::fsync(save.fd()) == 0)) {
    save.abandon();
    return true;
  }
  const int err = save.errorNumber() ? save.errorNumber() : errno;
  if (error) *error = save.error().empty() ? "cannot sync " + save.target() + ": " + std::strerror(err) : save.error();
  errno = err;
  return false;
}

bool readFile(const std::string& path, std::string& data, std::string* error) {
  int fd = openRegular(path.c_str(), O_RDONLY);
  if (fd < 0) return fail(error, errno == EINVAL ? "not a regular file:" : "cannot open", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (errno == 0 || S_ISDIR(st.st_mode)) errno = EISDIR;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return fail(error, "not a regular file:", path);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      return fail(error, "cannot read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  data = std::move(out);
  return true;
}

bool copyFile(const std::string& source, const std::string& target, std::string* error, LinkMode links) {
  std::string data;
  if (!readFile(source, data, error)) return false;
  return replaceFile(target, data, error, nullptr, ReplaceMode::Replace, links);
}

}  // namespace llfs
