// llcptable <code page>... <output folder>: writes QOVW<cp>.TAB for each code
// page, replacing an older file safely.
#include "cptable.h"
#include "fs/safereplace.h"

#include <unicode/uclean.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Exit status is 2 for wrong usage, 1 when at least one code page failed and 0 otherwise. A
// failure is reported and the loop goes on with the next argument.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: llcptable <code page>... <output folder>\n");
    return 2;
  }
  fs::path dir = argv[argc - 1];
  int status = 0;
  for (int i = 1; i < argc - 1; ++i) {
    try {
      int cp = std::stoi(argv[i]);
      auto bytes = lumeleaf::cptable::buildTable(cp);
      // The name takes the parsed number, not the argument's text, so "0850" also gives
      // QOVW850.TAB.
      fs::path target = dir / ("QOVW" + std::to_string(cp) + ".TAB");
      std::string error;
      if (!llfs::replaceFile(target.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error)) {
        std::fprintf(stderr, "llcptable: cannot write %s: %s\n", target.c_str(), error.c_str());
        status = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "llcptable: %s: %s\n", argv[i], e.what());
      status = 1;
    }
  }
  // Has to follow the last buildTable, since u_cleanup frees the data ICU holds globally.
  u_cleanup();
  return status;
}
