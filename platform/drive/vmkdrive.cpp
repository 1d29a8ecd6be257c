#include "drive/vmkdrive.h"

namespace lldrive {

void turnOffDriveNotReadyMessage() {}

std::string longToShortPath(const std::string& path) { return path; }

}  // namespace lldrive
