// A scratch directory removed when the test ends.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

// Creates a uniquely named directory, fills it with files and subdirectories by relative path, and
// deletes the tree on destruction, so returned paths hold only during the object's lifetime.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "yvdXXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the template must be a writable string.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& rel, const std::string& content = "x") const {
    auto p = path / rel;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string dir(const std::string& rel) const {
    auto p = path / rel;
    std::filesystem::create_directories(p);
    return p.string();
  }
};
