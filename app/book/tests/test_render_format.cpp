// The line formatter, the item formatters and the character fix-ups.
#include <gtest/gtest.h>

#include "render_test_support.h"
#include "vmkjtopic.h"

namespace {

// Formats one line with its font runs and link selections, each given as the text a book carries.
// An empty string leaves the matching flag off, so the line is treated as having none.
QString format(const QString& line, const QString& fonts = QString(), const QString& selects = QString()) {
  vmkjtopic t;
  // The topic holds the line with one blank in front, while formatLine gets it without. The
  // columns of the runs count from 1 in the text without that blank: column 2 of "abc" is the b.
  setLine(t, QStringLiteral(" ") + line);
  t.fontvar = fonts;
  t.fontset = !fonts.isEmpty();
  t.selectvar = selects;
  t.selectset = !selects.isEmpty();
  return t.formatLine(line);
}

}  // namespace

// A run is a start column, a length and a letter, and one string can hold several: "1 3 1 5 3 M"
// covers columns 1 to 3 with the letter 1 and 5 to 7 with M. Tags close in reverse order. A run
// may reach past the text, as "2 10 X" does, and is then closed before the blank that ends each
// formatted line.
TEST(RenderFormat, FontRuns) {
  struct Case {
    QString line, fonts, expected;
  } cases[] = {
      {"abc", "", "abc "},
      {"abc", "2 10 X", "a<B>bc</B> "},
      {"abc def", "1 3 1 5 3 M", "<I>abc</I> <I><U>def</U></I> "},
      {"x", "1 1 R", "<TT style=\"background-color: #000000;color: #ffffff\"><!-- VQ reverse -->x</TT> "},
      {"xy", "1 1 S", "xy "},  // a letter outside every class adds nothing
      {"a<b & c", "", "a&lt;b &amp; c "},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.line, c.fonts), c.expected) << c.line.toStdString();
}

// An underline run that covers only blanks is a field to fill in and is drawn with underscores.
TEST(RenderFormat, FillInFieldsBecomeUnderscores) {
  const QString blanks17 = QStringLiteral("Name:") + QString(17, QLatin1Char(' ')) + QStringLiteral("end");
  EXPECT_EQ(format(blanks17, QStringLiteral("6 17 U")),
            QStringLiteral("Name: _________________ end "));
  // Sixteen blanks and an x fill the same columns 6 to 22. One character that is not blank is
  // enough to keep the run as underlined text.
  const QString notBlank = QStringLiteral("Name:") + QString(16, QLatin1Char(' ')) + QStringLiteral("xend");
  EXPECT_EQ(format(notBlank, QStringLiteral("6 17 U")),
            QStringLiteral("Name:<u>") + QString(16, QLatin1Char(' ')) + QStringLiteral("x</u>end "));
  // The tags give way to blanks in their columns.
  // A run at the end of a short line gets its fill-in blanks first.
  EXPECT_EQ(format(QStringLiteral("ab"), QStringLiteral("3 17 U")),
            QStringLiteral("ab _________________") + QString(4, QLatin1Char(' ')));
}

