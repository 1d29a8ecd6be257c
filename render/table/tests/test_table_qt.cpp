// The table HTML as the reader's HTML pane sees it: loaded into a
// QTextDocument, whose own parser must find the table, its cells, their
// spans and the colour of hit marks.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "table_lines.h"
#include "vmktable/vmktable.h"

namespace {

// QTextDocument needs the application object for its fonts, so each test calls this first.
// Everything is static because QGuiApplication keeps references to argc and argv for its whole
// life, and only one instance may exist in a process.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "test_vmktable_qt";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

// Walks the text blocks in document order and returns the table around the first block that lies
// in one, or null when there is none.
QTextTable* firstTable(QTextDocument& doc) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    if (QTextTable* t = c.currentTable()) return t;
  }
  return nullptr;
}

// Selects from the first to the last position of the cell. The no-break spaces from "&nbsp;"
// become plain spaces, and the separators Qt uses for "<br>" and paragraphs become newlines, so
// expectations can be written as ordinary strings.
QString cellText(QTextTable* t, int row, int col) {
  QTextTableCell cell = t->cellAt(row, col);
  QTextCursor c = cell.firstCursorPosition();
  c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return c.selectedText().replace(QChar(0xA0), ' ').replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
}

std::string build(const std::vector<std::string>& drawing, int expectResult = 0) {
  for (const auto& d : drawing) {
    auto l = table_lines::make(d);
    vmktable::insertTableText(l.table, l.text);
  }
  std::string html;
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(vmktable::getTableHTML(html, false, 0), expectResult);
  return html;
}

TEST(TableHtmlInQt, GridLoadsAsTwoByTwoTable) {
  app();
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(build(table_lines::kGrid)));
  QTextTable* t = firstTable(doc);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rows(), 2);
  EXPECT_EQ(t->columns(), 2);
  // The padding blanks survive HTML whitespace collapsing only because the writer turned them into
  // "&nbsp;".
  EXPECT_EQ(cellText(t, 0, 0), " a ");
  EXPECT_EQ(cellText(t, 0, 1), " b ");
  EXPECT_EQ(cellText(t, 1, 0), " c ");
  EXPECT_EQ(cellText(t, 1, 1), " d ");
}

TEST(TableHtmlInQt, SpansAndJoinedLines) {
  app();
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(build({
      " ┌─────────┐",
      " │ title   │",
      " ├────┬────┤",
      " │ a  │ b  │",
      " │    ├────┤",
      " │ a2 │ c  │",
      " └────┴────┘",
  })));
  QTextTable* t = firstTable(doc);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rows(), 3);
  EXPECT_EQ(t->columns(), 2);
  // The title runs from the first to the last of three column positions, so it spans 3 - 1 = 2
  // columns.
  EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
  EXPECT_EQ(cellText(t, 0, 0), " title   ");
  // The line with a rule only under "b" continues the left cell with blank text and raises its row
  // span from 1 to 2, while "c" starts a new output row. That line is also the blank middle part
  // in the joined text below.
  EXPECT_EQ(t->cellAt(1, 0).rowSpan(), 2);
  EXPECT_EQ(cellText(t, 1, 0), " a  \n    \n a2 ");
  EXPECT_EQ(cellText(t, 2, 1), " c  ");
}

// A search hit inside a cell keeps its red, bold, italic, underlined marking.
TEST(TableHtmlInQt, HitMarkInCellKeepsItsColour) {
  app();
  auto row = table_lines::make(" │ the word here │ x │");
  const std::string open = "<A NAME=\"JRSH0\"><FONT COLOR=\"#FF0000\"><EM><B><I><U>";
  const std::string close = "</U></I></B></EM></FONT></A>";
  // The reader puts the marks into the text line; the table line keeps its bytes.
  const size_t at = row.text.find("word");
  // Only the text line grows here. The tags reach the document whole because the cell writer
  // copies everything from "<" to ">" unchanged.
  row.text.replace(at, 4, open + "word" + close);
  for (const auto& d : {std::string(" ┌───────────────┬───┐")}) {
    auto l = table_lines::make(d);
    vmktable::insertTableText(l.table, l.text);
  }
  vmktable::insertTableText(row.table, row.text);
  auto bottom = table_lines::make(" └───────────────┴───┘");
  vmktable::insertTableText(bottom.table, bottom.text);
  std::string html;
  ASSERT_EQ(vmktable::getTableHTML(html, false, 0), 0);

  QTextDocument doc;
  doc.setHtml(QString::fromStdString(html));
  QTextTable* t = firstTable(doc);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cellText(t, 0, 0), " the word here ");
  // The format of a character is the one before the cursor's position.
  auto formatAt = [&](const QString& word, int offset) {
    QTextCursor c = doc.find(word);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    // Moving the cursor without KeepAnchor also drops the selection left by find, and charFormat
    // then describes one character.
    c.setPosition(c.selectionStart() + offset);
    return c.charFormat();
  };
  // Offsets 1 to 4 cover the letters w, o, r and d in turn.
  for (int i = 1; i <= 4; ++i) {
    const QTextCharFormat fmt = formatAt("word", i);
    EXPECT_EQ(fmt.foreground().color(), QColor("#FF0000")) << html;
    EXPECT_TRUE(fmt.fontItalic());
    EXPECT_TRUE(fmt.fontUnderline());
    EXPECT_EQ(fmt.fontWeight(), QFont::Bold);
  }
  EXPECT_TRUE(formatAt("word", 1).anchorNames().contains("JRSH0"));
  // The neighbours on both sides must stay plain, which shows that the marking neither starts
  // early nor runs on past its closing tags.
  EXPECT_NE(formatAt("here", 2).foreground().color(), QColor("#FF0000"));
  EXPECT_FALSE(formatAt("the", 2).fontItalic());
}

TEST(TableHtmlInQt, PreformattedFormLoadsAsPreformattedText) {
  app();
  vmktable::setIsInFigure(true);
  std::string html = build(table_lines::kGrid, -1);
  // The flag outlives the table, so leaving it set would turn the tables of later tests into
  // preformatted text.
  vmktable::setIsInFigure(false);
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(html));
  EXPECT_EQ(firstTable(doc), nullptr);
  // Each rule mark in this row has a space beside it on every side that exists, so all three show
  // as "|".
  EXPECT_TRUE(doc.toPlainText().contains(" | a | b |"));
  EXPECT_TRUE(doc.begin().blockFormat().nonBreakableLines());
}

}  // namespace
