// A stand-in export filter for the tests: dd_entry appends the text it is
// given to the target file. Calls go to the log file named by
// VMKMET_FAKE_LOG. Built in variants: FAKE_NO_CREATESETUP, FAKE_NO_DDENTRY.
#include <cstdlib>
#include <fstream>
#include <string>

#include "vmkmet/filter_abi.h"

namespace {
void log(const std::string& line) {
  if (const char* path = std::getenv("VMKMET_FAKE_LOG")) {
    std::ofstream out(path, std::ios::app);
    out << "export " << line << "\n";
  }
}
}  // namespace

extern "C" {

#ifndef FAKE_NO_CREATESETUP
intptr_t CreateSetup(intptr_t, intptr_t, intptr_t, intptr_t) {
  log("CreateSetup");
  return 0xE5;
}
#endif

#ifndef FAKE_NO_DDENTRY
intptr_t dd_entry(intptr_t setup, intptr_t outPath, intptr_t text, intptr_t length) {
  std::ofstream out(reinterpret_cast<const char*>(outPath), std::ios::app | std::ios::binary);
  out.write(reinterpret_cast<const char*>(text), length);
  log("dd_entry setup=" + std::to_string(setup));
  return 0;
}
#endif

int32_t DestroySetup(intptr_t setup) {
  log("DestroySetup " + std::to_string(setup));
  return 0;
}

}  // extern "C"
