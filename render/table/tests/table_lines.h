// Builds the two forms of a table line the way the topic reader hands them
// over: from a drawing written with box-drawing characters, the table line
// carries the rule codes (U+0090 to U+009A, in UTF-8 or as single host bytes)
// and the text line carries U+009C wherever the table line has a vertical
// rule, the horizontal rule ─ staying as it is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace table_lines {

inline const std::pair<std::string_view, unsigned char> kRules[] = {
    {"│", 0x90}, {"─", 0x91}, {"┌", 0x92}, {"┐", 0x93}, {"└", 0x94}, {"┘", 0x95},
    {"├", 0x96}, {"┤", 0x97}, {"┬", 0x98}, {"┴", 0x99}, {"┼", 0x9A}};

struct Line {
  std::string table;
  std::string text;
};

// hostBytes: the table line in host bytes, one byte per character (the rule
// codes as single bytes, any other non-ASCII character as the byte 0x82).
inline Line make(std::string_view drawing, bool hostBytes = false) {
  Line line;
  for (size_t i = 0; i < drawing.size();) {
    bool matched = false;
    for (const auto& [glyph, code] : kRules) {
      if (drawing.substr(i, glyph.size()) != glyph) continue;
      if (!hostBytes) line.table += '\xC2';
      line.table += static_cast<char>(code);
      if (code == 0x91)
        line.text += glyph;
      else
        line.text += "\xC2\x9C";
      i += glyph.size();
      matched = true;
      break;
    }
    if (!matched) {
      const auto c = static_cast<unsigned char>(drawing[i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      n = std::min(n, drawing.size() - i);
      line.table += (hostBytes && n > 1) ? std::string("\x82") : std::string(drawing.substr(i, n));
      line.text += drawing.substr(i, n);
      i += n;
    }
  }
  return line;
}

inline const std::vector<std::string> kGrid = {
    " ┌───┬───┐",
    " │ a │ b │",
    " ├───┼───┤",
    " │ c │ d │",
    " └───┴───┘",
};

inline const char kGridHtml[] =
    "<table border cellpading=\"0\" CELLSPACING=\"0\">\n"
    "<tr><th Rowspan=\"1\" Colspan=\"1\">&nbsp;a&nbsp;</th>\n"
    "<th Rowspan=\"1\" Colspan=\"1\">&nbsp;b&nbsp;</th>\n"
    "</tr>\n"
    "<tr><td Rowspan=\"1\" Colspan=\"1\">&nbsp;c&nbsp;</td>\n"
    "<td Rowspan=\"1\" Colspan=\"1\">&nbsp;d&nbsp;</td>\n"
    "</tr>\n"
    "</table>";

}  // namespace table_lines
