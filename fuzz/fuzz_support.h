// What the fuzz targets share: one scratch folder per process, inputs
// written over one reused file, the system folder of the build.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace llfuzz {

// The build's system folder, ending with '/'.
inline std::string sysDir() { return LL_SYS_DIR "/"; }

// A folder of this process, removed at exit; ends with '/'.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/llfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    std::string d = pattern + "/";
    static std::string forExit = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(forExit, ec);
    });
    return d;
  }();
  return dir;
}

// Replaces the file's content with the input (the same file for every input).
inline void writeInput(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  ::close(fd);
}

// Splits the input at the first occurrences of `sep`: at most `parts` pieces.
inline std::vector<std::string_view> split(const uint8_t* data, size_t size, std::string_view sep, size_t parts) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    size_t at = all.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(all.substr(0, at));
    all.remove_prefix(at + sep.size());
  }
  out.push_back(all);
  return out;
}

}  // namespace llfuzz
