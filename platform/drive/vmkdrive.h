// The drive library's two services. On Linux the system shows no critical-
// error boxes for an empty drive, and a file's name is its short name.
#pragma once

#include <string>

namespace lldrive {

// Silences the system's drive-not-ready message boxes for the process.
// Nothing to silence here; repeated calls are harmless.
void turnOffDriveNotReadyMessage();

// The short (8.3) form of a path. Names are their own short names here, so
// the path comes back as it is; callers still pass it as one argument.
std::string longToShortPath(const std::string& path);

}  // namespace lldrive