// A selection is a start column, a length and a target. A plain name becomes REF:, while LNK and
// OUT are followed by fields in angle brackets whose first one decides which of the others make up
// the target: BOOK takes the fourth, FIG joins the fourth and the second to OTHERBK/FIG2. Fields
// may contain blanks. Kinds that are not supported give a target starting with ERR= instead of an
// exception.
TEST(RenderFormat, LinkTargets) {
  struct Case {
    QString selects, href;
  } cases[] = {
      {"1 3 ch2", "REF:ch2"},
      {"1 3 LNK <BOOK> <x> <y> <MYBOOK> <e> <f>", "BOOK=MYBOOK"},
      {"1 3 LNK <OTHER> <INTERNET> <y> <https://example.org/a b> <e> <f>", "https://example.org/a b"},
      {"1 3 LNK <OTHER> <FTP> <y> <GOPHER> <e> <f>", "ERR=<OTHER> type GOPHER not yet supported."},
      {"1 3 LNK <FIG> <2> <y> <OTHERBK> <e> <f>", "BREF=OTHERBK/FIG2"},
      {"1 3 LNK <IMAGE> <INTERNET> <http://x/p.png> <d> <e> <f>", "http://x/p.png"},
      {"1 3 LNK <WHAT> <a> <b> <c> <d> <e>", "LNK"},
      {"1 3 OUT <PROGRAM> <viewer> <-x file>", "PROG:viewer -x file"},
      {"1 3 OUT <DDE> <a> <b>", "ERR=Crosslink type not yet supported."},
      {"1 3 a&b", "REF:a&b"},
      {"1 3 PICFIG1", "REF:PICFIG1"},  // pictures not shown inside the page
  };
  for (const Case& c : cases) {
    const QString html = format(QStringLiteral("abc"), QString(), c.selects);
    const PageLinks links = readLinks(html);
    // Stops the test before at(0) is called on an empty list, which Qt does not allow.
    ASSERT_EQ(links.hrefs.size(), 1) << html.toStdString();
    EXPECT_EQ(links.hrefs.at(0), c.href) << html.toStdString();
  }
  // The parser turns &amp; back into &, so the table above cannot tell whether the target was
  // escaped. The raw text can.
  EXPECT_EQ(format(QStringLiteral("abc"), QString(), QStringLiteral("1 3 a&b")),
            QStringLiteral("<A HREF=\"REF:a&amp;b\">abc</A> "));
}

TEST(RenderFormat, LinkAndFontTagsNestAtOneColumn) {
  // Both runs cover columns 1 to 3. The link has to open first and close last, or the tags would
  // overlap instead of nest.
  EXPECT_EQ(format(QStringLiteral("abc"), QStringLiteral("1 3 X"), QStringLiteral("1 3 x")),
            QStringLiteral("<A HREF=\"REF:x\"><B>abc</B></A> "));
  // Adjacent links: the first closes before the second opens.
  const QString html = format(QStringLiteral("abcdef"), QString(), QStringLiteral("1 3 one 4 3 two"));
  EXPECT_EQ(html, QStringLiteral("<A HREF=\"REF:one\">abc</A><A HREF=\"REF:two\">def</A> "));
  EXPECT_EQ(readLinks(html).hrefs, (QStringList{QStringLiteral("REF:one"), QStringLiteral("REF:two")}));
}

TEST(RenderFormat, BookDataCannotInjectMarkup) {
  // The fourth field itself holds a quote and angle brackets; it ends at the last bracket before
  // the blank, not at the first one.
  const QString html = format(QStringLiteral("<img src=x>\"&"), QString(),
                              QStringLiteral("1 3 LNK <BOOK> <x> <y> <B\"><script>> <e> <f>"));
  const PageLinks links = readLinks(html);
  ASSERT_EQ(links.hrefs.size(), 1);
  // The quote cannot end the attribute: the rest stays part of the target.
  EXPECT_EQ(links.hrefs.at(0), QStringLiteral("BOOK=B%22><script>"));
  EXPECT_FALSE(html.contains(QStringLiteral("<img")));
  // The text is trimmed because formatLine adds a blank at the end.
  EXPECT_EQ(pageText(html).trimmed(), QStringLiteral("<img src=x>\"&"));
}

// A length that is no number, a run without its letter and an underline of 40 columns on a text of
// three each raise vmkLineError.
TEST(RenderFormat, MalformedRunsFail) {
  for (const char* fonts : {"1 x B", "1 3", "1 40 U"}) {
    // A new topic for each string keeps whatever a failed call left behind away from the next one.
    vmkjtopic t;
    setLine(t, QStringLiteral(" abc"));
    t.fontvar = QString::fromLatin1(fonts);
    t.fontset = true;
    EXPECT_THROW(t.formatLine(QStringLiteral("abc")), vmkLineError) << fonts;
  }
}

