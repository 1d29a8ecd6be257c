#include <gtest/gtest.h>

#include "table_lines.h"
#include "vmktable/vmktable.h"

using table_lines::make;

namespace {

struct Result {
  int code;
  std::string html;
};

Result table(const std::vector<std::string>& drawing, bool preformatted = false, bool hostBytes = false) {
  for (const auto& d : drawing) {
    auto line = make(d, hostBytes);
    EXPECT_TRUE(vmktable::insertTableText(line.table, line.text));
  }
  Result r;
  r.code = vmktable::getTableHTML(r.html, preformatted, 3);
  return r;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

TEST(TableConverter, GridBecomesTableWithHeaderRow) {
  for (bool host : {false, true}) {
    Result r = table(table_lines::kGrid, false, host);
    EXPECT_EQ(r.code, vmktable::kTable);
    EXPECT_EQ(r.html, table_lines::kGridHtml);
  }
}

TEST(TableConverter, InsidePreformattedBlockTheTableIsFramed) {
  Result r = table(table_lines::kGrid, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.html, std::string("</pre><!-- VQ CE1 -->\n") + table_lines::kGridHtml + "<pre><!-- VQ C1 -->");
}

TEST(TableConverter, ContinuedCellsJoinAndRowSpans) {
  Result r = table({
      " ┌────┬────┐",
      " │ a  │ b  │",
      " │ a2 │ b2 │",  // no rule between: the texts join
      " │    ├────┤",  // a rule only under the right column
      " │ a3 │ c  │",
      " └────┴────┘",
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.html,
            "<table border cellpading=\"0\" CELLSPACING=\"0\">\n"
            "<tr><th Rowspan=\"2\" Colspan=\"1\">&nbsp;a&nbsp;&nbsp;<br>&nbsp;a2&nbsp;<br>&nbsp;&nbsp;&nbsp;&nbsp;<br>&nbsp;a3&nbsp;</th>\n"
            "<th Rowspan=\"1\" Colspan=\"1\">&nbsp;b&nbsp;&nbsp;<br>&nbsp;b2&nbsp;</th>\n"
            "</tr>\n"
            "<tr><td Rowspan=\"1\" Colspan=\"1\">&nbsp;c&nbsp;&nbsp;</td>\n"
            "</tr>\n"
            "</table>");
}

TEST(TableConverter, HeaderIsFirstRowOfSingleColumnCells) {
  Result r = table({
      " ┌─────────┐",
      " │ title   │",
      " ├────┬────┤",
      " │ a  │ b  │",
      " ├────┼────┤",
      " │ c  │ d  │",
      " └────┴────┘",
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.html.find("<tr><td Rowspan=\"1\" Colspan=\"2\">&nbsp;title&nbsp;&nbsp;&nbsp;</td>"), std::string::npos);
  EXPECT_NE(r.html.find("<tr><th Rowspan=\"1\" Colspan=\"1\">&nbsp;a&nbsp;&nbsp;</th>"), std::string::npos);
  EXPECT_NE(r.html.find("<tr><td Rowspan=\"1\" Colspan=\"1\">&nbsp;c&nbsp;&nbsp;</td>"), std::string::npos);
  EXPECT_EQ(count(r.html, "<th"), 2u);
}

// Drawings that are no table come back preformatted: "|" for a rule between
// spaces, a space for other rule marks.
TEST(TableConverter, NoTableComesBackPreformatted) {
  const std::string gridPre =
      "  ─── ─── \n"
      " | a | b |\n"
      "  ─── ─── \n"
      " | c | d |\n"
      "  ─── ─── \n";
  struct Case {
    const char* what;
    std::vector<std::string> drawing;
    bool figure, lblbox, preformatted;
    std::string expect;
  };
  const Case cases[] = {
      {"in a figure", table_lines::kGrid, true, false, false,
       "<pre><!-- VQ C2 -->" + gridPre + "</pre><!-- VQ CE2 -->"},
      {"in a label box, page preformatted", table_lines::kGrid, false, true, true, gridPre},
      {"no corner on the first row line", {" ├───┼───┤", " │ a │ b │"}, false, false, false,
       "<pre><!-- VQ C2 -->  ─── ─── \n | a | b |\n</pre><!-- VQ CE2 -->"},
      {"a row of another width", {" ┌───┬───┐", " │ a │ b │ c │"}, false, false, false,
       "<pre><!-- VQ C2 -->  ─── ─── \n | a | b | c |\n</pre><!-- VQ CE2 -->"},
      {"text inside the table", {" ┌───┬───┐", " │ a │ b │", " loose text", " └───┴───┘"}, false, false, false,
       "<pre><!-- VQ C2 -->  ─── ─── \n | a | b |\n loose text\n  ─── ─── \n</pre><!-- VQ CE2 -->"},
      {"no lines", {}, false, false, false, "<pre><!-- VQ C2 --></pre><!-- VQ CE2 -->"},
      // Drawn from the first column: the margin mark "|" and the left border
      // hidden, so the rows no longer match the width.
      {"from the first column", {"┌───┬───┐", "│ a │ b │", "└───┴───┘"}, false, false, false,
       "<pre><!-- VQ C2 -->|─── ─── \n| a | b |\n|─── ─── \n</pre><!-- VQ CE2 -->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmktable::setIsInFigure(c.figure);
    vmktable::setIsInLblbox(c.lblbox);
    Result r = table(c.drawing, c.preformatted);
    EXPECT_EQ(r.code, vmktable::kPreformatted);
    EXPECT_EQ(r.html, c.expect);
  }
  vmktable::setIsInFigure(false);
  vmktable::setIsInLblbox(false);
}

TEST(TableConverter, FigureFlagSurvivesTheReset) {
  vmktable::setIsInFigure(true);
  EXPECT_EQ(table(table_lines::kGrid).code, -1);
  EXPECT_EQ(table(table_lines::kGrid).code, -1);
  vmktable::setIsInFigure(false);
  EXPECT_EQ(table(table_lines::kGrid).code, 0);
}

TEST(TableConverter, BlankLinesAndRulesInsideKeepTheTable) {
  Result r = table({
      " Introduction above the drawing",
      " ┌───┬───┐",
      " │ a │ b │",
      "",
      "   <p>",
      " │ a2│ b2│",
      " ─────────",
      " │ a3│ b3│",
      " └───┴───┘",
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.html.find("Introduction"), std::string::npos);
  EXPECT_NE(r.html.find(">&nbsp;a&nbsp;<br>&nbsp;a2<br>&nbsp;a3</th>"), std::string::npos);
  EXPECT_EQ(count(r.html, "<tr>"), 1u);
}

TEST(TableConverter, CellTextEscapingKeepsTags) {
  Result r = table({
      " ┌──────────────────────────┬────────┐",
      " │<IMG SRC=\"x.gif\" BORDER=0>│        │",
      " ├──────────────────────────┼────────┤",
      " │<A HREF=\"#t\">see  this</A>│ two  w │",
      " └──────────────────────────┴────────┘",
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.html.find("><IMG SRC=\"x.gif\" BORDER=0></th>"), std::string::npos) << r.html;
  EXPECT_NE(r.html.find(">&nbsp;</th>"), std::string::npos);  // all blank
  EXPECT_NE(r.html.find("><A HREF=\"#t\">see&nbsp;&nbsp;this</A></td>"), std::string::npos);
  EXPECT_NE(r.html.find(">&nbsp;two&nbsp;&nbsp;w&nbsp;</td>"), std::string::npos);
}

TEST(TableConverter, MarginMarkPrecedesEveryCell) {
  auto top = make(" ┌───┬───┐");
  auto row = make(" │ a │ b │");
  row.text[0] = '*';  // a revision mark in the margin
  auto bottom = make(" └───┴───┘");
  for (auto& l : {top, row, bottom}) vmktable::insertTableText(l.table, l.text);
  std::string html;
  ASSERT_EQ(vmktable::getTableHTML(html, false, 0), 0);
  EXPECT_NE(html.find(">*|&nbsp;a&nbsp;</th>"), std::string::npos) << html;
  EXPECT_NE(html.find(">*|&nbsp;b&nbsp;</th>"), std::string::npos) << html;
}

TEST(TableConverter, AnchorsWrapFirstTextCellAndRawLine) {
  const std::string openers = "<A NAME=\"n1\"><A NAME=\"n2\">";
  auto feed = [&](const std::vector<std::string>& drawing, int anchorBefore) {
    for (size_t i = 0; i < drawing.size(); ++i) {
      if (static_cast<int>(i) == anchorBefore) vmktable::insertAnchor(openers, 2);
      auto l = make(drawing[i]);
      vmktable::insertTableText(l.table, l.text);
    }
  };
  // Before the rule line under the header: the rule cells are passed over and
  // the anchors go round the next text cell.
  feed(table_lines::kGrid, 2);
  std::string html;
  ASSERT_EQ(vmktable::getTableHTML(html, false, 0), 0);
  EXPECT_NE(html.find("<td Rowspan=\"1\" Colspan=\"1\"><A NAME=\"n1\"><A NAME=\"n2\">&nbsp;c&nbsp;</a></a></td>"),
            std::string::npos) << html;
  EXPECT_EQ(count(html, "NAME="), 2u);

  // In the preformatted form they go round the line after insertAnchor.
  vmktable::setIsInFigure(true);
  feed(table_lines::kGrid, 1);
  ASSERT_EQ(vmktable::getTableHTML(html, true, 0), -1);
  vmktable::setIsInFigure(false);
  // The last rule mark now stands before "</a>", so it shows as a space.
  EXPECT_NE(html.find("\n<A NAME=\"n1\"><A NAME=\"n2\"> | a | b  </a></a>\n"), std::string::npos) << html;
  EXPECT_EQ(count(html, "NAME="), 2u);
}

TEST(TableConverter, NonAsciiTextSurvivesAsUtf8) {
  // The table line holds one host byte per character; in the text line U+00A7
  // travels in two bytes and is reduced to one inside, é and ü keep theirs.
  Result r = table({" ┌─────┬───┐", " │ §1é │ ü │", " └─────┴───┘"}, false, true);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.html.find("&nbsp;\xC2\xA7" "1\xC3\xA9&nbsp;"), std::string::npos) << r.html;
  EXPECT_NE(r.html.find("&nbsp;\xC3\xBC&nbsp;"), std::string::npos);
}

// Beyond the limits a fixed layout would have: lines over 255 bytes, more than
// 99 columns, long cells and anchors. The output grows as needed.
TEST(TableConverter, LargeTablesHaveNoFixedLimits) {
  std::string top = " ┌", mid = " │", bottom = " └";
  for (int c = 0; c < 120; ++c) {
    top += c + 1 < 120 ? "──┬" : "──┐";
    mid += std::string{static_cast<char>('a' + c % 26), static_cast<char>('a' + c / 26)} + "│";
    bottom += c + 1 < 120 ? "──┴" : "──┘";
  }
  Result r = table({top, mid, bottom});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(count(r.html, "<th"), 120u);
  EXPECT_NE(r.html.find(">pe</th>"), std::string::npos);

  // Cells of mostly blanks: every blank becomes six bytes, more than a fixed
  // estimate of five per input byte allows.
  std::string rule(2001 * 3, ' ');
  rule.clear();
  for (int i = 0; i < 2001; ++i) rule += "─";
  std::vector<std::string> lines = {" ┌" + rule + "┐"};
  for (int i = 0; i < 40; ++i) lines.push_back(" │x" + std::string(2000, ' ') + "│");
  lines.push_back(" └" + rule + "┘");
  size_t textTotal = 0;
  for (const auto& l : lines) textTotal += make(l).text.size();
  vmktable::insertAnchor(std::string(3000, 'A'), 1);
  Result big = table(lines);
  ASSERT_EQ(big.code, 0);
  EXPECT_EQ(count(big.html, "&nbsp;"), 40u * 2000u);
  EXPECT_EQ(count(big.html, std::string(3000, 'A') + "x&nbsp;"), 1u);
  EXPECT_GT(big.html.size(), 5 * textTotal + 93 * lines.size() + 204);
}

// Odd drawings never read or write out of bounds and still give an answer.
TEST(TableConverter, OddDrawingsAreHandled) {
  const std::vector<std::vector<std::string>> drawings = {
      {" ┌───┬───┐", " │ a │ b  "},       // a cell without a right edge
      {" ┌───┐", " ├───┤", " ├"},          // rule lines only
      {"┐", "│", "││"},
      {" ┌┐", " ││", " └┘"},               // cells of no width
      {" ┌───┬───┐", "\xC2", "\xC2\xC2\x9C", " │ a │ b │"},
      {" ┌───┬───┐", " │ a ├───┤", " │   │ c │", " └───┴───┘"},
  };
  for (const auto& d : drawings) {
    Result r = table(d);
    EXPECT_TRUE(r.code == 0 || r.code == -1);
    EXPECT_FALSE(r.html.empty());
  }
}

}  // namespace
