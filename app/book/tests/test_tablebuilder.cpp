/*
 * Tests how lines of ruled ASCII text become an HTML table or fall back to preformatted text, and
 * how positioned tags are merged into text and tidied. Helpers turn ASCII drawings into separator
 * characters and feed them line by line to a table. The resulting HTML is compared as an exact
 * string, and in the grid tests also loaded into a QTextDocument so that Qt's parser confirms
 * rows, columns and spans. The tag tests mostly run small input and output pairs through the merge
 * functions.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "vmkHTMLTable.h"
#include "vmkjtagmerge.h"

namespace {

// Draws with ASCII: '|' vertical rule, '-' horizontal rule, '+' the junction
// that acts as a vertical rule, '=' the one that acts as a horizontal rule.
QString ruled(const char* ascii) {
  // The replacement covers the whole string, so a '-' inside cell text also becomes a rule
  // character; CellTextJoinsLines relies on this with "a-b".
  QString s = QString::fromLatin1(ascii);
  s.replace('|', QChar(vmkHTMLTable::vsepchar));
  s.replace('-', QChar(vmkHTMLTable::hsepchar));
  s.replace('+', QChar(vmkHTMLTable::csepchar));
  s.replace('=', QChar(vmkHTMLTable::tsepchar));
  return s;
}

vmkHTMLTable tableOf(std::initializer_list<const char*> lines, QStringList labels = {}) {
  vmkHTMLTable t = labels.isEmpty() ? vmkHTMLTable() : vmkHTMLTable(labels);
  for (const char* l : lines) t.insertText(ruled(l), ruled(l));
  return t;
}

// The spans argument must bring its own leading space, as in " Colspan=2", because it is placed
// directly after the ALIGN attribute.
QString cell(const char* text, const char* spans = "") {
  return QString("<TD ALIGN=\"CENTER\"%1><FONT SIZE=2>%2</FONT></TD>\n").arg(spans, text);
}

// Qt's own HTML reader judges the table's shape.
QTextTable* firstTable(QTextDocument& doc) {
  // Only direct children of the root frame are searched, so a table nested in another table's cell
  // is not found.
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) return t;
  return nullptr;
}

QString cellText(QTextTable* t, int r, int c) {
  QTextTableCell cell = t->cellAt(r, c);
  QTextCursor cur = cell.firstCursorPosition();
  // KeepAnchor leaves the anchor at the cell's start, which makes the move a selection of the
  // whole cell.
  cur.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cur.selectedText();
}

TEST(HTMLTable, RuledGridBecomesATable) {
  vmkHTMLTable t = tableOf({"+--+--+", "|ab|cd|", "+--+--+", "|ef|gh|", "+--+--+"});
  EXPECT_TRUE(t.isBordered());
  const QString html = t.getHTML(false);
  EXPECT_EQ(html, "<TABLE BORDER><TR>" + cell("ab") + cell("cd") + "</TR>\n<TR>" + cell("ef") + cell("gh") +
                      "</TR>\n</TABLE>");
  QTextDocument doc;
  doc.setHtml(html);
  QTextTable* table = firstTable(doc);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(cellText(table, 1, 1), "gh");
}

TEST(HTMLTable, ACellOverTwoColumnsSpansThem) {
  // The middle rule sits at column 3, where "|wide |" has the letter d, so no boundary splits that
  // row and the cell covers both columns.
  vmkHTMLTable t = tableOf({"+--+--+", "|ab|cd|", "+--+--+", "|wide |", "+-----+"});
  const QString html = t.getHTML(false);
  EXPECT_NE(html.indexOf(cell("wide ", " Colspan=2")), -1) << html.toStdString();
  QTextDocument doc;
  doc.setHtml(html);
  QTextTable* table = firstTable(doc);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cellAt(1, 0).columnSpan(), 2);
}

TEST(HTMLTable, NotACleanGridFallsBackToPreformattedText) {
  const QString lines = "+--+--+\n|ab|cd|\n|ef|gh|\n+--+--+\n";
  // Being bordered does not imply a table: the first and third cases report true and still produce
  // no TABLE tag.
  struct Case {
    const char* name;
    vmkHTMLTable table;
    bool bordered;
  } cases[] = {
      {"cell over two lines", tableOf({"+--+--+", "|ab|cd|", "|ef|gh|", "+--+--+"}), true},
      {"single rule", tableOf({"|abc", "+--+"}), false},
      {"longer than the first", tableOf({"+--+", "|ab|", "+--+--+"}), true},
  };
  // Outside preformatted text the output closes the open font, wraps the lines in PRE and reopens
  // the font; inside it, the bare lines are enough.
  const QString expectFirst = "</FONT><PRE><FONT SIZE=2>" + lines + "</FONT></PRE><FONT SIZE=2>";
  EXPECT_EQ(cases[0].table.getHTML(false), expectFirst);
  EXPECT_EQ(cases[0].table.getHTML(true), lines);
  for (const Case& c : cases) {
    EXPECT_EQ(c.table.isBordered(), c.bordered) << c.name;
    EXPECT_FALSE(c.table.getHTML(false).contains("<TABLE")) << c.name;
  }
  // Asking twice gives the same page.
  EXPECT_EQ(cases[0].table.getHTML(false), expectFirst);
}

TEST(HTMLTable, LabelsFontSizeAndPreformattedContext) {
  vmkHTMLTable t = tableOf({"+==+", "|ab|", "+==+"}, {"T1", "T\"2"});
  t.resetFontSize("3");
  EXPECT_EQ(t.getHTML(true),
            "</FONT></PRE><A NAME=\"T1\"><BR></A><A NAME=\"T&quot;2\"><BR></A><TABLE BORDER><TR>"
            "<TD ALIGN=\"CENTER\"><FONT SIZE=3>ab</FONT></TD>\n</TR>\n</TABLE><PRE><FONT SIZE=3>");
  // Clearing drops the lines but keeps the labels, so both anchors appear again before the new
  // text.
  t.clearBuffer();
  t.insertText(ruled("|x"), ruled("|x"));
  EXPECT_EQ(t.getHTML(true), "<A NAME=\"T1\"><BR></A><A NAME=\"T&quot;2\"><BR></A>|x\n");
}

TEST(HTMLTable, CellTextJoinsLines) {
  vmkHTMLTable t;
  vmkHTMLTable::tableCell c(t, ruled("a-b"), 1, 1);
  c.addText("c");
  c.addText("d<BR> ");
  c.incRowspan();
  EXPECT_EQ(c.getRowspan(), 2);
  EXPECT_EQ(c.getHTML(), "<TD ALIGN=\"CENTER\" Rowspan=2><FONT SIZE=2>a-b<BR>c<BR>d<BR> </FONT></TD>");
}

using Tags = vmkjtagmerge::TagList;

TEST(TagMerge, SortAndMerge) {
  Tags bold{{"<B>", 2}, {"</B>", 5}};
  // Columns come out in descending order. Inserting </B> at 5 first leaves column 2 still valid
  // for <B>, giving ab<B>cde</B>f.
  EXPECT_EQ(vmkjtagmerge::sortCodes(bold, 1), (Tags{{"</B>", 5}, {"<B>", 2}}));
  EXPECT_EQ(vmkjtagmerge::mergeStack(bold, "abcdef", 1), "ab<B>cde</B>f");
  // A column past the text drops its tag.
  EXPECT_EQ(vmkjtagmerge::mergeStack({{"<B>", 9}, {"<I>", 0}}, "abc", 1), "<I>abc");
  // Ties: with mode 0 a closing tag stays before an opening one at the
  // same column; mode 1 orders the other way.
  Tags tie{{"<B>", 2}, {"</I>", 2}};
  EXPECT_EQ(vmkjtagmerge::mergeStack(tie, "abcd", 0), "ab</I><B>cd");
  EXPECT_EQ(vmkjtagmerge::mergeStack(tie, "abcd", 1), "ab<B></I>cd");
  // A font tag ranks just above the tag it meets.
  EXPECT_EQ(vmkjtagmerge::sortCodes({{"</B>", 1}, {"<FONT SIZE=2>", 1}}, 0),
            (Tags{{"</B>", 1}, {"<FONT SIZE=2>", 1}}));
  // A negative mode keeps the first pair and the font tags only.
  Tags mixed{{"<B>", 1}, {"<FONT SIZE=2>", 0}, {"</B>", 3}, {"</FONT>", 5}};
  // The </B> at column 3 is dropped, while <B> survives only because it is the first pair given.
  EXPECT_EQ(vmkjtagmerge::sortCodes(mixed, -1), (Tags{{"</FONT>", 5}, {"<B>", 1}, {"<FONT SIZE=2>", 0}}));
  EXPECT_TRUE(vmkjtagmerge::sortCodes({}, 1).isEmpty());
}

TEST(TagMerge, FixFormatsJoinsEmphasisRuns) {
  // Runs join across nothing or one space, but two spaces keep them apart; doubled opening or
  // closing tags collapse into one.
  const std::pair<const char*, const char*> cases[] = {
      {"<B>a</B><B>b</B>", "<B>ab</B>"},
      {"<I>a</I> <I>b</I>", "<I>a b</I>"},
      {"<U>a</U><U>b</U> <U>c</U>", "<U>ab c</U>"},
      {"<B>a</B></B><B><B>b</B>", "<B>ab</B>"},
      {"<B>a</B>  <B>b</B>", "<B>a</B>  <B>b</B>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(vmkjtagmerge::fixFormats(in), out) << in;
}

TEST(TagMerge, FontValidate) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"x<FONT SIZE=2>a<B>b</B></FONT>", true},
      {"x<FONT SIZE=2>abc", false},
      {"x</FONT><FONT SIZE=2>", false},
      {"x<FONT SIZE=2><B>a</FONT>", false},
      {"x<FONT SIZE=2>a</I></FONT>", false},
      {"<FONT SIZE=2>abc", true},
      {"x<FONT SIZE=2>a</FONT> y<FONT SIZE=3><A HREF=q>b</A></FONT>", true},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(vmkjtagmerge::fontValidate(text), ok) << text;
}

}  // namespace

int main(int argc, char** argv) {
  // Text documents need the application object for their fonts, so it is created before any test
  // runs.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
