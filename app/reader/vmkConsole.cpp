/*
 * Writes the UTF-8 bytes by count, so a NUL inside the text does not cut the line.
 */
#include "vmkConsole.h"

#include <cstdio>

namespace vmkconsole {
void line(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace vmkconsole
