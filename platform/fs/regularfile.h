// Opening files that a user or a file's content names. Only regular files
// are read: opening a named pipe waits for a writer and a device may do
// anything, so neither is ever opened for reading.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace llfs {

// True when path names something that exists and is no regular file (a
// pipe, a device, a socket, a directory), following links.
bool isSpecialFile(const char* path);

// open(2) of a regular file. A path that names anything else is refused
// before it is opened; one swapped for a pipe meanwhile is opened without
// waiting and refused. -1 with errno set (EINVAL for a file that is not
// regular); the descriptor is close-on-exec and blocking. `opened`, when
// given, gets the status of the file opened.
int openRegular(const char* path, int flags, int mode = 0, struct stat* opened = nullptr);
// The same for path taken in the folder open as dirFd (openat(2)).
int openRegularAt(int dirFd, const char* path, int flags, int mode = 0, struct stat* opened = nullptr);
// openRegular for reading without asking for the path's status first: one
// round trip instead of two on a network folder, for the many files a
// shelf names. Anything else found there is opened without waiting and
// refused.
int openRegularByOpen(const char* path, int flags, struct stat* opened = nullptr);

// stat(2) of path, through the same lookup as the opens above: 0, else -1
// with errno set.
int statusOf(const char* path, struct stat* st);

// Test seam: when set, every lookup of a path through this layer (the
// opens above, statusOf) looks up the path it returns instead, as a folder
// whose own rules find names (whatever their case, say) would. Never set
// in the libraries.
inline std::string (*lookupSeam)(const char* path) = nullptr;

// The same as a stdio stream, for the modes "r", "rb", "r+", "rb+" and
// "r+b"; other modes open as fopen does once the path is not special.
std::FILE* fopenRegular(const char* path, const char* mode);

}  // namespace llfs
