// lldictw <description> <out.dic> [list...]
// Writes a main dictionary from a text description; the lines of each extra
// list are added to its [words] section, or to its [families] section when
// the list's name ends in ".families", to its [breaks] section when it ends
// in ".breaks", or to its [subwords] section (the sub-dictionary) when it
// ends in ".subwords". Breaks the format cannot store are named and left out.
#include "dictwriter.h"
#include "fs/safereplace.h"
#include "inputfile.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lldictw <description> <out.dic> [list...]\n");
    return 2;
  }
  try {
    std::stringstream text;
    text << lltools::readInputFile(argv[1], lltools::kMaxTextSource);
    for (int i = 3; i < argc; ++i) {
      const std::string list = lltools::readInputFile(argv[i], lltools::kMaxTextSource);
      const char* section = endsWith(argv[i], ".families") ? "\n[families]\n"
                            : endsWith(argv[i], ".breaks")   ? "\n[breaks]\n"
                            : endsWith(argv[i], ".subwords") ? "\n[subwords]\n"
                                                              : "\n[words]\n";
      text << section << list;
    }
    auto desc = dictwriter::parseDescription(text);
    std::vector<std::string> notes;
    auto bytes = dictwriter::writeDictionary(desc, &notes);
    for (const auto& n : notes) std::fprintf(stderr, "lldictw: %s\n", n.c_str());
    std::string error;
    if (!llfs::replaceFile(argv[2], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
      throw dictwriter::WriteError(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lldictw: %s\n", e.what());
    return 1;
  }
  return 0;
}
