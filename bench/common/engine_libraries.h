// The engine libraries a benchmark times against each other, each loaded
// by path so that each keeps its own symbols: this build's from the system
// folder, then each earlier build given as --baseline=NAME=PATH (built from
// that commit in a folder of its own); and the measures their alternated
// rounds are reported in.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace llbench {

// The libraries named by the arguments, this build's first; the arguments
// that name them are taken out of argv.
inline std::vector<std::pair<std::string, std::string>> engineLibraries(int& argc, char** argv,
                                                                        const std::string& sysDir) {
  std::vector<std::pair<std::string, std::string>> libraries = {{"this", sysDir + "/libvmkwam.so"}};
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* eq = std::strncmp(a, "--baseline=", 11) == 0 ? std::strchr(a + 11, '=') : nullptr;
    if (eq) libraries.emplace_back(std::string(a + 11, eq), eq + 1);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  return libraries;
}

// Loads each library into `out` as an E (with a `name` and a `load(path)`
// that resolves its entries); false, with the reason printed, when one
// does not load.
//
// This build's engine loads the linguistic library only when it first needs
// it, taking the copy the process already holds; earlier builds link it and
// take the loaded copy by its name too. So this build's copy is loaded
// first: every library then uses it, and the dictionary's part counts alike
// on each side instead of this build running an earlier build's copy.
template <class E>
bool loadEngineLibraries(const std::vector<std::pair<std::string, std::string>>& libraries, std::vector<E>& out) {
  if (!libraries.empty()) {
    const std::string& own = libraries.front().second;
    const std::string linguistic = own.substr(0, own.find_last_of('/') + 1) + "libyvdnl27w.so";
    if (!dlopen(linguistic.c_str(), RTLD_NOW | RTLD_LOCAL))
      std::fprintf(stderr, "cannot load %s: %s\n", linguistic.c_str(), dlerror());
  }
  for (const auto& [name, path] : libraries) {
    E e;
    e.name = name;
    if (!e.load(path)) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      return false;
    }
    out.push_back(e);
  }
  return true;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The CPU time of this thread, in seconds: what the machine's other load
// stretches least.
inline double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

enum Measure { kWall, kCpu };
inline constexpr const char* kMeasureNames[] = {"wall time", "the thread's CPU time"};

}  // namespace llbench
