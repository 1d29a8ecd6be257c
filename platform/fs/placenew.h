// Putting a new file in place where no file of that name may exist yet: two
// programs creating one file never both succeed.
#pragma once

#include <string>

namespace llfs {

// Renames from to to unless to exists (renameat2 with RENAME_NOREPLACE; on a
// file system without it, link(2) then unlink(2), which refuses an existing
// name too; on one without hard links either, a rename after seeing the
// name missing). 0, EEXIST when to exists (from is then untouched), or
// another error number.
int renameNoReplace(const std::string& from, const std::string& to);
// The same for names taken in the folder open as dirFd (both in it).
int renameNoReplaceAt(int dirFd, const std::string& from, const std::string& to);

// Test seam: while on, renameat2 answers as a file system without the flag
// does (EINVAL), so that the link fallback runs.
void setNoReplaceFlagMissingForTesting(bool on);

}  // namespace llfs
