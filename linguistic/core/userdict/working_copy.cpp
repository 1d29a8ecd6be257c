/*
 * Creates the temporary file that holds a dictionary's edits and clears away those that dead
 * processes left. makeWorkingCopy picks the folder, removes stale copies, then tries numbered
 * names until one can be created. workingCopyName and workingCopyProcess are two sides of one name
 * format and must change together, or stale copies are no longer recognised.
 */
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
  // strchr also finds the terminating zero of kLetters, so a zero byte needs its own test.
  for (size_t k = 3; k < 6; ++k)
    if (!std::strchr(kLetters, name[k]) || name[k] == 0) return std::nullopt;
  size_t length = 0;
  const std::optional<pid_t> pid = llfs::leadingProcessId(name.substr(7), length);
  if (!pid || name.substr(7 + length) != ".tmp") return std::nullopt;
  return pid;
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

// The first letter changes fastest: 0 gives "aaa", 63 gives "bba" and 3845 gives "bab".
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
    const int err = out.make(workingCopyName(folder, i), 0600);
    if (err == 0) {
      ::fchmod(out.fd(), 0600);
      return kWorkingCopyMade;
    }
    // Only a taken name is worth another try; any other error would end the search at once.
    if (err != EEXIST) return kWorkingCopyUnavailable;
  }
  return kWorkingCopyUnavailable;
}

}  // namespace yvd
