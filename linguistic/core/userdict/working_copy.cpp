#include "working_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace yvd {

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint32_t kNames = 62u * 62u * 62u;

bool isFolder(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string workingCopyFolder() {
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string dir(v);
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    if (isFolder(dir)) return dir;
  }
  return P_tmpdir;
}

std::string workingCopyName(const std::string& folder, uint32_t i) {
  std::string name = folder;
  if (name.empty() || name.back() != '/') name += '/';
  name += "NLP";
  name += kLetters[i % 62];
  name += kLetters[(i / 62) % 62];
  name += kLetters[(i / 3844) % 62];
  name += ".tmp";
  return name;
}

uint16_t makeWorkingCopy(WorkingCopy& out) {
  const std::string folder = workingCopyFolder();
  for (uint32_t i = 0; i < kNames; ++i) {
    const std::string name = workingCopyName(folder, i);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      out.path = name;
      out.fd = fd;
      return kWorkingCopyMade;
    }
    if (errno != EEXIST) return kWorkingCopyUnavailable;
  }
  return kWorkingCopyUnavailable;
}

}  // namespace yvd
