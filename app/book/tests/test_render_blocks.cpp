// Control words of the block and list structure, driven line by line.
#include <gtest/gtest.h>

#include "render_test_support.h"
#include "vmkjtopic.h"

namespace {
// Feeds lines (text after the length character) to a fresh reader.
struct Reader {
  vmkjtopic t;
  RecordingTable table;
  // Parses one line at once and returns the reader, so that lines can be chained. What a line
  // leaves open in the topic acts on the lines after it, which makes their order part of each
  // test.
  Reader& operator<<(const QString& line) {
    setLine(t, line);
    t.parseLine();
    return *this;
  }
  QString body() const { return t.Body.join(QLatin1Char('\n')); }
};
}  // namespace

TEST(RenderBlocks, DefinitionListClosesItsAutomaticTerm) {
  Reader r;
  r << QStringLiteral("CZ FLOW DL") << QStringLiteral("CZ FLOW DT 1 6") << QStringLiteral(" term  the description");
  // No line fed here ends the term, so the closing DT must come from the reader itself.
  EXPECT_EQ(r.t.Body.mid(0, 3), (QStringList{QStringLiteral("<DL>"), QStringLiteral("<DT><!-- VQ1 -->"),
                                             QStringLiteral("</DT><!-- VQ Auto -->")}));
  // Compact layout: the whole text is the description.
  EXPECT_EQ(r.t.Body.at(3), QStringLiteral("<DT> </DT><DD>term  the description "));
  r << QStringLiteral("CZ OFF EDL");
  EXPECT_EQ(r.t.Body.last(), QStringLiteral("</DL><!-- VQ Auto -->"));
}

TEST(RenderBlocks, TermAndDescriptionSplitByColumns) {
  Reader r;
  r.t.resetDLCompactText(false);
  // Columns 1 to 6 count from after the leading blank: "term" and its two blanks are the term, and
  // the description keeps six blanks in their place.
  r << QStringLiteral("CZ FLOW DT 1 6") << QStringLiteral(" term  the description");
  EXPECT_EQ(r.t.Body.last(), QStringLiteral("<DT>term                  </DT><DD>      the description "));
  // Columns outside the line leave it unformatted with the failure noted.
  r << QStringLiteral("CZ FLOW DT 9 3") << QStringLiteral(" ab");
  EXPECT_TRUE(r.body().contains(QStringLiteral("<!-- String Index Out of bounds Exception -->")));
  EXPECT_EQ(r.t.Body.last(), QStringLiteral("ab"));
}

TEST(RenderBlocks, EndsAndBreaks) {
  struct Case {
    QStringList lines;
    QString last;
  } cases[] = {
      {{"CZ OFF EDL"}, "<!-- T3 -->"},
      {{"CZ OFF XMP", "CZ FLOW GD"}, "<BR><!-- VQ BR2 -->"},
      {{"CZ OFF XMP", "CZ FLOW XMP"}, "<BR><!-- VQ BR1 -->"},
      {{"CZ OFF XMP", "CZ FLOW UL"}, ""},  // a listed kind adds no break
      {{"CZ BREAK"}, "<BR><!-- VQ Break -->"},
      {{"CZ FLOW PARML", "CZ FLOW PT", "CZ BREAK"}, "<DD>"},
      {{"CZ FLOW P 3 0", "CZ FLOW PD 4 0"}, "<BR><!-- VQ 3 -->"},
      {{"CZ FLOW UL", "CZ OFF EUL"}, "</UL>"},
      {{"CZ FLOW OL", "CZ OFF ENOTEL"}, "</OL>"},
      {{""}, "<BR><!-- VQ N -->"},
      {{"CZ OFF SCREEN", ""}, "<!-- VQ N -->"},
  };
  for (const Case& c : cases) {
    // A fresh reader for each case, as an open list or a pending break would change the next
    // result.
    Reader r;
    for (const QString& line : c.lines) r << line;
    // An empty Body and an empty last piece both read as "", so the UL case accepts either.
    EXPECT_EQ(r.t.Body.isEmpty() ? QString() : r.t.Body.last(), c.last) << c.lines.join(QLatin1Char('|')).toStdString();
  }
}

