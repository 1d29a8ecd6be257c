// The id of a process that has ended, for tests of files named after
// their process.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace llfstest {

// A child that exits at once and is reaped: its id names no process (until
// the system hands it out again, which takes a full turn of the ids). -1 if
// no child could be made.
inline pid_t goneProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0 || ::waitpid(child, nullptr, 0) != child) return -1;
  return child;
}

}  // namespace llfstest
