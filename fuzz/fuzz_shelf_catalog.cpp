// A catalog from outside, read through the engine's shelf entry: listed in
// both orders and searched (its books are the samples of the system folder).
// The entry opens a session per call from the caller's run folder: here a
// folder of the code-page tables alone, so that no call loads the word-form
// dictionary of the system folder again. Only the catalog differs from one
// input to the next; the searches with word forms are the book target's.
#include "fuzz_support.h"
#include "qdx_binding.h"
#include "shelf_caller.h"

namespace {
std::string dir, catalogPath, tablesDir;

class Caller : public llfuzz::NullShelfCaller {
 public:
  std::string runDir() const override { return tablesDir; }
};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library started as the application starts it.
  qdx_binding::NBI_QDX_Shelf_initializeQDX(llfuzz::sysDir(), "UTF-8");
  dir = llfuzz::scratchDir();
  catalogPath = dir + "FUZZ.QDX";
  tablesDir = dir + "tables/";
  std::filesystem::create_directory(tablesDir);
  for (const auto& e : std::filesystem::directory_iterator(llfuzz::sysDir())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("QOVW", 0) == 0 && e.path().extension() == ".TAB")
      std::filesystem::create_symlink(e.path(), tablesDir + name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(catalogPath, data, size);
  Caller caller;
  const std::string paths = llfuzz::sysDir() + "samples";
  vmkwam::NBI_qixdbsap_shelfSearch(caller, catalogPath, 0, paths, 0, "");
  vmkwam::NBI_qixdbsap_shelfSearch(caller, catalogPath, 1, paths, 1, "garden");
  return 0;
}
