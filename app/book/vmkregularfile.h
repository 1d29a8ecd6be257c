// Reading a file that a user or a book names. A named pipe would block the
// window that opens it and a device may do anything: only regular files are
// opened.
#pragma once

#include <QFile>
#include <QString>

// Opens path into file for reading; false for a missing or unreadable file
// and for anything that is not a regular file.
bool openRegularFile(QFile& file, const QString& path);
