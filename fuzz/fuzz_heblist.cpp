// A Hebrew speller word-list file from outside: opened as a list, walked,
// added to, saved beside itself and closed.
#include <cstring>

#include "fuzz_support.h"
#include "hebrew/heb_module.h"

using namespace yvd::heb;

namespace {

int onList(YvdHebArea& a, int op, uint16_t n, uint16_t direction = 0) {
  HebRequest rq;
  std::memcpy(rq.bytes(), &n, 2);
  std::memcpy(rq.bytes() + 2, &direction, 2);
  HebResult res;
  return YvdHebService(&a, op, rq, res);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = llfuzz::scratchDir() + "l";
  llfuzz::writeInput(path, data, size);
  // The list operations need an open area, not its dictionary data.
  YvdHebArea a;
  a.open = true;
  HebRequest rq;
  if (path.size() >= sizeof rq.listPath) std::abort();
  std::memcpy(rq.listPath, path.c_str(), path.size());
  HebResult res;
  if (YvdHebService(&a, 9, rq, res) != 0) return 0;
  const uint16_t n = res.count;
  for (int rc = onList(a, 13, n, 0); rc == 0; rc = onList(a, 13, n, 1)) {
  }
  onList(a, 13, n, 2);
  HebRequest add;
  std::memcpy(add.bytes(), "\x81\x89", 2);
  std::memcpy(add.bytes() + 20, &n, 2);
  add.bytes()[22] = '1';
  YvdHebService(&a, 10, add, res);
  onList(a, 12, n);
  onList(a, 14, n);
  return 0;
}
