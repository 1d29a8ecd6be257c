// Shared helpers of the engine tests: the system folder, sessions, UTF-16.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vmkwam/vmkwam.h"

namespace enginetest {

inline std::string sysDir() {
  const char* d = std::getenv("LL_SYS_DIR");
  return d ? d : ".";
}

inline std::string tableSpec() { return sysDir() + "/QOVW*.TAB"; }

inline std::vector<VrkUnit> u16(std::u16string_view s) {
  std::vector<VrkUnit> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

inline std::u16string fromUnits(const VrkUnit* p) {
  std::u16string s;
  while (*p) s.push_back(char16_t(*p++));
  return s;
}

// Opens a session for the test's lifetime.
struct ScopedSession {
  int handle = 0;
  short rc = 0;
  explicit ScopedSession(short cp = 850, short cacheKB = 256) {
    rc = Vrk_Sopen(cacheKB, cp, tableSpec().c_str(), 0, &handle);
  }
  ~ScopedSession() {
    if (handle) Vrk_Sclose(handle);
  }
};

// Waits until the file's change time is old enough for the engine to know
// the file by its times: a rewrite can no longer leave them as they are
// (the wait of a nanosecond time, or of a whole-second one, with a margin).
inline void waitForChangeToSettle(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
  std::this_thread::sleep_until(changed + std::chrono::milliseconds(st.st_ctim.tv_nsec ? 150 : 3100));
}

// Puts back the access and modification times the file had (`before`), as
// cp -p or touch -d leave a rewritten file; only its change time shows the
// rewrite. False when they could not be set.
inline bool restoreTimes(const std::string& path, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace enginetest
