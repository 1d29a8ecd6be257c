// An icon as the repository keeps it: a small text picture.
//
//   # comment
//   size 16 16           width and height in pixels
//   colour K 202020      a palette letter and its RGB value in hex
//   colour . none        the transparent letter (at most one)
//   pixels               then exactly `height` rows of `width` letters
//
// Palette letters are single printable characters other than '#' and blank.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumeleaf::sysfiles {

struct IconError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<Rgb> palette;      // index 0 is the transparent entry when there is one
  int transparent = -1;          // palette index, or -1
  std::vector<uint8_t> pixels;   // row by row, palette indexes
};

// Throws IconError with the line number for anything malformed.
Icon parseIcon(const std::string& text);
Icon readIconFile(const std::string& path);

}  // namespace lumeleaf::sysfiles
