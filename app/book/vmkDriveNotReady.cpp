/*
 * Passes both calls to lldrive, turning the path from QString to std::string and back.
 */
#include "vmkDriveNotReady.h"

#include "drive/vmkdrive.h"

QString vmkDriveNotReady::longToShortPath(const QString& path) {
  return QString::fromStdString(lldrive::longToShortPath(path.toStdString()));
}

void vmkDriveNotReady::turnOffDriveNotReadyMessage() { lldrive::turnOffDriveNotReadyMessage(); }
