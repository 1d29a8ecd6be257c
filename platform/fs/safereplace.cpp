#include "fs/safereplace.h"
#include "fs/leftovers.h"
#include "fs/ownedtemp.h"
#include "fs/placenew.h"
#include "fs/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace llfs {

namespace {

struct Fault {
  Step step;
  int err;
  int skip;
};
std::optional<Fault> pendingFault;

// True (with errno set) when a test asked this step to fail.
bool injected(Step step) {
  if (pendingFault && pendingFault->step == step) {
    if (pendingFault->skip-- > 0) return false;
    errno = pendingFault->err;
    pendingFault.reset();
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

// The temporary name of a save of base: this prefix, the process id, "-"
// and six characters of mkstemp's. The id says whose a file is, so that a
// later save can tell a killed writer's file from one being written.
std::string temporaryPrefix(const std::string& base) { return "." + base + ".tmp-"; }
constexpr char kTemporaryIdEnd = '-';

mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

std::string temporaryTemplate(const std::string& target) {
  return directoryOf(target) + "/" + temporaryPrefix(baseOf(target)) + processIdText() + kTemporaryIdEnd + "XXXXXX";
}

int removeStaleTemporaries(const std::string& target) {
  const std::string prefix = temporaryPrefix(baseOf(target));
  return removeStaleFiles(directoryOf(target),
                          [&](std::string_view name) { return madeNameProcess(name, prefix, kTemporaryIdEnd); });
}

void failNextForTesting(Step step, int err, int skip) {
  if (err == 0)
    pendingFault.reset();
  else
    pendingFault = Fault{step, err, skip};
}

void clearFailureForTesting() { pendingFault.reset(); }

bool replaceFile(const std::string& target, std::string_view data, std::string* error, Step* failedStep,
                 ReplaceMode mode) {
  auto at = [&](Step step) {
    if (failedStep) *failedStep = step;
  };
  const std::string dir = directoryOf(target);
  // What a killed save of this file left behind goes first.
  removeStaleTemporaries(target);
  at(Step::Create);
  if (injected(Step::Create)) return fail(error, "cannot create a temporary file for", target);
  // Held locked until it is renamed into place or removed: no other save's
  // cleanup takes it for a killed writer's.
  OwnedTemp temp;
  if (const int err = temp.create(temporaryTemplate(target))) {
    errno = err;
    return fail(error, "cannot create a temporary file for", target);
  }
  auto abandon = [&](const char* what) {
    const int saved = errno;
    temp.remove();
    errno = saved;
    return fail(error, what, target);
  };

  struct stat st {};
  mode_t bits = 0666 & ~currentUmask();
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bits = st.st_mode & 07777;
  if (::fchmod(temp.fd(), bits) != 0) return abandon("cannot set the mode of the temporary file for");
  at(Step::Write);
  if (injected(Step::Write) || !writeAll(temp.fd(), data)) return abandon("cannot write");
  at(Step::Sync);
  if (injected(Step::Sync) || ::fsync(temp.fd()) != 0) return abandon("cannot sync");
  // The file stays open (and locked) until it has its final name: the
  // data is synced, so the close can lose nothing.
  at(Step::Rename);
  if (injected(Step::Rename)) return abandon("cannot replace");
  if (mode == ReplaceMode::CreateNew) {
    if (const int err = renameNoReplace(temp.path(), target)) {
      errno = err;
      return abandon("cannot create");
    }
  } else if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    return abandon("cannot replace");
  }
  temp.keep();
  // The rename itself becomes durable with the directory.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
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

bool copyFile(const std::string& source, const std::string& target, std::string* error) {
  std::string data;
  if (!readFile(source, data, error)) return false;
  return replaceFile(target, data, error);
}

}  // namespace llfs
