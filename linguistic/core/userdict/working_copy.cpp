#include "working_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fs/leftovers.h"

namespace yvd {

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint32_t kNames = 62u * 62u * 62u;

bool isFolder(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The process of a working copy's name: "NLP", three letters, ".", the id,
// ".tmp".
std::optional<pid_t> workingCopyProcess(std::string_view name) {
  if (name.size() < 10 || name.substr(0, 3) != "NLP" || name[6] != '.') return std::nullopt;
  for (size_t k = 3; k < 6; ++k)
    if (!std::strchr(kLetters, name[k]) || name[k] == 0) return std::nullopt;
  size_t length = 0;
  const std::optional<pid_t> pid = llfs::leadingProcessId(name.substr(7), length);
  if (!pid || name.substr(7 + length) != ".tmp") return std::nullopt;
  return pid;
}

}  // namespace

std::string saveFileTemplate(const std::string& target) { return target + '.' + llfs::processIdText() + ".XXXXXX"; }

int removeStaleSaveFiles(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return 0;
  // The save files of the dictionary named base: base, ".", the id, ".",
  // six characters of mkstemp's.
  const std::string prefix = base + '.';
  return llfs::removeStaleFiles(folder,
                                [&](std::string_view name) { return llfs::madeNameProcess(name, prefix, '.'); });
}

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
  name += '.' + llfs::processIdText() + ".tmp";
  return name;
}

int removeStaleWorkingCopies(const std::string& folder) {
  return llfs::removeStaleFiles(folder, workingCopyProcess);
}

uint16_t makeWorkingCopy(WorkingCopy& out) {
  const std::string folder = workingCopyFolder();
  removeStaleWorkingCopies(folder);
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
