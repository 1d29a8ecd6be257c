// llcptable <code page>... <output folder>: writes QOVW<cp>.TAB for each code
// page, replacing an older file safely.
#include "cptable.h"

#include <unicode/uclean.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

static bool writeFile(const fs::path& target, const std::vector<uint8_t>& bytes) {
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  return !ec;
}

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
      fs::path target = dir / ("QOVW" + std::to_string(cp) + ".TAB");
      if (!writeFile(target, bytes)) {
        std::fprintf(stderr, "llcptable: cannot write %s\n", target.c_str());
        status = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "llcptable: %s: %s\n", argv[i], e.what());
      status = 1;
    }
  }
  u_cleanup();
  return status;
}
