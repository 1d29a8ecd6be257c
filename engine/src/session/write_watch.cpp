#include "session/write_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "fs/filesystemkind.h"
#include "session/kept_bounds.h"
#include "session/process_state.h"

namespace vmkwam {

namespace {

using FileKey = std::pair<uint64_t, uint64_t>;  // device, inode

struct Watched {
  int wd = -1;
  uint64_t watch = 0;   // the watch's number: a mark of another one tells nothing
  uint64_t writes = 0;  // writes reported since the watch began
  uint64_t used = 0;
};

struct Watcher {
  std::mutex mutex;
  int fd = -2;  // the kernel's watch queue; -2 not asked for yet, -1 refused
  pid_t owner = 0;  // the process that made it
  std::map<FileKey, Watched> files;
  std::unordered_map<int, FileKey> byWd;
  std::unordered_map<uint64_t, bool> unseenByDevice;  // writesMayPassUnseen, by device
  uint64_t watches = 0, clock = 0;
};

// Never destroyed: books may still close during the process's exit. A
// fork child's is its own (startWatchesInChild).
Watcher*& currentWatcher() {
  static Watcher* w = new Watcher;
  return w;
}
Watcher& watcher() {
  ownProcessState();
  return *currentWatcher();
}
bool exitRegistered = false;  // endWatches, for this process or its parent

// The type of the file system holding `fd` (fstatfs's f_type); 0 when it
// cannot be told.
uint32_t systemFileSystemType(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 ? static_cast<uint32_t>(fs.f_type) : 0;
}

// File systems whose files other machines or a user-space server may write
// without the kernel reporting it here, and those not told.
bool writesMayPassUnseen(uint32_t type) { return type == 0 || llfs::remoteFileSystem(type); }

// Takes the reports queued so far: writes are counted; a watch the kernel
// ended (the file gone) is forgotten; reports lost to a full queue leave
// every mark taken before untrusted (each watch gets a new number).
void drain(Watcher& w) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n <= 0) return;  // none left (EAGAIN)
    for (ssize_t i = 0; i + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
      i += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        for (auto& [key, f] : w.files) f.watch = ++w.watches;
        continue;
      }
      auto it = w.byWd.find(e->wd);
      if (it == w.byWd.end()) continue;
      if (e->mask & IN_IGNORED) {
        w.files.erase(it->second);
        w.byWd.erase(it);
        continue;
      }
      if (e->mask & IN_MODIFY) {
        auto f = w.files.find(it->second);
        if (f != w.files.end()) ++f->second.writes;
      }
    }
  }
}

}  // namespace

void startWatchesInChild() {
  Watcher*& w = currentWatcher();
  // The queue is the parent's too: a child that read it would take the
  // parent's reports, and a watch it took off would be gone for the parent.
  // Only the child's own descriptor of it is closed. Marks taken in the
  // parent count as written here (no watch of this queue has their
  // numbers).
  if (w->fd >= 0) ::close(w->fd);
  auto* fresh = new Watcher;
  fresh->watches = w->watches;
  leaveToParent(w);
  w = fresh;
}

void endWatches() {
  // The watcher of this process or of a parent: not made anew at the exit.
  Watcher& w = *currentWatcher();
  std::lock_guard<std::mutex> lock(w.mutex);
  // A child that never used the engine leaves the watches to its parent.
  if (w.fd < 0 || w.owner != ::getpid()) return;
  for (const auto& [key, f] : w.files) ::inotify_rm_watch(w.fd, f.wd);
  w.files.clear();
  w.byWd.clear();
}

WriteMark watchWrites(int fd, const struct stat& st, const char* path) {
  if (!S_ISREG(st.st_mode)) return {};
  Watcher& w = watcher();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.fd == -2) {
    w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Run at the exit, or when the library is unloaded (atexit names the
    // calling library's handle).
    if (w.fd >= 0) {
      w.owner = ::getpid();
      if (!std::exchange(exitRegistered, true)) std::atexit(endWatches);
    }
  }
  if (w.fd < 0) return {};
  const FileKey key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  // The reports are read only when the file is watched already: the watch
  // found may be that of a removed file whose inode number this one got,
  // its end not read yet. A write reported before this open and read after
  // it then counts as none since.
  auto it = w.files.find(key);
  if (it != w.files.end()) {
    drain(w);
    it = w.files.find(key);
  }
  if (it != w.files.end()) {
    it->second.used = ++w.clock;
    return WriteMark{it->second.watch, it->second.writes};
  }
  if (fileSystemTypeSeam) {
    if (writesMayPassUnseen(fileSystemTypeSeam(fd))) return {};
  } else {
    auto unseen = w.unseenByDevice.find(uint64_t(st.st_dev));
    if (unseen == w.unseenByDevice.end())
      unseen = w.unseenByDevice.emplace(uint64_t(st.st_dev), writesMayPassUnseen(systemFileSystemType(fd))).first;
    if (unseen->second) return {};
  }
  if (w.files.size() >= kMaxWatchedFiles) {
    auto oldest = w.files.begin();
    for (auto i = w.files.begin(); i != w.files.end(); ++i)
      if (i->second.used < oldest->second.used) oldest = i;
    ::inotify_rm_watch(w.fd, oldest->second.wd);
    w.byWd.erase(oldest->second.wd);
    w.files.erase(oldest);
  }
  // Watched by its path (through /proc/self/fd a watch cost ten times as
  // much); the path must still name the open file once the watch is on.
  const int wd = addWatchSeam ? addWatchSeam(w.fd, path, IN_MODIFY) : ::inotify_add_watch(w.fd, path, IN_MODIFY);
  if (wd < 0) return {};
  struct stat named {};
  if (::stat(path, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
    if (!w.byWd.count(wd)) ::inotify_rm_watch(w.fd, wd);
    return {};
  }
  if (auto old = w.byWd.find(wd); old != w.byWd.end() && old->second != key) w.files.erase(old->second);
  Watched& f = w.files[key];
  f = Watched{wd, ++w.watches, 0, ++w.clock};
  w.byWd[wd] = key;
  // A write between the caller's status and the watch is not reported: the
  // mark holds only when the file is still as that status found it.
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !(llfs::FileIdentity::of(now) == llfs::FileIdentity::of(st))) return {};
  return WriteMark{f.watch, 0};
}

bool writtenSince(const WriteMark& mark, const llfs::FileIdentity& file) {
  if (!mark.watch) return true;
  Watcher& w = watcher();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.fd < 0) return true;
  drain(w);
  auto it = w.files.find(FileKey{file.dev, file.ino});
  return it == w.files.end() || it->second.watch != mark.watch || it->second.writes != mark.writes;
}

bool onlyChangeTimeMoved(const llfs::FileIdentity& a, const llfs::FileIdentity& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeSec == b.mtimeSec &&
         a.mtimeNsec == b.mtimeNsec && !(a == b);
}

}  // namespace vmkwam
