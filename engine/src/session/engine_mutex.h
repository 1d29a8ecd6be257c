// The engine's one mutex: every exported entry holds it, and so does any
// change to what the sessions and books of all threads share (the kept
// directories, descriptors and code-page maps).
#pragma once
#include <mutex>

namespace vmkwam {

inline std::recursive_mutex& engineMutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace vmkwam
