// Line splitting for the text files the application reads: a line ends at
// LF, CR or CR LF, and the terminator is not part of the line.
#pragma once

#include <QByteArray>
#include <QIODevice>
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

// The same lines read one at a time from a device, a block at a time, so
// that a long file is never held whole: memory follows the longest line,
// and every byte is looked at once.
class TextLineReader {
public:
  explicit TextLineReader(QIODevice& device) : in(device) {}

  // The next line; false at the end of the device (or once it fails to read).
  bool next(QByteArray& line) {
    for (;;) {
      while (scan < buffer.size() && buffer[scan] != '\n' && buffer[scan] != '\r') ++scan;
      // A CR at the end of the buffer may be the first half of CR LF.
      if (scan < buffer.size() && (buffer[scan] == '\n' || scan + 1 < buffer.size() || atEnd)) {
        line = buffer.mid(pos, scan - pos);
        pos = scan + 1;
        if (buffer[scan] == '\r' && pos < buffer.size() && buffer[pos] == '\n') ++pos;
        scan = pos;
        return true;
      }
      if (atEnd) {
        if (pos >= buffer.size()) return false;
        line = buffer.mid(pos);
        pos = scan = buffer.size();
        return true;
      }
      fill();
    }
  }

private:
  void fill() {
    buffer.remove(0, pos);
    scan -= pos;
    pos = 0;
    const QByteArray block = in.read(kBlock);
    if (block.isEmpty()) atEnd = true;
    buffer += block;
  }

  static constexpr qint64 kBlock = 64 * 1024;
  QIODevice& in;
  QByteArray buffer;
  qsizetype pos = 0;   // start of the next line
  qsizetype scan = 0;  // bytes from pos up to here hold no line end
  bool atEnd = false;
};
