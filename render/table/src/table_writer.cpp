// Building the HTML of the table in progress: the cell records are laid out
// into output rows with row and column spans, or, when that fails, the raw
// lines come back as a preformatted block.
#include <algorithm>
#include <cstdio>

#include "table_model.h"

namespace vmktable {

namespace {

struct OutputCell {
  unsigned colSpan = 1;
  unsigned rowSpan = 1;
  std::string text;
};

struct Layout {
  std::vector<OutputCell> cells;
  std::vector<std::vector<size_t>> rows;  // indexes into cells
};

bool isRuleText(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) == kHoriz; });
}

// Lays the rows out; false when the table cannot be laid out.
bool layOut(const TableState& t, Layout& out) {
  std::vector<int> columns = t.columns;
  std::sort(columns.begin(), columns.end());
  auto columnOf = [&](int position) -> std::optional<size_t> {
    auto it = std::lower_bound(columns.begin(), columns.end(), position);
    if (it == columns.end() || *it != position) return std::nullopt;
    return static_cast<size_t>(it - columns.begin());
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<bool> open(columns.size(), false);
  std::vector<size_t> current(columns.size(), kNone);
  std::vector<size_t> pending;

  for (const auto& row : t.rows) {
    bool ruleInRow = false, ruleAtOpen = false;
    for (const CellRecord& cell : row) {
      if (!cell.text) return false;
      if (!isRuleText(*cell.text)) continue;
      ruleInRow = true;
      auto s = columnOf(cell.start);
      if (!s) return false;
      if (open[*s]) ruleAtOpen = true;
    }
    for (const CellRecord& cell : row) {
      auto s = columnOf(cell.start);
      auto e = columnOf(cell.end);
      // A cell without a right edge on its line ends at no column.
      if (!s || !e) return false;
      if (isRuleText(*cell.text)) {
        for (size_t c = *s; c < *e; ++c) open[c] = true;
        continue;
      }
      if (!open[*s] && current[*s] != kNone) {
        OutputCell& cont = out.cells[current[*s]];
        cont.text += "<br>";
        cont.text += *cell.text;
        if (ruleInRow || ruleAtOpen) ++cont.rowSpan;
        continue;
      }
      OutputCell fresh;
      fresh.colSpan = static_cast<unsigned>(*e - *s);
      fresh.text = *cell.text;
      if (open[*s]) {
        open[*s] = false;
        if (ruleAtOpen) fresh.rowSpan = 2;
      } else if (ruleInRow || ruleAtOpen) {
        ++fresh.rowSpan;
      }
      current[*s] = out.cells.size();
      pending.push_back(out.cells.size());
      out.cells.push_back(std::move(fresh));
    }
    if ((!ruleInRow || ruleAtOpen) && !pending.empty()) {
      out.rows.push_back(std::move(pending));
      pending.clear();
    }
  }
  return true;
}

// Inside a tag whitespace stays as it is; elsewhere it becomes "&nbsp;".
// A "<" followed by a letter, "/" or "!" starts a tag, which runs to the next
// ">": images, anchors and also the font tags of hit marks keep working.
void appendCellText(std::string& out, const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return isSpace(static_cast<uint8_t>(c)); })) {
    out += "&nbsp;";
    return;
  }
  bool inTag = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (inTag) {
      out.push_back(static_cast<char>(c));
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<' && i + 1 < text.size()) {
      const auto d = static_cast<uint8_t>(text[i + 1]);
      if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || d == '/' || d == '!') {
        inTag = true;
        out.push_back('<');
        continue;
      }
    }
    if (isSpace(c))
      out += "&nbsp;";
    else
      out.push_back(static_cast<char>(c));
  }
}

void writeTable(std::string& out, const Layout& layout, bool preformatted) {
  if (preformatted) out += "</pre><!-- VQ CE1 -->\n";
  out += "<table border cellpading=\"0\" CELLSPACING=\"0\">\n";
  bool headerFound = false;
  for (const auto& row : layout.rows) {
    bool header = false;
    if (!headerFound) {
      header = std::all_of(row.begin(), row.end(), [&](size_t i) { return layout.cells[i].colSpan == 1; });
      headerFound = header;
    }
    out += "<tr>";
    for (size_t i : row) {
      const OutputCell& cell = layout.cells[i];
      char head[96];
      std::snprintf(head, sizeof head, "%s Rowspan=\"%u\" Colspan=\"%u\"%s", header ? "<th" : "<td",
                    cell.rowSpan, cell.colSpan, ">");
      out += head;
      appendCellText(out, cell.text);
      out += header ? "</th>" : "</td>";
      out += '\n';
    }
    out += "</tr>\n";
  }
  out += "</table>";
  if (preformatted) out += "<pre><!-- VQ C1 -->";
}

// A cell mark shows as "|" between two spaces (a rule standing alone) and as
// a space elsewhere.
void fixCellMarks(std::string& line) {
  const size_t n = line.size();
  auto isMark = [&](size_t i) { return static_cast<uint8_t>(line[i]) == kCellMark; };
  if (n >= 1 && isMark(0)) line[0] = (n >= 2 && line[1] == ' ') ? '|' : ' ';
  if (n >= 2 && isMark(n - 1)) line[n - 1] = line[n - 2] == ' ' ? '|' : ' ';
  for (size_t i = n >= 2 ? n - 2 : 0; i >= 1 && i < n; --i)
    if (isMark(i)) line[i] = (line[i - 1] == ' ' && line[i + 1] == ' ') ? '|' : ' ';
}

void writePreformatted(std::string& out, const TableState& t, bool preformatted) {
  if (!preformatted) out += "<pre><!-- VQ C2 -->";
  for (std::string line : t.rawLines) {
    fixCellMarks(line);
    out += line;
    out += '\n';
  }
  if (!preformatted) out += "</pre><!-- VQ CE2 -->";
}

}  // namespace

std::string buildTableHTML(const TableState& t, bool preformatted, bool& isTable) {
  Layout layout;
  isTable = !t.failed && t.hasRows && layOut(t, layout);
  std::string out;
  if (isTable)
    writeTable(out, layout, preformatted);
  else
    writePreformatted(out, t, preformatted);
  return toUtf8(out);
}

}  // namespace vmktable
