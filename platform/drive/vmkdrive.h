// The drive library's services. On Linux the system shows no critical-
// error boxes for an empty drive, and a file's name is its short name.
#pragma once

#include <string>
#include <vector>

namespace lldrive {

// Silences the system's drive-not-ready message boxes for the process.
// Nothing to silence here; repeated calls are harmless.
void turnOffDriveNotReadyMessage();

// The short (8.3) form of a path. Names are their own short names here, so
// the path comes back as it is; callers still pass it as one argument.
std::string longToShortPath(const std::string& path);

// The roots a folder chooser offers as drives, in the order to show them.
// Linux has one file-system root; the user's home folder comes second so
// that the usual places are one step away. Home is left out when unknown or
// when it is the root itself.
std::vector<std::string> fileSystemRoots();

// Replaces the roots for tests; an empty list goes back to the system's.
void setFileSystemRootsForTesting(std::vector<std::string> roots);

}  // namespace lldrive
