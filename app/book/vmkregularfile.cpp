/*
 * Opens a descriptor first, then hands it to the QFile, which owns it only when its open succeeds.
 */
#include "vmkregularfile.h"

#include <fcntl.h>
#include <unistd.h>

#include "fs/regularfile.h"

bool openRegularFile(QFile& file, const QString& path) {
  const int fd = llfs::openRegular(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}
