// The table in progress and the helpers that the line reader and the writer
// share. Positions are 1-based byte positions in reduced, trimmed table lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmktable {

// Rule codes after reduction.
enum : uint8_t {
  kVert = 0x90,      // │
  kHoriz = 0x91,     // ─
  kDownRight = 0x92, // ┌
  kDownLeft = 0x93,  // ┐
  kUpRight = 0x94,   // └
  kUpLeft = 0x95,    // ┘
  kVertRight = 0x96, // ├
  kVertLeft = 0x97,  // ┤
  kDownHoriz = 0x98, // ┬
  kUpHoriz = 0x99,   // ┴
  kCross = 0x9A,     // ┼
  kCellMark = 0x9C,  // string terminator: a vertical rule's place in a text line
};

inline bool isVerticalBearing(uint8_t c) { return c >= kVert && c <= kCross && c != kHoriz; }
inline bool isLeftEdge(uint8_t c) { return isVerticalBearing(c) && c != kDownLeft && c != kUpLeft; }
inline bool isRightEdge(uint8_t c) { return isVerticalBearing(c) && c != kDownRight && c != kUpRight; }
// A cell right of these holds text; right of the other left edges, a rule.
inline bool startsTextCell(uint8_t c) { return c == kVert || c == kVertLeft; }

inline bool isSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Both lines arrive with the characters U+0080 to U+00BF in their two-byte
// form; the reduced copy holds them as single bytes (0xC2 before a byte of
// 0x80 or more is dropped). Other characters keep their bytes.
std::string reduce(std::string_view s);

// The output as valid UTF-8: valid sequences stay, every other byte (the
// single bytes of reduction among them) becomes the character of that value.
std::string toUtf8(std::string_view s);

std::string_view trim(std::string_view s);

struct CellRecord {
  std::optional<std::string> text;  // margin mark + segment, or + 0x91 for a rule cell
  bool rule = false;                // made from a rule, not from text
  int start = 0;                    // position of the left edge
  int end = 0;                      // position of the right edge
};

struct TableState {
  bool failed = false;
  bool hasRows = false;
  bool inTable = false;
  std::optional<size_t> width;
  std::vector<int> columns;  // column positions in order of arrival
  std::vector<std::vector<CellRecord>> rows;
  std::vector<std::string> rawLines;
  size_t cellCount = 0;
  size_t textTotal = 0;
  std::string anchorOpeners;
  int closerCount = 0;
  bool cellAnchorPending = false;
  bool rawAnchorPending = false;
  // Set by their own operations; a reset leaves them alone.
  bool inFigure = false;
  bool inLblbox = false;

  // Ends the table in progress (not the figure and label-box flags, nor the
  // text total, which the caller clears after the result is stored).
  void reset();
  std::string wrapInAnchor(std::string_view s) const;
};

// Line reader: examines one line (reduced copies as received).
bool receiveLine(TableState& t, std::string_view tableLine, std::string_view textLine);

// Writer: the HTML for the table in progress, without changing it; sets
// isTable to whether it came out as a table.
std::string buildTableHTML(const TableState& t, bool preformatted, bool& isTable);

}  // namespace vmktable
