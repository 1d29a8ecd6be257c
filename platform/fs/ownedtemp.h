// Temporary files held by their writer: a writer holds an exclusive flock
// lock on its temporary file for the file's whole life, so any program on
// this machine, in any container, or on an NFS client of the same folder can
// tell a live writer's file (locked) from one a killed writer left (not
// locked), which it may remove. A file no lock can be taken on is never
// taken for stale.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace llfs {

class OwnedTemp {
 public:
  OwnedTemp() = default;
  OwnedTemp(const OwnedTemp&) = delete;
  OwnedTemp& operator=(const OwnedTemp&) = delete;
  OwnedTemp(OwnedTemp&& other) noexcept;
  OwnedTemp& operator=(OwnedTemp&& other) noexcept;
  // A file still held is removed.
  ~OwnedTemp() { remove(); }

  // Creates the file of the fixed name path exclusively (O_CREAT|O_EXCL,
  // O_NOFOLLOW, close-on-exec, open for reading and writing, mode as open(2)
  // takes it) and locks it. When the name exists: EBUSY when another holder
  // has it locked, or when no lock can be taken on it (locks unsupported);
  // otherwise it is stale and is removed (under its lock, and only while
  // the name still names the file locked) and the name created anew.
  // EEXIST when the name is a link or no regular file (never ours). 0, or
  // an error number.
  int claim(const std::string& path, mode_t mode = 0600);

  // Creates the file of name path exclusively and holds it as claim does,
  // but never removes an existing one: EEXIST when the name exists.
  int make(const std::string& path, mode_t mode = 0600);

  // Creates a new file of a name made from pathTemplate, whose last six
  // characters ("XXXXXX") become letters or digits (mkostemp; mode 0600),
  // held as claim holds it. 0, or an error number.
  int create(const std::string& pathTemplate);

  // The same in the folder open as dirFd (its path folderPath, for the
  // file's path()), the name relative to it: every later step goes through
  // the folder's descriptor, so a file whose whole path would pass
  // PATH_MAX is still made, held and removed. The folder's descriptor is
  // duplicated and kept for the file's life.
  int createIn(int dirFd, const std::string& folderPath, const std::string& nameTemplate);

  // Holds fd, open on the regular file that path names, which this writer
  // made earlier and failed to remove (a claim), as create holds the file
  // it makes. 0, or an error number (fd is then closed).
  int adopt(int fd, const std::string& path);

  int fd() const { return fd_; }
  // The whole path, for messages and for callers that rename by path.
  const std::string& path() const { return path_; }
  // The folder the file was made in (AT_FDCWD unless made by createIn) and
  // its name relative to that folder.
  int dirFd() const;
  const std::string& name() const { return name_; }

  // Gives the file made by create the name path, by a rename that never
  // replaces (EEXIST when the name exists); it stays held under that name.
  // 0, or an error number.
  int placeAs(const std::string& path);

  // Removes the file (while its name still names it: another program's
  // file in its place stays) and closes it. 0, or unlink's error number.
  int remove();
  // Closes the file and leaves it where it is (renamed into place, say).
  void keep();

 private:
  // Holds fd, the file just created as path: once its lock is granted the
  // name must still name it (a cleanup may have removed it between the
  // creation and the lock). 0 when held; EAGAIN when the name is to be
  // made again; another error number.
  int hold(int fd, std::string&& path, std::string&& name);

  int fd_ = -1;
  int dir_ = -1;  // owned; -1: names are taken as they are
  std::string path_, name_;
};

// Removes path when it is a regular file (not a link) that no one holds:
// its exclusive lock is granted without waiting and the name still names
// the file locked. 0 when removed; EBUSY when it is held or cannot be
// locked; EEXIST when it is a link or no regular file; EAGAIN when the
// name came to name another file meanwhile; ENOENT when it is gone; another
// error number.
int removeUnheld(const std::string& path);
// The same for name in the folder open as dirFd (AT_FDCWD: as given).
// evenWithoutLocks: where the file system refuses locks, the file goes all
// the same (while the name still names the file opened), for a caller that
// knows its writer is gone by other means.
int removeUnheldAt(int dirFd, const std::string& name, bool evenWithoutLocks = false);

// Test seam: called with the path of each file claim or create has just
// made, before it is locked (where another program's cleanup may come).
// An empty function clears it.
void setAfterCreateForTesting(std::function<void(const std::string& path)> hook);

}  // namespace llfs
