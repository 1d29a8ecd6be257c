// llbookw <source.txt> <out.boo>
// llbookw --generate <topics> <lines per topic> <seed> <out.boo>
#include "source.h"

#include <unicode/uclean.h>

#include <cstdio>
#include <string>

// Returns 0 when the book was written, 2 after printing the usage text, and 1 for any
// std::exception, which includes std::stoi refusing a count that is no number.
int main(int argc, char** argv) {
  using namespace lumeleaf::bookwriter;
  int status = 0;
  try {
    if (argc == 6 && std::string(argv[1]) == "--generate") {
      writeBookFile(generateSampleBook(std::stoi(argv[2]), std::stoi(argv[3]), static_cast<uint32_t>(std::stoul(argv[4]))),
                    argv[5]);
    } else if (argc == 3) {
      writeBookFile(parseSourceFile(argv[1]), argv[2]);
    } else {
      std::fprintf(stderr,
                   "usage: llbookw <source.txt> <out.boo>\n"
                   "       llbookw --generate <topics> <lines per topic> <seed> <out.boo>\n");
      status = 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llbookw: %s\n", e.what());
    status = 1;
  }
  // Stands after the try block, so the books built there are already destroyed when ICU frees its
  // data.
  u_cleanup();
  return status;
}
