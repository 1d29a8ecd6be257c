// Line splitting for the text files the application reads: a line ends at
// LF, CR or CR LF, and the terminator is not part of the line.
#pragma once

#include <QByteArray>
#include <QList>

inline QList<QByteArray> splitTextLines(const QByteArray& data) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c != '\n' && c != '\r') continue;
    lines.append(data.mid(start, i - start));
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.append(data.mid(start));
  return lines;
}
