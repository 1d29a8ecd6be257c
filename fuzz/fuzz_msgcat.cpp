// A message catalog from outside: opened by path and asked for messages of
// every set the library uses and of numbers around them.
#include <cerrno>
#include <cstring>

#include "fuzz_support.h"
#include "qdx_msgcat.h"

namespace {
using namespace com_kwd_tessel_quillan_qdx;
std::string catPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  catPath = llfuzz::scratchDir() + "FUZZ.msgcat";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(catPath, data, size);
  QDX__nl_catd d = QDX__catopen(catPath.c_str(), 0);
  if (d == QDX_CATD_ERR) return 0;
  size_t sum = 0;
  for (int set : {-1, 0, 1, 2, 10, 12, 255, 32767, 32768})
    for (int32_t msg : {-124, -1, 0, 1, 2, 15, 45, 46, 1000, 2147483647}) {
      const char* text = QDX__catgets(d, set, msg, "dflt");
      sum += text ? std::strlen(text) : 0;
    }
  (void)sum;
  QDX__catclose(d);
  return 0;
}
