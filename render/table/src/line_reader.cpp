// Receiving the lines of a table: row lines are split into cell records,
// every line is kept for the preformatted form, and anything that cannot be
// part of a table marks the table failed.
#include <algorithm>

#include "table_model.h"

namespace vmktable {

namespace {

struct RowTest {
  bool rowLine = false;
  bool allHorizontal = true;
};

// Adds the line's vertical rules to the column positions; a row line holds
// at least two.
RowTest testRowLine(TableState& t, std::string_view line) {
  RowTest r;
  int vertical = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c != kHoriz) r.allHorizontal = false;
    if (!isVerticalBearing(c)) continue;
    const int position = static_cast<int>(i) + 1;
    if (std::find(t.columns.begin(), t.columns.end(), position) == t.columns.end())
      t.columns.push_back(position);
    ++vertical;
  }
  r.rowLine = vertical >= 2;
  return r;
}

template <typename Pred>
size_t findFrom(std::string_view line, size_t from, Pred pred) {
  for (size_t i = from; i < line.size(); ++i)
    if (pred(static_cast<uint8_t>(line[i]))) return i;
  return std::string_view::npos;
}

// Splits a row line L into cell records; the text line T gives the texts
// between its cell marks.
void splitRow(TableState& t, std::string_view line, std::string_view text, std::string_view mark) {
  const size_t n = line.size();
  size_t left = findFrom(line, 0, isLeftEdge);
  if (left == std::string_view::npos) return;
  const size_t firstMark = text.find(static_cast<char>(kCellMark));
  size_t cursor = firstMark == std::string_view::npos ? text.size() : firstMark + 1;

  std::vector<CellRecord> row;
  size_t start = left + 1;
  while (start < n) {
    const size_t right = findFrom(line, start, isRightEdge);
    const size_t end = right == std::string_view::npos ? n + 1 : right + 1;

    CellRecord cell;
    cell.start = static_cast<int>(start);
    cell.end = static_cast<int>(end);
    cell.rule = !startsTextCell(static_cast<uint8_t>(line[start - 1]));
    std::string content(mark);
    const size_t nextMark = text.find(static_cast<char>(kCellMark), cursor);
    const size_t segmentEnd = nextMark == std::string_view::npos ? text.size() : nextMark;
    if (cell.rule)
      content.push_back(static_cast<char>(kHoriz));
    else
      content.append(text.substr(cursor, segmentEnd - cursor));
    cursor = nextMark == std::string_view::npos ? text.size() : nextMark + 1;

    if (!content.empty()) {
      // The anchors go around the first cell that shows text: a rule cell
      // wrapped in them would no longer read as a rule.
      if (t.cellAnchorPending && !cell.rule) {
        content = t.wrapInAnchor(content);
        t.cellAnchorPending = false;
      }
      cell.text = std::move(content);
    }
    row.push_back(std::move(cell));
    ++t.cellCount;

    // A right edge that is also a left edge starts the next cell at once.
    const size_t nextLeft = findFrom(line, end - 1, isLeftEdge);
    if (nextLeft == std::string_view::npos) break;
    start = nextLeft + 1;
  }
  t.rows.push_back(std::move(row));
}

// The width check of a row line; the line may be cut to the table width.
void checkWidth(TableState& t, std::string_view& line) {
  if (!t.width) {
    const size_t corner = line.rfind(static_cast<char>(kDownLeft));
    if (corner == std::string_view::npos) {
      t.failed = true;
      return;
    }
    line = line.substr(0, corner + 1);
    t.width = line.size();
    return;
  }
  if (line.size() == *t.width) return;
  size_t edge = std::string_view::npos;
  for (size_t i = line.size(); i-- > 0;) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c == kUpLeft || c == kVert || c == kVertLeft) {
      edge = i;
      break;
    }
  }
  if (edge == std::string_view::npos) {
    t.failed = true;
    return;
  }
  line = line.substr(0, edge + 1);
  if (line.size() != *t.width) t.failed = true;
}

void examine(TableState& t, std::string_view table, std::string_view text, std::string_view mark) {
  if (!t.failed) {
    if (t.inFigure || t.inLblbox) t.failed = true;
    std::string_view line = trim(table);
    const std::string_view cells = trim(text);
    const RowTest test = testRowLine(t, line);
    if (!test.rowLine) {
      if (!line.empty() && t.inTable && line != "<p>" && !test.allHorizontal) t.failed = true;
    } else {
      t.inTable = true;
      checkWidth(t, line);
      if (!t.failed) {
        splitRow(t, line, cells, mark);
        t.hasRows = true;
      }
    }
  }
  // Every line is kept for the preformatted form.
  if (text.empty()) return;
  std::string raw(text);
  if (!mark.empty()) raw[0] = mark[0];
  if (t.rawAnchorPending) {
    raw = t.wrapInAnchor(raw);
    t.rawAnchorPending = false;
  }
  t.rawLines.push_back(std::move(raw));
}

}  // namespace

bool receiveLine(TableState& t, std::string_view tableLine, std::string_view textLine) {
  std::string table = reduce(tableLine);
  std::string text = reduce(textLine);
  // A text line that does not start with a space carries a margin mark (a
  // vertical rule in the first column shows as "|"), which every cell of the
  // line repeats; the first column itself then reads as blank.
  std::string mark;
  if (!text.empty() && text[0] != ' ') {
    if (static_cast<uint8_t>(text[0]) == kCellMark) text[0] = '|';
    mark = text.substr(0, 2);
    // A rule mark as second byte shows as "|" too.
    for (char& c : mark)
      if (static_cast<uint8_t>(c) == kCellMark) c = '|';
    text[0] = ' ';
    if (!table.empty()) table[0] = ' ';
  }
  examine(t, table, text, mark);
  t.textTotal += textLine.size();
  return true;
}

}  // namespace vmktable
