// Binding of the drive library: silencing drive-not-ready boxes and short
// path names. Both keep things as they are on Linux.
#pragma once

#include <QString>

class vmkDriveNotReady {
public:
  vmkDriveNotReady() = default;
  static QString longToShortPath(const QString& path);
  void turnOffDriveNotReadyMessage();
};
