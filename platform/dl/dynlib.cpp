/*
 * Wraps one dlopen handle in an owning object. Both ways of opening first close the library held
 * and clear the error text, so a failed attempt leaves the object closed with a reason in error_.
 * Symbol lookups go through the handle and give null once it is closed or moved away.
 */
#include "dl/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace lldl {

Library::~Library() { close(); }

// Nulling the source's handle keeps its destructor from closing the library a second time.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Library::open(const std::string& path) {
  close();
  error_.clear();
  // dlopen searches the library path for a bare name; only explicit paths
  // are wanted here.
  if (path.find('/') == std::string::npos) {
    error_ = "not a path: " + path;
    return false;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror clears its message as it returns it, so it is called once and kept; null falls back
    // to our own words.
    const char* why = ::dlerror();
    error_ = why ? why : "cannot load " + path;
    return false;
  }
  return true;
}

bool Library::openLoaded(const std::string& name) {
  close();
  error_.clear();
  // RTLD_NOLOAD loads nothing, but a handle it returns still counts as a reference, which close()
  // gives back.
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : name + " is not loaded";
    return false;
  }
  return true;
}

void Library::close() {
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

void* Library::symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

std::string folderOfAddress(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::string file = info.dli_fname;
  auto slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  // "/libx.so" gives "/", while "/opt/a/libx.so" gives "/opt/a".
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace lldl
