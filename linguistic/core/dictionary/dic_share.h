// Main dictionaries shared by the sessions of a process: what loading a
// file builds is kept once per file and used read-only by every slot that
// opens the same file, until the last of them closes.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "dic_file.h"

namespace yvd {

// Loads the main dictionary at `path` into a slot's own LoadedDic. A file
// that another slot of the process has open as it stands now (the same
// llfs::FileIdentity) is not read again: the new slot shares its image and
// tables and gets its own language-module object, work buffer and extra
// section (`loadExtra`). A file whose times have not settled
// (llfs::fileSettled) is loaded for the slot alone. Results as
// loadMainFile.
int loadSharedDic(const std::string& path, bool loadExtra, std::unique_ptr<LoadedDic>& out);
// The same for a file the caller has open, `opened` its status at its open.
int loadSharedDic(int fd, const struct stat& opened, bool loadExtra, std::unique_ptr<LoadedDic>& out);

// The number of files the process keeps loaded for open slots.
size_t sharedDicCount();

}  // namespace yvd
