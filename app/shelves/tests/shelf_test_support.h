// Helpers of the shelf model's tests: a private directory, whole files, and
// the catalog library started once for the process.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "QDShelf.h"

namespace shelftest {

inline QString sysDir() { return QString::fromLocal8Bit(std::getenv("LL_SYS_DIR")); }

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The catalog library, started as the library program starts it.
inline void startCatalogs() {
  static bool started = [] {
    QDShelf::initialize(sysDir().toStdString() + "/", "UTF-8");
    return true;
  }();
  (void)started;
}

// Names in the directory, hidden ones included.
inline QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// xmllint's own verdict on a written catalog: an XML catalog maps the DTD
// address to the laid-out DTD, so nothing is fetched.
inline bool xmllintValid(const QString& file, const QString& scratchDir) {
  const QString map = scratchDir + QStringLiteral("/xmlcatalog.xml");
  writeAll(map, "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                "<system systemId=\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\" uri=\"file://" +
                    sysDir().toUtf8() + "/qdx0100.dtd\"/>\n</catalog>\n");
  const std::string cmd = "XML_CATALOG_FILES='" + map.toStdString() + "' xmllint --noout --valid --nonet '" +
                          file.toStdString() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace shelftest
