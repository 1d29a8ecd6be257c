#include "fs/bootmark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace llfs {

namespace {

// The first line of a small file of the system's, or "".
std::string firstLine(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string s(buf, n > 0 ? size_t(n) : 0);
  return s.substr(0, s.find('\n'));
}

std::string markOf(const std::string& boot, const std::string& space) {
  if (boot.empty() || space.empty()) return {};
  // FNV-1a: tells boots apart (their ids are random), no forgery in view.
  uint64_t h = 0xcbf29ce484222325ull;
  const std::string both = boot + '\n' + space;
  for (unsigned char c : both) h = (h ^ c) * 0x100000001b3ull;
  if (h == 0) h = 1;  // all zeros is the unknown mark's
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(kMarkLength, '0');
  for (size_t i = kMarkLength; i-- > 0; h >>= 4) out[i] = kHex[h & 15];
  return out;
}

}  // namespace

std::string bootId() { return firstLine("/proc/sys/kernel/random/boot_id"); }

std::string pidNamespace() {
  char buf[128];
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string temporaryMark() {
  // Per thread, so no lock; per process, so a forked child takes its own.
  // Kept in storage with no destructor: a save made from a host's
  // thread_local destructor may run after the thread's others.
  thread_local pid_t takenIn = 0;
  thread_local char mark[kMarkLength];
  thread_local bool known = false;
  const pid_t now = ::getpid();
  if (takenIn != now) {
    const std::string m = markOf(bootId(), pidNamespace());
    known = m.size() == kMarkLength;
    if (known) std::memcpy(mark, m.data(), kMarkLength);
    takenIn = now;
  }
  return known ? std::string(mark, kMarkLength) : std::string();
}

}  // namespace llfs
