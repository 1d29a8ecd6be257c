#include <mutex>
#include <new>

#include "dl/dynlib.h"
#include "translate.h"
#include "vmkmet/vmkmet.h"

namespace vmkmet {

namespace {
std::mutex libraryLock;
}  // namespace

int gTranslate(const std::string& in, const std::string& out, int importType, int exportType) {
  std::lock_guard<std::mutex> lock(libraryLock);
  try {
    // The system directory is where this library was loaded from; a folder
    // derived from the picture's path is never searched.
    const std::string systemDir = lldl::folderOfAddress(reinterpret_cast<const void*>(&progressCallback));
    return translate(systemDir, in, out, importType, exportType);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace vmkmet

extern "C" int gTranslate(const char* in, const char* out, int importType, int exportType) {
  if (!in || !out) return -1;
  return vmkmet::gTranslate(in, out, importType, exportType);
}
