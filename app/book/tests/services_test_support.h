// Small file helpers shared by the services' tests.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

// EXPECT_TRUE does not stop the function: a file that cannot be opened fails the test and yields
// an empty array.
inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// ASSERT_TRUE returns at once on failure, which requires a void function.
inline void writeBytes(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}
