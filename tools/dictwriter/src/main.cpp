// lldictw <description> <out.dic> [word list]
// Writes a main dictionary from a text description; the words of an extra
// word list (one per line) are added to its [words] section.
#include "dictwriter.h"
#include "fs/safereplace.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: lldictw <description> <out.dic> [word list]\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw dictwriter::WriteError(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (argc == 4) {
      std::ifstream list(argv[3], std::ios::binary);
      if (!list) throw dictwriter::WriteError(std::string("cannot read ") + argv[3]);
      text << "\n[words]\n" << list.rdbuf();
    }
    auto desc = dictwriter::parseDescription(text);
    auto bytes = dictwriter::writeDictionary(desc);
    std::string error;
    if (!llfs::replaceFile(argv[2], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
      throw dictwriter::WriteError(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lldictw: %s\n", e.what());
    return 1;
  }
  return 0;
}
