/*
 * Turns the text picture of an icon into a size, a palette and one palette index per pixel.
 * readIconFile loads the text under a size limit and passes it to parseIcon, which reads keyword
 * lines until "pixels" and takes what follows as rows. Errors leave as IconError, with the path
 * put in front of what parseIcon reports.
 */
#include "icon_source.h"

#include "inputfile.h"

#include <map>
#include <sstream>

namespace lumeleaf::sysfiles {
namespace {

[[noreturn]] void fail(int line, const std::string& what) {
  throw IconError("line " + std::to_string(line) + ": " + what);
}

Rgb parseRgb(const std::string& hex, int line) {
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail(line, "colour must be six hex digits or none: " + hex);
  // The check above leaves stoul nothing to throw on. The casts keep the low byte: 102030 gives
  // 10, 20 and 30 in hex.
  const unsigned long v = std::stoul(hex, nullptr, 16);
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

}  // namespace

Icon parseIcon(const std::string& text) {
  Icon icon;
  std::map<char, uint8_t> index;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0, rows = 0;
  bool inPixels = false;
  while (std::getline(in, raw)) {
    ++lineNo;
    // Must happen before the width check, or each row of a CR LF file would be one letter too
    // wide.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Rows come before the comment rule, so a '#' here is an unknown letter and not a comment.
    // Blank lines pass only after the last row.
    if (inPixels) {
      if (raw.empty() && rows == icon.height) continue;
      if (rows == icon.height) fail(lineNo, "more rows than the size gives");
      if (int(raw.size()) != icon.width) fail(lineNo, "row is not " + std::to_string(icon.width) + " pixels wide");
      for (char c : raw) {
        auto it = index.find(c);
        if (it == index.end()) fail(lineNo, std::string("letter not in the palette: ") + c);
        icon.pixels.push_back(it->second);
      }
      ++rows;
      continue;
    }
    if (raw.empty() || raw[0] == '#') continue;
    std::istringstream words(raw);
    std::string key, a, b, extra;
    words >> key >> a >> b >> extra;
    if (!extra.empty()) fail(lineNo, "too many words");
    if (key == "size") {
      // Width 0 means no size yet, since an accepted size is at least 1.
      if (icon.width) fail(lineNo, "size given twice");
      try {
        icon.width = std::stoi(a);
        icon.height = std::stoi(b);
      } catch (...) {
        fail(lineNo, "size needs two numbers");
      }
      if (icon.width < 1 || icon.height < 1 || icon.width > 256 || icon.height > 256)
        fail(lineNo, "size out of range 1..256");
    } else if (key == "colour") {
      if (a.size() != 1 || a[0] == '#' || a[0] <= ' ') fail(lineNo, "palette letter must be one printable character");
      if (index.count(a[0])) fail(lineNo, "palette letter used twice");
      if (icon.palette.size() == 256) fail(lineNo, "more than 256 colours");
      if (b == "none") {
        if (icon.transparent >= 0) fail(lineNo, "only one transparent letter");
        // Set before the push, so it is the index the new entry gets: 1 for a letter declared
        // second.
        icon.transparent = int(icon.palette.size());
        icon.palette.push_back({});
      } else {
        icon.palette.push_back(parseRgb(b, lineNo));
      }
      // At most 256 entries exist, so the last index is 255 and fits the byte.
      index[a[0]] = uint8_t(icon.palette.size() - 1);
    } else if (key == "pixels") {
      if (!icon.width) fail(lineNo, "pixels before size");
      if (icon.palette.empty()) fail(lineNo, "pixels before any colour");
      if (!a.empty()) fail(lineNo, "pixels takes no value");
      inPixels = true;
    } else {
      fail(lineNo, "unknown key: " + key);
    }
  }
  if (!inPixels) throw IconError("no pixels");
  if (rows != icon.height) fail(lineNo, "fewer rows than the size gives");
  return icon;
}

Icon readIconFile(const std::string& path) {
  std::string text;
  try {
    text = lltools::readInputFile(path, lltools::kMaxSmallSource);
  } catch (const lltools::InputError& e) {
    throw IconError(e.what());
  }
  try {
    return parseIcon(text);
  } catch (const IconError& e) {
    throw IconError(path + ": " + e.what());
  }
}

}  // namespace lumeleaf::sysfiles
