// Temporary files that a killed process left behind. A temporary name that
// carries its process's id says whose it is; its writer holds a lock on it
// while it lives (fs/ownedtemp.h). A file of this user whose name fits,
// whose process is not seen here and whose lock no one holds is stale and
// may go. Nothing else is ever removed: a writer in another container or on
// another machine, whose id means nothing here, keeps its file by its lock,
// or where no lock can be taken by a name that does not say it was made
// here (fs/bootmark.h).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace llfs {

// The process id of a name that fits the caller's pattern, else nullopt.
using PidOfName = std::function<std::optional<pid_t>(std::string_view name)>;

// The decimal id of this process, for temporary names.
std::string processIdText();

// Reads a decimal process id (no sign, no leading zero) at the start of
// text; its length goes to length.
std::optional<pid_t> leadingProcessId(std::string_view text, size_t& length);

// True when text is six letters or digits, as mkstemp fills a name.
bool madeLetters(std::string_view text);

// Where no lock can be taken on a file: Keep leaves it, since whose it is
// cannot be told; ByName removes it all the same, for names that say they
// were made in this boot and process-number space (so that their process
// id means here what it meant to their writer).
enum class WithoutLocks { Keep, ByName };

// Removes, from folder, each regular file (not a link) of this user whose
// name pidOf accepts with the id of a process that does not exist here and
// whose lock is granted without waiting (removeUnheld), or where locks are
// refused as withoutLocks says. The number removed.
int removeStaleFiles(const std::string& folder, const PidOfName& pidOf, WithoutLocks withoutLocks = WithoutLocks::Keep);
// The same in the folder open as dirFd.
int removeStaleFilesAt(int dirFd, const PidOfName& pidOf, WithoutLocks withoutLocks = WithoutLocks::Keep);

}  // namespace llfs