// Mode 0 escapes in one go. Modes 1 and 2 do the same in two steps: 1 puts a carriage return in
// place of each "<", which keeps the length at 7 characters and so the columns valid, and 2 then
// writes the entities, which brings it to 14.
TEST(RenderFormat, SpecialChars) {
  vmkjtopic t;
  const QString text = QStringLiteral("a<b & c");
  EXPECT_EQ(t.specialChars(text, 0), QStringLiteral("a&lt;b &amp; c"));
  const QString mode1 = t.specialChars(text, 1);
  EXPECT_EQ(mode1, QStringLiteral("a\rb & c"));
  EXPECT_EQ(t.specialChars(mode1, 2), QStringLiteral("a&lt;b &amp; c"));
  // The characters 1 and 2 stand for "less or equal" and "greater or equal". A plain ">" is left
  // as it is, as the next check shows.
  EXPECT_EQ(t.specialChars(QString(QChar(1)) + QStringLiteral("5 ") + QChar(2), 0), QStringLiteral("&lt;=5 &gt;="));
  EXPECT_EQ(t.specialChars(QStringLiteral("x>y"), 0), QStringLiteral("x>y"));
  EXPECT_EQ(t.specialChars(QString(QChar(0x91)) + QChar(0x92) + QChar(0x90), 3), QStringLiteral("|-+"));
  // An unknown mode is reported in the returned text, not by an exception.
  EXPECT_EQ(t.specialChars(text, 7), QStringLiteral("ERROR"));
}

TEST(RenderFormat, ContentsIndexMenuSeparatorItems) {
  vmkjtopic t;
  // The second field sets how far the text is moved in. With 1 the number and its fill take 17
  // columns, here 3 and 14; with 2 they take 19, so the same number gets 16 blanks.
  EXPECT_EQ(t.formatTOCItem(QStringLiteral("x 1 1.1 Overview")),
            QStringLiteral("  <A HREF=\"TOCI:1.1\">1.1</A>") + QString(14, QLatin1Char(' ')) + QStringLiteral(" Overview"));
  EXPECT_EQ(t.formatTOCItem(QStringLiteral("x 2 1.1 Overview")),
            QStringLiteral("  <A HREF=\"TOCI:1.1\">1.1</A>") + QString(16, QLatin1Char(' ')) + QStringLiteral(" Overview"));
  EXPECT_EQ(t.formatTOCItem(QStringLiteral("x 1 1 Intro")),
            QStringLiteral("  <A HREF=\"TOCI:1\">1</A>") + QString(16, QLatin1Char(' ')) + QStringLiteral(" 1 Intro"));
  // The index formatter splits its items at this delimiter, so it is set before the first call.
  t.indexDelimiter = QStringLiteral(",");
  EXPECT_EQ(t.formatIItem(QStringLiteral("printing,2,A1,B7")),
            QString(6, QLatin1Char(' ')) + QStringLiteral("printing  <A HREF=\"TOCI:A1\">A1</A>  <A HREF=\"TOCI:B7\">B7</A>"));
  // A level that is no number means no indentation here, whereas formatTOCItem throws for one.
  EXPECT_EQ(t.formatIItem(QStringLiteral("printing,two,A1")), QStringLiteral("printing  <A HREF=\"TOCI:A1\">A1</A>"));
  EXPECT_EQ(t.formatMItem(QStringLiteral("3 Save the file")), QStringLiteral("  <A HREF=\"MITEM:3\">3</A> Save the file"));
  EXPECT_EQ(t.formatMItem(QStringLiteral(" 3 Save")), QStringLiteral("  <A HREF=\"MITEM:3\"> </A>3 Save"));
  EXPECT_EQ(t.formatSItem(QStringLiteral("Commands,more")), QStringLiteral("   <B>Commands</B>"));
  // Items carry book text too: it is escaped like any other.
  EXPECT_EQ(t.formatSItem(QStringLiteral("<i>&")), QStringLiteral("   <B>&lt;i&gt;&amp;</B>"));
  EXPECT_EQ(readLinks(t.formatIItem(QStringLiteral("x,0,a\"b"))).hrefs, QStringList{QStringLiteral("TOCI:a\"b")});

  for (const char* bad : {"x 1", "x one 1.1 T", "x 5 1 T"}) EXPECT_THROW(t.formatTOCItem(QLatin1String(bad)), vmkLineError);
  EXPECT_THROW(t.formatIItem(QStringLiteral("term")), vmkLineError);
  EXPECT_THROW(t.formatIItem(QStringLiteral("term,16,A")), vmkLineError);
  // An item of blanks only has no word that could become the link target.
  EXPECT_THROW(t.formatMItem(QStringLiteral("  ")), vmkLineError);
}