TEST(RenderBlocks, ScreenReplacesTheBreakBeforeIt) {
  Reader r;
  // The empty line alone would add a BR, as the cases above show. Here the PRE stands in its
  // place, so Body has three pieces, not four.
  r << QStringLiteral(" text") << QString() << QStringLiteral("CZ OFF SCREEN") << QStringLiteral(" code");
  EXPECT_EQ(r.t.Body, (QStringList{QStringLiteral("text "), QStringLiteral("<PRE><!-- removed font -->"),
                                   QStringLiteral("code")}));
  r << QStringLiteral("CZ OFF ESCREEN");
  EXPECT_EQ(r.t.Body.last(), QStringLiteral("</PRE><!-- VQ Auto -->"));
  EXPECT_FALSE(r.t.isPreformat());
}

TEST(RenderBlocks, OffOfAnUnhandledKindStartsPreformattedText) {
  Reader r;
  // Only the first blank of "  b" is dropped; the second is text and must survive. Inside PRE no
  // closing blank is added, unlike after "a".
  r << QStringLiteral(" a") << QString() << QStringLiteral("CZ OFF XMP") << QStringLiteral("  b");
  EXPECT_EQ(r.t.Body, (QStringList{QStringLiteral("a "), QStringLiteral("<PRE><!-- removed font  -->"),
                                   QStringLiteral(" b")}));
  EXPECT_TRUE(r.t.isPreformat());
}

TEST(RenderBlocks, ParagraphIndents) {
  Reader r;
  r << QStringLiteral("CTOPICN  1") << QStringLiteral("CZ FLOW P 5 0");
  // Each indent is stored as the character with that code, so the string reads 3, then 5.
  EXPECT_EQ(r.t.indents, QString(QChar(3)) + QChar(5));
  EXPECT_EQ(r.t.modstat, 1);
  // Going back to 3, which the list already holds, adds and removes nothing; modstat falls from 1
  // to 0.
  r << QStringLiteral("CZ FLOW P 3 0");
  EXPECT_EQ(r.t.indents, QString(QChar(3)) + QChar(5));
  EXPECT_EQ(r.t.modstat, 0);
  // Only the first number is unreadable, yet both values become -1: the valid 0 is not kept.
  r << QStringLiteral("CZ FLOW P x 0");
  EXPECT_EQ(r.t.mod1, -1);
  EXPECT_EQ(r.t.mod2, -1);
}

TEST(RenderBlocks, CopyrightSign) {
  struct Case {
    QString line, expected;
  } cases[] = {
      {" (c) Copyright 2024", " (© Copyright 2024"},
      {" x  Copyright", " x  Copyright"},  // a blank before the blank: no sign
      {"Copyright", "Copyright"},          // too near the start to hold a sign
  };
  for (const Case& c : cases) {
    vmkjtopic t;
    t.setCopyRight(true);
    setLine(t, c.line);
    // Called directly, without parseLine, so the result is read from BookLine and not from Body.
    // In the first case "c)" becomes the one sign and the opening bracket stays, which makes the
    // line one character shorter. The check skips the length character in front.
    t.CZtoHTML();
    EXPECT_EQ(t.BookLine.mid(1), c.expected);
  }
}

TEST(RenderBlocks, ListLinesGetTheirItems) {
  Reader r;
  // Columns 1 to 3 hold the typed number. For "1. First" they are blanked, giving three blanks
  // before "First", and the 1 moves into the VALUE of the item. The first item shares a piece with
  // the OL tag, while the second has its own.
  r << QStringLiteral("CZ FLOW OL") << QStringLiteral("CZ FLOW LI 1 3") << QStringLiteral(" 1. First")
    << QStringLiteral("CZ FLOW LI 1 3") << QStringLiteral(" 2. Second") << QStringLiteral("CZ OFF EOL");
  EXPECT_EQ(r.t.Body, (QStringList{QStringLiteral("<OL TYPE=\"1\"><LI VALUE=\"1\">"), QStringLiteral("   First "),
                                   QStringLiteral("<LI VALUE=\"2\">"), QStringLiteral("   Second "),
                                   QStringLiteral("</OL>")}));
  const QString text = pageText(r.body());
  EXPECT_TRUE(text.contains(QStringLiteral("First")));
  // The list item already shows its number, so a typed "1." left in the text would appear twice.
  EXPECT_FALSE(text.contains(QStringLiteral("1.")));
}
