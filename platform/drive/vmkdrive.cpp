/*
 * Answers the drive services on Linux, where only the root list takes any work: it is built anew
 * on each call, unless a test has set its own.
 */
#include "drive/vmkdrive.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace lldrive {

namespace {

// Shared by the setter and fileSystemRoots(); an empty list means no override.
std::vector<std::string>& testRoots() {
  static std::vector<std::string> roots;
  return roots;
}

std::string homeFolder() {
  // An empty HOME counts as unset and falls through to the user database.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

void turnOffDriveNotReadyMessage() {}

std::string longToShortPath(const std::string& path) { return path; }

std::vector<std::string> fileSystemRoots() {
  if (!testRoots().empty()) return testRoots();
  std::vector<std::string> roots{"/"};
  std::string home = homeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Trimming stops at one character, so a home of "/" is caught here.
  if (!home.empty() && home != "/") roots.push_back(home);
  return roots;
}

void setFileSystemRootsForTesting(std::vector<std::string> roots) { testRoots() = std::move(roots); }

}  // namespace lldrive
