#include "fs/placenew.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace llfs {

namespace {
std::atomic<bool> flagMissing{false};
}  // namespace

void setNoReplaceFlagMissingForTesting(bool on) { flagMissing = on; }

int renameNoReplace(const std::string& from, const std::string& to) { return renameNoReplaceAt(AT_FDCWD, from, to); }

int renameNoReplaceAt(int dirFd, const std::string& from, const std::string& to) {
  if (flagMissing.load())
    errno = EINVAL;
  else if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) == 0) {
    // The new name is in place; the old one only remains to go.
    ::unlinkat(dirFd, from.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // Neither (a file system without hard links): a name seen missing just
  // before is the best this file system offers.
  struct stat st {};
  if (::fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace llfs
