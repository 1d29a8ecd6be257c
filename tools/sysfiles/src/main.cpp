// llgificon <output folder> <icon.txt>...
// Draws each icon source into <output folder>/<name>.gif.
#include <cstdio>
#include <string>

#include "icon_gif.h"

int main(int argc, char** argv) {
  using namespace lumeleaf::sysfiles;
  if (argc < 3) {
    std::fprintf(stderr, "usage: llgificon <output folder> <icon.txt>...\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string source = argv[i];
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept. icons/cut.txt becomes
    // cut.gif.
    std::string name = source.substr(source.rfind('/') + 1);
    name = name.substr(0, name.rfind('.')) + ".gif";
    try {
      writeGifFile(readIconFile(source), folder + "/" + name);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "llgificon: %s\n", e.what());
      // Stops at the first icon that fails; the GIFs drawn before it stay in the folder.
      return 1;
    }
  }
  return 0;
}