namespace {
// Runs stripBullets on a list item line and returns the tags it wrote and
// the line it gave back.
std::pair<QString, QString> item(const QString& line, bool ordered, bool first, int mod1 = 1, int mod2 = 3) {
  vmkjtopic t;
  // The list has to be opened by its own control line before an item line can follow; parseLine
  // takes in whatever setLine has stored.
  setLine(t, QStringLiteral("CZ FLOW ") + (ordered ? QStringLiteral("OL") : QStringLiteral("UL")));
  t.parseLine();
  if (!first) {
    // Use up the first item.
    setLine(t, QStringLiteral("CZ FLOW LI 1 3"));
    t.parseLine();
    // The first item of an ordered list also writes the OL tag with its type. With that done, the
    // next item shows its LI tag alone.
    t.stripBullets(QStringLiteral("1. a"));
  }
  // The two numbers are the first and the last column of the marker: 1 and 3 cover "1. " in "1.
  // a".
  setLine(t, QStringLiteral("CZ FLOW LI %1 %2").arg(mod1).arg(mod2));
  t.parseLine();
  // The body may already hold tags from the steps above, so only the lines added after this point
  // belong to the item under test.
  const int before = t.getBodySize();
  const QString out = t.stripBullets(line);
  QString tags;
  for (int i = before; i < t.getBodySize(); ++i) tags += t.getBodyLine(i);
  return {tags, out};
}
}  // namespace

// The marker gives both the list type and the value: "c)" is type a with value 3. A number counts
// only with a full stop or bracket behind it, so "12 Copy" starts at 1.
TEST(RenderFormat, ListItemStarts) {
  struct Case {
    const char* line;
    bool first;
    const char* tags;
  } cases[] = {
      {"iv. Install", true, "<OL TYPE=\"i\"><LI VALUE=\"4\">"},
      {"IV) Install", true, "<OL TYPE=\"i\"><LI VALUE=\"4\">"},
      {"xvi. Install", true, "<OL TYPE=\"x\"><LI VALUE=\"0\">"},
      {"c) Copy", true, "<OL TYPE=\"a\"><LI VALUE=\"3\">"},
      {"12. Copy", true, "<OL TYPE=\"1\"><LI VALUE=\"12\">"},
      {"12 Copy", true, "<OL TYPE=\"1\"><LI VALUE=\"1\">"},
      {"- Copy", true, "<OL TYPE=\"1\" DBG=5><LI>"},
      {"vii. More", false, "<LI VALUE=\"7\">"},
      {"valid entry", false, "<LI VALUE=\"1\">"},
      {"B. More", false, "<LI VALUE=\"2\">"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(item(QLatin1String(c.line), true, c.first).first, QLatin1String(c.tags)) << c.line;
  // An unordered item gets neither a type nor a value.
  EXPECT_EQ(item(QStringLiteral("x"), false, true).first, QStringLiteral("<UL><LI>"));
  // The marker is blanked, the length kept.
  EXPECT_EQ(item(QStringLiteral("  3. Restart"), true, false, 3, 5).second, QStringLiteral("     Restart"));
  // A marker that begins as a number but goes on with a letter is an error, not a value of 2.
  EXPECT_THROW(item(QStringLiteral("2a. x"), true, true), vmkLineError);
}
