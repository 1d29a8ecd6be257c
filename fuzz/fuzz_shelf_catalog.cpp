// A catalog from outside, read through the engine's shelf entry: listed in
// both orders and searched (its books are the samples of the system folder).
#include "fuzz_support.h"
#include "qdx_binding.h"
#include "shelf_caller.h"

namespace {
std::string dir, catalogPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library started as the application starts it.
  qdx_binding::NBI_QDX_Shelf_initializeQDX(llfuzz::sysDir(), "UTF-8");
  dir = llfuzz::scratchDir();
  catalogPath = dir + "FUZZ.QDX";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(catalogPath, data, size);
  llfuzz::NullShelfCaller caller;
  const std::string paths = llfuzz::sysDir() + "samples";
  vmkwam::NBI_qixdbsap_shelfSearch(caller, catalogPath, 0, paths, 0, "");
  vmkwam::NBI_qixdbsap_shelfSearch(caller, catalogPath, 1, paths, 1, "garden");
  return 0;
}
