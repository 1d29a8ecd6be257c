// A process that watches one file's writes and exits, for the changed-file
// test: it prints how many watches its watch queue holds once the watch is
// on, and again at its exit, after the engine's own exit steps (its handler,
// registered before the engine's, runs after it). Given "fork", it first
// forks a child that exits at once and prints the watches left after it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "session/write_watch.h"

namespace {

// The "inotify wd:" lines of the process's watch queues.
int watches() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) {
    const std::string fd = e->d_name;
    char target[64] = {};
    if (::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string(target) != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);) n += line.rfind("inotify wd:", 0) == 0;
  }
  ::closedir(d);
  return n;
}

bool child = false;  // a forked child's exit prints nothing

void atExit() {
  if (child) return;
  std::printf("at exit %d\n", watches());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  std::atexit(atExit);
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 3;
  const vmkwam::WriteMark mark = vmkwam::watchWrites(fd, st, argv[1]);
  std::printf("watched %d, mark %s\n", watches(), mark.watch ? "taken" : "none");
  std::fflush(stdout);
  if (argc == 3 && std::string(argv[2]) == "fork") {
    const pid_t pid = ::fork();
    if (pid == 0) {
      child = true;
      std::exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 4;
    std::printf("after a child's exit %d\n", watches());
    std::fflush(stdout);
  }
  return 0;
}
