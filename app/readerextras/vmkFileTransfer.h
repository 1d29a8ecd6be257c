// Copies a file to another file, copies between two byte streams and
// downloads an http or https address into a file, in blocks of a fixed
// largest size. Targets are replaced safely: the old file survives a failure.
// A target that went in place though the folder's sync after the rename
// failed is written (the step is told on standard error).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>
#include <ostream>

class vmkFileTransfer {
public:
  static constexpr int BUFFSIZE = 64512;  // 63 × 1024
  static constexpr int MIN_BUFFSIZE = 512;
  static constexpr bool DEBUGGING = true;
  // How long a stream may stay silent before a read gives up.
  static constexpr int READ_TIMEOUT_MS = 30000;

  vmkFileTransfer() = default;
  explicit vmkFileTransfer(int size) : buffSize(size < MIN_BUFFSIZE ? MIN_BUFFSIZE : size) {}

  int blockSize() const { return buffSize; }
  // Where the trace lines go (standard output unless a test redirects them).
  void setTrace(std::ostream* out) { trace = out; }

  // False when the source cannot be read, is the target itself, or the
  // target cannot be written; the target is then as it was.
  bool copy(const QString& source, const QString& target);
  // Exactly count bytes; false when the input ends early or a read or write
  // fails. The streams stay open for the caller.
  bool copy(QIODevice& in, QIODevice& out, qint64 count);
  // Up to the end of the input, tracing each block's byte count.
  bool copy(QIODevice& in, QIODevice& out);
  // http and https only, certificates checked, redirects only to http(s)
  // and never from https to http; needs a QCoreApplication.
  bool download(const QUrl& url, const QString& target);

  // A redirect goes only to http or https, and never from https to http.
  static bool redirectAllowed(const QUrl& from, const QUrl& to);

  // Reads until length bytes arrived at buffer + offset or the input ended;
  // the number read, or -1 on a read error or a network reply silent for
  // READ_TIMEOUT_MS. Other sequential devices silent that long count as ended.
  int readBlocking(QIODevice& in, char* buffer, qint64 offset, int length);

  // The stand-alone entry: vmkFileTransfer SOURCE TARGET [URL FILE].
  static int main(int argc, char** argv);

private:
  void traceLine(const char* text);
  void traceLine(qint64 n);

  int buffSize = BUFFSIZE;
  std::ostream* trace = nullptr;
};
