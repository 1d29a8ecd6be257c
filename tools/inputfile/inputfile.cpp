/*
 * Loads a file into one string in a read loop bounded by the caller's limit, turning each failure
 * into an exception that names the path.
 */
#include "inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fs/regularfile.h"

namespace lltools {

namespace {

// Closes the descriptor on return and on throw alike; a negative fd from a failed open is left
// alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw InputError("cannot read " + path + ": " + why);
}

}  // namespace

std::string readInputFile(const std::string& path, size_t maxBytes) {
  Descriptor in{llfs::openRegular(path.c_str(), O_RDONLY)};
  if (in.fd < 0) refuse(path, errno == EINVAL ? "not a regular file" : std::strerror(errno));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) refuse(path, std::strerror(errno));
  const std::string limit = "larger than " + std::to_string(maxBytes) + " bytes";
  if (uint64_t(st.st_size) > maxBytes) refuse(path, limit);
  // The size read is what counts: the file may change while it is read.
  std::string data(size_t(st.st_size) + 1, '\0');
  size_t used = 0;
  for (;;) {
    // Grow before reading, since a zero-length read returns 0 and would pass for the end. A steady
    // 10-byte file gets 11 bytes, so the final read has room and no growth is needed.
    if (used == data.size()) {
      // Capacity stops at maxBytes + 1, so filling it proves the file is too large.
      if (data.size() > maxBytes) refuse(path, limit);
      data.resize(std::min(maxBytes + 1, data.size() * 2));
    }
    const ssize_t n = ::read(in.fd, data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refuse(path, std::strerror(errno));
    if (n == 0) break;
    used += size_t(n);
  }
  if (used > maxBytes) refuse(path, limit);
  if (used == 0) refuse(path, "the file is empty");
  data.resize(used);
  return data;
}

}  // namespace lltools
