// The page builder: page frame, width rewrite and escaping of text.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "render_test_support.h"
#include "vmkHTMLEncoder.h"

// Each startHTML begins the page anew: the second call leaves one frame, not two, and takes the
// size and family set in between. Without any reset the frame falls back to 14pt and Dialog.
TEST(RenderEncoder, PageFrameCarriesFontWithUnit) {
  vmkHTMLEncoder page;
  page.startHTML();
  EXPECT_EQ(page.getHTML(), QStringLiteral("<HTML><BODY style=\"font-size:14pt;font-family:Dialog\"><!-- VQ1 -->"));
  page.resetFontSize(QStringLiteral("18"));
  page.resetFontFamily(QStringLiteral("Serif"));
  page.startHTML();
  // addLine ends its text with a line feed; endHTML adds none of its own.
  page.addLine(QStringLiteral("text"));
  page.endHTML();
  EXPECT_EQ(page.getHTML(),
            QStringLiteral("<HTML><BODY style=\"font-size:18pt;font-family:Serif\"><!-- VQ1 -->text\n</BODY></HTML>"));
  // The pane takes the size: without a unit it would fall back to its default.
  ensureApp();
  QTextDocument doc;
  doc.setHtml(page.getHTML());
  EXPECT_EQ(doc.begin().charFormat().fontPointSize(), 18);
}

// getHTML with a width puts seven times that number after PRE WIDTH=, so 40 gives 280 and 30 gives
// 210, at every place in the page. The one character behind the old number goes with it. The match
// is on capitals, so a lower-case width stays.
TEST(RenderEncoder, WidthRewrite) {
  struct Case {
    const char* page;
    int width;
    const char* expected;
  } cases[] = {
      {"<PRE WIDTH=200 >x", 40, "<PRE WIDTH=280>x\n"},
      {"<PRE WIDTH=200>x", 40, "<PRE WIDTH=280x\n"},
      {"a<PRE WIDTH=200 >b<PRE WIDTH=200 >c", 30, "a<PRE WIDTH=210>b<PRE WIDTH=210>c\n"},
      {"<PRE width=12 >plain", 80, "<PRE width=12 >plain\n"},
      // The line feed after the width is the character that goes with it.
      {"ends PRE WIDTH=200", 50, "ends PRE WIDTH=350"},
  };
  for (const Case& c : cases) {
    vmkHTMLEncoder page;
    page.clearHTML();
    page.addLine(QString::fromLatin1(c.page));
    // This call has to come before the plain getHTML below, which reads what the rewrite left in
    // the buffer.
    EXPECT_EQ(page.getHTML(c.width), QString::fromLatin1(c.expected)) << c.page;
    // The buffer keeps the rewritten text.
    EXPECT_EQ(page.getHTML(), QString::fromLatin1(c.expected));
  }
}

TEST(RenderEncoder, ItemsAndClear) {
  vmkHTMLEncoder page;
  page.addLink(QStringLiteral("Chapter 2"), QStringLiteral("REF:ch2"));
  EXPECT_EQ(page.getHTML(), QStringLiteral("<A HREF=\"REF:ch2\">Chapter 2</A>"));
  page.clearHTML();
  // QString compares a null string equal to an empty one, so this holds for either kind of empty
  // result.
  EXPECT_EQ(page.getHTML(), QString());
  page.addLinkImage(QStringLiteral("file:///sys/note.gif"), QStringLiteral("NOTE3"));
  page.addImage(QStringLiteral("file:///sys/bookmark.gif"));
  page.addBRLine(QStringLiteral("x"));
  page.addHRLine();
  // The tag is written with a lower-case width, the form that the width rewrite leaves alone.
  page.startPreformat(12);
  page.endPreformat();
  page.startFont();
  page.endFont();
  EXPECT_EQ(page.getHTML(), QStringLiteral("<A HREF=\"NOTE3\"><IMG SRC=\"file:///sys/note.gif\" BORDER=0></A>"
                                           "<IMG SRC=\"file:///sys/bookmark.gif\" BORDER=0>x<BR><HR>"
                                           "<PRE width=12 ><!-- SP xx--></PRE><FONT SIZE=14></FONT>"));
}

TEST(RenderEncoder, BookTextCannotInjectMarkup) {
  vmkHTMLEncoder page;
  page.startHTML();
  page.addItalic(QStringLiteral("1.2<script>"));
  page.addBold(QStringLiteral("A & <B>"));
  page.addUnder(QStringLiteral("<u>"));
  page.addLink(QStringLiteral("<b>x</b>"), QStringLiteral("REF:a\" onclick=\"x"));
  page.endHTML();
  const PageLinks links = readLinks(page.getHTML());
  // A list of exactly one target shows that the quote did not end the attribute and that no other
  // link arose.
  EXPECT_EQ(links.hrefs, QStringList{QStringLiteral("REF:a\" onclick=\"x")});
  // Tags that come back as readable text were escaped; a tag taken as markup would be missing
  // here.
  EXPECT_EQ(pageText(page.getHTML()), QStringLiteral("1.2<script>A & <B><u><b>x</b>"));
}
