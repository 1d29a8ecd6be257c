// A catalog parsed from the one descriptor that was opened and locked, so
// that a file renamed over the name meanwhile is never read instead. The
// system id is the one the parser gives a file it opens by name.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace com_kwd_tessel_quillan_qdx {

class QDX_FdInputStream : public xercesc::BinInputStream {
 public:
  explicit QDX_FdInputStream(int fd) : fd_(fd) {}
  XMLFilePos curPos() const override { return pos_; }
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    for (;;) {
      const ssize_t n = ::read(fd_, toFill, maxToRead);
      if (n >= 0) {
        pos_ += XMLFilePos(n);
        return XMLSize_t(n);
      }
      if (errno != EINTR)
        ThrowXML(xercesc::XMLPlatformUtilsException, xercesc::XMLExcepts::File_CouldNotReadFromFile);
    }
  }
  const XMLCh* getContentType() const override { return nullptr; }

 private:
  int fd_;
  XMLFilePos pos_ = 0;
};

// fd -1: the file could not be opened, which the parser reports as it
// reports a missing file.
class QDX_FdInputSource : public xercesc::LocalFileInputSource {
 public:
  QDX_FdInputSource(const XMLCh* path, int fd) : LocalFileInputSource(path), fd_(fd) {}
  xercesc::BinInputStream* makeStream() const override { return fd_ < 0 ? nullptr : new QDX_FdInputStream(fd_); }

 private:
  int fd_;
};

}  // namespace com_kwd_tessel_quillan_qdx
