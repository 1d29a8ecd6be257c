// Catalogs whose size comes from the file in ways no real catalog has: made
// at run time by the tests, the shelf scanner's tests and the fuzz seeds.
#pragma once
#include <string>

namespace qdxhostile {

inline const char kHead[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
    "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n";
inline const char kUpdate[] = "<UPDATE DATETIME=\"2026-01-02T03:04:05\"/>";

inline std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The shelf title holds `levels` TITLE elements, each inside the one before
// (one validation error per level, and a tree as deep).
inline std::string deepTitles(size_t levels) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"DEEP\"><TITLE>" + repeated("<TITLE>", levels) + "x" +
         repeated("</TITLE>", levels) + "</TITLE>" + kUpdate + "</SHELFHEADER></QDX>\n";
}

// `count` undeclared empty elements side by side: one validation error each.
inline std::string undeclaredElements(size_t count) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"ERRS\"><TITLE>T</TITLE>" + kUpdate + "</SHELFHEADER>" +
         repeated("<X/>", count) + "</QDX>\n";
}

// A shelf header whose NAME is the given value.
inline std::string shelfNamed(const std::string& name) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"" + name + "\"><TITLE>T</TITLE>" + kUpdate +
         "</SHELFHEADER></QDX>\n";
}

}  // namespace qdxhostile
