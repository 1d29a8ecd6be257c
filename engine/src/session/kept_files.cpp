#include "session/kept_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

#include "fs/regularfile.h"
#include "session/kept_bounds.h"
#include "session/process_state.h"

namespace vmkwam {

namespace {

struct Kept {
  std::shared_ptr<const SharedFd> fd;
  FileIdentity identity;
  uint64_t used = 0;
};

struct Keeper {
  std::mutex mutex;
  std::map<std::string, Kept> files;
  uint64_t clock = 0;
};

// Never destroyed: books may still close during the process's exit.
Keeper*& currentKeeper() {
  static Keeper* k = new Keeper;
  return k;
}
Keeper& keeper() {
  ownProcessState();
  return *currentKeeper();
}

bool keepable(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return fileSettled(st, now);
}

}  // namespace

void startKeptFilesInChild() {
  // The descriptors are the child's copies: closing them leaves the
  // parent's open. Books open in the child keep theirs until they close.
  currentKeeper()->files.clear();
  currentKeeper()->clock = 0;
}

SharedFd::~SharedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile openKeptFile(const std::string& path) {
  OpenedFile out;
  Keeper& k = keeper();
  struct stat now {};
  // The descriptor is shared only while the path names the very file it was
  // opened on: a kept descriptor holds its inode, so the number cannot have
  // passed to another file meanwhile. A path with no kept descriptor (a
  // process's first open of it) is opened without a status first.
  bool kept;
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    kept = k.files.count(path) != 0;
  }
  if (kept && ::stat(path.c_str(), &now) == 0 && keepable(now)) {
    std::lock_guard<std::mutex> lock(k.mutex);
    auto it = k.files.find(path);
    if (it != k.files.end() && it->second.identity == FileIdentity::of(now)) {
      it->second.used = ++k.clock;
      out.fd = it->second.fd;
      out.st = now;
      out.statusKnown = true;
      return out;
    }
  }
  const int fd = llfs::openRegular(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  try {
    out.fd = std::make_shared<const SharedFd>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  out.statusKnown = ::fstat(fd, &out.st) == 0;
  if (!out.statusKnown || !keepable(out.st)) return out;
  try {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.files.size() >= kMaxKeptFiles && !k.files.count(path)) {
      auto oldest = k.files.begin();
      for (auto i = k.files.begin(); i != k.files.end(); ++i)
        if (i->second.used < oldest->second.used) oldest = i;
      k.files.erase(oldest);
    }
    k.files[path] = Kept{out.fd, FileIdentity::of(out.st), ++k.clock};
  } catch (const std::bad_alloc&) {
    // Keeping it only saves later opens.
  }
  return out;
}

size_t keptFileCount() {
  std::lock_guard<std::mutex> lock(keeper().mutex);
  return keeper().files.size();
}

}  // namespace vmkwam
