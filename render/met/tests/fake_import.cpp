// A stand-in import filter for the tests. Its ImportFile reads the input file
// as a script, one command a line:
//   progress TYPE KIND V1 V2   calls the progress callback and logs its answer
//   data TEXT                  hands TEXT to the export filter's dd_entry
//   return N                   ImportFile returns N (0 when missing)
// Every call and what it saw go to the log file named by VMKMET_FAKE_LOG.
// Built in variants: FAKE_NO_CREATESETUP, FAKE_ZERO_SETUP, FAKE_NO_IMPORTFILE.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "vmkmet/filter_abi.h"

namespace {
const intptr_t kSetup = 0x5E7;

void log(const std::string& line) {
  if (const char* path = std::getenv("VMKMET_FAKE_LOG")) {
    std::ofstream out(path, std::ios::app);
    out << "import " << line << "\n";
  }
}
}  // namespace

extern "C" {

#ifndef FAKE_NO_CREATESETUP
intptr_t CreateSetup(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  log("CreateSetup " + std::to_string(a | b | c | d));
#ifdef FAKE_ZERO_SETUP
  return 0;
#else
  return kSetup;
#endif
}
#endif

int32_t IMSGetFilterVersion(void) {
  log("IMSGetFilterVersion");
  return 2;
}

int32_t EscapeSetup(intptr_t setup, int32_t code, int32_t size, void* data, intptr_t e, intptr_t f) {
  void* handle = data ? *static_cast<void**>(data) : nullptr;
  log("EscapeSetup setup=" + std::string(setup == kSetup ? "ok" : "bad") + " " + std::to_string(code) + " " +
      std::to_string(size) + " handle=" + (handle ? "set" : "none") + " " + std::to_string(e | f));
  return 0;
}

#ifndef FAKE_NO_IMPORTFILE
int32_t ImportFile(intptr_t first, uint32_t* zeroed, const char* outPath, const char* inPath,
                   VmkImportBlock* block) {
  const VmkImportCallbacks* cb = block->callbacks;
  std::ostringstream seen;
  seen << "ImportFile first=" << first << " zeroed=" << *zeroed << " in=" << inPath << " out=" << outPath
       << " setups=" << (block->importSetup == kSetup && block->exportSetup != 0 ? "ok" : "bad")
       << " statics=" << (*block->zeroed1 | *block->zeroed2 | *block->zeroed3)
       << " options=" << (block->optionField24 | cb->optionField20) << " status=" << (cb->statusHandle ? "set" : "none");
  log(seen.str());
  auto dd = cb->ddEntry;
  std::ifstream script(inPath);
  std::string word;
  int32_t result = 0;
  while (script >> word) {
    if (word == "progress") {
      int32_t type, kind;
      intptr_t v1, v2;
      script >> type >> kind >> v1 >> v2;
      int32_t answer = cb->progress(cb->statusHandle, type, kind, v1, v2, 0, 0);
      log("progress " + std::to_string(type) + " " + std::to_string(kind) + " -> " + std::to_string(answer));
    } else if (word == "progress0") {  // the same with no status handle
      int32_t type, kind;
      script >> type >> kind;
      log("progress0 -> " + std::to_string(cb->progress(nullptr, type, kind, 0, 0, 0, 0)));
    } else if (word == "data") {
      std::string text;
      std::getline(script, text);
      dd(block->exportSetup, reinterpret_cast<intptr_t>(outPath), reinterpret_cast<intptr_t>(text.c_str()),
         static_cast<intptr_t>(text.size()));
    } else if (word == "return") {
      script >> result;
    }
  }
  return result;
}
#endif

int32_t DestroySetup(intptr_t setup) {
  log("DestroySetup " + std::to_string(setup));
  return 0;
}

}  // extern "C"
