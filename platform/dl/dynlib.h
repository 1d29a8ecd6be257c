// A loaded shared library whose exports are resolved by name. The library
// stays loaded while the object lives; moving hands the handle over.
#pragma once

#include <string>

namespace lldl {

class Library {
public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the file at path exactly (no search of library paths: a path
  // without '/' is refused). False with error() set when it cannot be loaded.
  bool open(const std::string& path);
  // The library this process has loaded already under name (its file name
  // as it was linked); loads nothing. False when no such library is loaded.
  bool openLoaded(const std::string& name);
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  // The export's address, or nullptr when the library has no such export.
  void* symbol(const char* name) const;
  template <typename Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }

  // The loader's handle, for callers that must hand it on.
  void* handle() const { return handle_; }
  const std::string& error() const { return error_; }

private:
  void* handle_ = nullptr;
  std::string error_;
};

// The folder that holds the loaded object containing address, without a
// trailing '/'; empty when it cannot be found.
std::string folderOfAddress(const void* address);

}  // namespace lldl
