/*
 * Deletes files whose names carry the id of a process that no longer exists. removeStaleFiles
 * opens the folder and passes its descriptor to removeStaleFilesAt, which gets each name's id from
 * the caller's pidOf and leaves the deletion to removeUnheldAt. A folder that cannot be opened or
 * listed counts as nothing removed.
 */
#include "fs/leftovers.h"
#include "fs/ownedtemp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace llfs {

namespace {

// A process that exists, under another user too (EPERM), keeps its files:
// so does a writer of an earlier version, which held no lock.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string processIdText() { return std::to_string(long(::getpid())); }

// "4242.x" gives 4242 with length 4; "042" and 2147483648 give nothing. Stopping at ten digits
// keeps value from overflowing, and length lets the caller check what follows.
std::optional<pid_t> leadingProcessId(std::string_view text, size_t& length) {
  length = 0;
  long long value = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9' && length < 10) {
    value = value * 10 + (text[length] - '0');
    ++length;
  }
  if (length == 0 || text[0] == '0' || value > 0x7fffffff) return std::nullopt;
  return pid_t(value);
}

bool madeLetters(std::string_view text) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (text.size() != 6) return false;
  // strchr also matches the terminating zero, so a zero byte needs its own test.
  for (char c : text)
    if (c == 0 || !std::strchr(kLetters, c)) return false;
  return true;
}

int removeStaleFiles(const std::string& folder, const PidOfName& pidOf, WithoutLocks withoutLocks) {
  const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  const int removed = removeStaleFilesAt(dirFd, pidOf, withoutLocks);
  ::close(dirFd);
  return removed;
}

int removeStaleFilesAt(int dirFd, const PidOfName& pidOf, WithoutLocks withoutLocks) {
  // The listing gets a descriptor of its own: closedir closes it.
  const int listed = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return 0;
  // The duplicate shares its read position with dirFd, hence the rewind before listing.
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return 0;
  }
  ::rewinddir(dir);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<pid_t> pid = pidOf(entry->d_name);
    // kill() takes zero and negative ids for process groups, so they must not reach processGone.
    if (!pid || *pid <= 0 || *pid == ::getpid()) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    // An id reused by a new process keeps the file for now.
    if (processGone(*pid) && removeUnheldAt(dirFd, entry->d_name, withoutLocks == WithoutLocks::ByName) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace llfs
