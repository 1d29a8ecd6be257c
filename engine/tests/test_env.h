// Shared helpers of the engine tests: the system folder, sessions, UTF-16.
#pragma once
#include <cstdlib>
#include <string>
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

}  // namespace enginetest
