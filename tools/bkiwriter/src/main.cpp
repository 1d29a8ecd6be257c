// llbkiw --generate <dir> <shelf> <books> <indexed books> <topics per book> <seed>
// Writes a generated shelf: the books, the bookshelf and its shelf index.
#include "bkiwriter.h"

#include <unicode/uclean.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  using namespace lumeleaf::bkiwriter;
  int status = 0;
  try {
    if (argc == 8 && std::string(argv[1]) == "--generate") {
      writeGeneratedShelf(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]), std::stoi(argv[6]),
                          static_cast<uint32_t>(std::stoul(argv[7])));
    } else {
      std::fprintf(stderr, "usage: llbkiw --generate <dir> <shelf> <books> <indexed books> <topics per book> <seed>\n");
      status = 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llbkiw: %s\n", e.what());
    status = 1;
  }
  u_cleanup();
  return status;
}
