// Writes to the book files the engine reads, as the kernel reports them:
// whether a file whose change time alone moved since an open took its
// identity had its bytes written meanwhile. Changing a file's mode, adding
// a link, setting its access time or renaming it moves the change time and
// leaves its bytes, its size and its modification time as they were; a
// rewrite in place moves the change time too and, with its size and
// modification time put back, differs from those in nothing else.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "fs/fileidentity.h"

namespace vmkwam {

// Where the writes to one file stood when an open took its identity: the
// watch (0: none, the writes cannot be told) and the writes counted so far.
struct WriteMark {
  uint64_t watch = 0;
  uint64_t writes = 0;
};

// Watches the file open at `fd` (status `st`, opened as `path`) from now
// on, or goes on watching it, and returns where its writes stand. No watch
// on a file system whose writes the kernel may not report (a network or
// user-space one: another machine's writes reach it unseen), when the
// path no longer names the open file, nor when the kernel refuses one.
WriteMark watchWrites(int fd, const struct stat& st, const char* path);

// True when `file` (its device and inode) was written since `mark` was
// taken, or when that cannot be told (no watch, the watch gone, events
// lost).
bool writtenSince(const WriteMark& mark, const llfs::FileIdentity& file);

// Takes every watch off, as the process exits: the kernel ends a watch
// queue that still holds watches only after a grace period, which the
// exit waits for (several milliseconds on a busy machine, more than a
// short process's whole work), while watches taken off before are ended
// without it. Later looks count the files they watched as written. A
// forked child takes off only those of its own queue, never its parent's.
void endWatches();

// Test seams, never set in the library: the kernel's answer to a new watch
// (inotify_add_watch) and the type of a file's file system (fstatfs's
// f_type, then not kept by device).
inline int (*addWatchSeam)(int queue, const char* path, uint32_t mask) = nullptr;
inline uint32_t (*fileSystemTypeSeam)(int fd) = nullptr;

// True when two identities of one file differ in its change time alone.
bool onlyChangeTimeMoved(const llfs::FileIdentity& a, const llfs::FileIdentity& b);

}  // namespace vmkwam
