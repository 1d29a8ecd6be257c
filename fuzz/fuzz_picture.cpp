// A bi-level picture from outside: converted to GIF by the library's C
// entry, with the whole input and with a size that stops short of it.
#include "fuzz_support.h"
#include "vmkimage/vmkimage.h"

namespace {
std::string in, out;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  in = llfuzz::scratchDir() + "fuzz.mmr";
  out = llfuzz::scratchDir() + "fuzz.gif";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(in, data, size);
  cdpds_convert(in.c_str(), int64_t(size), out.c_str(), 0);
  if (size > 16) cdpds_convert(in.c_str(), int64_t(size / 2), out.c_str(), 0);
  return 0;
}
