// Descriptors of the files every open reads again (a session's code-page
// table, the book itself), kept by the file's identity: the application
// opens a session and its book for every single operation, and without
// this each of them opens, examines and closes both files anew.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

#include "fs/fileidentity.h"

namespace vmkwam {

// What the engine keeps for a file (descriptors, code-page maps, book
// directories, word-form dictionaries) it finds again by the file's
// identity, and keeps only once the file is settled.
using llfs::FileIdentity;
using llfs::fileSettled;

// One open descriptor, closed when its last user lets go of it.
class SharedFd {
 public:
  explicit SharedFd(int fd) : fd_(fd) {}
  ~SharedFd();
  SharedFd(const SharedFd&) = delete;
  SharedFd& operator=(const SharedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct OpenedFile {
  std::shared_ptr<const SharedFd> fd;  // empty when the file could not be opened
  struct stat st {};                   // the file as this open found it
  bool statusKnown = false;            // st was read
};

// Opens `path` read-only. While the path still names the same regular file
// (device, inode, size, modification and change times, settled as for a
// book's directory) the descriptor of an earlier open is shared instead.
OpenedFile openKeptFile(const std::string& path);

// How many descriptors are kept now.
size_t keptFileCount();

}  // namespace vmkwam
